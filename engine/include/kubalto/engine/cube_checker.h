// An independent check of a finished cube. It shares nothing with the search:
// it builds its own list of lines from the cube's coordinates and adds them up.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kubalto {

using Cube = std::array<int64_t, 64>;  // entries 1..64 at indices 0..63

struct CubeCheck {
  std::vector<std::string> faults;  // empty when the cube is sound
  bool ok() const { return faults.empty(); }
};

// The 73 constrained lines, each as four entry numbers (1..64).
const std::vector<std::array<int, 4>>& ConstrainedLines();

// Checks that every constrained line sums to 130, that the 64 values are
// distinct, and that each lies within 65-U..U.
CubeCheck CheckCube(const Cube& cube, int64_t upper_bound);

// The cube's extent: the largest of max(v, 65-v) over its entries.
int64_t CubeExtent(const Cube& cube);

}  // namespace kubalto
