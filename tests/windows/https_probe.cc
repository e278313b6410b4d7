// The WinHTTP transport driven from the command line, for the transport
// test under Wine (winhttp_transport.test.mjs):
//
//   https_probe trust CA.pem
//     adds the certificate to the machine's trusted roots (of the Wine
//     prefix the test made; Windows would ask an administrator)
//   https_probe send METHOD URL BYTE_LIMIT TIME_LIMIT_MS [options]
//     --header NAME:VALUE   a request header (repeatable)
//     --body TEXT           the request body
//     --times N             N sends in one process (default 1)
//     --stream              the body goes through a sink
//
// Each send prints one JSON line: {"status", "headers", "body",
// "truncated", "declared", "ms"} or {"error", "ms"}.

#include <windows.h>
#include <shellapi.h>
#include <wincrypt.h>
#include <fcntl.h>
#include <io.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/https_transport.h"

namespace {

using tw::platform::BodySink;
using tw::platform::HttpsRequest;
using tw::platform::HttpsResponse;

// Builds a JSON string from UTF-8 text. Only the quote, the backslash and bytes below 0x20 are
// escaped; bytes from 0x80 up pass through, so the output is UTF-8 only when the text is.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  // Unsigned, or bytes such as 0xC3 would be negative where char is signed and be taken for
  // control characters.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// The return value becomes the exit code: 2 when the text cannot be decoded, 3 when the store does
// not open, 4 when the certificate is not added.
int trust(const char* pemFile) {
  std::ifstream in(pemFile, std::ios::binary);
  std::stringstream pem;
  pem << in.rdbuf();
  const std::string text = pem.str();
  DWORD size = 0;
  // The first call, with no buffer, only gives the size; the second decodes into a buffer of that
  // size. Length 0 tells it the text ends at its null.
  if (!CryptStringToBinaryA(text.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) return 2;
  std::vector<BYTE> der(size);
  if (!CryptStringToBinaryA(text.c_str(), 0, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr)) return 2;
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (store == nullptr) return 3;
  // Replacing an existing entry lets the same certificate be added again without failing.
  const BOOL added = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                                      CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  CertCloseStore(store, 0);
  return added ? 0 : 4;
}

// Keeps a streamed response for the output line. Both methods report success, so the sink itself
// never breaks off a transfer.
class CollectingSink final : public BodySink {
 public:
  tw::Status begin(int, std::optional<std::uint64_t> declaredLength) override {
    declared = declaredLength;
    return {};
  }
  tw::Status write(std::string_view bytes) override {
    body.append(bytes);
    return {};
  }
  std::optional<std::uint64_t> declared;
  std::string body;
};

}  // namespace

// The arguments as UTF-8, whatever the system's code page.
std::vector<std::string> utf8Arguments() {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) {
    // With length -1 the count includes the terminator, so the string is one byte shorter: "é"
    // counts 3 and gives 2 bytes. The second call writes its null over the string's own.
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string arg(static_cast<std::size_t>(length > 0 ? length - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), length, nullptr, nullptr);
    args.push_back(arg);
  }
  LocalFree(wide);
  return args;
}

int main() {
  _setmode(_fileno(stdout), _O_BINARY);
  const std::vector<std::string> args = utf8Arguments();
  if (args.size() == 2 && args[0] == "trust") return trust(args[1].c_str());
  // The word send and its four fixed arguments make five.
  if (args.size() < 5 || args[0] != "send") return 2;

  HttpsRequest request;
  request.method = args[1];
  request.url = args[2];
  request.byteLimit = std::stoull(args[3]);
  request.timeLimit = std::chrono::milliseconds(std::stoll(args[4]));
  int times = 1;
  bool stream = false;
  for (std::size_t i = 5; i < args.size(); ++i) {
    if (args[i] == "--header" && i + 1 < args.size()) {
      const std::string& header = args[++i];
      const auto colon = header.find(':');
      // Splits at the first colon, so X-A:b:c gives the value b:c; a space after the colon stays
      // in the value.
      request.headers.emplace_back(header.substr(0, colon), header.substr(colon + 1));
    } else if (args[i] == "--body" && i + 1 < args.size()) {
      request.body = args[++i];
    } else if (args[i] == "--times" && i + 1 < args.size()) {
      times = std::stoi(args[++i]);
    } else if (args[i] == "--stream") {
      stream = true;
    } else {
      return 2;
    }
  }

  // One transport serves all the sends, so what it may keep between requests carries over.
  auto transport = tw::platform::newHttpsTransport();
  for (int n = 0; n < times; ++n) {
    const auto started = std::chrono::steady_clock::now();
    // A fresh sink each round, or the bodies would run together.
    CollectingSink sink;
    auto result = stream ? transport->stream(request, sink) : transport->send(request);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    std::string line;
    if (!result.ok()) {
      line = "{\"error\":" + quoted(result.error().message());
    } else {
      const HttpsResponse& response = *result;
      line = "{\"status\":" + std::to_string(response.status) + ",\"headers\":[";
      for (std::size_t i = 0; i < response.headers.size(); ++i) {
        if (i > 0) line += ',';
        line += '[';
        line += quoted(response.headers[i].first);
        line += ',';
        line += quoted(response.headers[i].second);
        line += ']';
      }
      line += "],\"body\":" + quoted(stream ? sink.body : response.body);
      line += std::string(",\"truncated\":") + (response.truncated ? "true" : "false");
      if (stream) line += ",\"declared\":" + (sink.declared ? std::to_string(*sink.declared) : std::string("null"));
    }
    line += ",\"ms\":" + std::to_string(ms.count()) + "}\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  std::fflush(stdout);
  // A failed send still ends with 0; its error stands in the printed line.
  return 0;
}
