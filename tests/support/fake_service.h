#pragma once
// Drives tests/support/fake-service.mjs from C++: the fake online service
// over HTTPS at its host name, its CONNECT proxy and its throwaway CA, in a
// node child process steered over a loopback control port. The product
// reaches it only through HTTPS_PROXY and trusts it only through
// SSL_CERT_FILE (see environment()). The child stops when this object goes,
// or when the test process dies, as its standard input then ends.

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "node_script.h"

namespace tw::test {

struct FakeServiceInfo {
  int httpsPort = 0;
  int proxyPort = 0;
  int controlPort = 0;
  std::string caFile;
  std::string untrustedCaFile;
  std::string host;        // e.g. inbox.trackwell-test.workers.dev
  std::string serviceUrl;  // https://host
  std::string mailDomain;
};

class FakeService {
 public:
  static Result<std::unique_ptr<FakeService>> start();

  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  const FakeServiceInfo& info() const { return info_; }
  // What the product needs to reach and trust the service:
  // HTTPS_PROXY and SSL_CERT_FILE.
  std::map<std::string, std::string> environment() const;

  Status addInvites(const std::vector<std::string>& codes);
  // Puts mails into the inbox of the account with this relay address; the
  // ids of the kept mails.
  Result<std::vector<std::string>> addMails(std::string_view relayAddress, const nlohmann::json& mails);
  // [{"token","email","events"}]
  Result<nlohmann::json> accounts();
  // The next `times` requests to path (every one when times is 0) get this
  // answer; see fake-service.mjs for its fields.
  Status fault(std::string_view path, const nlohmann::json& answer, int times = 0);
  Status clearFaults();
  Status setRelease(const nlohmann::json& manifest);
  // GET path answers the bytes of this local file (a release download).
  Status publishFile(std::string_view path, const std::string& file);
  // Requests the service received, oldest first: method, path (with query),
  // headers ([[name, value], ...]), body.
  Result<nlohmann::json> requests();
  // Only the requests for this path (query left out of the comparison).
  Result<std::vector<nlohmann::json>> requestsFor(std::string_view path);
  Result<nlohmann::json> proxyRequests();
  Status forgetRequests();
  Status reset();

 private:
  FakeService() = default;
  Result<nlohmann::json> control(std::string_view method, std::string_view target, const std::string& body);

  std::unique_ptr<NodeScript> child_;
  FakeServiceInfo info_;
};

}  // namespace tw::test
