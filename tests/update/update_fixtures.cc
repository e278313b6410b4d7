/*
 * Gives the update tests raw file access and a hold on processes they did not start themselves.
 * Programs are found through /proc by the file they run, and ids found that way can go straight to
 * endProcesses. Nothing is kept between calls, so a list of ids is a snapshot that may soon be out
 * of date.
 */
#include "update_fixtures.h"

#include <signal.h>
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

std::string readBytes(const fs::path& path) {
  // A file that cannot be opened reads as an empty string.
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
    // A process that has ended, is a zombie or may not be inspected has no readable exe link and
    // is passed over.
    if (::stat((entry.path() / "exe").c_str(), &running) != 0) continue;
    // Device and inode identify the file itself, so an equal copy under another name does not
    // match.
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
      // The state letter follows the last ')' and a space; the program name before it may itself
      // contain ')'.
      const auto close = state.rfind(')');
      if (close != std::string::npos && close + 2 < state.size() && state[close + 2] == 'Z') break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

}  // namespace tw::testing
