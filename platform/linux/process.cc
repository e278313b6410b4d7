#include "platform/linux/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/linux/environment.h"
#include "platform/linux/system_error.h"
#include "platform/platform.h"

extern char** environ;

namespace tw::platform {
namespace detail {
namespace {

// posix_spawn's attribute and file-action objects, released on every path.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawnattr_init(&attributes_);
    posix_spawn_file_actions_init(&actions_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  posix_spawnattr_t* attributes() { return &attributes_; }
  posix_spawn_file_actions_t* actions() { return &actions_; }

 private:
  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t actions_;
};

}  // namespace

std::optional<std::filesystem::path> findOnPath(std::string_view name) {
  auto searchPath = nonEmptyEnvironment("PATH");
  if (!searchPath) return std::nullopt;
  std::string_view rest = *searchPath;
  for (;;) {
    std::size_t colon = rest.find(':');
    std::string_view folder = rest.substr(0, colon);
    // An empty entry means the current folder, as for the shell.
    std::filesystem::path candidate =
        std::filesystem::path(folder.empty() ? "." : folder) / name;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

Result<pid_t> spawnQuietly(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments,
                           Session session) {
  SpawnSetup setup;
  // The child must not inherit this process's ignored signals or mask
  // (a browser with SIGPIPE ignored behaves differently).
  sigset_t allSignals;
  sigset_t noSignals;
  sigfillset(&allSignals);
  sigemptyset(&noSignals);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (session == Session::fresh) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(setup.attributes(), flags);
  posix_spawnattr_setsigdefault(setup.attributes(), &allSignals);
  posix_spawnattr_setsigmask(setup.attributes(), &noSignals);

  posix_spawn_file_actions_addopen(setup.actions(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(setup.actions(), 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(setup.actions(), 2, "/dev/null", O_WRONLY, 0);
  // The listening socket and the state file must never leak into a browser
  // or into the next version of the program.
  posix_spawn_file_actions_addclosefrom_np(setup.actions(), 3);

  std::string programText = program.string();
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(programText.data());
  std::vector<std::string> argumentCopies = arguments;
  for (std::string& argument : argumentCopies) argv.push_back(argument.data());
  argv.push_back(nullptr);

  pid_t child = 0;
  bool searchPath = programText.find('/') == std::string::npos;
  int error = searchPath
                  ? posix_spawnp(&child, programText.c_str(), setup.actions(),
                                 setup.attributes(), argv.data(), environ)
                  : posix_spawn(&child, programText.c_str(), setup.actions(),
                                setup.attributes(), argv.data(), environ);
  if (error != 0) return systemError("start", program, error);
  return child;
}

void waitForChild(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace detail

namespace {

// Nobody waits for the program, but someone must collect its exit status or
// it stays behind as a zombie for as long as this process lives.
void collectWhenItEnds(pid_t child) {
  try {
    std::thread([child] { detail::waitForChild(child); }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the program runs all the same, and only its exit
    // status is left uncollected.
  }
}

class WatchedChild final : public StartedProgram {
 public:
  explicit WatchedChild(pid_t pid) : pid_(pid) {}
  WatchedChild(const WatchedChild&) = delete;
  WatchedChild& operator=(const WatchedChild&) = delete;
  ~WatchedChild() override {
    if (!collected_) collectWhenItEnds(pid_);
  }

  bool running() override {
    if (collected_) return false;
    int status = 0;
    pid_t got = ::waitpid(pid_, &status, WNOHANG);
    if (got == 0) return true;
    if (got < 0 && errno == EINTR) return true;
    collected_ = true;
    return false;
  }

  void end() override {
    if (collected_) return;
    ::kill(pid_, SIGKILL);
    detail::waitForChild(pid_);
    collected_ = true;
  }

 private:
  pid_t pid_;
  bool collected_ = false;
};

}  // namespace

Status startDetached(const std::filesystem::path& program,
                     const std::vector<std::string>& arguments) {
  TW_TRY_ASSIGN(auto child, detail::spawnQuietly(program, arguments, detail::Session::fresh));
  collectWhenItEnds(child);
  return {};
}

Result<std::unique_ptr<StartedProgram>> startWatched(const std::filesystem::path& program,
                                                     const std::vector<std::string>& arguments) {
  TW_TRY_ASSIGN(auto child, detail::spawnQuietly(program, arguments, detail::Session::fresh));
  return std::unique_ptr<StartedProgram>(std::make_unique<WatchedChild>(child));
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace tw::platform
