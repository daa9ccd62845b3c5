#include "kubalto/engine/search_driver.h"

#include <gtest/gtest.h>

#include <tuple>

#include "kubalto/engine/cube_geometry.h"
#include "test_support.h"

namespace kubalto {
namespace {

using testing::CubeOf;
using testing::kDefaultSeedsFirstCube;
using testing::RecordingCallouts;

SearchState Prepared(int64_t u, bool seeds_on = false, const Seeds& seeds = {}) {
  SearchState s;
  EXPECT_EQ(InitSearchState(s, u, seeds_on, seeds), SetupError::kNone);
  return s;
}

// Position of x in the outside-in order of bound U: 65-U, U, 66-U, U-1, ...
// Seeds one step outside (64-U, then U+1) come before it.
int64_t OrderPosition(int64_t x, int64_t u) {
  return x < 33 ? 2 * (x - (65 - u)) : 2 * (u - x) + 1;
}

// The free entries of a cube, level 9 first, each as its place in its
// level's order: cubes must come out in increasing order of this key.
std::vector<int64_t> OrderKey(const Cube& cube, int64_t u) {
  std::vector<int64_t> key{cube[8 - 1]};
  for (int level = 8; level >= 0; --level)
    key.push_back(OrderPosition(cube[FreeEntry(level) - 1], u));
  return key;
}

TEST(InitSearchState, PreparesLimitsPoolAndSeeds) {
  SearchState s;
  s.entry[5] = 9;
  s.unwind_level = 3;
  ASSERT_EQ(InitSearchState(s, 100, true, kDefaultSeeds), SetupError::kNone);
  EXPECT_EQ(s.entry[5], 0);
  EXPECT_EQ(s.unwind_level, 0);
  EXPECT_FALSE(s.seeds_consumed);
  EXPECT_EQ(s.seeds.seed8, -3);
  EXPECT_EQ(s.seeds.seed15, 56);
  EXPECT_EQ(s.lower_limit, -36);
  EXPECT_EQ(s.upper_limit, 101);
  EXPECT_EQ(s.best_upper_bound, 101);
  EXPECT_EQ(s.value_pool.lowest(), -36);
  EXPECT_EQ(s.value_pool.highest(), 101);
  EXPECT_EQ(s.value_pool.size(), 138u);  // 2U - 62
  EXPECT_TRUE(s.value_pool.AllFree());

  ASSERT_EQ(InitSearchState(s, 70, false, kDefaultSeeds), SetupError::kNone);
  EXPECT_TRUE(s.seeds_consumed);
}

TEST(InitSearchState, RefusesBoundsOutsideTheAcceptedRange) {
  SearchState s;
  s.upper_limit = 7;
  for (int64_t u : {int64_t{-5}, int64_t{0}, int64_t{31}, kMaxUpperBound + 1, int64_t{INT32_MAX}}) {
    EXPECT_NE(InitSearchState(s, u, false, {}), SetupError::kNone) << u;
    EXPECT_EQ(s.upper_limit, 7) << "state must stay untouched";
  }
  EXPECT_EQ(CheckUpperBound(31), SetupError::kBoundTooSmall);
  EXPECT_EQ(CheckUpperBound(32), SetupError::kNone);
  EXPECT_EQ(CheckUpperBound(kMaxUpperBound), SetupError::kNone);
  EXPECT_EQ(CheckUpperBound(kMaxUpperBound + 1), SetupError::kBoundTooLarge);
  EXPECT_EQ(DescribeSetupError(SetupError::kBoundTooSmall, 31),
            "upper bound 31 is too small (at least 32)");
}

// The largest bound is beyond 93,368,854, where derived values stop fitting
// in 32 bits; its pool still builds.
TEST(InitSearchState, AcceptsTheLargestBound) {
  SearchState s;
  ASSERT_EQ(InitSearchState(s, kMaxUpperBound, false, {}), SetupError::kNone);
  EXPECT_EQ(s.upper_limit, kMaxUpperBound + 1);
  EXPECT_EQ(s.value_pool.size(), static_cast<size_t>(2 * kMaxUpperBound - 62));
}

TEST(SearchCubes, DefaultSeedsGiveTheKnownFirstCubeForEveryBoundFrom69To100) {
  for (int64_t u = 69; u <= 100; ++u) {
    SearchState s = Prepared(u, true, kDefaultSeeds);
    RecordingCallouts callouts(false, 1);
    SearchCubes(s, callouts);
    ASSERT_EQ(callouts.cubes.size(), 1u) << "U = " << u;
    EXPECT_EQ(callouts.cubes[0].cube, kDefaultSeedsFirstCube) << "U = " << u;
    EXPECT_EQ(callouts.cubes[0].solution_count, 1);
    EXPECT_EQ(callouts.progress_updates, 1);
    EXPECT_EQ(callouts.last_progress, (std::vector<int32_t>{-3, 62, 17, 48}));
    EXPECT_EQ(s.solution_count, 1);
    EXPECT_TRUE(s.value_pool.AllFree()) << "U = " << u;
  }
}

TEST(SearchCubes, BoundOf32EndsAtOnceWithoutCallouts) {
  SearchState s = Prepared(32);
  RecordingCallouts callouts;
  SearchCubes(s, callouts);
  EXPECT_EQ(callouts.progress_updates, 0);
  EXPECT_EQ(callouts.check_ins, 0);
  EXPECT_EQ(s.entry[8], 33);
  EXPECT_TRUE(s.value_pool.AllFree());
}

// Counts the claims of entry 10 by a plain enumeration of levels 9 to 6, as
// a check on the driver's walk that shares nothing with it.
int64_t CountEntry10Claims(int64_t u) {
  const int64_t low = 64 - u, high = u + 1;  // exclusive limits
  int64_t count = 0;
  for (int64_t e8 = low + 1; e8 <= 32; ++e8) {
    for (int64_t e12 = low + 1; e12 < high; ++e12) {
      if (e12 == e8) continue;
      for (int64_t e13 = low + 1; e13 < high; ++e13) {
        if (e13 == e8 || e13 == e12) continue;
        const int64_t d1 = e8 + e12 - e13, d52 = 2 * e8 + 2 * e12 - e13 - 65, d64 = 65 - d1;
        std::set<int64_t> held{e8, e12, e13};
        bool ok = true;
        for (int64_t d : {d1, d52, d64}) ok = ok && d > low && d < high && held.insert(d).second;
        if (!ok) continue;
        for (int64_t e10 = low + 1; e10 < high; ++e10) count += held.count(e10) == 0;
      }
    }
  }
  return count;
}

TEST(SearchCubes, SmallBoundsRunToTheEndWithoutCubes) {
  for (int64_t u : {40, 45}) {
    SearchState s = Prepared(u);
    RecordingCallouts callouts;
    SearchCubes(s, callouts);
    EXPECT_TRUE(callouts.cubes.empty());
    EXPECT_EQ(s.solution_count, 0);
    EXPECT_EQ(callouts.progress_updates, CountEntry10Claims(u)) << "U = " << u;
    EXPECT_TRUE(s.value_pool.AllFree());
  }
  EXPECT_EQ(CountEntry10Claims(40), 4240);
  EXPECT_EQ(CountEntry10Claims(45), 49680);
}

TEST(SearchCubes, SeedAboveTheLowerHalfTriesOnlyThatValueOfEntry8) {
  // Every seed inside the pool of U = 45 (19..46), as the engine expects.
  const Seeds seeds{40, 20, 21, 22, 23, 24, 25};
  SearchState s = Prepared(45, true, seeds);
  RecordingCallouts callouts;
  SearchCubes(s, callouts);
  EXPECT_EQ(s.entry[8], 40);
  EXPECT_GT(callouts.progress_updates, 0);
  EXPECT_TRUE(s.value_pool.AllFree());
}

// Cubes come out in the order the levels fix, each passing the independent
// checker, without and with seeds (seeds at the pool's ends included).
TEST(SearchCubes, CubesAreSoundAndInSearchOrder) {
  // Seeds may lie one step outside 65-U..U, on the pool's ends; they are
  // then taken as free entries, so such runs are checked against U + 1.
  const struct {
    int64_t u;
    Seeds seeds;
    int cubes;
    int64_t check_bound;
  } runs[] = {{100, kDefaultSeeds, 20, 100},
              {100, {-36, 48, 16, 62, 17, 6, 56}, 10, 101},
              {100, {-3, -3, 16, 62, 17, 6, 101}, 5, 101}};
  for (const auto& run : runs) {
    SearchState s = Prepared(run.u, true, run.seeds);
    RecordingCallouts callouts(false, run.cubes);
    SearchCubes(s, callouts);
    ASSERT_EQ(callouts.cubes.size(), static_cast<size_t>(run.cubes)) << "U = " << run.u;
    for (size_t i = 0; i < callouts.cubes.size(); ++i) {
      const Cube& cube = callouts.cubes[i].cube;
      const CubeCheck check = CheckCube(cube, run.check_bound);
      EXPECT_TRUE(check.ok()) << "cube " << i + 1 << ": " << check.faults.front();
      EXPECT_EQ(callouts.cubes[i].solution_count, static_cast<int32_t>(i + 1));
      EXPECT_EQ(callouts.cubes[i].best_upper_bound, run.u + 1);
      if (i > 0) {
        EXPECT_LT(OrderKey(callouts.cubes[i - 1].cube, run.u), OrderKey(cube, run.u));
      }
    }
    EXPECT_TRUE(s.value_pool.AllFree());
  }
}

TEST(SearchCubes, ReductionReportsCubesOfStrictlyFallingExtent) {
  SearchState s = Prepared(100, true, {-3, 48, 16, 62, 17, 6, 55});
  RecordingCallouts callouts(true, 8);
  SearchCubes(s, callouts);
  ASSERT_EQ(callouts.cubes.size(), 8u);
  int64_t previous = 101;
  for (const auto& reported : callouts.cubes) {
    const int64_t extent = CubeExtent(reported.cube);
    EXPECT_TRUE(CheckCube(reported.cube, extent).ok());
    EXPECT_LT(extent, previous);
    EXPECT_EQ(reported.best_upper_bound, extent) << "reported after the reduction";
    EXPECT_EQ(reported.upper_limit, extent);
    EXPECT_EQ(reported.lower_limit, 65 - extent);
    previous = extent;
  }
  EXPECT_EQ(previous, 69);
  EXPECT_TRUE(s.value_pool.AllFree());
}

TEST(SearchCubes, StopRequestedAtACubeUnwindsAndKeepsTheCount) {
  SearchState s = Prepared(100, true, kDefaultSeeds);
  RecordingCallouts callouts(false, 5);
  SearchCubes(s, callouts);
  EXPECT_EQ(s.solution_count, 5);
  EXPECT_EQ(callouts.cubes.size(), 5u);
  EXPECT_TRUE(s.value_pool.AllFree());
}

// Between the check-ins at entry 10 and at cubes the search checks in on
// its own, to keep its owner alive; a stop asked for there ends the search.
TEST(SearchCubes, KeepAliveChecksInAndHonoursAStopBetweenProgressPoints) {
  // From this start the search stays for many seconds under its first value
  // of entry 10, without a cube: only the keep-alive checks in there.
  SearchState s = Prepared(500, true, {191, 340, 389, 501, -204, 501, -436});
  RecordingCallouts callouts;
  callouts.keep_alive_interval = std::chrono::milliseconds(0);
  callouts.on_check_in = [](RecordingCallouts& c) {
    if (c.check_ins > c.progress_updates + 3) c.RequestStop();
  };
  SearchCubes(s, callouts);
  EXPECT_EQ(callouts.progress_updates, 1);
  EXPECT_TRUE(callouts.cubes.empty());
  EXPECT_EQ(callouts.check_ins, 5) << "one after the progress call, four to keep alive";
  EXPECT_TRUE(s.value_pool.AllFree());
}

TEST(SearchCubes, StopRequestedBeforeTheStartReturnsAtOnce) {
  SearchState s = Prepared(100);
  RecordingCallouts callouts;
  callouts.RequestStop();
  SearchCubes(s, callouts);
  EXPECT_EQ(callouts.progress_updates, 0);
  EXPECT_TRUE(s.value_pool.AllFree());
}

}  // namespace
}  // namespace kubalto
