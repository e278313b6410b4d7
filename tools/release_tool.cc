// Publishing a release: makes the release owner's key pair, and writes the
// signed release manifest for an executable, so that nobody assembles the
// signed message by hand.
//
//   trackwell-release keygen PRIVATE_KEY_FILE
//       Writes a new private key (owner-only, never over an existing file)
//       and prints the public key: the value of TRACKWELL_RELEASE_KEY.
//   trackwell-release manifest --version X.Y.Z --url https://HOST/PATH.exe
//                              --file EXECUTABLE --key PRIVATE_KEY_FILE
//                              [--notes TEXT] [--out MANIFEST.json]
//       Writes the manifest JSON (to standard output without --out).
//
// The private key file holds the 32-byte Ed25519 seed in standard Base64.

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "host/update/download_update.h"
#include "host/update/release_key.h"
#include "host/update/release_manifest.h"
#include "platform/update_files.h"

namespace tw {
namespace {

// A 32-byte seed fills eleven Base64 groups of four characters, the last padded with one "=", so a
// valid key text has exactly 44.
constexpr std::size_t kSeedBase64Chars = 44;

// The encoded length libsodium reports includes the closing NUL, which is dropped before
// returning: 32 bytes need a 45-character buffer and give 44 characters of text.
std::string base64(const unsigned char* bytes, std::size_t size) {
  std::string text(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();
  return text;
}

// Two digits a byte plus the NUL that libsodium writes, which is then removed: a 32-byte digest
// gives 64 characters.
std::string lowerHex(const unsigned char* bytes, std::size_t size) {
  std::string text(size * 2 + 1, '\0');
  sodium_bin2hex(text.data(), text.size(), bytes, size);
  text.pop_back();
  return text;
}

// Clears the secret key when it goes out of scope, so early error returns need no clean-up of
// their own.
struct KeyPair {
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> publicKey{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secretKey{};
  ~KeyPair() { sodium_memzero(secretKey.data(), secretKey.size()); }
};

// Reads back what keygen wrote. Trailing newlines, carriage returns and spaces are dropped first,
// since keygen ends the file with a newline and editors may add more; any other stray character
// makes the key invalid.
Result<std::unique_ptr<KeyPair>> readKeyPair(const std::string& path) {
  TW_TRY_ASSIGN(std::string text, platform::readWholeFile(path));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  std::array<unsigned char, crypto_sign_SEEDBYTES> seed{};
  std::size_t length = 0;
  const char* end = nullptr;
  // The length is tested before decoding. Afterwards the decoder must have filled the whole seed
  // and stopped at the very end of the text, so a valid prefix followed by something else is
  // refused.
  const bool decoded = text.size() == kSeedBase64Chars &&
                       sodium_base642bin(seed.data(), seed.size(), text.data(), text.size(), nullptr, &length, &end,
                                         sodium_base64_VARIANT_ORIGINAL) == 0 &&
                       length == seed.size() && end == text.data() + text.size();
  // Done before the result is looked at, so this buffer is cleared on the error return as well.
  sodium_memzero(text.data(), text.size());
  if (!decoded) return Error(path + ": not a private key written by \"trackwell-release keygen\"");
  auto pair = std::make_unique<KeyPair>();
  // The same seed gives the same pair each time, which is why the file needs to hold only the
  // seed.
  crypto_sign_seed_keypair(pair->publicKey.data(), pair->secretKey.data(), seed.data());
  sodium_memzero(seed.data(), seed.size());
  return pair;
}

// Makes a random seed, stores it as one Base64 line and prints the matching public key.
Status keygen(const std::string& path) {
  std::array<unsigned char, crypto_sign_SEEDBYTES> seed{};
  randombytes_buf(seed.data(), seed.size());
  std::string text = base64(seed.data(), seed.size()) + "\n";
  KeyPair pair;
  crypto_sign_seed_keypair(pair.publicKey.data(), pair.secretKey.data(), seed.data());
  sodium_memzero(seed.data(), seed.size());

  // Never over an existing key: losing it would orphan every installed copy.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Error(path + ": cannot create the key file (it must not exist yet)");
  // A short write counts as a failure, and fsync runs only once the full text has been written.
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  sodium_memzero(text.data(), text.size());
  // The close stands first in the condition so that the descriptor is released even when the write
  // failed.
  if (::close(fd) != 0 || !written) return Error(path + ": cannot write the key file");
  // Printed only after the write, fsync and close have succeeded, so no public key is announced
  // for a private key that was not stored.
  std::cout << base64(pair.publicKey.data(), pair.publicKey.size()) << "\n";
  return {};
}

// Checks the options and the executable, fills in the manifest, signs it and returns it as JSON
// text. The order matters: the signed message is built from the manifest, so the version, URL,
// notes and hash must be set before it.
Result<std::string> manifestJson(const std::map<std::string, std::string>& options) {
  // Only presence is tested here; the values are judged further down.
  for (const char* required : {"--version", "--url", "--file", "--key"}) {
    if (!options.contains(required)) return Error(std::string("missing ") + required);
  }
  ReleaseManifest manifest;
  manifest.version = options.at("--version");
  manifest.url = options.at("--url");
  manifest.notes = options.contains("--notes") ? options.at("--notes") : "";
  // The rules every installed copy applies, checked before anything is signed.
  TW_TRY(numericVersion(manifest.version));
  TW_TRY(safeBinaryURL(manifest.url));

  TW_TRY_ASSIGN(const std::string program, platform::readWholeFile(options.at("--file")));
  // Both limits are inclusive.
  if (program.size() < kMinUpdateBytes || program.size() > kMaxUpdateBytes) {
    return Error(options.at("--file") + ": an update must be " + std::to_string(kMinUpdateBytes) + " to " +
                 std::to_string(kMaxUpdateBytes) + " bytes");
  }
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(program.data()), program.size());
  manifest.sha256 = lowerHex(digest.data(), digest.size());

  TW_TRY_ASSIGN(auto pair, readKeyPair(options.at("--key")));
  // The signature field is still empty at this point and is filled from the result.
  const std::string message = signedMessage(manifest);
  std::array<unsigned char, crypto_sign_BYTES> signature{};
  crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), pair->secretKey.data());
  manifest.signature = base64(signature.data(), signature.size());

