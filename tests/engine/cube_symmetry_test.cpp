// The symmetries derived from the line equations, and the canonical member
// of a class, on real cubes of the plain search.
#include "kubalto/engine/cube_symmetry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>
#include <vector>

#include "kubalto/engine/cube_checker.h"
#include "kubalto/engine/fast_search.h"
#include "plain_cubes.h"

namespace kubalto {
namespace {

uint64_t MaskOf(std::initializer_list<int> entries) {
  uint64_t mask = 0;
  for (int n : entries) mask |= uint64_t{1} << (n - 1);
  return mask;
}

TEST(CubeSymmetry, DerivesTheForcedSetsAndTheGroup) {
  const CubeSymmetry& s = Symmetry();
  ASSERT_EQ(s.lines.size(), 73u);
  ASSERT_EQ(s.forced_sets.size(), 265u);
  const auto forced = [&](uint64_t set) {
    return std::binary_search(s.forced_sets.begin(), s.forced_sets.end(), set);
  };
  std::set<uint64_t> line_masks;
  for (const auto& line : s.lines) {
    uint64_t mask = 0;
    for (int cell : line) mask |= uint64_t{1} << cell;
    line_masks.insert(mask);
    EXPECT_TRUE(forced(mask));
  }
  EXPECT_EQ(line_masks.size(), 73u);
  EXPECT_TRUE(forced(MaskOf({2, 3, 61, 64})));
  EXPECT_TRUE(forced(MaskOf({5, 9, 22, 26})));
  EXPECT_FALSE(forced(MaskOf({1, 2, 3, 5})));

  ASSERT_EQ(s.group.size(), 96u);
  EXPECT_EQ(std::set<CellPermutation>(s.group.begin(), s.group.end()).size(), 96u);
  int keep_lines = 0;
  for (const CellPermutation& p : s.group) {
    bool lines_kept = true;
    for (uint64_t set : s.forced_sets) {
      uint64_t image = 0;
      for (int cell = 0; cell < 64; ++cell)
        if ((set >> cell) & 1) image |= uint64_t{1} << p[static_cast<size_t>(cell)];
      EXPECT_TRUE(forced(image));
      if (line_masks.count(set) != 0) lines_kept = lines_kept && line_masks.count(image) != 0;
    }
    keep_lines += lines_kept;
  }
  EXPECT_EQ(keep_lines, 48);  // the geometric ones

  std::vector<std::vector<int>> orbits;
  for (const auto& orbit : s.cell_orbits) {
    std::vector<int> entries;
    for (int cell : orbit) entries.push_back(cell + 1);
    orbits.push_back(entries);
  }
  const std::vector<std::vector<int>> expected = {
      {1, 22, 43, 64},
      {2, 3, 5, 6, 9, 11, 17, 18, 21, 24, 30, 32, 33, 35, 41, 44, 47, 48, 54, 56, 59, 60, 62, 63},
      {4, 13, 16, 23, 26, 27, 38, 39, 42, 49, 52, 61},
      {7,  8,  10, 12, 14, 15, 19, 20, 25, 28, 29, 31,
       34, 36, 37, 40, 45, 46, 50, 51, 53, 55, 57, 58}};
  EXPECT_EQ(orbits, expected);
}

// What the census's conditions (ii) and (iii) rest on: among the
// symmetries that keep entry 8 one swaps entries 1 and 64, and among those
// that keep entries 8 and 1 one swaps entries 4 and 49.
TEST(CubeSymmetry, StabilizersSwapTheTieBreakingEntries) {
  bool swaps_1_64 = false, swaps_4_49 = false;
  for (const CellPermutation& p : Symmetry().group) {
    if (p[7] != 7) continue;
    swaps_1_64 = swaps_1_64 || (p[0] == 63 && p[63] == 0);
    if (p[0] == 0) swaps_4_49 = swaps_4_49 || (p[3] == 48 && p[48] == 3);
  }
  EXPECT_TRUE(swaps_1_64);
  EXPECT_TRUE(swaps_4_49);
}

// Whether the canonical member meets the census's three conditions.
void ExpectCensusConditions(const Cube& c, CanonicalRule rule) {
  const int64_t e8 = c[7];
  EXPECT_LE(e8, 32);
  for (int cell : Symmetry().cell_orbits[static_cast<size_t>(Symmetry().orbit_of[7])]) {
    const int64_t v = c[static_cast<size_t>(cell)];
    if (rule == CanonicalRule::kCentral) {
      EXPECT_TRUE(v <= e8 || v >= 65 - e8) << "entry " << cell + 1;
    } else {
      EXPECT_TRUE(v >= e8 && v <= 65 - e8) << "entry " << cell + 1;
    }
  }
  EXPECT_LE(c[0], 32);
  EXPECT_LT(c[3], c[48]);
}

TEST(Canonicalize, AllImagesOfRealCubesGiveOneForm) {
  ASSERT_GE(testing::PlainCubes().size(), 300u);
  int ties = 0;
  for (const Cube& cube : testing::PlainCubes()) {
    ASSERT_TRUE(CheckCube(cube, 100).ok());
    for (CanonicalRule rule : {CanonicalRule::kCentral, CanonicalRule::kExtreme}) {
      const CanonicalForm form = Canonicalize(cube, rule);
      ASSERT_TRUE(CheckCube(form.entries, CubeExtent(cube)).ok());
      ExpectCensusConditions(form.entries, rule);
      EXPECT_EQ(192 % form.orbit, 0);
      std::set<Cube> images;
      for (size_t k = 0; k < Symmetry().group.size(); ++k) {
        for (bool complement : {false, true}) {
          const Cube image = ImageOf(cube, k, complement);
          images.insert(image);
          if (rule == CanonicalRule::kCentral) {
            // Every image is a cube of the same extent.
            ASSERT_TRUE(CheckCube(image, CubeExtent(cube)).ok());
          }
          const CanonicalForm of_image = Canonicalize(image, rule);
          ASSERT_EQ(of_image.entries, form.entries);
          ASSERT_EQ(of_image.orbit, form.orbit);
        }
      }
      EXPECT_EQ(static_cast<int>(images.size()), form.orbit);
      // A tie: entry 8's pair lies twice on its orbit, so the complement
      // also brings it to entry 8.
      if (rule == CanonicalRule::kCentral) {
        int on_orbit = 0;
        for (int cell : Symmetry().cell_orbits[static_cast<size_t>(Symmetry().orbit_of[7])]) {
          const int64_t v = form.entries[static_cast<size_t>(cell)];
          on_orbit += v == form.entries[7] || v == 65 - form.entries[7];
        }
        ties += on_orbit == 2;
      }
    }
  }
  EXPECT_GE(ties, 10);
}

// The canonical form by brute force: the smallest key (phi(E8), E1, E4,
// E1..E64) over all 192 images, phi ranking entry 8's values up to 32
// before the larger ones (central: nearest 32 first; extreme: lowest
// first), and the orbit from the images that equal the cube.
CanonicalForm SmallestImage(const Cube& cube, CanonicalRule rule) {
  const auto phi = [rule](int64_t v) {
    return v > 32 ? (int64_t{1} << 40) + v : rule == CanonicalRule::kCentral ? 32 - v : v;
  };
  const auto key = [&](const Cube& c) { return std::tuple(phi(c[7]), c[0], c[3], c); };
  CanonicalForm form{ImageOf(cube, 0, false), 0};
  int fixed = 0;
  for (size_t k = 0; k < Symmetry().group.size(); ++k) {
    for (bool complement : {false, true}) {
      const Cube image = ImageOf(cube, k, complement);
      if (key(image) < key(form.entries)) form.entries = image;
      fixed += image == cube;
    }
  }
  form.orbit = 192 / fixed;
  return form;
}

// Canonicalize looks only at the images that can win or equal the cube;
// it must agree with the brute force, also on arrays that some symmetries
// keep (values repeated along the cycles of a group element, and their
// complements), whose orbits are smaller.
TEST(Canonicalize, IsTheSmallestImage) {
  std::vector<Cube> inputs(testing::PlainCubes().begin(), testing::PlainCubes().begin() + 40);
  for (size_t k = 1; k < Symmetry().group.size(); k += 7) {
    Cube kept{};
    for (size_t cell = 0; cell < 64; ++cell) {
      size_t smallest = cell;
      for (size_t c = Symmetry().group[k][cell]; c != cell; c = Symmetry().group[k][c])
        smallest = std::min(smallest, c);
      kept[cell] = static_cast<int64_t>(smallest) - 20;
    }
    inputs.push_back(kept);
    inputs.push_back(ImageOf(kept, 0, true));
  }
  std::set<int> orbits;
  for (const Cube& input : inputs) {
    for (CanonicalRule rule : {CanonicalRule::kCentral, CanonicalRule::kExtreme}) {
      const CanonicalForm form = Canonicalize(input, rule), expected = SmallestImage(input, rule);
      ASSERT_EQ(form.entries, expected.entries);
      ASSERT_EQ(form.orbit, expected.orbit);
      orbits.insert(form.orbit);
    }
  }
  EXPECT_GE(orbits.size(), 3u);  // the kept arrays have smaller orbits than 192
}

}  // namespace
}  // namespace kubalto
