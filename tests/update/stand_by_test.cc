// The program that handed off, standing by: it marks the port released for
// the updater while it waits, ends for a later run that answers, and serves
// again, with the program file back in place, when the updater is gone or
// never finishes.

#include "host/update/stand_by.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "host/update/hand_off.h"
#include "tests/support/temp_dir.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class StandByTest : public ::testing::Test {
 protected:
  StandByTest() { std::ofstream(program()) << "the program"; }
  fs::path program() const { return folder_.path() / "trackwell"; }
  fs::path released() const { return folder_.path() / "trackwell.handoff.released"; }

  test::TempDir folder_;
};

TEST_F(StandByTest, EndsForALaterRunAndMarksThePortReleasedOnlyWhileWaiting) {
  std::atomic<int> asked{0};
  bool markedWhileWaiting = false;
  StandByHooks hooks;
  hooks.updaterRunning = [] { return true; };
  hooks.laterRunAnswers = [&] {
    markedWhileWaiting = fs::exists(released());
    return ++asked >= 3;
  };
  EXPECT_EQ(standByForUpdate(program(), hooks), StandByOutcome::replaced);
  EXPECT_EQ(asked, 3);
  EXPECT_TRUE(markedWhileWaiting);
  EXPECT_FALSE(fs::exists(released()));
}

TEST_F(StandByTest, AGoneUpdaterLeavesTheGraceForANewRunThenTheProgramServesAgainFromItsPlace) {
  // Cut off after moving the program aside.
  fs::rename(program(), folder_.path() / "trackwell.previous");
  StandByHooks hooks;
  hooks.updaterRunning = [] { return false; };
  hooks.laterRunAnswers = [] { return false; };
  const auto began = Clock::now();
  EXPECT_EQ(standByForUpdate(program(), hooks), StandByOutcome::resume);
  EXPECT_GE(Clock::now() - began, 2s);
  EXPECT_TRUE(fs::exists(program()));
  EXPECT_FALSE(fs::exists(folder_.path() / "trackwell.previous"));
  EXPECT_FALSE(fs::exists(released()));
}

TEST_F(StandByTest, ANewRunThatAnswersWithinTheGraceStillEndsThisOne) {
  const auto began = Clock::now();
  StandByHooks hooks;
  hooks.updaterRunning = [] { return false; };
  hooks.laterRunAnswers = [&] { return Clock::now() - began >= 1s; };
  EXPECT_EQ(standByForUpdate(program(), hooks), StandByOutcome::replaced);
}

TEST_F(StandByTest, AnUpdaterThatNeverFinishesIsWaitedForOnlyUpToTheLimit) {
  StandByHooks hooks;
  hooks.updaterRunning = [] { return true; };
  hooks.laterRunAnswers = [] { return false; };
  const auto began = Clock::now();
  EXPECT_EQ(standByForUpdate(program(), hooks, 600ms), StandByOutcome::resume);
  EXPECT_GE(Clock::now() - began, 600ms);
  EXPECT_TRUE(fs::exists(program()));
  EXPECT_FALSE(fs::exists(released()));
}

}  // namespace
}  // namespace tw