  const std::string publicKey = base64(pair->publicKey.data(), pair->publicKey.size());
  // Only a note: the manifest is still produced. It goes to standard error so that JSON sent to
  // standard output stays parseable.
  if (publicKey != releaseSigningKey()) {
    std::cerr << "note: this key's public half is " << publicKey
              << "; only builds made with TRACKWELL_RELEASE_KEY set to it will install this release\n";
  }
  // A list of pairs that each start with a string becomes a JSON object, and nlohmann::json sorts
  // its keys by name, so the output order differs from the order here.
  return nlohmann::json{{"version", manifest.version},
                        {"url", manifest.url},
                        {"sha256", manifest.sha256},
                        {"signature", manifest.signature},
                        {"notes", manifest.notes}}
             .dump(2) + "\n";
}

Status writeOutput(const std::map<std::string, std::string>& options, const std::string& text) {
  if (!options.contains("--out")) {
    std::cout << text;
    return {};
  }
  // Written to a temporary name and renamed last; a failure in any earlier step returns with the
  // target untouched.
  const std::string& path = options.at("--out");
  const std::string temporary = path + ".tmp";
  TW_TRY_ASSIGN(auto file, platform::createFileWithPermissions(temporary, 0644));
  TW_TRY(file->write(text));
  TW_TRY(file->flush());
  TW_TRY(file->close());
  return platform::renameReplacing(temporary, path);
}

constexpr const char* kUsage =
    "usage: trackwell-release keygen PRIVATE_KEY_FILE\n"
    "       trackwell-release manifest --version X.Y.Z --url https://HOST/PATH.exe --file EXECUTABLE\n"
    "                                  --key PRIVATE_KEY_FILE [--notes TEXT] [--out MANIFEST.json]\n";

Status runTool(const std::vector<std::string>& args) {
  // Has to come before either command, as both use libsodium.
  if (sodium_init() < 0) return Error("cannot start libsodium");
  if (args.size() == 2 && args[0] == "keygen") return keygen(args[1]);
  // The command word plus name and value pairs makes an odd count: four options give 9 arguments,
  // while a missing value gives 8 and is refused. A keygen call with the wrong number of arguments
  // also ends up here.
  if (args.empty() || args[0] != "manifest" || args.size() % 2 != 1) return Error(kUsage);
  std::map<std::string, std::string> options;
  for (std::size_t i = 1; i + 1 < args.size(); i += 2) {
    static const std::vector<std::string> known = {"--version", "--url", "--file", "--key", "--notes", "--out"};
    // A repeated option is refused rather than letting the later value silently replace the
    // earlier one.
    if (std::find(known.begin(), known.end(), args[i]) == known.end() || options.contains(args[i])) {
      return Error("unknown or repeated option " + args[i] + "\n" + kUsage);
    }
    options[args[i]] = args[i + 1];
  }
  TW_TRY_ASSIGN(const std::string text, manifestJson(options));
  return writeOutput(options, text);
}

}  // namespace
}  // namespace tw

int main(int argc, char** argv) {
  const tw::Status done = tw::runTool(std::vector<std::string>(argv + 1, argv + argc));
  if (done.ok()) return 0;
  std::cerr << "trackwell-release: " << done.error().message() << "\n";
  return 1;
}
