// The sweeps' watchdog: a case that hangs ends the process with the case's name; the budget
// follows the measured baseline.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "reliability/harness/rel_watchdog.h"

namespace {

TEST(RelWatchdogDeathTest, AHungCaseEndsTheProcessNamingTheCase) {
  // The threadsafe style re-executes the test binary for the death statement, so the child does
  // not start as a fork of a process with running threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // If the watchdog stayed silent, the sleep would end after 30 s and the test would fail because
  // the statement survived.
  EXPECT_DEATH(
      {
        RelWatchdog dog(0.2);
        RelWatched watched(dog, "the case that hangs");
        std::this_thread::sleep_for(std::chrono::seconds(30));
      },
      "'the case that hangs' did not finish within");
}

TEST(RelWatchdog, TheBudgetFollowsTheBaselineAboveTheFloor) {
  RelWatchdog dog(0.05);
  const double baseline = dog.calibrate([] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
  EXPECT_GE(baseline, 0.002);
  // This holds only while the factor outweighs the 0.05 s floor: with the shortest baseline, 2 ms,
  // kFactor must be at least 25.
  EXPECT_DOUBLE_EQ(dog.budget(), RelWatchdog::kFactor * baseline * RelWatchdog::timeScale());
  RelWatchdog quick(30);
  // An empty case measures next to nothing, so the 30 s floor decides.
  quick.calibrate([] {});
  EXPECT_DOUBLE_EQ(quick.budget(), 30 * RelWatchdog::timeScale());
}

TEST(RelWatchdog, ACaseWithinItsBudgetRunsOn) {
  RelWatchdog dog(2.0);
  for (int i = 0; i < 3; ++i) {
    RelWatched watched(dog, "a short case");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace
