#include "platform/file_ops.h"

namespace tw::platform {

Status replaceFileWhole(FileOps& files, const std::filesystem::path& path, std::string_view bytes) {
  return replaceFileWith(files, path, [bytes](WritableFile& file) { return file.write(bytes); });
}

Status replaceFileWith(FileOps& files, const std::filesystem::path& path,
                       const std::function<Status(WritableFile&)>& writeContent) {
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  {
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
  }

  Status renamed = files.rename(temporary, path);
  if (!renamed) {
    (void)files.remove(temporary);
    return renamed.error();
  }

  // The rename has already replaced the file, so the new content is what
  // every reader sees from now on; reporting a failure here would make the
  // caller's memory and the file disagree. A failing folder flush only
  // weakens durability across a power loss, so the write stands.
  (void)files.flushFolder(path.parent_path());
  return {};
}

}  // namespace tw::platform
