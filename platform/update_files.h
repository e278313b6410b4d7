#pragma once
// The file and process steps of a self-update: writing a program file with
// the permission bits it needs, reading it back, and moving the installed
// program aside only once no process runs from it.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/file_ops.h"

namespace tw::platform {

// Creates the file for writing only, or truncates it, and sets exactly these
// permission bits (an existing file's older bits are replaced).
Result<std::unique_ptr<WritableFile>> createFileWithPermissions(const std::filesystem::path& path,
                                                                unsigned permissions);

// The whole file; a missing file is an error here.
Result<std::string> readWholeFile(const std::filesystem::path& path);

// At most `count` bytes from the start of the file.
Result<std::string> readFirstBytes(const std::filesystem::path& path, std::size_t count);

// Replaces `to` by `from` in one step.
Status renameReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes the file; a file that is already gone is no error.
Status removeFile(const std::filesystem::path& path);

// Renames the program file `from` to `to`, failing while any process runs
// from it. Windows refuses such a rename by itself; elsewhere a running
// program's file can be renamed, and the replacement started too early would
// find the old process still serving.
Status moveProgramAside(const std::filesystem::path& from, const std::filesystem::path& to);

// The system whose executables hasExecutableHeader recognises, e.g. "Linux".
std::string_view executableSystemName();

}  // namespace tw::platform
