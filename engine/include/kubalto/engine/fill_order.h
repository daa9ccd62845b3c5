// A fill order of the cube: ten free cells set one after the other, and
// every other cell derived from them by the 73 line equations, placed at the
// step where the free cells set so far fix it. Derived here by exact
// elimination from the lines alone, for any ten cells that fix the cube: no
// table of relations is written down anywhere.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace kubalto {

inline constexpr int kFreeCellCount = 10;

// (constant + sum over steps k of coef[k] * free value k) / denominator,
// denominator > 0 and the fraction reduced. On a cube the numerator is a
// multiple of the denominator; a search must check that where it is not 1.
struct AffineForm {
  int64_t constant = 0;
  std::array<int64_t, kFreeCellCount> coef{};
  int64_t denominator = 1;

  // The last step whose free value it needs (-1 for a constant).
  int step() const;
  int64_t ValueTimesDenominator(std::span<const int64_t, kFreeCellCount> free) const;
};

struct FillOrder {
  std::array<int, kFreeCellCount> free_cells{};  // cells 0..63, in the order set
  std::array<AffineForm, 64> cell_form{};        // a free cell's form is its own value
  std::array<int, 64> step_of_cell{};            // where the cell becomes known

  // cell_form[a] - cell_form[b], over a common denominator.
  AffineForm Difference(int a, int b) const;
};

// The order whose free cells are `free_entries` (entry numbers 1..64, in
// the order set); nullopt when they are not ten distinct cells whose values
// fix every other cell.
std::optional<FillOrder> DeriveFillOrder(std::span<const int> free_entries);

}  // namespace kubalto
