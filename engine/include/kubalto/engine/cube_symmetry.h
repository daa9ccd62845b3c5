// The symmetries of the cube's solution set, derived at start from the 73
// line equations, and the canonical member of a class of cubes.
//
// Every solution of the line equations also makes 265 four-cell sets sum to
// 130: the 0/1 vectors of weight 4 in the equations' row space (the 73
// lines and 192 more). The cell permutations that keep these 265 sets map
// solutions onto solutions: 96 of them, the 48 geometric ones that keep the
// lines and 48 that carry lines onto other forced sets. With the complement
// x -> 65 - x, a cube has up to 192 images, all of the same extent.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "kubalto/engine/cube_checker.h"

namespace kubalto {

// A cell permutation: cell i (0..63, entry i + 1) goes to cell p[i]. The
// image of a cube under p holds cube[i] at cell p[i].
using CellPermutation = std::array<uint8_t, 64>;

struct CubeSymmetry {
  std::vector<std::array<int, 4>> lines;      // the 73 lines, cells 0..63
  std::vector<uint64_t> forced_sets;          // the 265 forced four-cell sets, as bit masks, sorted
  std::vector<CellPermutation> group;         // the 96 permutations, identity first
  std::vector<CellPermutation> inverse;       // inverse[k] undoes group[k]
  std::array<int, 64> orbit_of{};             // cell -> index into cell_orbits
  std::vector<std::vector<int>> cell_orbits;  // sorted cells, by smallest cell
  // Cells of the orbit of entry 8, as a mask.
  uint64_t entry8_orbit_mask = 0;
};

// Computed on first use (well under a second) and kept.
const CubeSymmetry& Symmetry();

// Derivation steps, exposed for tests.
std::vector<std::array<int, 4>> BuildLines();
std::vector<uint64_t> ForcedFourSets(const std::vector<std::array<int, 4>>& lines);
std::vector<CellPermutation> SetPreservingPermutations(const std::vector<uint64_t>& sets);

// The image of a cube under group element k, complemented (65 - x) or not.
Cube ImageOf(const Cube& cube, size_t k, bool complement);

// Which member of a class of 192 images is canonical: the one with the
// smallest key (phi(E8), E1, E4, E1..E64). "central": phi ranks entry 8's
// value by how close to 32 it is from below (entry 8 holds the lower value
// of the most central pair v, 65 - v found on entry 8's orbit); "extreme":
// from the bottom (the most extreme pair).
enum class CanonicalRule { kCentral, kExtreme };

const char* RuleName(CanonicalRule rule);
// The rule of a name, as RuleName writes it; nullopt for none.
std::optional<CanonicalRule> RuleNamed(std::string_view name);

struct CanonicalForm {
  Cube entries{};
  int orbit = 0;  // distinct images (192 divided by the cube's own symmetries)
};

CanonicalForm Canonicalize(const Cube& cube, CanonicalRule rule);

}  // namespace kubalto
