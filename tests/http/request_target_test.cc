// Splitting a request-target into its path and authority.

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "host/http/request_target.h"

namespace tw {
namespace {

// Runs parseRequestTarget over a table of targets, both bare paths and full URLs, and checks the
// decoded path and the authority. Query and fragment are cut off before decoding, so a bad escape
// refuses the target only when it stands in the path.
TEST(RequestTarget, OriginAndAbsoluteForms) {
  struct Case {
    std::string target;
    std::optional<std::string> path;  // nothing when refused
    std::optional<std::string> authority;
  };
  const Case cases[] = {
      {"/", "/", std::nullopt},
      {"/api/state?x=1#frag", "/api/state", std::nullopt},
      {"/api/%73tate", "/api/state", std::nullopt},
      {"/a%2Fb%20c", "/a/b c", std::nullopt},
      {"/api/%zz", std::nullopt, std::nullopt},
      {"/api/%4", std::nullopt, std::nullopt},
      {"/api/%", std::nullopt, std::nullopt},
      {"/?q=%zz", "/", std::nullopt},  // the query is not decoded here
      {"http://127.0.0.1:18765/api/status", "/api/status", "127.0.0.1:18765"},
      {"HTTPS://evil.example", "/", "evil.example"},
      {"http://evil.example?x=1", "/", "evil.example"},
      {"http://h/p%41", "/pA", "h"},
      {"http://", "/", ""},
      {"ftp://evil.example/", std::nullopt, std::nullopt},
      {"*", std::nullopt, std::nullopt},
      {"api/state", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    auto parsed = parseRequestTarget(c.target);
    ASSERT_EQ(parsed.ok(), c.path.has_value());
    // A refused target has no value to read, so its row ends here.
    if (!parsed.ok()) continue;
    EXPECT_EQ(parsed->path, *c.path);
    EXPECT_EQ(parsed->authority, c.authority);
  }
}

}  // namespace
}  // namespace tw
