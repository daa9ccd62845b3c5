#include "symmetry_view.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <set>
#include <stdexcept>
#include <tuple>

namespace kubalto::results {
namespace {

constexpr int kCells = 64;

int CellAt(int x, int y, int z) { return 16 * x + 4 * y + z; }

// Every straight run of four grid points (x, y, z in 0..3) along a direction
// with steps in {-1, 0, 1}: the 48 rows, columns and pillars, the 24 plane
// diagonals and the 4 space diagonals. The line equations hold on all but
// three space diagonals: only the one through cells 1 and 64 (entries)
// is kept.
std::vector<uint64_t> ConstrainedLineMasks() {
  std::set<uint64_t> masks;
  for (int dx = -1; dx <= 1; ++dx)
    for (int dy = -1; dy <= 1; ++dy)
      for (int dz = -1; dz <= 1; ++dz) {
        if (dx == 0 && dy == 0 && dz == 0) continue;
        for (int x = 0; x < 4; ++x)
          for (int y = 0; y < 4; ++y)
            for (int z = 0; z < 4; ++z) {
              uint64_t mask = 0;
              bool inside = true;
              for (int t = 0; t < 4 && inside; ++t) {
                const int px = x + t * dx, py = y + t * dy, pz = z + t * dz;
                inside = px >= 0 && px < 4 && py >= 0 && py < 4 && pz >= 0 && pz < 4;
                if (inside) mask |= uint64_t{1} << CellAt(px, py, pz);
              }
              if (!inside) continue;
              const bool space_diagonal = dx != 0 && dy != 0 && dz != 0;
              if (space_diagonal && (mask & 1) == 0) continue;
              masks.insert(mask);
            }
      }
  return {masks.begin(), masks.end()};
}

// A rational number kept in lowest terms with a positive denominator.
struct Rational {
  int64_t num = 0;
  int64_t den = 1;
};

Rational Reduced(int64_t num, int64_t den) {
  if (den < 0) num = -num, den = -den;
  const int64_t g = std::gcd(num, den);
  return g > 1 ? Rational{num / g, den / g} : Rational{num, den};
}

int64_t Checked(int64_t a, int64_t b) {
  int64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product))
    throw std::overflow_error("symmetry derivation overflows 64 bits");
  return product;
}

Rational Minus(Rational a, Rational b) {
  return Reduced(Checked(a.num, b.den) - Checked(b.num, a.den), Checked(a.den, b.den));
}
Rational Times(Rational a, Rational b) {
  return Reduced(Checked(a.num, b.num), Checked(a.den, b.den));
}
Rational Over(Rational a, Rational b) {
  return Reduced(Checked(a.num, b.den), Checked(a.den, b.num));
}

// Integer vectors spanning the null space of the lines' incidence matrix:
// a 0/1 vector lies in the lines' row space exactly when it is orthogonal
// to every one of them.
std::vector<std::array<int64_t, kCells>> NullVectors(const std::vector<uint64_t>& lines) {
  std::vector<std::array<Rational, kCells>> rows;
  for (const uint64_t mask : lines) {
    std::array<Rational, kCells> row{};
    for (int c = 0; c < kCells; ++c) row[c] = {static_cast<int64_t>(mask >> c & 1), 1};
    rows.push_back(row);
  }
  // Gauss-Jordan elimination over the rationals.
  std::vector<int> pivots;
  size_t rank = 0;
  for (int column = 0; column < kCells && rank < rows.size(); ++column) {
    size_t found = rank;
    while (found < rows.size() && rows[found][column].num == 0) ++found;
    if (found == rows.size()) continue;
    std::swap(rows[rank], rows[found]);
    const Rational pivot = rows[rank][column];
    for (Rational& value : rows[rank]) value = Over(value, pivot);
    for (size_t r = 0; r < rows.size(); ++r) {
      if (r == rank || rows[r][column].num == 0) continue;
      const Rational factor = rows[r][column];
      for (int c = 0; c < kCells; ++c) rows[r][c] = Minus(rows[r][c], Times(factor, rows[rank][c]));
    }
    pivots.push_back(column);
    ++rank;
  }
  std::vector<std::array<int64_t, kCells>> null_vectors;
  for (int free = 0; free < kCells; ++free) {
    if (std::find(pivots.begin(), pivots.end(), free) != pivots.end()) continue;
    // x_free = 1, x_pivot(r) = -R[r][free]; scaled to integers.
    int64_t scale = 1;
    for (size_t r = 0; r < rank; ++r) scale = std::lcm(scale, rows[r][free].den);
    std::array<int64_t, kCells> v{};
    v[free] = scale;
    for (size_t r = 0; r < rank; ++r)
      v[pivots[r]] = -Checked(rows[r][free].num, scale / rows[r][free].den);
    null_vectors.push_back(v);
  }
  return null_vectors;
}

