#include "update_fixtures.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/process/running_instance.h"

namespace tw::testing {

namespace fs = std::filesystem;

std::map<std::string, std::string> programEnvironment(const fs::path& home,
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

Program::Program(const fs::path& program, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& environment, const fs::path& logs) {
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

std::string Program::standardOutput() const { return readBytes(output_); }
std::string Program::standardError() const { return readBytes(errors_); }

std::string readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void copyProgram(const fs::path& from, const fs::path& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, fs::perms::owner_all);
}

std::vector<std::string> folderNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<pid_t> processesRunning(const fs::path& program) {
  std::vector<pid_t> pids;
  struct stat wanted {};
  if (::stat(program.c_str(), &wanted) != 0) return pids;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    struct stat running {};
    if (::stat((entry.path() / "exe").c_str(), &running) != 0) continue;
    if (running.st_dev == wanted.st_dev && running.st_ino == wanted.st_ino) pids.push_back(std::stoi(name));
  }
  return pids;
}

bool waitForPort(unsigned short port, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (portAcceptsConnections(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void endProcesses(const std::vector<pid_t>& pids) {
  for (pid_t pid : pids) {
    ::kill(pid, SIGKILL);
    // Not our child: wait until its /proc entry is gone or a zombie.
    for (int i = 0; i < 200 && ::kill(pid, 0) == 0; ++i) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) break;
      std::string state = readBytes("/proc/" + std::to_string(pid) + "/stat");
      const auto close = state.rfind(')');
      if (close != std::string::npos && close + 2 < state.size() && state[close + 2] == 'Z') break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

}  // namespace tw::testing
