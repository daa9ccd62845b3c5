/*
 * Holds the checker to one known cube: it must accept the cube and its mirror, and name the right
 * fault in damaged copies. Each test works on the shared constant or on its own copy, so the order
 * of tests does not matter. Faults are matched by parts of their text, so rewording a message in
 * the checker shows up here.
 */
#include "kubalto/engine/cube_checker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace kubalto {
namespace {

using testing::kDefaultSeedsFirstCube;

TEST(CubeChecker, CountsTheSeventyThreeLines) {
  EXPECT_EQ(ConstrainedLines().size(), 73u);
  // The set drops repeats, so a line listed twice in place of another would fail here though the
  // count of 73 still held.
  std::set<std::array<int, 4>> distinct(ConstrainedLines().begin(), ConstrainedLines().end());
  EXPECT_EQ(distinct.size(), 73u);
}

TEST(CubeChecker, AcceptsAKnownCube) {
  EXPECT_TRUE(CheckCube(kDefaultSeedsFirstCube, 69).ok());
  EXPECT_EQ(CubeExtent(kDefaultSeedsFirstCube), 69);
}

// Taking each value from 65 turns a line sum of 130 into 4 * 65 - 130 = 130, and swaps the ends of
// the range -4..69, so the same bound holds.
TEST(CubeChecker, MirrorOfACubeIsACube) {
  Cube mirror;
  for (size_t i = 0; i < 64; ++i) mirror[i] = 65 - kDefaultSeedsFirstCube[i];
  EXPECT_TRUE(CheckCube(mirror, 69).ok());
}

struct BrokenCube {
  const char* name;
  // Changes a copy of the known cube; it does nothing where the bound alone makes the cube fail.
  std::function<void(Cube&)> damage;
  int64_t bound;
  const char* fault;
};
void PrintTo(const BrokenCube& c, std::ostream* out) { *out << c.name; }

class CubeCheckerFaults : public ::testing::TestWithParam<BrokenCube> {};

TEST_P(CubeCheckerFaults, NamesTheFault) {
  Cube cube = kDefaultSeedsFirstCube;
  GetParam().damage(cube);
  const CubeCheck check = CheckCube(cube, GetParam().bound);
  ASSERT_FALSE(check.ok());
  // One change can cause several faults, since an entry lies on more than one line, so the
  // expected text may be in any of them.
  bool found = false;
  for (const std::string& fault : check.faults)
    found |= fault.find(GetParam().fault) != std::string::npos;
  EXPECT_TRUE(found) << check.faults.front();
}

// The range runs from 65 - bound to bound. At 68 it is -3..68 and entry 38 = 69 falls out; at 67
// it is -2..67 and entry 8 = -3 does too.
INSTANTIATE_TEST_SUITE_P(
    Faults, CubeCheckerFaults,
    ::testing::Values(
        BrokenCube{"OneEntryRaised", [](Cube& c) { c[0] += 1; }, 100, "sums to 131"},
        BrokenCube{"SpaceDiagonal", [](Cube& c) { std::swap(c[21], c[20]); }, 100, "22,43,64"},
        BrokenCube{"Duplicate", [](Cube& c) { c[1] = c[0]; }, 100, "appears in entries 1 and 2"},
        BrokenCube{"OutOfRangeHigh", [](Cube&) {}, 68, "entry 38 = 69 lies outside -3..68"},
        BrokenCube{"OutOfRangeLow", [](Cube&) {}, 67, "entry 8 = -3 lies outside -2..67"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each repeated value is named with its first entry, once for every later
// one, in the order of the entries: a value held three times gives two
// faults, and two repeated values interleave.
TEST(CubeChecker, NamesEveryRepeatWithItsFirstEntry) {
  Cube cube = kDefaultSeedsFirstCube;
  cube[5] = cube[9] = cube[0];
  cube[7] = cube[3];
  std::vector<std::string> repeats;
  // Overwriting entries also upsets line sums, so only the faults about repeats are kept.
  for (const std::string& fault : CheckCube(cube, 100).faults)
    if (fault.find("appears") != std::string::npos) repeats.push_back(fault);
  const std::string a = std::to_string(cube[0]), b = std::to_string(cube[3]);
  EXPECT_EQ(repeats, (std::vector<std::string>{"value " + a + " appears in entries 1 and 6",
                                               "value " + b + " appears in entries 4 and 8",
                                               "value " + a + " appears in entries 1 and 10"}));
}

}  // namespace
}  // namespace kubalto
