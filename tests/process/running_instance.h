#pragma once
// Starts the real executable with a private home and a PATH whose browser
// and dialog programs only record how they were called.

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
                                                      const std::map<std::string, std::string>& extra = {});

// A program started with these arguments and exactly this environment; its
// standard output and error go to files beside `logs`. Killed, if still
// running, when the object goes.
class Program {
 public:
  Program(const std::filesystem::path& program, const std::vector<std::string>& arguments,
          const std::map<std::string, std::string>& environment, const std::filesystem::path& logs);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Waits for the banner line on standard output.
  bool waitForBanner(std::chrono::milliseconds limit);
  // Waits for the process to end; its exit status, or nothing on time-out.
  std::optional<int> waitForExit(std::chrono::milliseconds limit);
  void kill(int signal);

  std::string standardOutput() const;
  std::string standardError() const;

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  std::filesystem::path output_;
  std::filesystem::path errors_;
};

// The executable under test, started with no arguments in the environment
// of programEnvironment(home, extraEnvironment).
class RunningInstance : public Program {
 public:
  explicit RunningInstance(const std::filesystem::path& home,
                           const std::map<std::string, std::string>& extraEnvironment = {});
};

// "trackwell_session=…" for the executable serving on `port` with the data
// folder under `home`, had as the artist's own second start has a window:
// the launch secret from the data folder proves who asks, and the launch
// code is redeemed at its address. Empty when any step fails.
std::string openSession(const std::filesystem::path& home, unsigned short port = 18765);

// Whether something accepts connections on 127.0.0.1 at this port.
bool portAcceptsConnections(unsigned short port);

// Empty when nothing listens on 127.0.0.1 at this port; else why a test that
// needs the port cannot run, naming the holder when this user can see it.
std::string portHeldMessage(unsigned short port);

// Prepares <home>/bin with recording stand-ins for the browsers, xdg-open
// and zenity. Each call appends its arguments, one per line, to
// <home>/calls/<program>.
void installRecordingPrograms(const std::filesystem::path& home);
// The recorded calls of one program: one list of arguments per call.
std::vector<std::vector<std::string>> recordedCalls(const std::filesystem::path& home,
                                                    const std::string& program);

}  // namespace tw::testing
