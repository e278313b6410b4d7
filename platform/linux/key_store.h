#pragma once
// Where the per-user key that seals the state file lives: the Secret Service
// when one answers, otherwise a key file of the user's own. The blob names
// the store it was sealed with, so opening it never has to guess.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "common/result.h"

namespace tw::platform::keys {

// The value of the blob's second byte.
enum class KeyStore : unsigned char { secretService = 1, keyFile = 2 };

// Starts libsodium once per process; every other call depends on it.
Status ensureSodium();

// A 32-byte key in guarded memory (no swap, wiped when released).
class StateKey {
 public:
  static constexpr std::size_t kSizeBytes = 32;

  static Result<StateKey> zeroed();
  static Result<StateKey> random();

  StateKey(StateKey&& other) noexcept;
  StateKey& operator=(StateKey&& other) noexcept;
  StateKey(const StateKey&) = delete;
  StateKey& operator=(const StateKey&) = delete;
  ~StateKey();

  unsigned char* bytes() { return bytes_; }
  const unsigned char* bytes() const { return bytes_; }

 private:
  explicit StateKey(unsigned char* bytes) : bytes_(bytes) {}
  unsigned char* bytes_ = nullptr;
};

// The keyring's answer. "Unavailable" (no bus, no service, locked, an error
// on the way) and "missing" (it answered, the key is not there) lead to
// different messages and must never be mixed up.
struct KeyringMissing {};
struct KeyringUnavailable {
  std::string reason;
};
using KeyringAnswer = std::variant<StateKey, KeyringMissing, KeyringUnavailable>;

// Looks the key up without unlocking anything and without any prompt.
KeyringAnswer readKeyringKey();
// Stores a new key in the default collection if it is already unlocked; the
// error text is the reason the keyring cannot take it.
Status storeKeyringKey(const StateKey& key);

// $XDG_DATA_HOME/trackwell/state.key, else ~/.local/share/trackwell/state.key.
Result<std::filesystem::path> keyFilePath();
// No value when the file does not exist.
Result<std::optional<StateKey>> readKeyFile(const std::filesystem::path& path);
// Reads the key file, or creates it (0600, in a 0700 folder) with a new key.
Result<StateKey> readOrCreateKeyFile(const std::filesystem::path& path);

}  // namespace tw::platform::keys
