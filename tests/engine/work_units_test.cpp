#include "kubalto/engine/work_units.h"

#include <gtest/gtest.h>

#include "kubalto/engine/search_driver.h"
#include "test_support.h"

namespace kubalto {
namespace {

using testing::RecordingCallouts;

TEST(WorkPlan, PairsFollowTheSearchOrder) {
  const WorkPlan plan = WorkPlan::Make(40, false, {});
  EXPECT_FALSE(plan.seeded_start());
  EXPECT_EQ(plan.unit_count(), 8u * 16u);  // entry 8 from 25 to 32, 16 values of entry 12
  EXPECT_EQ(plan.pair(0), (UnitPair{25, 25}));
  EXPECT_EQ(plan.pair(1), (UnitPair{25, 40}));
  EXPECT_EQ(plan.pair(15), (UnitPair{25, 33}));
  EXPECT_EQ(plan.pair(16), (UnitPair{26, 25}));
  EXPECT_EQ(plan.pair(127), (UnitPair{32, 33}));
  for (int64_t p = 0; p < 16; ++p) EXPECT_EQ(OutsideInPosition(40, OutsideInValue(40, p)), p);
}

// With seeds: the descent, then level 3 from its seed on under the path of
// the moment it first starts, then the rest of levels 4, 5, 6, 7 and 8 each
// under the levels above it, then the later values of entry 8.
TEST(WorkPlan, SeededPlanSplitsTheSeededPathIntoUnits) {
  const int64_t u = 100;
  const WorkPlan plan = WorkPlan::Make(u, true, kDefaultSeeds);
  ASSERT_TRUE(plan.seeded_start());
  ASSERT_TRUE(plan.seeded_path().has_value());
  UnitPrefix path;
  path.level = 3;
  path.values = {0, 0, 0, 56, 6, 16, 48, 17, 62, -3};
  EXPECT_EQ(*plan.seeded_path(), path);

  EXPECT_EQ(plan.prefix(1), path);  // level 3's seed first
  const int64_t positions = 2 * u - 64;
  size_t unit = 1;
  for (int level = 3; level <= 8; ++level) {
    const int64_t first = OutsideInPosition(u, path.values[level]) + (level == 3 ? 0 : 1);
    // Levels 5, 6 and 7 go one unit per candidate of the level below.
    const bool split = level >= 5 && level <= 7;
    for (int64_t place = first; place < positions; ++place) {
      for (int64_t below = 0; below < (split ? positions : 1); ++below, ++unit) {
        const UnitPrefix prefix = plan.prefix(unit);
        ASSERT_EQ(prefix.level, split ? level - 1 : level) << "unit " << unit;
        EXPECT_EQ(prefix.values[level], OutsideInValue(u, place));
        if (split) {
          EXPECT_EQ(prefix.values[level - 1], OutsideInValue(u, below));
        }
        for (int above = level + 1; above <= 9; ++above)
          EXPECT_EQ(prefix.values[above], path.values[above]);
        // Of the units under one value of entry 10, only the first reports it.
        EXPECT_EQ(prefix.reports_entry10, level == 6 && below == 0) << "unit " << unit;
      }
    }
  }
  EXPECT_EQ(plan.pair(unit), (UnitPair{-2, -35}));
  EXPECT_EQ(plan.unit_count(), unit + 35 * 136);  // entry 8 from -2 to 32
  EXPECT_EQ(plan.pair(plan.unit_count() - 1), (UnitPair{32, 33}));

  // A seed of entry 12 one step beyond U comes before the whole order.
  Seeds outside = kDefaultSeeds;
  outside.seed12 = 101;
  const WorkPlan edge = WorkPlan::Make(u, true, outside);
  ASSERT_TRUE(edge.seeded_path().has_value());
  EXPECT_EQ(edge.seeded_path()->values[8], 101);
  EXPECT_EQ(OutsideInPosition(u, 101), -1);
  EXPECT_EQ(OutsideInValue(u, -1), 101);
  EXPECT_EQ(OutsideInValue(u, -2), -36);
}

struct Outcome {
  std::vector<Cube> cubes;
  int64_t progress_updates = 0;
};

Outcome WholeRun(int64_t u, bool seeds_on, const Seeds& seeds, int max_cubes) {
  SearchState s;
  EXPECT_EQ(InitSearchState(s, u, seeds_on, seeds), SetupError::kNone);
  RecordingCallouts callouts(false, max_cubes);
  SearchCubes(s, callouts);
  EXPECT_TRUE(s.value_pool.AllFree());
  Outcome outcome{{}, callouts.progress_updates};
  for (const auto& reported : callouts.cubes) outcome.cubes.push_back(reported.cube);
  return outcome;
}

Outcome UnitByUnit(int64_t u, bool seeds_on, const Seeds& seeds, int max_cubes) {
  const WorkPlan plan = WorkPlan::Make(u, seeds_on, seeds);
  SearchState s;
  EXPECT_EQ(InitSearchState(s, u, seeds_on, seeds), SetupError::kNone);
  RecordingCallouts callouts(false, max_cubes);
  for (size_t unit = 0; unit < plan.unit_count() && !callouts.StopRequested(); ++unit) {
    SearchUnit(s, callouts, plan, unit);
    EXPECT_TRUE(s.value_pool.AllFree()) << "after unit " << unit;
  }
  Outcome outcome{{}, callouts.progress_updates};
  for (const auto& reported : callouts.cubes) outcome.cubes.push_back(reported.cube);
  return outcome;
}

// Units one after the other are the whole run: the same cubes in the same
// order and the same progress, with and without seeds.
TEST(WorkPlan, UnitsInOrderGiveTheWholeRun) {
  const struct {
    int64_t u;
    bool seeds_on;
    Seeds seeds;
    int max_cubes;
  } runs[] = {{45, false, {}, 0},
              {45, true, {20, 30, 40, 46, 21, 22, 23}, 0},
              {100, true, kDefaultSeeds, 25},
              {100, true, {-3, -3, 16, 101, 17, 6, 101}, 5}};
  for (const auto& run : runs) {
    const Outcome whole = WholeRun(run.u, run.seeds_on, run.seeds, run.max_cubes);
    const Outcome units = UnitByUnit(run.u, run.seeds_on, run.seeds, run.max_cubes);
    EXPECT_EQ(units.cubes, whole.cubes) << "U = " << run.u;
    EXPECT_EQ(units.progress_updates, whole.progress_updates) << "U = " << run.u;
    EXPECT_EQ(whole.cubes.size(), static_cast<size_t>(run.max_cubes));
  }
}

}  // namespace
}  // namespace kubalto
