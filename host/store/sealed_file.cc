/*
 * Encrypts the saved record into a file and reads it back. Writing makes a key for the file, has
 * the platform seal it, and places mark, key length and sealed key in a head; ChunkGatherer then
 * cuts the source's bytes into chunks, which writeChunks encrypts and writes one by one. Reading
 * chooses the form by the mark, recovers the key and decrypts the chunks in the same order. Both
 * sides must agree on the chunk size, the exact head bytes and the tag of the last chunk.
 */
#include "host/store/sealed_file.h"

#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <deque>

#include "common/workspace_limits.h"
#include "platform/platform.h"

namespace tw {
namespace {

// The length 8 counts the seven letters and the byte 2, without the terminating zero.
constexpr std::string_view kMark{"TWSTATE\x02", 8};
constexpr std::size_t kKeyLengthBytes = 4;
// A sealed 32-byte key is a few hundred bytes on either system; a length
// past this is damage, not a key.
constexpr std::size_t kMaxSealedKeyBytes = 65'536;
constexpr std::size_t kKeyBytes = crypto_secretstream_xchacha20poly1305_KEYBYTES;
constexpr std::size_t kStreamHeaderBytes = crypto_secretstream_xchacha20poly1305_HEADERBYTES;
constexpr std::size_t kChunkOverheadBytes = crypto_secretstream_xchacha20poly1305_ABYTES;
// A full chunk takes 262144 plain bytes plus 17 of overhead, 262161 in the file.
constexpr std::size_t kSealedChunkBytes = kSealChunkBytes + kChunkOverheadBytes;

// Shared by the format and decryption checks in openChunks, so the message does not tell which one
// refused the file.
constexpr const char* kDamaged = "the saved data is damaged or incomplete";

Status startSodium() {
  // sodium_init returns 1 when the library is already running, so calling this before each
  // operation is fine; only a negative result is a failure.
  if (sodium_init() < 0) return Error("the cryptography library could not start");
  return {};
}

// Wiped when it goes, on every path.
struct FileKey {
  std::array<unsigned char, kKeyBytes> bytes{};
  FileKey() = default;
  // With copying barred, the key is passed by reference and stays in one place until it is wiped.
  FileKey(const FileKey&) = delete;
  FileKey& operator=(const FileKey&) = delete;
  ~FileKey() { sodium_memzero(bytes.data(), bytes.size()); }
};

const unsigned char* bytesOf(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// Gathers what a source hands over into chunks of kSealChunkBytes,
// copying only where a chunk spans two pieces that do not lie side by side.
class ChunkGatherer {
 public:
  explicit ChunkGatherer(SealSource& source) : source_(source) {}

  // The next chunk, and whether it is the last: a full chunk is handed out
  // only once a byte after it is known, so that only the last carries the
  // final tag.
  Status next(std::string_view& chunk, bool& last) {
    // With exactly 262144 bytes waiting, the loop still asks for more. If the source then
    // completes with nothing further, that chunk is the last; if one more byte arrives, it is not,
    // and the byte begins the next chunk.
    while (!complete_ && waiting_ <= kSealChunkBytes) {
      std::string_view bytes;
      TW_TRY(source_.next(bytes, complete_));
      if (bytes.empty()) continue;
      waiting_ += bytes.size();
      // A piece that starts where the previous one ended extends it, so a chunk across both can be
      // handed out without copying.
      if (!pieces_.empty() && pieces_.back().data() + pieces_.back().size() == bytes.data()) {
        pieces_.back() = std::string_view(pieces_.back().data(), pieces_.back().size() + bytes.size());
      } else {
        pieces_.push_back(bytes);
      }
    }
    const std::size_t size = std::min(waiting_, kSealChunkBytes);
    // Must be decided before `waiting_` is reduced: with 300000 bytes waiting, the 37856 left
    // afterwards would make this chunk look like the last.
    last = complete_ && waiting_ <= kSealChunkBytes;
    waiting_ -= size;
    // `pieces_` is empty only when no bytes remain, as for an empty record, which still yields one
    // empty last chunk.
    if (pieces_.empty() || pieces_.front().size() >= size) {
      chunk = pieces_.empty() ? std::string_view() : take(size);
      return {};
    }
    // The buffer is reused, so a chunk gathered here is valid only until the next call.
    gathered_.clear();
    while (gathered_.size() < size) gathered_.append(take(size - gathered_.size()));
    chunk = gathered_;
    return {};
  }

 private:
  // Up to `size` bytes from the front piece.
  std::string_view take(std::size_t size) {
    std::string_view& front = pieces_.front();
    const std::string_view taken = front.substr(0, size);
    // `taken` is a separate view of the source's bytes, so it survives both this and the removal
    // of the front piece.
    front.remove_prefix(taken.size());
    if (front.empty()) pieces_.pop_front();
    return taken;
  }

  SealSource& source_;
  std::deque<std::string_view> pieces_;
  // Total size of the views in `pieces_` between calls; the two must change together.
  std::size_t waiting_ = 0;
  bool complete_ = false;
  std::string gathered_;
};

// Pieces known whole from the start.
class PiecesSource final : public SealSource {
 public:
  explicit PiecesSource(std::span<const std::string_view> pieces) : pieces_(pieces) {}
  Status next(std::string_view& bytes, bool& complete) override {
    bytes = index_ < pieces_.size() ? pieces_[index_] : std::string_view();
    ++index_;
    // Completion comes along with the last piece, or on the first call when there are no pieces.
    complete = index_ >= pieces_.size();
    return {};
  }

 private:
  std::span<const std::string_view> pieces_;
  std::size_t index_ = 0;
};

// Lowest byte first: 300 is written as 2C 01 00 00.
void appendLength(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xff);
}

// Needs at least four bytes, which the caller checks. The cast keeps bytes from 0x80 up from being
// sign-extended into the result.
std::uint32_t readLength(std::string_view bytes) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

Status writeChunks(platform::WritableFile& file, std::string_view head, const FileKey& key, SealSource& source) {
  crypto_secretstream_xchacha20poly1305_state stream;
  std::string out(head);
  // Makes room for the stream header right behind the head, so that init_push writes it in place
  // and both go out in one write.
  out.resize(head.size() + kStreamHeaderBytes);
  crypto_secretstream_xchacha20poly1305_init_push(
      &stream, reinterpret_cast<unsigned char*>(out.data() + head.size()), key.bytes.data());
  TW_TRY(file.write(out));

  // The head is bound to the first chunk, so no byte before the chunks can
  // change unnoticed either.
  ChunkGatherer chunks(source);
  std::string sealed(kSealedChunkBytes, '\0');
  bool first = true;
  bool last = false;
  // The body runs at least once, so even an empty record gets a chunk with the final tag, as
  // openChunks expects.
  do {
    std::string_view plain;
    Status gathered = chunks.next(plain, last);
    if (!gathered) {
      sodium_memzero(&stream, sizeof stream);
      return gathered;
    }
    const unsigned char tag =
        last ? crypto_secretstream_xchacha20poly1305_TAG_FINAL : crypto_secretstream_xchacha20poly1305_TAG_MESSAGE;
    unsigned long long size = 0;
    crypto_secretstream_xchacha20poly1305_push(
        &stream, reinterpret_cast<unsigned char*>(sealed.data()), &size, bytesOf(plain), plain.size(),
        first ? bytesOf(head) : nullptr, first ? head.size() : 0, tag);
    first = false;
    // Only `size` bytes of the buffer belong to this chunk: a last chunk of 100 plain bytes writes
    // 117.
    TW_TRY(file.write(std::string_view(sealed.data(), size)));
  } while (!last);
  sodium_memzero(&stream, sizeof stream);
  return {};
}

// The caller must have found the mark already, since it is skipped here unchecked.
Result<std::string> openChunks(std::string_view fileBytes) {
  std::string_view rest = fileBytes.substr(kMark.size());
  if (rest.size() < kKeyLengthBytes) return Error(kDamaged);
  const std::size_t keySize = readLength(rest);
  rest.remove_prefix(kKeyLengthBytes);
  // The length comes from the file, so it is held against the cap and the bytes left before
  // anything is cut out by it.
  if (keySize == 0 || keySize > kMaxSealedKeyBytes || rest.size() < keySize + kStreamHeaderBytes) {
    return Error(kDamaged);
  }
  TW_TRY_ASSIGN(std::string opened,
                platform::protectBytes(rest.substr(0, keySize), platform::Direction::unprotect));
  FileKey key;
  // The result is kept so that the opened copy is wiped before either outcome returns.
  const bool keyFits = opened.size() == kKeyBytes;
  if (keyFits) std::memcpy(key.bytes.data(), opened.data(), kKeyBytes);
  sodium_memzero(opened.data(), opened.size());
  if (!keyFits) return Error(kDamaged);
  rest.remove_prefix(keySize);
  // Everything before the stream header: mark, length and sealed key. These must be the very bytes
  // writeChunks bound to the first chunk, or decryption fails.
  const std::string_view head = fileBytes.substr(0, fileBytes.size() - rest.size());

  crypto_secretstream_xchacha20poly1305_state stream;
  if (crypto_secretstream_xchacha20poly1305_init_pull(&stream, bytesOf(rest), key.bytes.data()) != 0) {
    return Error(kDamaged);
  }
  rest.remove_prefix(kStreamHeaderBytes);
  // Every chunk but the last is full, so the sizes alone say where each
  // one ends; the tags then say whether the last is really the last.
  const std::size_t chunks = rest.size() <= kSealedChunkBytes
                                 ? 1
                                 : (rest.size() + kSealedChunkBytes - 1) / kSealedChunkBytes;
  // The first test keeps the subtraction from wrapping, as it would with 10 bytes left and 17 of
  // overhead. The second bounds the allocation below. For example, 262261 bytes make two chunks
  // holding 262227 plain bytes.
  if (rest.size() < chunks * kChunkOverheadBytes ||
      rest.size() - chunks * kChunkOverheadBytes > kMaxProtectedBytes) {
    return Error(kDamaged);
  }
  std::string plain(rest.size() - chunks * kChunkOverheadBytes, '\0');
  std::size_t written = 0;
  for (std::size_t n = 0; n < chunks; ++n) {
    const std::string_view sealed = rest.substr(0, kSealedChunkBytes);
    rest.remove_prefix(sealed.size());
    unsigned long long size = 0;
    unsigned char tag = 0;
    if (crypto_secretstream_xchacha20poly1305_pull(
            &stream, reinterpret_cast<unsigned char*>(plain.data() + written), &size, &tag,
            bytesOf(sealed), sealed.size(), n == 0 ? bytesOf(head) : nullptr,
            n == 0 ? head.size() : 0) != 0) {
      return Error(kDamaged);
    }
    const bool last = n + 1 == chunks;
    // Checked both ways. A file cut off right after a full chunk decrypts up to there, but its
    // last chunk lacks the final tag; a final tag before the end is refused too.
    if (last != (tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL)) return Error(kDamaged);
    written += size;
  }
  sodium_memzero(&stream, sizeof stream);
  return plain;
}

}  // namespace

Status writeSealedFile(platform::FileOps& files, const std::filesystem::path& path,
                       std::span<const std::string_view> pieces) {
  TW_TRY_ASSIGN(auto written, writeSealedReplacement(files, path, pieces));
  return written.putInPlace();
}

Result<platform::ReplacementFile> writeSealedReplacement(platform::FileOps& files,
                                                         const std::filesystem::path& path,
                                                         std::span<const std::string_view> pieces) {
  PiecesSource source(pieces);
  return writeSealedReplacement(files, path, source, ".tmp");
}

Result<platform::ReplacementFile> writeSealedReplacement(platform::FileOps& files,
                                                         const std::filesystem::path& path, SealSource& source,
                                                         std::string_view temporarySuffix) {
  TW_TRY(startSodium());
  // A fresh key for every file: only this file's chunks are ever sealed
  // under it, and only the platform's protection can give it back.
  FileKey key;
  crypto_secretstream_xchacha20poly1305_keygen(key.bytes.data());
  TW_TRY_ASSIGN(std::string sealedKey,
                platform::protectBytes(std::string_view(reinterpret_cast<const char*>(key.bytes.data()),
                                                        key.bytes.size()),
                                       platform::Direction::protect));
  // Built after the key is sealed, because it carries the sealed key and its length.
  std::string head(kMark);
  appendLength(head, static_cast<std::uint32_t>(sealedKey.size()));
  head += sealedKey;

  TW_TRY(files.makeFolders(path.parent_path()));
  return platform::ReplacementFile::write(
      files, path, [&](platform::WritableFile& file) { return writeChunks(file, head, key, source); },
      temporarySuffix);
}

Result<std::string> openSealedFile(std::string_view fileBytes) {
  // The match also guarantees that openChunks can skip the mark. Anything else, even an empty
  // file, goes whole to the platform's protection.
  if (!fileBytes.starts_with(kMark)) {
    return platform::protectBytes(fileBytes, platform::Direction::unprotect);
  }
  TW_TRY(startSodium());
  return openChunks(fileBytes);
}

}  // namespace tw
