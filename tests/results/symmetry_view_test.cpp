// The results library derives the cube's symmetries on its own; these tests
// hold its derivation against the engine's, which the census engines use.
// Two derivations that agree are unlikely to share a fault.
#include "symmetry_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "kubalto/engine/cube_symmetry.h"
#include "plain_cubes.h"

namespace kubalto::results {
namespace {

TEST(SymmetryView, DerivesTheEnginesForcedSetsAndGroup) {
  const SymmetryView& view = SymmetryView::Get();
  const CubeSymmetry& engine = Symmetry();
  EXPECT_EQ(view.forced_sets(), engine.forced_sets);
  const std::set<CellPermutation> mine(view.permutations().begin(), view.permutations().end());
  const std::set<CellPermutation> theirs(engine.group.begin(), engine.group.end());
  EXPECT_EQ(mine.size(), view.permutations().size()) << "a permutation found twice";
  EXPECT_EQ(mine, theirs);
}

TEST(SymmetryView, EveryPermutationMapsCubesOntoCubes) {
  const SymmetryView& view = SymmetryView::Get();
  const Cube& cube = testing::PlainCubes().front();
  for (const auto& perm : view.permutations()) {
    Cube image{};
    for (int c = 0; c < 64; ++c) image[perm[c]] = cube[c];
    EXPECT_TRUE(CheckCube(image, 100).faults.empty());
  }
}

TEST(SymmetryView, CanonicalFormsAgreeWithTheEnginesUnderBothRules) {
  const SymmetryView& view = SymmetryView::Get();
  for (const CanonicalRule rule : {CanonicalRule::kCentral, CanonicalRule::kExtreme}) {
    for (const Cube& cube : testing::PlainCubes()) {
      const SymmetryView::Form mine = view.Canonical(cube, rule);
      const CanonicalForm theirs = Canonicalize(cube, rule);
      ASSERT_EQ(mine.entries, theirs.entries) << RuleName(rule);
      ASSERT_EQ(mine.orbit, theirs.orbit);
      // The form of any image is the same form.
      Cube image{};
      for (int c = 0; c < 64; ++c) image[view.permutations().back()[c]] = 65 - cube[c];
      ASSERT_EQ(view.Canonical(image, rule).entries, mine.entries);
    }
  }
}

}  // namespace
}  // namespace kubalto::results
