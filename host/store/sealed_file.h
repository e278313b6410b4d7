#pragma once
// The state file's sealed form. A file is
//   "TWSTATE" 0x02 | key length (4 bytes, little-endian) | the file's key
//   sealed by the platform's per-user protection | stream header (24 bytes)
//   | chunks
// Each chunk is up to kSealChunkBytes of the record sealed with
// XChaCha20-Poly1305 as one message of a stream under the file's own fresh
// key; every chunk but the last is full, and only the last carries the
// final tag, so a chunk changed, dropped, moved or added is refused. A save
// seals and writes one chunk at a time: a large record is never sealed,
// nor copied, whole.
//
// A file without the leading mark is of the earlier form, one blob of the
// platform's protection over the whole record; it is still read.

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/file_ops.h"

namespace tw {

inline constexpr std::size_t kSealChunkBytes = 256 * 1024;

// Seals the bytes of `pieces`, one after the other, and replaces the file
// at `path` with them through a temporary file and a rename. Makes the
// folder (owner only) once the key is sealed.
Status writeSealedFile(platform::FileOps& files, const std::filesystem::path& path,
                       std::span<const std::string_view> pieces);

// The same sealed content written and flushed under the temporary name,
// put in place only when the caller says.
Result<platform::ReplacementFile> writeSealedReplacement(platform::FileOps& files,
                                                         const std::filesystem::path& path,
                                                         std::span<const std::string_view> pieces);

// The bytes to seal, handed over as they become known, so a file can be
// written while what it holds is still arriving.
class SealSource {
 public:
  virtual ~SealSource() = default;
  // The bytes that follow those given so far, waiting for them as needed:
  // not empty unless `complete`, which comes with the last of them. They
  // stay where they are until the file is written. A failure abandons the
  // file.
  virtual Status next(std::string_view& bytes, bool& complete) = 0;
};

// The same as writeSealedReplacement with the bytes from `source`, under
// the temporary name `path` with `temporarySuffix`.
Result<platform::ReplacementFile> writeSealedReplacement(platform::FileOps& files,
                                                         const std::filesystem::path& path, SealSource& source,
                                                         std::string_view temporarySuffix);

// The plain bytes of a sealed file of either form.
Result<std::string> openSealedFile(std::string_view fileBytes);

}  // namespace tw
