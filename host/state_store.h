#pragma once
// The secure state file: where it lives, how it is read at start and how it
// is replaced whole on every save.

#include <cstddef>
#include <filesystem>

#include "common/result.h"
#include "host/persistent_record.h"
#include "platform/file_ops.h"

namespace tw {

struct App;

constexpr std::size_t kMaxRecordBytes = 8'388'608;

// <data folder base>/Trackwell/secure-state.bin
Result<std::filesystem::path> userFile();

// The record in the file; the empty record when there is no file yet.
// Errors: the read error unchanged, "encrypted saved data cannot be read: …",
// "invalid saved data: …". The file is never changed.
Result<PersistentRecord> loadStateFile(const std::filesystem::path& path,
                                       platform::FileOps& files);

// Writes app.data to its file through a temporary file and a rename, so the
// file on disk is always the old or the new complete record. Never changes
// app.data; the caller holds the app lock and restores its copy on failure.
Status save(App& app);

}  // namespace tw
