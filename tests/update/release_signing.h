#pragma once
// Signing release manifests at test time with the key pair the test build
// made (TW_TEST_PRIVATE_KEY), or with a fresh key pair of its own.

#include <sodium.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>

#include "host/update/release_manifest.h"

namespace tw::testing {

struct SigningKey {
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> publicKey{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secretKey{};
};

inline std::string base64Of(const unsigned char* bytes, std::size_t size) {
  std::string text(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();
  return text;
}

inline std::string sha256Hex(std::string_view bytes) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  std::string hex(digest.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  hex.pop_back();
  return hex;
}

// The key pair whose public half the test build links in.
inline SigningKey testBuildKey() {
  if (sodium_init() < 0) std::abort();
  std::ifstream in(TW_TEST_PRIVATE_KEY);
  std::string text;
  std::getline(in, text);
  std::array<unsigned char, crypto_sign_SEEDBYTES> seed{};
  std::size_t length = 0;
  if (sodium_base642bin(seed.data(), seed.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 || length != seed.size()) {
    std::abort();
  }
  SigningKey key;
  crypto_sign_seed_keypair(key.publicKey.data(), key.secretKey.data(), seed.data());
  return key;
}

inline SigningKey otherKey() {
  if (sodium_init() < 0) std::abort();
  SigningKey key;
  crypto_sign_keypair(key.publicKey.data(), key.secretKey.data());
  return key;
}

inline std::string publicKeyText(const SigningKey& key) { return base64Of(key.publicKey.data(), key.publicKey.size()); }

// The signature over version LF url LF sha256, as the release owner makes it.
inline std::string signatureFor(const ReleaseManifest& manifest, const SigningKey& key) {
  const std::string message = manifest.version + "\n" + manifest.url + "\n" + manifest.sha256;
  std::array<unsigned char, crypto_sign_BYTES> signature{};
  crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), key.secretKey.data());
  return base64Of(signature.data(), signature.size());
}

inline ReleaseManifest signedManifest(ReleaseManifest manifest, const SigningKey& key = testBuildKey()) {
  manifest.signature = signatureFor(manifest, key);
  return manifest;
}

}  // namespace tw::testing
