// Opening backup files of any bytes: no input may crash the reader, and
// whatever it opens must seal again into a file that opens to the same
// content. The saved corpus holds whole backups sealed under the key below,
// so mutations reach the chunks and not only the header.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/backup/backup_file.h"

namespace {

// The corpus's key: the least cost the format allows, so each input is
// quick.
const tw::BackupKey& corpusKey() {
  static const tw::BackupKey key = [] {
    auto derived = tw::deriveBackupKey("fuzzing passphrase", std::string(16, 'z'), 1, 8192);
    if (!derived) std::abort();
    return *derived;
  }();
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const tw::BackupKey& key = corpusKey();
  (void)tw::readBackupHeader(input);
  (void)tw::openBackupSummary(input, key);
  auto opened = tw::openBackup(input, key);
  if (!opened) {
    // Only the three refusals of a file, never anything else.
    const auto code = opened.error().code();
    if (code != tw::ErrorCode::damagedBackup && code != tw::ErrorCode::wrongPassphrase) std::abort();
    return 0;
  }
  std::string again;
  if (!tw::sealBackup(key, opened->summary, opened->content.state, opened->content.acked, [&](std::string_view bytes) {
        again += bytes;
        return tw::Status{};
      })) {
    std::abort();
  }
  auto reopened = tw::openBackup(again, key);
  if (!reopened || !(reopened->content == opened->content)) std::abort();
  return 0;
}
