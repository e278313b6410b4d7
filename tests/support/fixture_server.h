#pragma once
// Drives tests/support/fixture-server.mjs from C++: a scripted HTTPS server,
// a CONNECT proxy and a throwaway CA in a node child process, steered over
// its loopback control port. The child stops when this object goes (or when
// the test process dies, as its standard input then ends).

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "node_script.h"

namespace tw::test {

struct FixtureInfo {
  int httpsPort = 0;
  int proxyPort = 0;
  int controlPort = 0;
  std::string caFile;           // the CA that signed the server certificate
  std::string caDir;            // the same CA in a hashed folder (SSL_CERT_DIR)
  std::string untrustedCaFile;  // a CA that signed nothing the server shows
  std::vector<std::string> hosts;  // DNS names in the server certificate
};

class FixtureServer {
 public:
  // hosts: DNS names for the server certificate (default service.trackwell.test).
  // The certificate also names 127.0.0.1, never "localhost".
  static Result<std::unique_ptr<FixtureServer>> start(const std::vector<std::string>& hosts = {});

  FixtureServer(const FixtureServer&) = delete;
  FixtureServer& operator=(const FixtureServer&) = delete;

  const FixtureInfo& info() const { return info_; }

  // https://127.0.0.1:PORT followed by path.
  std::string url(std::string_view path) const;
  // https://HOST:PORT followed by path; a certificate name reaches the server
  // only through the proxy, as it resolves nowhere.
  std::string urlAt(std::string_view host, std::string_view path) const;
  // http://127.0.0.1:PORT of the CONNECT proxy, for HTTPS_PROXY.
  std::string proxyUrl() const;

  // Scripts the answer for a path (query ignored; "*" for any path). Fields:
  // status, headers, body, bodyBytes, endless, silent, delayMs (see
  // scripted-https-server.mjs).
  Status answer(std::string_view path, const nlohmann::json& answer);
  // Requests the HTTPS server received, oldest first: objects with method,
  // path, headers ([[name, value], ...] as sent), body and bodyBase64.
  Result<nlohmann::json> requests();
  // Requests the proxy received: method, target, host, port, headers.
  Result<nlohmann::json> proxyRequests();
  // Forgets answers and both request logs.
  Status reset();

 private:
  FixtureServer() = default;
  Result<nlohmann::json> control(std::string_view method, std::string_view target, const std::string& body);

  std::unique_ptr<NodeScript> child_;
  FixtureInfo info_;
};

// The value of the first recorded header with this name (any letter case).
std::optional<std::string> recordedHeader(const nlohmann::json& request, std::string_view name);
// The names of all recorded headers, lower case, in the order sent.
std::vector<std::string> recordedHeaderNames(const nlohmann::json& request);

}  // namespace tw::test
