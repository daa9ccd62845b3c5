#include "engine/work_units.h"

#include <gtest/gtest.h>

#include "engine/search_driver.h"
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
  for (size_t p = 0; p < 16; ++p) EXPECT_EQ(OutsideInPosition(40, OutsideInValue(40, p)), p);
}

TEST(WorkPlan, SeededStartEndsWithThePairWhereLevel3FirstStarts) {
  const WorkPlan plan = WorkPlan::Make(100, true, kDefaultSeeds);
  ASSERT_TRUE(plan.seeded_start());
  ASSERT_TRUE(plan.seeded_end().has_value());
  EXPECT_EQ(*plan.seeded_end(), (UnitPair{-3, 62}));
  // 62 is followed by 4, 61, ...; then entry 8 goes on from -2 to 32.
  EXPECT_EQ(plan.pair(1), (UnitPair{-3, 4}));
  EXPECT_EQ(plan.unit_count(), 1 + (136 - 1 - OutsideInPosition(100, 62)) + 35u * 136u);
  EXPECT_EQ(plan.pair(plan.unit_count() - 1), (UnitPair{32, 33}));

  // A seed of entry 12 one step beyond U comes before the whole order.
  Seeds outside = kDefaultSeeds;
  outside.seed12 = 101;
  const WorkPlan edge = WorkPlan::Make(100, true, outside);
  ASSERT_TRUE(edge.seeded_end().has_value());
  EXPECT_EQ(*edge.seeded_end(), (UnitPair{-3, 101}));
  EXPECT_EQ(edge.pair(1), (UnitPair{-3, -35}));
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
  EXPECT_TRUE(s.ValuePool.AllFree());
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
    EXPECT_TRUE(s.ValuePool.AllFree()) << "after unit " << unit;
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
