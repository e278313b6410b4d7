#include "platform/file_ops.h"

namespace tw::platform {

Status replaceFileWhole(FileOps& files, const std::filesystem::path& path, std::string_view bytes) {
  return replaceFileWith(files, path, [bytes](WritableFile& file) { return file.write(bytes); });
}

Status replaceFileWith(FileOps& files, const std::filesystem::path& path,
                       const std::function<Status(WritableFile&)>& writeContent) {
  TW_TRY_ASSIGN(auto written, ReplacementFile::write(files, path, writeContent));
  return written.putInPlace();
}

Result<ReplacementFile> ReplacementFile::write(FileOps& files, const std::filesystem::path& path,
                                               const std::function<Status(WritableFile&)>& writeContent,
                                               std::string_view temporarySuffix) {
  std::filesystem::path temporary = path;
  temporary += temporarySuffix;
  TW_TRY_ASSIGN(auto file, files.createFile(temporary));
  // The bytes must be on the device before the rename can point the name at
  // them; otherwise a power loss could leave an empty or torn file.
  Status written = writeContent(*file);
  if (written) written = file->flush();
  Status closed = file->close();
  if (written && !closed) written = closed;
  if (!written) {
    (void)files.remove(temporary);
    return written.error();
  }
  return ReplacementFile(files, std::move(temporary), path);
}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : files_(other.files_), temporary_(std::move(other.temporary_)), path_(std::move(other.path_)) {
  other.temporary_.clear();
}

ReplacementFile::~ReplacementFile() {
  if (!temporary_.empty()) (void)files_->remove(temporary_);
}

Status ReplacementFile::putInPlace(std::unique_ptr<HeldFile>* replaced) {
  if (temporary_.empty()) return Error("the new content is no longer there to put in place");
  const std::filesystem::path temporary = std::move(temporary_);
  temporary_.clear();
  // Freeing a large file's storage takes milliseconds, and a rename over
  // it does that before it returns unless the file is still open.
  std::unique_ptr<HeldFile> held = replaced ? files_->holdOpen(path_) : nullptr;
  Status renamed = files_->rename(temporary, path_);
  if (!renamed) {
    (void)files_->remove(temporary);
    return renamed.error();
  }

  // The rename has already replaced the file, so the new content is what
  // every reader sees from now on; reporting a failure here would make the
  // caller's memory and the file disagree. A failing folder flush only
  // weakens durability across a power loss, so the write stands.
  (void)files_->flushFolder(path_.parent_path());
  if (replaced) *replaced = std::move(held);
  return {};
}

}  // namespace tw::platform
