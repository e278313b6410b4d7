// The version arithmetic, the address rules and verifyRelease, as tables.
// This test links the public key of the test build's key pair, so manifests
// signed here with its private half are the release owner's.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/update/release_key.h"
#include "host/update/release_manifest.h"
#include "release_signing.h"

namespace tw::testing {
namespace {

const std::string kDigest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

ReleaseManifest base() {
  return ReleaseManifest{"0.3.0", "https://downloads.trackwell.example/releases/Trackwell-0.3.0.exe", kDigest, "",
                         "Faster sync."};
}

TEST(NumericVersion, ReadsThreeNumbersOfOneToSixDigits) {
  struct Case {
    std::string text;
    bool valid;
    VersionNumbers numbers;
  };
  const std::vector<Case> cases = {
      {"0.2.1", true, {0, 2, 1}},
      {"0.10.0", true, {0, 10, 0}},
      {"000001.2.3", true, {1, 2, 3}},
      {"999999.999999.999999", true, {999999, 999999, 999999}},
      {"1.0.1234567", false, {}},
      {"0.3", false, {}},
      {"0.3.0.1", false, {}},
      {"v0.3.0", false, {}},
      {"0.3.0-beta", false, {}},
      {"0..1", false, {}},
      {"0.3.", false, {}},
      {".3.0", false, {}},
      {"+1.2.3", false, {}},
      {"1.2.3 ", false, {}},
      {" 1.2.3", false, {}},
      {"1.-2.3", false, {}},
      {"", false, {}},
      {"\xd9\xa1.2.3", false, {}},
  };
  for (const auto& c : cases) {
    auto read = numericVersion(c.text);
    EXPECT_EQ(read.ok(), c.valid) << c.text;
    if (read.ok()) {
      EXPECT_EQ(*read, c.numbers) << c.text;
    } else {
      EXPECT_EQ(read.error().message(), "Invalid release version") << c.text;
    }
  }
}

TEST(Newer, ComparesNumbersWithTheBuildsVersion) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"0.2.2", true},   {"0.3.0", true},  {"0.10.0", true}, {"1.0.0", true},  {"0.2.10", true},
      {"0.2.1", false},  {"0.2.01", false}, {"00.002.0001", false}, {"0.2.0", false}, {"0.1.99", false},
      {"0.3", false},    {"v0.3.0", false}, {"0.3.0-beta", false}, {"", false},
  };
  for (const auto& [version, expected] : cases) EXPECT_EQ(newer(version), expected) << version;
}

TEST(SafeBinaryUrl, AppliesTheAddressRulesInOrder) {
  const std::string plain = "Release URL must be HTTPS with no credentials, port, or query";
  const std::string local = "Release URL host not public";
  const std::string notExe = "Release must be an executable";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://downloads.trackwell.example/Trackwell.exe", ""},
      {"HTTPS://Downloads.Trackwell.Example/app/Trackwell.EXE", ""},
      {"https://downloads.trackwell.example/Trackwell.exe?", ""},
      {"https://downloads.trackwell.example/Trackwell.exe#", ""},
      {"https://downloads.trackwell.example/Track%20well.exe", ""},
      {"https://downloads.trackwell.example/Trackwell%2Eexe", ""},
      {"http://downloads.trackwell.example/Trackwell.exe", plain},
      {"ftp://downloads.trackwell.example/Trackwell.exe", plain},
      {"https:downloads.trackwell.example/Trackwell.exe", plain},
      {"https:///Trackwell.exe", plain},
      {"https://user:pass@downloads.trackwell.example/Trackwell.exe", plain},
      {"https://@downloads.trackwell.example/Trackwell.exe", plain},
      {"https://downloads.trackwell.example:443/Trackwell.exe", plain},
      {"https://downloads.trackwell.example:8443/Trackwell.exe", plain},
      {"https://downloads.trackwell.example:x/Trackwell.exe", plain},
      {"https://downloads.trackwell.example/Trackwell.exe?v=1", plain},
      {"https://downloads.trackwell.example/Trackwell.exe#top", plain},
      {"https://downloads.trackwell.example/Track well.exe", plain},
      {"https://downloads.trackwell.example/Trackwell%zz.exe", plain},
      {"Trackwell.exe", plain},
      {"", plain},
      {"https://127.0.0.1/Trackwell.exe", local},
      {"https://8.8.8.8/Trackwell.exe", local},
      {"https://[::1]/Trackwell.exe", local},
      {"https://[2001:db8::1]/Trackwell.exe", local},
      {"https://localhost/Trackwell.exe", local},
      {"https://LOCALHOST/Trackwell.exe", local},
      {"https://localhost./Trackwell.exe", local},
      {"https://app.localhost/Trackwell.exe", local},
      {"https://nas.local/Trackwell.exe", local},
      {"https://build.corp.internal/Trackwell.exe", local},
      {"https://downloads/Trackwell.exe", local},
      {"https://127.1/Trackwell.exe", local},
      {"https://0x7f.1/Trackwell.exe", local},
      {"https://downloads.trackwell.example", notExe},
      {"https://downloads.trackwell.example/", notExe},
      {"https://downloads.trackwell.example/Trackwell.exe/", notExe},
      {"https://downloads.trackwell.example/Trackwell.zip", notExe},
      {"https://downloads.trackwell.example/Trackwell.exe.zip", notExe},
  };
  for (const auto& [url, expected] : cases) {
    Status checked = safeBinaryURL(url);
    EXPECT_EQ(checked.ok() ? "" : checked.error().message(), expected) << url;
  }
}

