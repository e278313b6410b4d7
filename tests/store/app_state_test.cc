// The server's only reading of the workspace state.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/store/app_state.h"

namespace tw {
namespace {

TEST(AppStateTest, ReadsTheFieldsItMatchesOnWithTheDecoderRules) {
  auto view = parseAppState(
      R"({"songs":[{"id":"s1","title":"T","extra":[1]},null],)"
      R"("PLAYLISTS":[{"id":"p1","name":"N","curator":"C"}],)"
      R"("entries":[{"id":"e1","songId":"s1","playlistId":"p1"}],"other":{"x":1}})");
  ASSERT_TRUE(view.ok()) << view.error().message();
  ASSERT_TRUE(view->songs.has_value());
  ASSERT_EQ(view->songs->size(), 2u);
  EXPECT_EQ((*view->songs)[0].id, "s1");
  EXPECT_EQ((*view->songs)[0].title, "T");
  EXPECT_EQ((*view->songs)[1].id, "");  // a null element reads as an empty one
  ASSERT_TRUE(view->playlists.has_value());
  ASSERT_EQ(view->playlists->size(), 1u);
  EXPECT_EQ((*view->playlists)[0].curator, "C");
  ASSERT_TRUE(view->entries.has_value());
  ASSERT_EQ(view->entries->size(), 1u);
  EXPECT_EQ((*view->entries)[0].id, "e1");
  EXPECT_EQ((*view->entries)[0].songId, "s1");
  EXPECT_EQ((*view->entries)[0].playlistId, "p1");
}

TEST(AppStateTest, MissingOrNullListsAreNothingAndWrongShapesFail) {
  struct Case {
    std::string json;
    bool ok;
  };
  const Case cases[] = {
      {"null", true},
      {"{}", true},
      {R"({"songs":null})", true},
      {R"({"songs":[{"id":null}]})", true},
      {"[]", false},
      {"7", false},
      {R"({"songs":{}})", false},
      {R"({"songs":[1]})", false},
      {R"({"songs":[{"title":2}]})", false},
      {R"({"playlists":[{"curator":true}]})", false},
      {R"({"entries":[{"songId":5}]})", false},
      {R"({"songs":[]} x)", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto view = parseAppState(c.json);
    ASSERT_EQ(view.ok(), c.ok);
    if (c.ok && c.json != R"({"songs":[{"id":null}]})") {
      EXPECT_FALSE(view->songs.has_value());
      EXPECT_FALSE(view->playlists.has_value());
      EXPECT_FALSE(view->entries.has_value());
    }
  }
}

}  // namespace
}  // namespace tw
