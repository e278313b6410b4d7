#pragma once
// The file system as the state store needs it, one step per call, so that a
// test can make any single step fail and check that nothing was lost.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tw::platform {

class WritableFile {
 public:
  virtual ~WritableFile() = default;
  virtual Status write(std::string_view bytes) = 0;
  // Forces the written bytes to the storage device.
  virtual Status flush() = 0;
  virtual Status close() = 0;
};

enum class ReadOutcome { found, missing };

// One name in a folder, as listFolder finds it.
struct FolderEntry {
  std::string name;  // UTF-8
  std::uint64_t sizeBytes = 0;
  bool isFile = false;
};

// A file kept open after a rename replaced it: its storage is freed when
// this goes rather than inside the rename.
class HeldFile {
 public:
  virtual ~HeldFile() = default;
};

class FileOps {
 public:
  virtual ~FileOps() = default;

  // Whole-file read; a missing file (or folder) is not an error.
  virtual Result<ReadOutcome> readWhole(const std::filesystem::path& path,
                                        std::string& contents) = 0;
  // Creates the folder and missing parents with owner-only access.
  virtual Status makeFolders(const std::filesystem::path& folder) = 0;
  // Creates a new file readable and writable by the owner only. Whatever
  // stands at the path (a file left by a failed save, or a link planted by
  // another program) is removed first, and the new file is made fresh, never
  // through a link, so writing it cannot touch any other file.
  virtual Result<std::unique_ptr<WritableFile>> createFile(
      const std::filesystem::path& path) = 0;
  // Replaces `to` by `from` in one step.
  virtual Status rename(const std::filesystem::path& from,
                        const std::filesystem::path& to) = 0;
  virtual Status remove(const std::filesystem::path& path) = 0;
  // Makes a completed rename inside the folder durable.
  virtual Status flushFolder(const std::filesystem::path& folder) = 0;
  // Keeps the file at `path` open until the holder goes, so that a rename
  // over it leaves freeing its storage to that moment. Null where nothing
  // stands there, or where the system cannot rename over an open file; the
  // rename then frees it as it always does.
  virtual std::unique_ptr<HeldFile> holdOpen(const std::filesystem::path& path) {
    (void)path;
    return nullptr;
  }
  // The names in a folder, without "." and "..". A folder that is not
  // there (an unplugged drive) is `missing`, not an error. Defaults to the
  // system's, so a test double fails only the steps it chooses.
  virtual Result<ReadOutcome> listFolder(const std::filesystem::path& folder,
                                         std::vector<FolderEntry>& entries);
  // At most the first `maxBytes` of a file, for reading a header without
  // the whole file.
  virtual Result<ReadOutcome> readStart(const std::filesystem::path& path, std::size_t maxBytes,
                                        std::string& contents);
};

// The real file system of this platform.
FileOps& systemFileOps();

inline Result<ReadOutcome> FileOps::listFolder(const std::filesystem::path& folder,
                                               std::vector<FolderEntry>& entries) {
  return systemFileOps().listFolder(folder, entries);
}

inline Result<ReadOutcome> FileOps::readStart(const std::filesystem::path& path, std::size_t maxBytes,
                                              std::string& contents) {
  return systemFileOps().readStart(path, maxBytes, contents);
}

// Writes `bytes` to `path` through a temporary file beside it (`path` with
// ".tmp" appended) and a rename, so the file is always the old or the new
// complete content, readable by the owner only. The folder must exist.
Status replaceFileWhole(FileOps& files, const std::filesystem::path& path, std::string_view bytes);

// The same, with the content written by `writeContent` in as many pieces as
// it likes, so a large file need never be whole in memory.
Status replaceFileWith(FileOps& files, const std::filesystem::path& path,
                       const std::function<Status(WritableFile&)>& writeContent);

// replaceFileWith in its two halves, for a caller that can write the new
// content before it knows whether it will keep it: the content complete on
// the device under the temporary name, then, or never, put in place. One
// that is never put in place is removed when it goes.
class ReplacementFile {
 public:
  // The temporary name is `path` with `temporarySuffix` appended.
  static Result<ReplacementFile> write(FileOps& files, const std::filesystem::path& path,
                                       const std::function<Status(WritableFile&)>& writeContent,
                                       std::string_view temporarySuffix = ".tmp");
  ReplacementFile(ReplacementFile&& other) noexcept;
  ReplacementFile& operator=(ReplacementFile&&) = delete;
  ReplacementFile(const ReplacementFile&) = delete;
  ~ReplacementFile();

  // Renames the content over the file it replaces; true to the caller once
  // the rename is done, however the folder flush after it goes. With
  // `replaced`, the file it replaced comes back held open where the system
  // allows it, so the caller chooses when its storage is freed.
  Status putInPlace(std::unique_ptr<HeldFile>* replaced = nullptr);

 private:
  ReplacementFile(FileOps& files, std::filesystem::path temporary, std::filesystem::path path)
      : files_(&files), temporary_(std::move(temporary)), path_(std::move(path)) {}

  FileOps* files_;
  std::filesystem::path temporary_;  // empty once put in place or moved from
  std::filesystem::path path_;
};

}  // namespace tw::platform
