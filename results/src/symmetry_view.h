// The results library's own view of the cube's symmetries, derived here from
// the 73 lines alone and shared with nothing that searches: a fault in the
// group or the canonical form the census engines use must not be able to
// certify its own output. It is derived another way than the engine's
// (lines from directions on the grid, membership in the row space by exact
// rational elimination, permutations found through the pair counts of the
// forced sets), and a test compares the two.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "kubalto/engine/cube_checker.h"
#include "kubalto/engine/cube_symmetry.h"

namespace kubalto::results {

class SymmetryView {
 public:
  // Derived on first use (some tens of milliseconds) and kept.
  static const SymmetryView& Get();

  // Cell permutations (cell i of a cube goes to cell perm[i]) that map
  // every solution of the line equations onto a solution.
  const std::vector<std::array<uint8_t, 64>>& permutations() const { return permutations_; }
  // The four-cell sets whose sum every solution fixes at 130, as masks.
  const std::vector<uint64_t>& forced_sets() const { return forced_sets_; }

  // The canonical member of a cube's class (its images under the
  // permutations, with and without the complement 65 - x): the image with
  // the smallest key (rank of entry 8, entry 1, entry 4, entries 1..64),
  // and how many distinct images the class has.
  struct Form {
    Cube entries{};
    int orbit = 0;
  };
  Form Canonical(const Cube& cube, CanonicalRule rule) const;

 private:
  SymmetryView();
  std::vector<uint64_t> forced_sets_;
  std::vector<std::array<uint8_t, 64>> permutations_;
  std::vector<std::array<uint8_t, 64>> sources_;  // sources_[k][j]: the cell that k moves to j
};

}  // namespace kubalto::results
