// notifyUser() with a stand-in zenity on a temporary PATH that records its
// arguments after a short pause, so a caller that did not wait would find
// no record yet.

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform_fixtures.h"

namespace tw::platform {
namespace {

namespace fs = std::filesystem;

// isolateUser clears both display variables, so each test begins without a display and sets what
// it needs.
class NotifyUserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::isolateUser(environment_, root_.path());
    bin_ = root_.path() / "bin";
    fs::create_directories(bin_);
    record_ = root_.path() / "zenity-arguments";
    environment_.set("PATH", bin_.string());
    test::writeScript(bin_ / "zenity", "/bin/sleep 0.3\nprintf '[%s]\\n' \"$@\" > '" +
                                           record_.string() + "'\n");
  }

  test::TempFolder root_;
  test::EnvironmentScope environment_;
  fs::path bin_;
  fs::path record_;
};

// Either display variable is enough, and an empty value counts as unset. The message holds tags,
// an ampersand and blank lines, all of which must reach zenity unchanged.
TEST_F(NotifyUserTest, ShowsAnErrorDialogWhenADisplayIsThere) {
  const std::string message =
      "Trackwell could not start.\n\nencrypted saved data cannot be read: "
      "<b>empty data</b> & more\n\nYour saved data was NOT deleted.";
  const struct {
    const char* name;
    const char* display;
    const char* waylandDisplay;
    bool shown;
  } cases[] = {
      {"X11", ":0", nullptr, true},
      {"Wayland", nullptr, "wayland-0", true},
      {"both", ":0", "wayland-0", true},
      {"no display", nullptr, nullptr, false},
      {"empty display values", "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A record left by an earlier row would make a row that shows nothing fail.
    fs::remove(record_);
    // A new scope for each row: the "no display" row depends on the values set for "both" being
    // gone by then.
    test::EnvironmentScope display;
    if (c.display) display.set("DISPLAY", c.display);
    if (c.waylandDisplay) display.set("WAYLAND_DISPLAY", c.waylandDisplay);

    notifyUser(message);
    if (!c.shown) {
      EXPECT_FALSE(fs::exists(record_));
      continue;
    }
    EXPECT_EQ(test::readFile(record_),
              "[--error]\n[--no-markup]\n[--title]\n[Trackwell could not start]\n"
              "[--text]\n[" + message + "]\n");
  }
}

TEST_F(NotifyUserTest, ReturnsAtOnceWithoutZenity) {
  fs::remove(bin_ / "zenity");
  // With a display set, the absent zenity is the one reason left for no dialog to appear.
  environment_.set("DISPLAY", ":0");
  notifyUser("message");
  EXPECT_FALSE(fs::exists(record_));
}

}  // namespace
}  // namespace tw::platform
