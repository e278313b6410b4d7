/*
 * Keeps each state key in libsodium's guarded memory with a single owner. zeroed starts the
 * library before allocating, random fills the buffer it gets from there, and a move empties its
 * source so the memory is freed once.
 */
#include "platform/linux/key_store.h"

#include <sodium.h>

#include <utility>

namespace tw::platform::keys {

static_assert(StateKey::kSizeBytes == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);

Status ensureSodium() {
  // A static initialiser runs once even when threads race, and a failure is remembered for later
  // calls.
  static const int started = sodium_init();
  if (started < 0) return Error("the cryptography library could not start");
  return {};
}

Result<StateKey> StateKey::zeroed() {
  TW_TRY(ensureSodium());
  void* memory = sodium_malloc(kSizeBytes);
  if (memory == nullptr) return Error("no guarded memory for the key");
  sodium_memzero(memory, kSizeBytes);
  return StateKey(static_cast<unsigned char*>(memory));
}

Result<StateKey> StateKey::random() {
  auto key = zeroed();
  // A failed allocation skips the fill and is returned as it is.
  if (key) randombytes_buf(key->bytes(), kSizeBytes);
  return key;
}

StateKey::StateKey(StateKey&& other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)) {}

StateKey& StateKey::operator=(StateKey&& other) noexcept {
  if (this != &other) {
    if (bytes_ != nullptr) sodium_free(bytes_);
    bytes_ = std::exchange(other.bytes_, nullptr);
  }
  return *this;
}

StateKey::~StateKey() {
  // sodium_free wipes the bytes before giving the pages back.
  if (bytes_ != nullptr) sodium_free(bytes_);
}

}  // namespace tw::platform::keys
