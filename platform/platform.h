#pragma once
// The only door to the operating system. Everything that differs between
// Windows and Linux sits behind these declarations; the rest of the program
// never includes a system header of its own.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tw::platform {

// Base folder of the user's application data: LOCALAPPDATA when set and not
// empty; otherwise the system's per-user configuration folder.
Result<std::filesystem::path> dataFolderBase();

// The user's Documents folder, as the system names it (on Linux the XDG
// documents folder, else ~/Documents).
Result<std::filesystem::path> documentsFolder();

enum class Direction { protect, unprotect };

// Seals bytes for the current user account, or opens bytes sealed by it.
// Never shows a prompt. Errors: "empty data" for empty input, "decrypted blob
// too large" for output over kMaxProtectedBytes (common/workspace_limits.h),
// otherwise the system's reason.
Result<std::string> protectBytes(std::string_view bytes, Direction direction);

// Shows an error to the user and returns once it was dismissed (or at once
// where no dialog can be shown).
void notifyUser(const std::string& message);

// Opens the address in the user's browser; every failure is silent.
void launch(const std::string& url);

// Whether other accounts on this machine can read the command lines of this
// user's processes, and so any address given to `launch`.
bool commandLinesReadableByOtherUsers();

// The file: address of a local file, for `launch`.
std::string fileUrl(const std::filesystem::path& file);

// A folder outside the data folder that only this user can enter, for the
// few small files of one run (the launch secret, the page that opens the
// window) when the data folder cannot be written: a full or read-only disk
// must not keep the artist from the workspace. Made when missing; an error
// when none can be had safely.
Result<std::filesystem::path> privateRunFolder();

// Full path of the running executable.
Result<std::filesystem::path> executablePath();

// The program's own name and its arguments as UTF-8. Windows reads them
// from the wide command line: the narrow one keeps only what the system's
// code page can spell, and a user folder such as "C:\Users\Дарья" must
// arrive whole.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// Starts a program without waiting for it; its standard streams are discarded.
Status startDetached(const std::filesystem::path& program,
                     const std::vector<std::string>& arguments);

// A program started as by startDetached that the starter can still watch and
// end. Dropping it leaves the program running.
class StartedProgram {
 public:
  virtual ~StartedProgram() = default;
  virtual bool running() = 0;
  // Ends the program and returns once it is gone.
  virtual void end() = 0;
};

Result<std::unique_ptr<StartedProgram>> startWatched(const std::filesystem::path& program,
                                                     const std::vector<std::string>& arguments);

// Whether the first bytes of a file look like an executable of this system.
bool hasExecutableHeader(std::string_view firstBytes);

// Keeps large buffers (a whole workspace is several MiB) in the process for
// reuse instead of handing them back to the system after every request, so
// a save does not fault thousands of fresh pages in again. Call once at start.
void keepLargeBuffersForReuse();

// Hands the freed memory kept for reuse back to the system; for a quiet
// moment after large requests.
void releaseUnusedMemory();

// Lowers the calling thread's CPU and disk priority below the program's
// other threads, for work that must never hold up a request (backups).
// Best effort: where the system refuses, the thread runs as before.
void lowerThisThreadPriority();

// File names of the program and of a downloaded update beside it.
std::string_view programFileName();
std::string_view updateFileName();

}  // namespace tw::platform
