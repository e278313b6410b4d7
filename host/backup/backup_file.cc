/*
 * Turns a workspace into an encrypted byte stream and back. Sealing starts from a key derived from
 * a passphrase, builds the header, then pushes the summary and the content through one
 * secretstream, handing each finished piece to the caller's emit. Opening goes the other way: the
 * header is checked first without a key, then the key against the header, and only then does
 * ChunkReader pull the chunks in the order they were sealed. The offsets and the number helpers
 * are shared by both directions, so a change to one side has to be made on the other.
 */
#include "host/backup/backup_file.h"

#include <sodium.h>

#include <array>
#include <cstring>

#include <nlohmann/json.hpp>

#include "common/workspace_limits.h"
#include "wire/json_fields.h"
#include "wire/json_wire.h"

namespace tw {
namespace {

constexpr std::size_t kKeyBytes = crypto_secretstream_xchacha20poly1305_KEYBYTES;
constexpr std::size_t kSaltBytes = crypto_pwhash_SALTBYTES;
constexpr std::size_t kStreamHeaderBytes = crypto_secretstream_xchacha20poly1305_HEADERBYTES;
constexpr std::size_t kChunkOverheadBytes = crypto_secretstream_xchacha20poly1305_ABYTES;
constexpr std::size_t kCheckBytes = 16;
// The length in front of a chunk counts its sealed bytes, the 17 bytes of stream overhead
// included.
constexpr std::size_t kLengthBytes = 4;

// Where each field of the header lies.
constexpr std::size_t kVersionAt = kBackupMagic.size();
// With the 8-byte magic the version lies at 8, the ops limit at 10, the memory limit at 18, the
// salt at 26, the stream header at 42, the key check at 66 and the checksum at 82.
constexpr std::size_t kOpsAt = kVersionAt + 2;
constexpr std::size_t kMemAt = kOpsAt + 8;
constexpr std::size_t kSaltAt = kMemAt + 8;
constexpr std::size_t kStreamAt = kSaltAt + kSaltBytes;
constexpr std::size_t kKeyCheckAt = kStreamAt + kStreamHeaderBytes;
constexpr std::size_t kChecksumAt = kKeyCheckAt + kCheckBytes;
// 82 + 16 gives the 98 at which ChunkReader cuts the file, so a field added without raising
// kBackupHeaderBytes stops the build.
static_assert(kChecksumAt + kCheckBytes == kBackupHeaderBytes);
static_assert(kKeyBytes == 32 && kSaltBytes == 16);

Error damaged() { return Error(std::string(kDamagedBackupMessage), ErrorCode::damagedBackup); }

// sodium_init returns 1 when the library already runs, so only a negative result is a failure and
// repeated calls do no harm.
Status startSodium() {
  if (sodium_init() < 0) return Error("the cryptography library could not start");
  return {};
}

const unsigned char* bytesOf(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }
unsigned char* bytesOf(std::string& text) { return reinterpret_cast<unsigned char*>(text.data()); }

// Lowest byte first: 258 in two bytes becomes 02 01.
void appendNumber(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// Goes from the highest byte down, so 02 01 reads as 1, then 1 * 256 + 2 = 258. The cast keeps a
// byte above 0x7f from being sign-extended over the rest. The caller makes sure that at + count
// lies within the bytes.
std::uint64_t readNumber(std::string_view bytes, std::size_t at, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Sealing and checkKey must pass the same first 66 bytes, or the right key would be refused.
std::string keyCheck(std::string_view headerStart, const BackupKey& key) {
  std::string check(kCheckBytes, '\0');
  crypto_generichash(bytesOf(check), check.size(), bytesOf(headerStart), headerStart.size(), bytesOf(key.key),
                     key.key.size());
  return check;
}

// Hashes without a key, so readBackupHeader can verify it before any passphrase is asked for.
std::string checksum(std::string_view headerStart) {
  std::string sum(kCheckBytes, '\0');
  crypto_generichash(bytesOf(sum), sum.size(), bytesOf(headerStart), headerStart.size(), nullptr, 0);
  return sum;
}

// Holds for limits read from a file as well as for those passed to deriveBackupKey; below the
// library's minimum crypto_pwhash would refuse them anyway.
bool limitsAllowed(std::uint64_t opsLimit, std::uint64_t memLimitBytes) {
  return opsLimit >= crypto_pwhash_OPSLIMIT_MIN && opsLimit <= kMaxBackupOpsLimit &&
         memLimitBytes >= crypto_pwhash_MEMLIMIT_MIN && memLimitBytes <= kMaxBackupMemLimitBytes;
}

std::string encodeSummary(const BackupSummary& summary) {
  return wire::encode({
      {"created", summary.created},
      {"entries", summary.entries},
      {"playlists", summary.playlists},
      {"rev", summary.rev},
      {"songs", summary.songs},
      {"version", summary.version},
  });
}

Result<BackupSummary> decodeSummary(std::string_view text) {
  // The summary passed its tag, so only a file made by a faulty writer
  // could hold anything else here.
  const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  // With exceptions switched off, text that does not parse gives a discarded value, which is not
  // an object either.
  if (!value.is_object()) return damaged();
  BackupSummary summary;
  // A missing field makes at() throw and a wrong type makes get() throw; both end as a damaged
  // backup.
  try {
    summary.created = value.at("created").get<std::string>();
    summary.version = value.at("version").get<std::string>();
    summary.rev = value.at("rev").get<std::int64_t>();
    summary.songs = value.at("songs").get<std::size_t>();
    summary.playlists = value.at("playlists").get<std::size_t>();
    summary.entries = value.at("entries").get<std::size_t>();
  } catch (const nlohmann::json::exception&) {
    return damaged();
  }
  return summary;
}

// Pulls the chunks of a stream one after the other.
class ChunkReader {
 public:
  // Keeps views only, so the file's bytes must outlive the reader. They must hold a whole header,
  // which the callers ensure by running readBackupHeader first. A failed start is remembered in
  // ready_ and reported by the first next().
  ChunkReader(std::string_view fileBytes, const BackupKey& key)
      : header_(fileBytes.substr(0, kBackupHeaderBytes)), rest_(fileBytes.substr(kBackupHeaderBytes)) {
    ready_ = crypto_secretstream_xchacha20poly1305_init_pull(&stream_, bytesOf(header_.substr(kStreamAt)),
                                                             bytesOf(key.key)) == 0;
  }
  // The stream state holds key material. Copying is deleted below, so no second state escapes this
  // wipe.
  ~ChunkReader() { sodium_memzero(&stream_, sizeof stream_); }
  ChunkReader(const ChunkReader&) = delete;
  ChunkReader& operator=(const ChunkReader&) = delete;

  // Appends the next chunk's plain bytes to `out`; the header is bound to
  // the first.
  Status next(std::string& out, std::size_t maxPlainBytes, unsigned char& tag) {
    // A file cut off between two chunks ends here: with no final tag seen yet, the caller asks for
    // another chunk and nothing is left.
    if (!ready_ || rest_.size() < kLengthBytes) return damaged();
    const std::uint64_t sealedSize = readNumber(rest_, 0, kLengthBytes);
    rest_.remove_prefix(kLengthBytes);
    // Checked before anything is allocated, so a false length cannot ask for more than the file
    // holds. The lower bound keeps the subtraction below from wrapping; for content the largest
    // length let through is 1,048,576 + 17 = 1,048,593.
    if (sealedSize < kChunkOverheadBytes || sealedSize > maxPlainBytes + kChunkOverheadBytes ||
        sealedSize > rest_.size()) {
      return damaged();
    }
    const std::string_view sealed = rest_.substr(0, sealedSize);
    rest_.remove_prefix(sealedSize);
    const std::size_t at = out.size();
    out.resize(at + sealedSize - kChunkOverheadBytes);
    unsigned long long size = 0;
    // Only the first chunk is authenticated together with the 98 header bytes, just as sealBackup
    // binds them to the summary. Changing either side alone makes every backup fail at its first
    // chunk.
    const bool first = chunks_++ == 0;
    if (crypto_secretstream_xchacha20poly1305_pull(&stream_, bytesOf(out) + at, &size, &tag, bytesOf(sealed),
                                                   sealed.size(), first ? bytesOf(header_) : nullptr,
                                                   first ? header_.size() : 0) != 0) {
      // Takes back the room made for this chunk, so out holds only bytes that passed their tag.
      out.resize(at);
      return damaged();
    }
    out.resize(at + size);
    return {};
  }

  bool atEnd() const { return rest_.empty(); }

 private:
  std::string_view header_;
  std::string_view rest_;
  crypto_secretstream_xchacha20poly1305_state stream_{};
  bool ready_ = false;
  std::size_t chunks_ = 0;
};

// The key may be one kept from earlier rather than derived for this file. Another salt or other
// limits mean another key even for the same passphrase, so those are compared before the hash.
// Needs a file start that passed readBackupHeader.
Status checkKey(std::string_view fileBytes, const BackupHeader& header, const BackupKey& key) {
  if (key.key.size() != kKeyBytes || key.salt != header.salt || key.opsLimit != header.opsLimit ||
      key.memLimitBytes != header.memLimitBytes) {
    return Error(std::string(kWrongPassphraseMessage), ErrorCode::wrongPassphrase);
  }
  const std::string expected = keyCheck(fileBytes.substr(0, kKeyCheckAt), key);
  // Compares in constant time, as the expected value depends on the key.
  if (sodium_memcmp(expected.data(), fileBytes.data() + kKeyCheckAt, kCheckBytes) != 0) {
    return Error(std::string(kWrongPassphraseMessage), ErrorCode::wrongPassphrase);
  }
  return {};
}

// Must be the first read of a reader, since the summary is the chunk bound to the header. A final
// tag here would mean a stream without content, which sealBackup never writes.
Result<BackupSummary> readSummary(ChunkReader& reader) {
  std::string text;
  unsigned char tag = 0;
  TW_TRY(reader.next(text, kMaxBackupSummaryBytes, tag));
  if (tag != crypto_secretstream_xchacha20poly1305_TAG_MESSAGE) return damaged();
  return decodeSummary(text);
}

Result<BackupContent> decodeContent(std::string_view plain) {
  BackupContent content;
  wire::JsonCursor cursor(plain);
  bool sawState = false;
  Status read = readObjectFields(
      cursor, {
                  {"acked", [&](wire::JsonCursor& c) { return readTextListOrNull(c, content.acked); }},
                  {"state",
                   [&](wire::JsonCursor& c) -> Status {
                     // The workspace is taken over as text and compacted, not built into objects,
                     // so it comes back in the form that writeVerifiedBackup compares with its
                     // source.
                     std::string_view raw;
                     TW_TRY(c.skipValue(&raw));
                     TW_TRY(wire::appendCompacted(content.state, raw));
                     sawState = true;
                     return {};
                   }},
              });
  // Without sawState, content lacking the state field would pass as a backup with an empty
  // workspace text.
  if (!read || !cursor.expectEnd() || !sawState) return damaged();
  return content;
}

}  // namespace

// Wipes the key alone; the salt and the limits stand readable in every header sealed with it.
BackupKey::~BackupKey() {
  if (!key.empty()) sodium_memzero(key.data(), key.size());
}

// The same passphrase, salt and limits give the same key on any PC, which is what lets a file open
// elsewhere.
Result<BackupKey> deriveBackupKey(std::string_view passphrase, std::string_view salt, std::uint64_t opsLimit,
                                  std::uint64_t memLimitBytes) {
  TW_TRY(startSodium());
  // crypto_pwhash takes the salt as a bare pointer and reads 16 bytes from it, so the size has to
  // be right before the call.
  if (salt.size() != kSaltBytes || !limitsAllowed(opsLimit, memLimitBytes)) return damaged();
  BackupKey key;
  key.key.assign(kKeyBytes, '\0');
  key.salt = std::string(salt);
  key.opsLimit = opsLimit;
  key.memLimitBytes = memLimitBytes;
  // The limits were checked above, so a failure here is put down to memory.
  if (crypto_pwhash(bytesOf(key.key), key.key.size(), passphrase.data(), passphrase.size(), bytesOf(key.salt),
                    opsLimit, static_cast<std::size_t>(memLimitBytes), crypto_pwhash_ALG_ARGON2ID13) != 0) {
    return Error("There is not enough free memory to derive the backup key.");
  }
  return key;
}

// The salt is random, so the same passphrase gives a different key on each call. The library must
// be started before randombytes_buf is used.
Result<BackupKey> newBackupKey(std::string_view passphrase) {
  TW_TRY(startSodium());
  std::string salt(kSaltBytes, '\0');
  randombytes_buf(salt.data(), salt.size());
  return deriveBackupKey(passphrase, salt, kBackupOpsLimit, kBackupMemLimitBytes);
}

// Emits the header, one summary chunk and at least one content chunk. An error from emit ends the
// work and is returned, and by then earlier pieces may be out, so the caller has to drop what it
// received. Each piece is a view into a buffer that is reused, valid only during the call.
Status sealBackup(const BackupKey& key, const BackupSummary& summary, std::string_view state,
                  const std::optional<std::vector<std::string>>& acked,
                  const std::function<Status(std::string_view)>& emit) {
  TW_TRY(startSodium());
  // A default BackupKey has empty strings, while the library reads 32 key bytes from the pointer
  // it is given.
  if (key.key.size() != kKeyBytes || key.salt.size() != kSaltBytes) return Error("the backup key is not set up");

  std::string header(kBackupMagic);
  appendNumber(header, kBackupFormatVersion, 2);
  appendNumber(header, key.opsLimit, 8);
  appendNumber(header, key.memLimitBytes, 8);
  header += key.salt;
  crypto_secretstream_xchacha20poly1305_state stream;
  // Makes room up to byte 66 and lets init_push write its 24 bytes there. This comes before the
  // two hashes because both cover those bytes.
  header.resize(kStreamAt + kStreamHeaderBytes);
  crypto_secretstream_xchacha20poly1305_init_push(&stream, bytesOf(header) + kStreamAt, bytesOf(key.key));
  // The order is fixed: the key check covers 66 bytes and brings the header to 82, then the
  // checksum covers those 82 and brings it to 98.
  header += keyCheck(header, key);
  header += checksum(header);
  TW_TRY(emit(header));

  std::string sealed;
  // Seals one chunk behind room for its length: 100 plain bytes become 117 sealed ones and 121
  // emitted.
  const auto push = [&](std::string_view plain, unsigned char tag, bool bindHeader) {
    sealed.assign(kLengthBytes + plain.size() + kChunkOverheadBytes, '\0');
    unsigned long long size = 0;
    crypto_secretstream_xchacha20poly1305_push(&stream, bytesOf(sealed) + kLengthBytes, &size, bytesOf(plain),
                                               plain.size(), bindHeader ? bytesOf(header) : nullptr,
                                               bindHeader ? header.size() : 0, tag);
    for (std::size_t i = 0; i < kLengthBytes; ++i) sealed[i] = static_cast<char>((size >> (8 * i)) & 0xff);
    return emit(std::string_view(sealed.data(), kLengthBytes + size));
  };

  const std::string summaryText = encodeSummary(summary);
  // A failure is kept in pushed instead of returned at once: the loop is then skipped and the
  // stream state is still wiped.
  Status pushed = push(summaryText, crypto_secretstream_xchacha20poly1305_TAG_MESSAGE, true);

  // {"acked":…,"state":…}: the workspace goes in between its two ends as
  // it is, never joined with them.
  std::string head = "{\"acked\":";
  // An unset list is written as null and an empty one as [], so the two stay apart when read back.
  if (!acked) {
    head += "null";
  } else {
    head += '[';
    for (std::size_t i = 0; i < acked->size(); ++i) {
      if (i > 0) head += ',';
      wire::appendString(head, (*acked)[i]);
    }
    head += ']';
  }
  head += ",\"state\":";
  const std::string_view pieces[] = {head, state, "}"};
  // The 1 is the closing brace. With null for acked and a state of {} this is 22 + 2 + 1 = 25
  // bytes. It is never 0, so a final chunk is sure to be sent.
  std::size_t left = head.size() + state.size() + 1;
  std::size_t piece = 0;
  std::size_t offset = 0;
  std::string chunk;
  while (pushed && left > 0) {
    chunk.clear();
    const std::size_t size = std::min(left, kBackupChunkBytes);
    // Fills the chunk across piece borders. substr stops at the end of a piece, and an empty state
    // is simply stepped over. As size never exceeds left, piece stays within the array.
    while (chunk.size() < size) {
      const std::string_view rest = pieces[piece].substr(offset, size - chunk.size());
      chunk.append(rest);
      offset += rest.size();
      if (offset == pieces[piece].size()) {
        ++piece;
        offset = 0;
      }
    }
    left -= size;
    // With null for acked, a state of 1,500,000 bytes makes 1,500,023 in all: a chunk of
    // 1,048,576, then the final one of 451,447. When the total is an exact multiple, the last full
    // chunk carries the final tag and no empty one follows.
    pushed = push(chunk, left == 0 ? crypto_secretstream_xchacha20poly1305_TAG_FINAL
                                   : crypto_secretstream_xchacha20poly1305_TAG_MESSAGE,
                  false);
  }
  sodium_memzero(&stream, sizeof stream);
  return pushed;
}

// The version is judged before the header's length and checksum, because a later format may lay
// out the rest differently and should be reported as newer, not as damaged.
Result<BackupHeader> readBackupHeader(std::string_view fileStart) {
  if (!fileStart.starts_with(kBackupMagic)) {
    return Error(std::string(kNotABackupMessage), ErrorCode::damagedBackup);
  }
  if (fileStart.size() < kOpsAt) return damaged();
  const std::uint64_t version = readNumber(fileStart, kVersionAt, 2);
  if (version > kBackupFormatVersion) return Error(std::string(kFutureBackupMessage), ErrorCode::damagedBackup);
  if (version != kBackupFormatVersion || fileStart.size() < kBackupHeaderBytes) return damaged();
  TW_TRY(startSodium());
  const std::string expected = checksum(fileStart.substr(0, kChecksumAt));
  // Neither side of this comparison is secret, so a plain memcmp will do.
  if (std::memcmp(expected.data(), fileStart.data() + kChecksumAt, kCheckBytes) != 0) return damaged();
  BackupHeader header;
  header.opsLimit = readNumber(fileStart, kOpsAt, 8);
  header.memLimitBytes = readNumber(fileStart, kMemAt, 8);
  header.salt = std::string(fileStart.substr(kSaltAt, kSaltBytes));
  // A checksum that holds over limits this program never writes: a file
  // made to make the derivation stall or exhaust memory.
  if (!limitsAllowed(header.opsLimit, header.memLimitBytes)) {
    return Error(std::string(kNotABackupMessage), ErrorCode::damagedBackup);
  }
  return header;
}

// Pulls the first chunk only, so the bytes may stop anywhere after it; success says nothing about
// the content.
Result<BackupSummary> openBackupSummary(std::string_view fileStart, const BackupKey& key) {
  TW_TRY_ASSIGN(BackupHeader header, readBackupHeader(fileStart));
  TW_TRY(checkKey(fileStart, header, key));
  ChunkReader reader(fileStart, key);
  return readSummary(reader);
}

Result<OpenedBackup> openBackup(std::string_view fileBytes, const BackupKey& key) {
  TW_TRY_ASSIGN(BackupHeader header, readBackupHeader(fileBytes));
  TW_TRY(checkKey(fileBytes, header, key));
  ChunkReader reader(fileBytes, key);
  OpenedBackup opened;
  TW_TRY_ASSIGN(opened.summary, readSummary(reader));
  std::string plain;
  // Chunks are gathered in plain until the final tag. The size limit is tested after each one, so
  // plain outgrows it by at most one chunk before the file is refused.
  for (;;) {
    unsigned char tag = 0;
    TW_TRY(reader.next(plain, kBackupChunkBytes, tag));
    if (plain.size() > kMaxRecordBytes) return damaged();
    if (tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL) break;
    if (tag != crypto_secretstream_xchacha20poly1305_TAG_MESSAGE) return damaged();
  }
  // Bytes after the final chunk were added to the file.
  if (!reader.atEnd()) return damaged();
  // Parsing waits until the whole stream has passed, so content from a file that fails later is
  // never looked at.
  TW_TRY_ASSIGN(opened.content, decodeContent(plain));
  return opened;
}

// The header is read here for the salt and limits and once more inside openBackup. The slow
// derivation starts only after the header has passed its checks.
Result<std::pair<OpenedBackup, BackupKey>> openBackupWithPassphrase(std::string_view fileBytes,
                                                                     std::string_view passphrase) {
  TW_TRY_ASSIGN(BackupHeader header, readBackupHeader(fileBytes));
  TW_TRY_ASSIGN(BackupKey key, deriveBackupKey(passphrase, header.salt, header.opsLimit, header.memLimitBytes));
  TW_TRY_ASSIGN(OpenedBackup opened, openBackup(fileBytes, key));
  return std::pair<OpenedBackup, BackupKey>(std::move(opened), std::move(key));
}

}  // namespace tw
