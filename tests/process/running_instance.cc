#include "tests/process/running_instance.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "host/api/instance_check.h"
#include "host/api/launch_access.h"
#include "platform/file_ops.h"
#include "tests/support/host_fixtures.h"

extern char** environ;

namespace tw::testing {

namespace {

std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

std::string openSession(const std::filesystem::path& home, unsigned short port) {
  const auto secretFile = launchSecretFile(home / "localappdata" / "Trackwell" / "secure-state.bin");
  // A program that has just bound the port may not have written its secret.
  Result<std::string> code = Error("not asked");
  for (int attempt = 0; attempt < 40 && !code; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto secret = readLaunchSecret(secretFile, platform::systemFileOps());
    if (secret) code = launchCodeFromRunningInstance(*secret, port);
  }
  if (!code) return {};
  RawConnection connection(port);
  connection.send("GET /launch/" + *code + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                  "\r\n\r\n");
  return cookieOf(connection.read());
}

bool portAcceptsConnections(unsigned short port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

namespace {

// The socket inodes listening on the port, from the kernel's IPv4 and IPv6
// tables: the port's holder may listen on any address that covers loopback.
std::vector<std::string> listeningInodes(unsigned short port) {
  char portHex[8];
  std::snprintf(portHex, sizeof portHex, ":%04X", port);
  std::vector<std::string> inodes;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::istringstream lines(readAll(table));
    std::string line;
    std::getline(lines, line);  // the column names
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      if (state == "0A" && local.ends_with(portHex)) inodes.push_back(inode);
    }
  }
  return inodes;
}

// "pid N (command line)" of the process holding one of the sockets.
std::string holderOf(const std::vector<std::string>& inodes) {
  std::error_code ec;
  for (const auto& process : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string pid = process.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code fdError;
    for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", fdError)) {
      std::error_code linkError;
      const std::string target = std::filesystem::read_symlink(fd.path(), linkError).string();
      for (const auto& inode : inodes) {
        if (target != "socket:[" + inode + "]") continue;
        std::string command = readAll(process.path() / "cmdline");
        for (char& c : command) {
          if (c == '\0') c = ' ';
        }
        while (!command.empty() && command.back() == ' ') command.pop_back();
        return "pid " + pid + ": " + command;
      }
    }
  }
  return "";
}

}  // namespace

std::string portHeldMessage(unsigned short port) {
  // The program of the case before may still be ending (slowly, under the
  // sanitizers); only a port that stays taken belongs to someone else.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (portAcceptsConnections(port) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!portAcceptsConnections(port)) return "";
  const std::string holder = holderOf(listeningInodes(port));
  return "port " + std::to_string(port) + " is held by another program (" +
         (holder.empty() ? std::string("its pid is not visible to this user") : holder) +
         "); stop it or run the tests in their own network namespace";
}

void installRecordingPrograms(const std::filesystem::path& home) {
  std::filesystem::create_directories(home / "bin");
  std::filesystem::create_directories(home / "calls");
  for (const char* program : {"chromium", "xdg-open", "zenity"}) {
    std::filesystem::path script = home / "bin" / program;
    std::ofstream(script) << "#!/bin/sh\n"
                             "{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo '--end--'; } >> '"
                          << (home / "calls" / program).string() << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  }
}

std::vector<std::vector<std::string>> recordedCalls(const std::filesystem::path& home,
                                                    const std::string& program) {
  std::vector<std::vector<std::string>> calls;
  std::istringstream lines(readAll(home / "calls" / program));
  std::vector<std::string> current;
  for (std::string line; std::getline(lines, line);) {
    if (line == "--end--") {
      calls.push_back(current);
      current.clear();
    } else {
      current.push_back(line);
    }
  }
  return calls;
}

std::map<std::string, std::string> programEnvironment(const std::filesystem::path& home,
                                                      const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> environment = {
      {"HOME", (home / "home").string()},
      {"LOCALAPPDATA", (home / "localappdata").string()},
      {"XDG_CONFIG_HOME", (home / "home" / ".config").string()},
      {"XDG_DATA_HOME", (home / "home" / ".local" / "share").string()},
      {"PATH", (home / "bin").string() + ":/usr/bin:/bin"},
  };
  for (const auto& [key, value] : extra) environment[key] = value;
  return environment;
}

Program::Program(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& environment, const std::filesystem::path& logs) {
  static int counter = 0;
  ++counter;
  output_ = logs.string() + ".stdout-" + std::to_string(counter);
  errors_ = logs.string() + ".stderr-" + std::to_string(counter);

  std::vector<std::string> entries;
  for (const auto& [key, value] : environment) entries.push_back(key + "=" + value);
  std::vector<char*> envp;
  for (auto& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string programText = program.string();
  std::vector<std::string> copies = arguments;
  std::vector<char*> argv = {programText.data()};
  for (auto& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errors_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (posix_spawn(&pid_, programText.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

Program::~Program() {
  if (pid_ > 0 && !exited_) {
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool Program::waitForBanner(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (standardOutput().find('\n') != std::string::npos) return true;
    int status = 0;
    if (!exited_ && waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::optional<int> Program::waitForExit(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

void Program::kill(int signal) {
  ::kill(pid_, signal);
  if (signal == SIGKILL) {
    waitpid(pid_, nullptr, 0);
    exited_ = true;
  }
}

std::string Program::standardOutput() const { return readAll(output_); }
std::string Program::standardError() const { return readAll(errors_); }

RunningInstance::RunningInstance(const std::filesystem::path& home,
                                 const std::map<std::string, std::string>& extraEnvironment)
    : Program(TRACKWELL_EXE, {}, programEnvironment(home, extraEnvironment), home / "trackwell") {}

}  // namespace tw::testing