TEST(VerifyRelease, RefusesEveryAlteredOrForeignManifestWithTheFirstFailedCheck) {
  const SigningKey other = otherKey();
  const ReleaseManifest good = signedManifest(base());
  // Another character that every field's alphabet allows (digit, hex,
  // Base64, host name), so the field still reads and only the signature can
  // tell: flipping a bit of "a" or "f" in a digest would make it no hex at all.
  auto flipped = [](std::string text, std::size_t at) {
    text[at] = text[at] == '0' ? '1' : '0';
    return text;
  };
  auto changed = [&](auto edit) {
    ReleaseManifest manifest = good;
    edit(manifest);
    return manifest;
  };
  const std::string bad = "Release signature was not valid";
  struct Case {
    std::string name;
    ReleaseManifest manifest;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"as signed", good, ""},
      {"other notes", changed([](auto& m) { m.notes = "Completely different notes"; }), ""},
      {"signature wrapped over lines",
       changed([](auto& m) { m.signature = m.signature.substr(0, 40) + "\r\n" + m.signature.substr(40); }), ""},
      {"upper-case digest signed as such",
       signedManifest(changed([](auto& m) {
         for (char& c : m.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
       })),
       ""},
      {"upper-case digest under a lower-case signature",
       changed([](auto& m) {
         for (char& c : m.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
       }),
       bad},
      {"same version", signedManifest(changed([](auto& m) { m.version = "0.2.1"; })), "No newer release"},
      {"older version", signedManifest(changed([](auto& m) { m.version = "0.1.9"; })), "No newer release"},
      {"invalid version", signedManifest(changed([](auto& m) { m.version = "0.3"; })), "No newer release"},
      {"version byte flipped", changed([&](auto& m) { m.version = flipped(m.version, 4); }), bad},
      {"address byte flipped", changed([&](auto& m) { m.url = flipped(m.url, 12); }), bad},
      {"digest byte flipped", changed([&](auto& m) { m.sha256 = flipped(m.sha256, 0); }), bad},
      {"signature byte flipped", changed([&](auto& m) { m.signature = flipped(m.signature, 10); }), bad},
      {"another key's signature", signedManifest(base(), other), bad},
      {"signature of 63 bytes", changed([&](auto& m) {
         std::string raw(63, 'a');
         m.signature = base64Of(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
       }),
       bad},
      {"signature not Base64", changed([](auto& m) { m.signature = "not base64!"; }), bad},
      {"signature without padding", changed([](auto& m) { m.signature.pop_back(); }), bad},
      {"signature with trailing text", changed([](auto& m) { m.signature += "AAAA"; }), bad},
      {"empty signature", changed([](auto& m) { m.signature = ""; }), bad},
      {"digest of 63 characters", signedManifest(changed([](auto& m) { m.sha256.pop_back(); })),
       "Invalid release SHA-256"},
      {"digest of 65 characters", signedManifest(changed([](auto& m) { m.sha256 += "0"; })),
       "Invalid release SHA-256"},
      {"digest with a non-hex character", signedManifest(changed([](auto& m) { m.sha256[5] = 'g'; })),
       "Invalid release SHA-256"},
      {"local address", signedManifest(changed([](auto& m) { m.url = "https://localhost/Trackwell.exe"; })),
       "Release URL host not public"},
      {"IP address", signedManifest(changed([](auto& m) { m.url = "https://10.0.0.7/Trackwell.exe"; })),
       "Release URL host not public"},
      {"port", signedManifest(changed([](auto& m) { m.url = "https://downloads.trackwell.example:443/T.exe"; })),
       "Release URL must be HTTPS with no credentials, port, or query"},
      {"query", signedManifest(changed([](auto& m) { m.url = "https://downloads.trackwell.example/T.exe?a=b"; })),
       "Release URL must be HTTPS with no credentials, port, or query"},
      {"another kind of file",
       signedManifest(changed([](auto& m) { m.url = "https://downloads.trackwell.example/Trackwell.msi"; })),
       "Release must be an executable"},
      // The order: the version is judged before the address, the address
      // before the digest, the digest before the signature.
      {"old version and bad address", changed([](auto& m) {
         m.version = "0.2.1";
         m.url = "http://x/";
       }),
       "No newer release"},
      {"bad address and bad digest", changed([](auto& m) {
         m.url = "https://localhost/T.exe";
         m.sha256 = "x";
       }),
       "Release URL host not public"},
      {"bad digest and bad signature", changed([](auto& m) {
         m.sha256 = "x";
         m.signature = "";
       }),
       "Invalid release SHA-256"},
  };
  for (const auto& c : cases) {
    Status verified = verifyRelease(c.manifest);
    EXPECT_EQ(verified.ok() ? "" : verified.error().message(), c.expected) << c.name;
  }
}

TEST(VerifyRelease, AKeyThatIsNot32BytesOfBase64IsReportedAfterTheManifestChecks) {
  const ReleaseManifest good = signedManifest(base());
  const SigningKey key = testBuildKey();
  const std::string valid = publicKeyText(key);
  EXPECT_TRUE(verifyReleaseWithKey(good, valid).ok());
  EXPECT_EQ(std::string(releaseSigningKey()), valid);
  for (const std::string& broken : {std::string(""), valid.substr(0, 40), valid + "AAAA", std::string("!") + valid.substr(1),
                                    base64Of(key.publicKey.data(), 31)}) {
    Status verified = verifyReleaseWithKey(good, broken);
    EXPECT_EQ(verified.ok() ? "" : verified.error().message(), "Invalid application release key") << broken;
  }
  ReleaseManifest badDigest = good;
  badDigest.sha256 = "x";
  EXPECT_EQ(verifyReleaseWithKey(badDigest, "").error().message(), "Invalid release SHA-256");
}

}  // namespace
}  // namespace tw::testing
