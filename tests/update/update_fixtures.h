#pragma once
// Running copies of the test build as the installed program and as the
// staged updater in an app folder of their own, and reading what they leave.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tw::testing {

// HOME, LOCALAPPDATA, XDG_* and PATH (recording browser and dialog first)
// inside `home`, plus `extra`.
std::map<std::string, std::string> programEnvironment(const std::filesystem::path& home,
                                                      const std::map<std::string, std::string>& extra);

class Program {
 public:
  // Starts `program` with these arguments and exactly this environment; its
  // standard output and error go to files beside `logs`.
  Program(const std::filesystem::path& program, const std::vector<std::string>& arguments,
          const std::map<std::string, std::string>& environment, const std::filesystem::path& logs);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  bool waitForBanner(std::chrono::milliseconds limit);
  std::optional<int> waitForExit(std::chrono::milliseconds limit);
  std::string standardOutput() const;
  std::string standardError() const;

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  std::filesystem::path output_;
  std::filesystem::path errors_;
};

std::string readBytes(const std::filesystem::path& path);
void writeBytes(const std::filesystem::path& path, const std::string& bytes);
// Copies a program file with owner-only access and the execute bit.
void copyProgram(const std::filesystem::path& from, const std::filesystem::path& to);
// The names in a folder, sorted.
std::vector<std::string> folderNames(const std::filesystem::path& folder);
// Processes (other than zombies) whose program file is this one.
std::vector<pid_t> processesRunning(const std::filesystem::path& program);
// Waits until something accepts connections on 127.0.0.1:port.
bool waitForPort(unsigned short port, std::chrono::milliseconds limit);
// Ends each process by its id and waits until it is gone.
void endProcesses(const std::vector<pid_t>& pids);

}  // namespace tw::testing
