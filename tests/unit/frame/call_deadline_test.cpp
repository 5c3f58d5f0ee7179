/*
 * Checks that the outermost CallDeadlineScope on a thread sets what CurrentCallDeadline() returns
 * there, that nested scopes share it, and that without a scope the answer is the unlimited
 * Deadline().
 */
#include "frame/call_deadline.h"

#include <gtest/gtest.h>

#include <thread>

#include "frame/call_budget_for_testing.h"

namespace ovix {
namespace {

using namespace std::chrono_literals;

TEST(CallDeadlineTest, ACallInsideACallSharesItsDeadline) {
  EXPECT_EQ(CurrentCallDeadline(), Deadline()) << "no call, no limit";
  {
    CallDeadlineScope outer;
    const Deadline deadline = CurrentCallDeadline();
    EXPECT_LT(deadline, Deadline());
    EXPECT_GT(deadline.MillisecondsLeft(), 0);
    EXPECT_LE(deadline.MillisecondsLeft(), kCallBudget.count());
    {
      CallDeadlineScope inner;
      EXPECT_EQ(CurrentCallDeadline(), deadline);
    }
    EXPECT_EQ(CurrentCallDeadline(), deadline) << "the inner call's end leaves the outer one's deadline";
  }
  EXPECT_EQ(CurrentCallDeadline(), Deadline());
}

TEST(CallDeadlineTest, CallsOnOtherThreadsHaveTheirOwn) {
  UseCallBudgetForTesting(50ms);
  CallDeadlineScope call;
  const Deadline deadline = CurrentCallDeadline();
  // The scope took its 50 ms budget when it was made, so this change does not reach it. The other
  // thread's scope gets the full kCallBudget, hence the later deadline, and later tests find the
  // usual budget again.
  UseCallBudgetForTesting(kCallBudget);
  std::thread([&] {
    EXPECT_EQ(CurrentCallDeadline(), Deadline()) << "another thread is in no call";
    CallDeadlineScope own;
    EXPECT_GT(CurrentCallDeadline(), deadline);
  }).join();
  EXPECT_EQ(CurrentCallDeadline(), deadline) << "the other call's end leaves this one's deadline";
}

}  // namespace
}  // namespace ovix
