// The time left follows the rate of the recent units, not the rate since
// the start: a run whose costly units come last is not promised an early end.
#include "kubalto/run/time_left.h"

#include <gtest/gtest.h>

namespace kubalto::run {
namespace {

TEST(TimeLeft, UnknownUntilAUnitIsDone) {
  TimeLeft estimate;
  EXPECT_EQ(estimate.SecondsLeft(100), std::nullopt);
  estimate.Add(0.5, 0);
  estimate.Add(2, 0);
  EXPECT_EQ(estimate.SecondsLeft(100), std::nullopt);
  estimate.Add(4, 10);
  ASSERT_TRUE(estimate.SecondsLeft(100).has_value());
  EXPECT_DOUBLE_EQ(*estimate.SecondsLeft(100), 90 / 2.5);  // 10 units in 4 s
}

// 100 units a second for two minutes, then 1 a second: a minute later the
// estimate is that of the slow rate, where the rate since the start would
// promise a fortieth of the time.
TEST(TimeLeft, FollowsTheLastMinute) {
  TimeLeft estimate;
  double seconds = 0;
  size_t done = 0;
  for (; seconds < 120; seconds += 0.05)
    estimate.Add(seconds, done = static_cast<size_t>(seconds * 100));
  const size_t fast_part = done;
  for (; seconds < 185; seconds += 0.05) {
    done = fast_part + static_cast<size_t>(seconds - 120);
    estimate.Add(seconds, done);
  }
  EXPECT_NEAR(estimate.Rate(), 1.0, 0.05);
  const size_t total = done + 1000;
  ASSERT_TRUE(estimate.SecondsLeft(total).has_value());
  EXPECT_NEAR(*estimate.SecondsLeft(total), 1000, 60);
}

TEST(TimeLeft, NothingLeftAtTheEnd) {
  TimeLeft estimate;
  estimate.Add(3, 30);
  EXPECT_EQ(estimate.SecondsLeft(30), 0.0);
  EXPECT_EQ(estimate.SecondsLeft(20), 0.0);  // never negative
}

}  // namespace
}  // namespace kubalto::run
