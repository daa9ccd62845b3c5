#include "kubalto/engine/cube_geometry.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "kubalto/engine/cube_checker.h"

namespace kubalto {
namespace {

// Puts the ten free entries through the relations.
Cube Derive(SearchState& s) {
  for (int level = kLevelCount - 1; level >= 0; --level)
    for (int n : DerivedEntries(level)) s.entry[n] = static_cast<int32_t>(DeriveEntry(s, n));
  Cube cube;
  for (int n = 1; n <= 64; ++n) cube[n - 1] = s.entry[n];
  return cube;
}

TEST(CubeGeometry, EveryEntryBelongsToExactlyOneLevel) {
  std::set<int> seen;
  size_t derived = 0;
  for (int level = 0; level < kLevelCount; ++level) {
    EXPECT_TRUE(seen.insert(FreeEntry(level)).second);
    for (int n : DerivedEntries(level)) {
      EXPECT_TRUE(seen.insert(n).second) << n;
      EXPECT_EQ(LevelOfEntry(n), level);
      ++derived;
    }
  }
  EXPECT_EQ(seen.size(), 64u);
  EXPECT_EQ(derived, 54u);
  EXPECT_TRUE(DerivedEntries(9).empty() && DerivedEntries(8).empty() && DerivedEntries(6).empty());
  EXPECT_EQ(FreeEntry(9), 8);
  EXPECT_EQ(FreeEntry(0), 48);
}

// Any ten values give 73 lines of sum 130: the relations solve the line
// equations, as the independent checker counts them.
TEST(CubeGeometry, RelationsSatisfyEveryLineForAnyFreeValues) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int32_t> value(-1000, 1000);
  for (int trial = 0; trial < 200; ++trial) {
    SearchState s;
    for (int level = 0; level < kLevelCount; ++level) s.entry[FreeEntry(level)] = value(random);
    const Cube cube = Derive(s);
    for (const auto& line : ConstrainedLines()) {
      EXPECT_EQ(cube[line[0] - 1] + cube[line[1] - 1] + cube[line[2] - 1] + cube[line[3] - 1], 130);
    }
    EXPECT_EQ(cube[0] + cube[63], 65);
    EXPECT_EQ(cube[21] + cube[42], 65);
  }
}

TEST(CubeGeometry, AllFreeEntriesZero) {
  SearchState s;
  const Cube cube = Derive(s);
  EXPECT_EQ(cube[9 - 1], 130);
  EXPECT_EQ(cube[52 - 1], -65);
  EXPECT_EQ(cube[64 - 1], 65);
}

// A relation reads only the free entries of its own level and outer ones.
TEST(CubeGeometry, RelationsIgnoreInnerLevels) {
  for (int level = 0; level < kLevelCount; ++level) {
    for (int n : DerivedEntries(level)) {
      SearchState s;
      for (int k = 0; k < kLevelCount; ++k) s.entry[FreeEntry(k)] = 10 + k;
      const int64_t before = DeriveEntry(s, n);
      for (int inner = 0; inner < level; ++inner) s.entry[FreeEntry(inner)] += 1000;
      EXPECT_EQ(DeriveEntry(s, n), before) << "entry " << n;
    }
  }
}

// With free entries near the 32-bit edge a derived value leaves that range;
// it comes out exactly instead of wrapping around.
TEST(CubeGeometry, DerivedValuesAreExactBeyond32Bits) {
  SearchState s;
  s.entry[8] = 100'000'000;  // entry 33 carries 5 * Entry(8)
  EXPECT_EQ(DeriveEntry(s, 33), int64_t{500'000'000});
  s.entry[8] = 2'000'000'000;
  s.entry[12] = 2'000'000'000;
  EXPECT_EQ(DeriveEntry(s, 33), int64_t{5} * 2'000'000'000 + int64_t{3} * 2'000'000'000);
  EXPECT_GT(DeriveEntry(s, 33), int64_t{INT32_MAX});
}

}  // namespace
}  // namespace kubalto
