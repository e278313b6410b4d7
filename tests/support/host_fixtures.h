#pragma once
// Shared fixtures for the host tests: a private home for every test, the
// real server on an ephemeral loopback port, and a raw HTTP client.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/api/app.h"
#include "host/http/http_server.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace tw::testing {

// Points every per-user location at a fresh temporary folder for the
// lifetime of the object, so no test can reach a real user's data.
class TempHome {
 public:
  TempHome();
  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path stateFile() const;

 private:
  test::TempDir dir_;
  test::ScopedEnv environment_;
};

struct RawResponse {
  unsigned status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool received = false;  // false when the server closed without a reply
  std::string header(const std::string& name) const;
};

// A connected loopback socket with helpers to write bytes and read replies.
class RawConnection {
 public:
  explicit RawConnection(unsigned short port);
  ~RawConnection();
  // Whether every byte went out; false once the server has reset the
  // connection.
  bool send(const std::string& bytes);
  // Reads one response; `headRequest` when the request was HEAD.
  RawResponse read(bool headRequest = false,
                   std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Whether the server closed the connection within the limit.
  bool closedWithin(std::chrono::milliseconds limit);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The real server and application object on an ephemeral port.
class ServerFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Builds a request with the right Host, the session and, for POST, the
  // token.
  RawResponse get(const std::string& path);
  RawResponse post(const std::string& path, const std::string& body);
  RawResponse exchange(const std::string& rawRequest, bool headRequest = false);
  std::string hostHeader() const;
  // "trackwell_session=…", redeemed at set-up through a launch code as the
  // artist's browser window does.
  const std::string& sessionCookie() const { return session_; }

  // The limits the server is started with; a test may shorten them in its
  // constructor.
  ServerLimits limits_;
  std::unique_ptr<TempHome> home_;
  std::unique_ptr<App> app_;
  std::unique_ptr<HttpServer> server_;
  std::thread serving_;
  unsigned short port_ = 0;
  std::atomic<int> exits_{0};
  std::string session_;
};

// The "name=value" part of a response's Set-Cookie header.
std::string cookieOf(const RawResponse& response);

}  // namespace tw::testing
