/*
 * Gives tests a private user environment, child processes with captured output, and small file and
 * pipe helpers. isolateUser changes the test process's own environment, and ChildProgram copies
 * that environment before applying its extra changes, so isolation has to come first. A child's
 * output goes to files in its scratch folder, which finish() reads once the child has ended.
 * runProgram does both steps in one call, while tests that need overlapping processes hold several
 * ChildProgram objects and finish them later.
 */
#include "platform_fixtures.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace tw::test {

namespace fs = std::filesystem;

void isolateUser(EnvironmentScope& environment, const fs::path& root) {
  const std::pair<const char*, const char*> folders[] = {
      {"HOME", "home"},
      {"LOCALAPPDATA", "local"},
      {"XDG_CONFIG_HOME", "config"},
      {"XDG_DATA_HOME", "data"},
      {"XDG_CACHE_HOME", "cache"},
      {"XDG_STATE_HOME", "state"},
      {"XDG_RUNTIME_DIR", "runtime"},
  };
  for (const auto& [name, folder] : folders) {
    fs::create_directories(root / folder);
    environment.set(name, (root / folder).string());
  }
  // The XDG rules require the runtime folder to be accessible to its owner alone.
  fs::permissions(root / "runtime", fs::perms::owner_all);
  // Keeps tests off the real user's bus and screen. A test that needs one of these sets it after
  // this call.
  for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY",
                           "WAYLAND_DISPLAY"}) {
    environment.unset(name);
  }
}

// The changes apply to the child alone. A name without a value is removed, while an empty string
// stays as an empty variable. A failed spawn throws, so an object that exists has a child to wait
// for.
ChildProgram::ChildProgram(const std::vector<std::string>& argv,
                           const EnvironmentChanges& changes) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text(*entry);
    // Splits at the first equals sign, as values may hold more: "A=unix:path=/x" becomes the name
    // A and the value "unix:path=/x".
    auto equals = text.find('=');
    if (equals != std::string::npos) {
      variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
  }
  for (const auto& [name, value] : changes) {
    if (value) {
      variables[name] = *value;
    } else {
      variables.erase(name);
    }
  }
  std::vector<std::string> envText;
  for (const auto& [name, value] : variables) envText.push_back(name + "=" + value);
  // The pointers lead into envText and args, so both lists are complete before any pointer is
  // taken and stay unchanged until the spawn; growing them could move the strings.
  std::vector<char*> envp;
  for (auto& text : envText) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& arg : args) argp.push_back(arg.data());
  argp.push_back(nullptr);

  const std::string out = (scratch_.path() / "out").string();
  const std::string err = (scratch_.path() / "err").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Reading standard input gives end of file at once. Output goes to files because a full pipe
  // would block a child that nobody is reading from yet.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int error = posix_spawnp(&pid_, argp[0], &actions, nullptr, argp.data(),
                           envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    pid_ = -1;
    throw std::system_error(error, std::generic_category(), "spawn " + argv[0]);
  }
}

// Waits for a child that was never finished. This runs before scratch_ is destroyed, so the child
// has ended by the time its output folder goes.
ChildProgram::~ChildProgram() {
  if (pid_ > 0) (void)finish();
}

// To be called once per child: clearing pid_ afterwards keeps the destructor from waiting again.
ProgramRun ChildProgram::finish() {
  ProgramRun run;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  // Death by a signal is reported the way shells do it, so signal 9 gives 137 and can't be
  // mistaken for success.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.output = readFile(scratch_.path() / "out");
  run.errors = readFile(scratch_.path() / "err");
  return run;
}

ProgramRun runProgram(const std::vector<std::string>& argv,
                      const EnvironmentChanges& changes) {
  ChildProgram child(argv, changes);
  return child.finish();
}

// A file that can't be opened reads as empty text, so callers that care about the difference check
// for existence separately.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const fs::path& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void writeScript(const fs::path& path, const std::string& body) {
  writeFile(path, "#!/bin/sh\n" + body);
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read |
                            fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
}

// The mask drops the file type bits, turning 0100600 into 0600. A path that can't be examined
// gives 0, which matches none of the modes the tests expect.
unsigned modeOf(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// For programs started by the code under test, where there is no process id to wait on. The text
// is returned only once the writing side has closed; if the limit passes first, the result is
// empty even when part of the text had arrived.
std::optional<std::string> readPipeFromChild(const fs::path& fifo,
                                             std::chrono::seconds limit) {
  // Non-blocking, so that a writer that never comes cannot block the open.
  int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool sawWriter = false;
  for (;;) {
    // Recomputed on each round, so interruptions and text arriving in pieces don't extend the
    // limit.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd waiting{fd, POLLIN, 0};
    int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[4096];
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      sawWriter = true;
      text.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    // End of file: Linux reports it only after a writer came and went.
    ::close(fd);
    // A hang-up without data means a writer opened the pipe and wrote nothing, which returns empty
    // text rather than no value.
    if (got == 0 && (sawWriter || (waiting.revents & POLLHUP))) return text;
    return std::nullopt;
  }
  ::close(fd);
  return std::nullopt;
}

}  // namespace tw::test
