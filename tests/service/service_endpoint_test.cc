// The rule for the connection address the artist types.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/service/service_endpoint.h"

namespace tw {
namespace {

const std::string kNotSecure = "Enter a secure HTTPS connection URL without extra text";
const std::string kNotWorkers = "The connection URL must be a Cloudflare Workers address ending in .workers.dev";

struct EndpointCase {
  std::string typed;
  std::string expected;  // the service address, or the error message
};

TEST(ParseEndpoint, AcceptsOnlyABareHttpsWorkersHost) {
  const std::vector<EndpointCase> cases = {
      {"https://inbox.example.workers.dev", "https://inbox.example.workers.dev"},
      {"  HTTPS://Inbox.EXAMPLE.Workers.Dev \t", "https://inbox.example.workers.dev"},
      {"https://inbox.example.workers.dev?", "https://inbox.example.workers.dev"},
      {"https://inbox.example.workers.dev#", "https://inbox.example.workers.dev"},
      {"https://inbox.example.workers.dev:", "https://inbox.example.workers.dev"},
      {"https://a.workers.dev", "https://a.workers.dev"},
      // Extra text of any kind.
      {"https://inbox.example.workers.dev/", kNotSecure},
      {"https://inbox.example.workers.dev/v1", kNotSecure},
      {"https://inbox.example.workers.dev:443", kNotSecure},
      {"https://inbox.example.workers.dev?x=1", kNotSecure},
      {"https://inbox.example.workers.dev#top", kNotSecure},
      {"https://user@inbox.example.workers.dev", kNotSecure},
      {"https://user:secret@inbox.example.workers.dev", kNotSecure},
      {"http://inbox.example.workers.dev", kNotSecure},
      {"inbox.example.workers.dev", kNotSecure},
      {"https:inbox.example.workers.dev", kNotSecure},
      {"https://", kNotSecure},
      {"https://:", kNotSecure},
      {"", kNotSecure},
      {"https://inbox.example.workers.dev trailing", kNotSecure},
      {"https://in%62ox.example.workers.dev", kNotSecure},
      {"https://.workers.dev", kNotSecure},
      {"https://a..workers.dev", kNotSecure},
      // Secure addresses outside the hosting platform's domain.
      {"https://example.com", kNotWorkers},
      {"https://workers.dev", kNotWorkers},
      {"https://inbox.example.workers.dev.evil.com", kNotWorkers},
      {"https://inbox.notworkers.dev", kNotWorkers},
      {"https://inboxworkers.dev", kNotWorkers},
      {"https://[::1]", kNotWorkers},
  };
  for (const auto& c : cases) {
    auto parsed = parseEndpoint(c.typed);
    const std::string got = parsed.ok() ? *parsed : parsed.error().message();
    EXPECT_EQ(got, c.expected) << "typed: \"" << c.typed << "\"";
  }
}

}  // namespace
}  // namespace tw
