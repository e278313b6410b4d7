// The two local names of the server, byte for byte.

#include <string>

#include <gtest/gtest.h>

#include "host/http/local_host.h"

namespace tw {
namespace {

TEST(LocalHost, OnlyTheTwoLocalNamesWithTheServersOwnPort) {
  struct Case {
    std::string host;
    bool local;
  };
  const Case cases[] = {
      {"127.0.0.1:18765", true},
      {"localhost:18765", true},
      {"LOCALHOST:18765", false},
      {"localhost", false},
      {"127.0.0.1", false},
      {"127.0.0.1:1876", false},
      {"127.0.0.1:187650", false},
      {"127.0.0.1:18765.evil.example", false},
      {"evil.127.0.0.1:18765", false},
      {":18765", false},
      {"[::1]:18765", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isLocalHostHeader(c.host, "18765"), c.local) << c.host;
    // The origin is the same host behind plain "http://", and nothing else.
    EXPECT_EQ(isLocalOrigin("http://" + c.host, "18765"), c.local) << c.host;
    EXPECT_FALSE(isLocalOrigin("https://" + c.host, "18765")) << c.host;
    EXPECT_FALSE(isLocalOrigin(c.host, "18765")) << c.host;
  }
  EXPECT_FALSE(isLocalOrigin("http://127.0.0.1:18765/", "18765"));
  EXPECT_FALSE(isLocalOrigin("null", "18765"));
}

}  // namespace
}  // namespace tw
