#pragma once
// Shared by the platform tests: throwaway folders, an environment that
// points every per-user folder into one, and child programs run for real.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "scoped_env.h"
#include "temp_dir.h"

namespace tw::test {

using TempFolder = TempDir;
using EnvironmentScope = ScopedEnv;

// HOME, LOCALAPPDATA and the XDG folders under `root` (created), no session
// bus and no display, so nothing reaches a real user's data or desktop.
void isolateUser(EnvironmentScope& environment, const std::filesystem::path& root);

// name = value for a child, or name removed when the value is empty.
using EnvironmentChanges =
    std::vector<std::pair<std::string, std::optional<std::string>>>;

struct ProgramRun {
  int exitCode = -1;
  std::string output;
  std::string errors;
};

// A child program with its output collected in files, so that several can
// run at once.
class ChildProgram {
 public:
  ChildProgram(const std::vector<std::string>& argv,
               const EnvironmentChanges& changes = {});
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;
  ~ChildProgram();
  ProgramRun finish();

 private:
  TempFolder scratch_;
  pid_t pid_ = -1;
};

ProgramRun runProgram(const std::vector<std::string>& argv,
                      const EnvironmentChanges& changes = {});

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& contents);
void writeScript(const std::filesystem::path& path, const std::string& body);
// The permission bits, e.g. 0600.
unsigned modeOf(const std::filesystem::path& path);

// Reads what a child writes into a named pipe. Gives up (no value) when no
// writer has finished within the limit, so a fault cannot hang the run.
std::optional<std::string> readPipeFromChild(
    const std::filesystem::path& fifo,
    std::chrono::seconds limit = std::chrono::seconds(20));

}  // namespace tw::test
