#include "node_script.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace tw::test {
namespace {

constexpr auto kStartTimeLimit = std::chrono::seconds(30);
constexpr auto kStopTimeLimit = std::chrono::seconds(5);

std::string errnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The fixture's first line on its standard output, within the time limit.
Result<std::string> readFirstLine(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeLimit;
  std::string line;
  char buffer[4096];
  while (line.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Error("the fixture did not report its ports in time");
    pollfd poller{fd, POLLIN, 0};
    const int ready = ::poll(&poller, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Error(errnoText("poll"));
    if (ready == 0) continue;
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Error(errnoText("read"));
    if (got == 0) return Error("the fixture stopped before it was ready (see its standard error)");
    line.append(buffer, static_cast<std::size_t>(got));
  }
  return line.substr(0, line.find('\n'));
}

}  // namespace

Result<std::unique_ptr<NodeScript>> NodeScript::start(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "node");
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int toChild[2];
  int fromChild[2];
  if (::pipe2(toChild, O_CLOEXEC) != 0) return Error(errnoText("pipe"));
  if (::pipe2(fromChild, O_CLOEXEC) != 0) {
    ::close(toChild[0]);
    ::close(toChild[1]);
    return Error(errnoText("pipe"));
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, "node", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(toChild[0]);
  ::close(fromChild[1]);

  std::unique_ptr<NodeScript> child(new NodeScript());
  child->stdinFd_ = toChild[1];
  child->stdoutFd_ = fromChild[0];
  if (spawned != 0) return Error(std::string("cannot start node: ") + std::strerror(spawned));
  child->pid_ = pid;

  auto line = readFirstLine(child->stdoutFd_);
  if (!line.ok()) return line.error();
  child->firstLine_ = std::move(*line);
  return child;
}

NodeScript::~NodeScript() {
  closeFd(stdinFd_);
  if (pid_ > 0) {
    const auto deadline = std::chrono::steady_clock::now() + kStopTimeLimit;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  closeFd(stdoutFd_);
}

}  // namespace tw::test
