#include "kubalto/engine/fill_order.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "kubalto/engine/cube_symmetry.h"

namespace kubalto {
namespace {

constexpr int kCells = 64;
constexpr int kLineSum = 130;

// One equation: coef[c] over the 64 cells and the right-hand side.
struct Equation {
  std::array<int64_t, kCells> coef{};
  int64_t rhs = 0;
};

// Divides an equation by the gcd of its numbers, so that fraction-free
// elimination keeps them small (a few units for the cube's lines).
void Reduce(Equation& e) {
  int64_t g = std::abs(e.rhs);
  for (int64_t c : e.coef) g = std::gcd(g, c);
  if (g <= 1) return;
  for (int64_t& c : e.coef) c /= g;
  e.rhs /= g;
}

void Normalize(AffineForm& form) {
  if (form.denominator < 0) {
    form.denominator = -form.denominator;
    form.constant = -form.constant;
    for (int64_t& c : form.coef) c = -c;
  }
  int64_t g = std::gcd(form.denominator, form.constant);
  for (int64_t c : form.coef) g = std::gcd(g, c);
  if (g <= 1) return;
  form.denominator /= g;
  form.constant /= g;
  for (int64_t& c : form.coef) c /= g;
}

}  // namespace

int AffineForm::step() const {
  for (int k = kFreeCellCount - 1; k >= 0; --k)
    if (coef[static_cast<size_t>(k)] != 0) return k;
  return -1;
}

int64_t AffineForm::ValueTimesDenominator(std::span<const int64_t, kFreeCellCount> free) const {
  int64_t sum = constant;
  for (size_t k = 0; k < kFreeCellCount; ++k) sum += coef[k] * free[k];
  return sum;
}

AffineForm FillOrder::Difference(int a, int b) const {
  const AffineForm& x = cell_form[static_cast<size_t>(a)];
  const AffineForm& y = cell_form[static_cast<size_t>(b)];
  AffineForm d;
  d.denominator = x.denominator * y.denominator;
  d.constant = x.constant * y.denominator - y.constant * x.denominator;
  for (size_t k = 0; k < kFreeCellCount; ++k)
    d.coef[k] = x.coef[k] * y.denominator - y.coef[k] * x.denominator;
  Normalize(d);
  return d;
}

// Gauss-Jordan elimination of the 73 line equations, fraction-free, with
// the 54 cells that are not free as pivot columns. Each of them ends in an
// equation of its own, p * cell + sum of c_f * free cell f = rhs, which is
// its form (rhs - sum c_f * free f) / p. When some cell that is not free
// finds no pivot, the free cells leave it open: they fix no cube.
std::optional<FillOrder> DeriveFillOrder(std::span<const int> free_entries) {
  if (free_entries.size() != kFreeCellCount) return std::nullopt;
  FillOrder order;
  std::array<int, kCells> step_of_free;
  step_of_free.fill(-1);
  for (size_t k = 0; k < kFreeCellCount; ++k) {
    const int cell = free_entries[k] - 1;
    if (cell < 0 || cell >= kCells || step_of_free[static_cast<size_t>(cell)] >= 0)
      return std::nullopt;
    step_of_free[static_cast<size_t>(cell)] = static_cast<int>(k);
    order.free_cells[k] = cell;
  }

  std::vector<Equation> rows;
  for (const auto& line : Symmetry().lines) {
    Equation e;
    for (int cell : line) e.coef[static_cast<size_t>(cell)] = 1;
    e.rhs = kLineSum;
    rows.push_back(e);
  }
  std::array<int, kCells> pivot_row;
  pivot_row.fill(-1);
  size_t rank = 0;
  for (int column = 0; column < kCells; ++column) {
    const auto col = static_cast<size_t>(column);
    if (step_of_free[col] >= 0) continue;
    size_t pivot = rank;
    while (pivot < rows.size() && rows[pivot].coef[col] == 0) ++pivot;
    if (pivot == rows.size()) return std::nullopt;
    std::swap(rows[rank], rows[pivot]);
    const int64_t p = rows[rank].coef[col];
    for (size_t r = 0; r < rows.size(); ++r) {
      const int64_t a = rows[r].coef[col];
      if (r == rank || a == 0) continue;
      for (size_t c = 0; c < kCells; ++c)
        rows[r].coef[c] = rows[r].coef[c] * p - rows[rank].coef[c] * a;
      rows[r].rhs = rows[r].rhs * p - rows[rank].rhs * a;
      Reduce(rows[r]);
    }
    pivot_row[col] = static_cast<int>(rank);
    ++rank;
  }
  // The rest of the equations are combinations of these: all zero.
  for (size_t r = rank; r < rows.size(); ++r) {
    assert(rows[r].rhs == 0);
    assert(std::all_of(rows[r].coef.begin(), rows[r].coef.end(), [](int64_t c) { return c == 0; }));
  }

  for (int cell = 0; cell < kCells; ++cell) {
    const auto c = static_cast<size_t>(cell);
    AffineForm& form = order.cell_form[c];
    if (step_of_free[c] >= 0) {
      form.coef[static_cast<size_t>(step_of_free[c])] = 1;
    } else {
      const Equation& e = rows[static_cast<size_t>(pivot_row[c])];
      form.denominator = e.coef[c];
      form.constant = e.rhs;
      for (int f : order.free_cells)
        form.coef[static_cast<size_t>(step_of_free[static_cast<size_t>(f)])] =
            -e.coef[static_cast<size_t>(f)];
      Normalize(form);
    }
    order.step_of_cell[c] = form.step();
  }
  return order;
}

}  // namespace kubalto
