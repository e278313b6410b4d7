#include "host/update/finish_update.h"

#include <sodium.h>

#include <array>
#include <filesystem>
#include <thread>

#include "common/ascii_text.h"
#include "platform/platform.h"
#include "platform/update_files.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using Digest = std::array<unsigned char, crypto_hash_sha256_BYTES>;

constexpr std::size_t kDigestHexChars = 64;

Digest sha256Of(std::string_view bytes) {
  Digest digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return digest;
}

std::string lowerHex(const Digest& digest) {
  std::string hex(digest.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  hex.pop_back();
  return hex;
}

fs::path withSuffix(const fs::path& path, std::string_view suffix) {
  fs::path result = path;
  result += std::string(suffix);
  return result;
}

// Shortest textual form of a folder: no repeated separators, "." or "..".
// The file system is not asked, so letter case still counts.
std::string folderText(const fs::path& file) {
  std::string text = file.parent_path().lexically_normal().string();
  while (text.size() > 1 && text.back() == fs::path::preferred_separator) text.pop_back();
  return text;
}

Status writeCopy(const fs::path& installing, std::string_view bytes) {
  TW_TRY_ASSIGN(auto file, platform::createFileWithPermissions(installing, 0700));
  // The first failure of the three is the one reported.
  Status written = file->write(bytes);
  Status flushed = written ? file->flush() : Status();
  Status closed = file->close();
  if (!written) return written;
  if (!flushed) return flushed;
  return closed;
}

}  // namespace

Status finishUpdate(const std::vector<std::string>& arguments) {
  if (arguments.size() != 2) return Error("Unsupported updater invocation");
  const fs::path target = arguments[0];
  const std::string& expected = arguments[1];
  if (target.filename().string() != platform::programFileName() || expected.size() != kDigestHexChars) {
    return Error("Invalid update target");
  }

  TW_TRY_ASSIGN(const fs::path self, platform::executablePath());
  if (folderText(self) != folderText(target) || self.filename().string() != platform::updateFileName()) {
    return Error("Update must be inside the app folder");
  }

  if (sodium_init() < 0) return Error("cannot start libsodium");
  TW_TRY_ASSIGN(const std::string own, platform::readWholeFile(self));
  const Digest ownDigest = sha256Of(own);
  if (asciiLowered(expected) != lowerHex(ownDigest)) return Error("Staged update checksum mismatch");

  const fs::path installing = withSuffix(target, kInstallingSuffix);
  const fs::path previous = withSuffix(target, kPreviousSuffix);
  for (int attempt = 1; attempt <= kFinishUpdateAttempts; ++attempt) {
    TW_TRY(writeCopy(installing, own));
    // What goes into place is what was read back from the disk, not what
    // was meant to be written.
    TW_TRY_ASSIGN(const std::string copy, platform::readWholeFile(installing));
    const Digest copyDigest = sha256Of(copy);
    if (sodium_memcmp(copyDigest.data(), ownDigest.data(), ownDigest.size()) != 0) {
      return Error("Update staging integrity check failed");
    }

    (void)platform::removeFile(previous);
    // Fails while the old program still runs from its file.
    if (!platform::moveProgramAside(target, previous)) {
      (void)platform::removeFile(installing);
      std::this_thread::sleep_for(kFinishUpdatePause);
      continue;
    }
    if (Status placed = platform::renameReplacing(installing, target); !placed) {
      (void)platform::renameReplacing(previous, target);
      return Error::wrap("Cannot install update", placed.error());
    }
    if (Status started = platform::startDetached(target, {}); !started) {
      return Error::wrap("Installed, but could not restart", started.error());
    }
    return {};
  }
  return Error("Could not replace the running app; close all Trackwell windows and retry");
}

}  // namespace tw
