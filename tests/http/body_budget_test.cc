// The bytes set aside for bodies still arriving: taken at once while they
// fit, in line otherwise, and handed on in order as bodies complete.

#include "host/http/body_budget.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tw {
namespace {

TEST(BodyBudget, TakesWhatFitsAndQueuesTheRestInOrder) {
  BodyBudget budget(100);
  std::vector<std::string> admitted;
  EXPECT_FALSE(budget.takeOrWait(60, [&] { admitted.push_back("first"); }));
  EXPECT_FALSE(budget.takeOrWait(40, [&] { admitted.push_back("second"); }));
  EXPECT_EQ(budget.heldBytes(), 100u);
  auto big = budget.takeOrWait(70, [&] { admitted.push_back("big"); });
  ASSERT_TRUE(big);
  // A small one does not overtake the large one waiting before it.
  auto small = budget.takeOrWait(10, [&] { admitted.push_back("small"); });
  ASSERT_TRUE(small);
  budget.give(40);
  EXPECT_TRUE(admitted.empty());
  budget.give(60);
  EXPECT_EQ(admitted, (std::vector<std::string>{"big", "small"}));
  EXPECT_EQ(budget.heldBytes(), 80u);
  // Granted already: too late to leave the line.
  EXPECT_FALSE(budget.cancel(*big));
}

TEST(BodyBudget, LeavingTheHeadOfTheLineLetsTheNextIn) {
  BodyBudget budget(100);
  std::vector<std::string> admitted;
  EXPECT_FALSE(budget.takeOrWait(50, [] {}));
  auto big = budget.takeOrWait(80, [&] { admitted.push_back("big"); });
  auto small = budget.takeOrWait(30, [&] { admitted.push_back("small"); });
  ASSERT_TRUE(big && small);
  EXPECT_TRUE(budget.cancel(*big));
  EXPECT_EQ(admitted, (std::vector<std::string>{"small"}));
  EXPECT_EQ(budget.heldBytes(), 80u);
  EXPECT_FALSE(budget.cancel(*big));
}

TEST(BodyBudget, LimitIsInclusiveAndNothingLargerEverFits) {
  BodyBudget budget(100);
  EXPECT_TRUE(budget.fitsAtAll(100));
  EXPECT_FALSE(budget.fitsAtAll(101));
  EXPECT_FALSE(budget.takeOrWait(100, [] {}));
  auto next = budget.takeOrWait(1, [] {});
  ASSERT_TRUE(next);
  EXPECT_TRUE(budget.cancel(*next));
  budget.give(100);
  EXPECT_EQ(budget.heldBytes(), 0u);
}

TEST(BodyBudget, AGrantedCallbackMayTakeAndGiveItself) {
  BodyBudget budget(10);
  EXPECT_FALSE(budget.takeOrWait(10, [] {}));
  int grants = 0;
  auto waiting = budget.takeOrWait(5, [&] {
    ++grants;
    budget.give(5);
  });
  ASSERT_TRUE(waiting);
  budget.give(10);
  EXPECT_EQ(grants, 1);
  EXPECT_EQ(budget.heldBytes(), 0u);
}

}  // namespace
}  // namespace tw
