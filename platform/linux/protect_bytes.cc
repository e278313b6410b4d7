// Per-user sealing of the state file on Linux. A blob is
//   [version 1][key store][24-byte nonce][ciphertext + 16-byte tag]
// sealed with XChaCha20-Poly1305; the two leading bytes are authenticated
// as additional data, so neither can be changed without the tag failing.

#include <sodium.h>

#include <mutex>

#include "platform/linux/key_store.h"
#include "common/workspace_limits.h"
#include "platform/platform.h"

namespace tw::platform {
namespace {

using keys::KeyStore;
using keys::StateKey;

constexpr unsigned char kSchemeVersion = 1;
constexpr std::size_t kHeaderBytes = 2;
constexpr std::size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr std::size_t kOverheadBytes = kHeaderBytes + kNonceBytes + kTagBytes;
// A sealed record is the most this step is ever given or gives back.
constexpr std::size_t kOutputLimitBytes = kMaxProtectedBytes;

constexpr const char* kDamaged =
    "the data was protected for another user or is damaged";

struct CachedKey {
  KeyStore store;
  StateKey key;
};

// One key per process: the state file is opened at start and saved with the
// same key afterwards, so a keyring that goes away later cannot make a save
// switch keys.
struct KeyCache {
  std::mutex mutex;
  std::optional<CachedKey> cached;
};

KeyCache& keyCache() {
  static KeyCache cache;
  return cache;
}

// The key a new blob is sealed with: the keyring's when it answers (made
// there if it has none yet), otherwise the key file's.
Result<CachedKey> findOrMakeKey() {
  keys::KeyringAnswer answer = keys::readKeyringKey();
  if (auto* key = std::get_if<StateKey>(&answer)) {
    return CachedKey{KeyStore::secretService, std::move(*key)};
  }
  if (std::holds_alternative<keys::KeyringMissing>(answer)) {
    TW_TRY_ASSIGN(auto fresh, StateKey::random());
    if (keys::storeKeyringKey(fresh)) {
      return CachedKey{KeyStore::secretService, std::move(fresh)};
    }
  }
  TW_TRY_ASSIGN(auto path, keys::keyFilePath());
  TW_TRY_ASSIGN(auto key, keys::readOrCreateKeyFile(path));
  return CachedKey{KeyStore::keyFile, std::move(key)};
}

// The key of an existing blob, only from the store the blob names. Nothing
// is created here: a new key could never open the data, and creating one
// would hide the real problem from the user.
Result<StateKey> findExistingKey(KeyStore store) {
  if (store == KeyStore::secretService) {
    keys::KeyringAnswer answer = keys::readKeyringKey();
    if (auto* key = std::get_if<StateKey>(&answer)) return std::move(*key);
    if (auto* down = std::get_if<keys::KeyringUnavailable>(&answer)) {
      return Error("the system keyring is not available (" + down->reason +
                   ")");
    }
    return Error("the key for this data is missing from the system keyring");
  }
  TW_TRY_ASSIGN(auto path, keys::keyFilePath());
  TW_TRY_ASSIGN(auto key, keys::readKeyFile(path));
  if (!key.has_value()) {
    return Error("the key file " + path.string() + " is missing");
  }
  return std::move(*key);
}

Result<std::string> protect(std::string_view plain) {
  if (plain.size() > kOutputLimitBytes - kOverheadBytes) {
    return Error("decrypted blob too large");
  }
  TW_TRY(keys::ensureSodium());
  KeyCache& cache = keyCache();
  std::lock_guard lock(cache.mutex);
  if (!cache.cached) {
    TW_TRY_ASSIGN(auto found, findOrMakeKey());
    cache.cached = std::move(found);
  }

  std::string blob(plain.size() + kOverheadBytes, '\0');
  auto* out = reinterpret_cast<unsigned char*>(blob.data());
  out[0] = kSchemeVersion;
  out[1] = static_cast<unsigned char>(cache.cached->store);
  unsigned char* nonce = out + kHeaderBytes;
  randombytes_buf(nonce, kNonceBytes);
  unsigned long long sealedSize = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(
      nonce + kNonceBytes, &sealedSize,
      reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), out,
      kHeaderBytes, nullptr, nonce, cache.cached->key.bytes());
  return blob;
}

Result<std::string> unprotect(std::string_view blob) {
  const auto* in = reinterpret_cast<const unsigned char*>(blob.data());
  if (in[0] != kSchemeVersion) return Error("unknown protection scheme");
  if (blob.size() < kHeaderBytes) return Error(kDamaged);
  const unsigned char storeByte = in[1];
  if (storeByte != static_cast<unsigned char>(KeyStore::secretService) &&
      storeByte != static_cast<unsigned char>(KeyStore::keyFile)) {
    return Error("unknown protection scheme");
  }
  if (blob.size() < kOverheadBytes) return Error(kDamaged);
  if (blob.size() - kOverheadBytes > kOutputLimitBytes) {
    return Error("decrypted blob too large");
  }
  TW_TRY(keys::ensureSodium());
  const auto store = static_cast<KeyStore>(storeByte);

  KeyCache& cache = keyCache();
  std::lock_guard lock(cache.mutex);
  if (!cache.cached || cache.cached->store != store) {
    TW_TRY_ASSIGN(auto key, findExistingKey(store));
    cache.cached = CachedKey{store, std::move(key)};
  }

  const unsigned char* nonce = in + kHeaderBytes;
  const unsigned char* sealed = nonce + kNonceBytes;
  const std::size_t sealedSize = blob.size() - kHeaderBytes - kNonceBytes;
  std::string plain(sealedSize - kTagBytes, '\0');
  unsigned long long plainSize = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          reinterpret_cast<unsigned char*>(plain.data()), &plainSize, nullptr,
          sealed, sealedSize, in, kHeaderBytes, nonce,
          cache.cached->key.bytes()) != 0) {
    return Error(kDamaged);
  }
  plain.resize(plainSize);
  return plain;
}

}  // namespace

Result<std::string> protectBytes(std::string_view bytes, Direction direction) {
  if (bytes.empty()) return Error("empty data");
  return direction == Direction::protect ? protect(bytes) : unprotect(bytes);
}

}  // namespace tw::platform
