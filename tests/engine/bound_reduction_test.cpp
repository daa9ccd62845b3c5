#include "bound_reduction.h"

#include <gtest/gtest.h>

#include "kubalto/engine/search_driver.h"
#include "test_support.h"

namespace kubalto {
namespace {

using testing::kDefaultSeedsFirstCube;

// A state holding `cube` as a search would at the moment of a cube: every
// entry placed, exactly the cube's values claimed.
SearchState Holding(const Cube& cube, int64_t u) {
  SearchState s;
  EXPECT_EQ(InitSearchState(s, u, false, {}), SetupError::kNone);
  for (int n = 1; n <= 64; ++n) {
    s.entry[n] = static_cast<int32_t>(cube[n - 1]);
    s.value_pool.Claim(s.entry[n]);
  }
  return s;
}

TEST(ReduceUpperBound, NarrowsToTheCubesExtent) {
  SearchState s = Holding(kDefaultSeedsFirstCube, 100);
  ReduceUpperBound(s);
  EXPECT_EQ(s.solution_extent, 69);
  EXPECT_EQ(s.best_upper_bound, 69);
  EXPECT_EQ(s.upper_limit, 69);
  EXPECT_EQ(s.lower_limit, -4);
  // 69 is held by entry 38 (level 0) and -4 by none: level 0 goes on.
  EXPECT_EQ(s.unwind_level, 0);
}

TEST(ReduceUpperBound, NeverRaisesTheBestBound) {
  SearchState s = Holding(kDefaultSeedsFirstCube, 100);
  s.best_upper_bound = 60;  // a bound already below this cube's extent
  s.upper_limit = 60;
  s.lower_limit = 5;
  ReduceUpperBound(s);
  EXPECT_EQ(s.best_upper_bound, 60);
  EXPECT_EQ(s.upper_limit, 60);
}

// Which level the search resumes at: the highest level that holds a value
// of the cube's extent (B or M = 65 - B), examined in each level's order.
struct UnwindCase {
  const char* name;
  std::vector<std::pair<int, int32_t>> moved;  // entry, value; swapped in for another value
  int expected_level;
};
void PrintTo(const UnwindCase& c, std::ostream* out) { *out << c.name; }

class ReduceUpperBoundUnwind : public ::testing::TestWithParam<UnwindCase> {};

TEST_P(ReduceUpperBoundUnwind, ResumesAtTheHighestLevelHoldingTheExtent) {
  // The cube's extent is 69 (entry 38); giving other entries 69 or -4 (the
  // value pair of extent 69) makes their levels candidates for the unwind.
  Cube cube = kDefaultSeedsFirstCube;
  for (const auto& [entry, value] : GetParam().moved) cube[entry - 1] = value;
  SearchState s = Holding(cube, 100);
  ReduceUpperBound(s);
  EXPECT_EQ(s.best_upper_bound, 69);
  EXPECT_EQ(s.unwind_level, GetParam().expected_level);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, ReduceUpperBoundUnwind,
    ::testing::Values(UnwindCase{"Entry8HoldsM", {{8, -4}}, 9},
                      UnwindCase{"Entry12HoldsB", {{12, 69}, {38, 0}}, 8},
                      UnwindCase{"Entry64OfLevel7", {{64, -4}}, 7},
                      UnwindCase{"Entry55OfLevel5", {{55, 69}, {38, 0}}, 5},
                      UnwindCase{"Entry61OfLevel3", {{61, -4}}, 3},
                      UnwindCase{"Entry35OfLevel1", {{35, 69}, {38, 0}}, 1},
                      UnwindCase{"HighestOfSeveralDecides", {{35, -4}, {3, 69}, {38, 0}}, 4}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kubalto