// Every four-cell set whose indicator lies in the row space.
std::vector<uint64_t> ForcedSets(const std::vector<uint64_t>& lines) {
  const std::vector<std::array<int64_t, kCells>> null_vectors = NullVectors(lines);
  const size_t n = null_vectors.size();
  std::vector<uint64_t> sets;
  std::vector<int64_t> sum(4 * n, 0);  // partial sums after 1, 2, 3 and 4 cells
  for (int a = 0; a < kCells; ++a) {
    for (size_t k = 0; k < n; ++k) sum[k] = null_vectors[k][a];
    for (int b = a + 1; b < kCells; ++b) {
      for (size_t k = 0; k < n; ++k) sum[n + k] = sum[k] + null_vectors[k][b];
      for (int c = b + 1; c < kCells; ++c) {
        for (size_t k = 0; k < n; ++k) sum[2 * n + k] = sum[n + k] + null_vectors[k][c];
        for (int d = c + 1; d < kCells; ++d) {
          bool orthogonal = true;
          for (size_t k = 0; k < n && orthogonal; ++k)
            orthogonal = sum[2 * n + k] + null_vectors[k][d] == 0;
          if (orthogonal)
            sets.push_back(uint64_t{1} << a | uint64_t{1} << b | uint64_t{1} << c |
                           uint64_t{1} << d);
        }
      }
    }
  }
  std::sort(sets.begin(), sets.end());
  return sets;
}

// All cell permutations that map the family of forced sets onto itself,
// found cell by cell: a permutation keeps, for every pair of cells, how
// many forced sets hold both, which prunes all but a few branches.
std::vector<std::array<uint8_t, kCells>> Automorphisms(const std::vector<uint64_t>& sets) {
  std::array<std::array<int, kCells>, kCells> together{};
  for (const uint64_t set : sets)
    for (int a = 0; a < kCells; ++a)
      for (int b = 0; b < kCells; ++b)
        if ((set >> a & 1) && (set >> b & 1)) ++together[a][b];

  std::vector<std::array<uint8_t, kCells>> found;
  std::array<uint8_t, kCells> image{};
  uint64_t used = 0;
  const auto keeps_sets = [&] {
    for (const uint64_t set : sets) {
      uint64_t mapped = 0;
      for (int c = 0; c < kCells; ++c)
        if (set >> c & 1) mapped |= uint64_t{1} << image[c];
      if (!std::binary_search(sets.begin(), sets.end(), mapped)) return false;
    }
    return true;
  };
  const auto extend = [&](const auto& self, int cell) -> void {
    if (cell == kCells) {
      if (keeps_sets()) found.push_back(image);
      return;
    }
    for (int target = 0; target < kCells; ++target) {
      if (used >> target & 1) continue;
      bool fits = together[cell][cell] == together[target][target];
      for (int earlier = 0; earlier < cell && fits; ++earlier)
        fits = together[earlier][cell] == together[image[earlier]][target];
      if (!fits) continue;
      image[cell] = static_cast<uint8_t>(target);
      used |= uint64_t{1} << target;
      self(self, cell + 1);
      used &= ~(uint64_t{1} << target);
    }
  };
  extend(extend, 0);
  return found;
}

// Entry 8's rank under a rule: the lower half first (the nearer 32 under
// "central", the nearer the bottom under "extreme"), then the upper half.
std::pair<int, int64_t> Entry8Rank(int64_t v, CanonicalRule rule) {
  if (v > 32) return {1, v};
  return {0, rule == CanonicalRule::kCentral ? 32 - v : v};
}

}  // namespace

const SymmetryView& SymmetryView::Get() {
  static const SymmetryView view;
  return view;
}

SymmetryView::SymmetryView() {
  forced_sets_ = ForcedSets(ConstrainedLineMasks());
  permutations_ = Automorphisms(forced_sets_);
  for (const auto& perm : permutations_) {
    std::array<uint8_t, kCells> source{};
    for (int c = 0; c < kCells; ++c) source[perm[c]] = static_cast<uint8_t>(c);
    sources_.push_back(source);
  }
}

SymmetryView::Form SymmetryView::Canonical(const Cube& cube, CanonicalRule rule) const {
  Form form;
  bool have = false;
  int fixed = 0;  // images equal to the cube: |orbit| = images / fixed
  Cube image{};
  for (const auto& source : sources_) {
    for (const bool complement : {false, true}) {
      for (int c = 0; c < kCells; ++c) {
        const int64_t v = cube[source[c]];
        image[c] = complement ? 65 - v : v;
      }
      fixed += image == cube;
      if (!have) {
        form.entries = image;
        have = true;
        continue;
      }
      const auto key = [rule](const Cube& e) {
        return std::make_tuple(Entry8Rank(e[7], rule), e[0], e[3]);
      };
      const auto mine = key(image), best = key(form.entries);
      if (mine < best || (mine == best && image < form.entries)) form.entries = image;
    }
  }
  form.orbit = fixed > 0 ? static_cast<int>(2 * sources_.size()) / fixed : 0;
  return form;
}

}  // namespace kubalto::results
