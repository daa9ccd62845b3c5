#include "kubalto/engine/cube_symmetry.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdlib>
#include <limits>
#include <numeric>

namespace kubalto {
namespace {

int Cell(int layer, int row, int column) { return 16 * layer + 4 * row + column; }

// The null space of the line equations (over the rationals), as integer
// vectors: a 0/1 vector lies in the row space exactly when it is orthogonal
// to all of them.
std::vector<std::array<int64_t, 64>> NullSpace(const std::vector<std::array<int, 4>>& lines) {
  std::vector<std::array<int64_t, 64>> rows;
  for (const auto& line : lines) {
    std::array<int64_t, 64> row{};
    for (int cell : line) row[static_cast<size_t>(cell)] = 1;
    rows.push_back(row);
  }
  // Fraction-free elimination to reduced echelon form; each row is kept
  // divided by the gcd of its entries, so numbers stay small.
  std::vector<int> pivot_column;
  size_t rank = 0;
  for (int column = 0; column < 64 && rank < rows.size(); ++column) {
    size_t pivot = rank;
    while (pivot < rows.size() && rows[pivot][static_cast<size_t>(column)] == 0) ++pivot;
    if (pivot == rows.size()) continue;
    std::swap(rows[rank], rows[pivot]);
    const int64_t p = rows[rank][static_cast<size_t>(column)];
    for (size_t r = 0; r < rows.size(); ++r) {
      const int64_t a = rows[r][static_cast<size_t>(column)];
      if (r == rank || a == 0) continue;
      int64_t g = 0;
      for (size_t c = 0; c < 64; ++c) {
        rows[r][c] = rows[r][c] * p - rows[rank][c] * a;
        g = std::gcd(g, rows[r][c]);
      }
      if (g > 1)
        for (int64_t& v : rows[r]) v /= g;
    }
    pivot_column.push_back(column);
    ++rank;
  }
  // One null vector per free column f: x_f = L, x_pivot = -L * R[f] / R[pivot].
  std::vector<std::array<int64_t, 64>> null_space;
  for (int f = 0; f < 64; ++f) {
    if (std::find(pivot_column.begin(), pivot_column.end(), f) != pivot_column.end()) continue;
    int64_t scale = 1;
    for (size_t r = 0; r < rank; ++r)
      scale = std::lcm(scale, std::abs(rows[r][static_cast<size_t>(pivot_column[r])]));
    std::array<int64_t, 64> v{};
    v[static_cast<size_t>(f)] = scale;
    for (size_t r = 0; r < rank; ++r) {
      const int64_t d = rows[r][static_cast<size_t>(pivot_column[r])];
      const int64_t num = -scale * rows[r][static_cast<size_t>(f)];
      assert(num % d == 0);
      v[static_cast<size_t>(pivot_column[r])] = num / d;
    }
    null_space.push_back(v);
  }
  return null_space;
}

// Pairs of cells counted by how many forced sets hold both: a permutation
// that keeps the sets keeps these counts, which prunes the search at once.
using PairCounts = std::array<std::array<uint8_t, 64>, 64>;

class PermutationSearch {
 public:
  explicit PermutationSearch(const std::vector<uint64_t>& sets) : sets_(sets) {
    for (auto& row : pairs_) row.fill(0);
    for (uint64_t set : sets) {
      for (uint64_t a = set; a; a &= a - 1)
        for (uint64_t b = set; b; b &= b - 1)
          ++pairs_[static_cast<size_t>(std::countr_zero(a))]
                  [static_cast<size_t>(std::countr_zero(b))];
    }
    // Cells in an order where each shares sets with those before it, so
    // that the counts bind from the second cell on.
    std::array<bool, 64> placed{};
    order_.push_back(0);
    placed[0] = true;
    while (order_.size() < 64) {
      int best = -1, best_links = -1;
      for (int c = 0; c < 64; ++c) {
        if (placed[static_cast<size_t>(c)]) continue;
        int links = 0;
        for (int o : order_) links += pairs_[static_cast<size_t>(c)][static_cast<size_t>(o)] > 0;
        if (links > best_links) best = c, best_links = links;
      }
      order_.push_back(best);
      placed[static_cast<size_t>(best)] = true;
    }
    // Each set is checked when its last cell (in this order) gets an image.
    std::array<int, 64> position{};
    for (int i = 0; i < 64; ++i) position[static_cast<size_t>(order_[static_cast<size_t>(i)])] = i;
    completed_at_.resize(64);
    for (uint64_t set : sets) {
      int last = 0;
      for (uint64_t a = set; a; a &= a - 1)
        last = std::max(last, position[static_cast<size_t>(std::countr_zero(a))]);
      completed_at_[static_cast<size_t>(last)].push_back(set);
    }
  }

  std::vector<CellPermutation> Run() {
    used_.fill(false);
    Extend(0);
    return found_;
  }

 private:
  void Extend(size_t depth) {
    if (depth == 64) {
      found_.push_back(image_);
      return;
    }
    const auto cell = static_cast<size_t>(order_[depth]);
    for (size_t target = 0; target < 64; ++target) {
      if (used_[target] || pairs_[cell][cell] != pairs_[target][target]) continue;
      bool fits = true;
      for (size_t i = 0; i < depth && fits; ++i) {
        const auto other = static_cast<size_t>(order_[i]);
        fits = pairs_[cell][other] == pairs_[target][image_[other]];
      }
      if (!fits) continue;
      image_[cell] = static_cast<uint8_t>(target);
      for (uint64_t set : completed_at_[depth]) {
        uint64_t mapped = 0;
        for (uint64_t a = set; a; a &= a - 1)
          mapped |= uint64_t{1} << image_[static_cast<size_t>(std::countr_zero(a))];
        if (!std::binary_search(sets_.begin(), sets_.end(), mapped)) {
          fits = false;
          break;
        }
      }
      if (!fits) continue;
      used_[target] = true;
      Extend(depth + 1);
      used_[target] = false;
    }
  }

  const std::vector<uint64_t>& sets_;
  PairCounts pairs_;
  std::vector<int> order_;
  std::vector<std::vector<uint64_t>> completed_at_;
  CellPermutation image_{};
  std::array<bool, 64> used_{};
  std::vector<CellPermutation> found_;
};

CubeSymmetry Derive() {
  CubeSymmetry s;
  s.lines = BuildLines();
  s.forced_sets = ForcedFourSets(s.lines);
  s.group = SetPreservingPermutations(s.forced_sets);
  // Identity first.
  CellPermutation identity;
  for (size_t i = 0; i < 64; ++i) identity[i] = static_cast<uint8_t>(i);
  auto it = std::find(s.group.begin(), s.group.end(), identity);
  assert(it != s.group.end());
  std::iter_swap(s.group.begin(), it);
  for (const CellPermutation& p : s.group) {
    CellPermutation inv{};
    for (size_t i = 0; i < 64; ++i) inv[p[i]] = static_cast<uint8_t>(i);
    s.inverse.push_back(inv);
  }
  s.orbit_of.fill(-1);
  for (int cell = 0; cell < 64; ++cell) {
    if (s.orbit_of[static_cast<size_t>(cell)] >= 0) continue;
    std::vector<int> orbit;
    for (const CellPermutation& p : s.group) orbit.push_back(p[static_cast<size_t>(cell)]);
    std::sort(orbit.begin(), orbit.end());
    orbit.erase(std::unique(orbit.begin(), orbit.end()), orbit.end());
    for (int c : orbit) s.orbit_of[static_cast<size_t>(c)] = static_cast<int>(s.cell_orbits.size());
    s.cell_orbits.push_back(orbit);
  }
  for (int c : s.cell_orbits[static_cast<size_t>(s.orbit_of[7])])
    s.entry8_orbit_mask |= uint64_t{1} << c;
  return s;
}

// The rank of entry 8's value: smaller is preferred.
int64_t Phi(int64_t v, CanonicalRule rule) {
  constexpr int64_t kUpperHalf = int64_t{1} << 40;
  if (v > 32) return kUpperHalf + v;
  return rule == CanonicalRule::kCentral ? 32 - v : v;
}

}  // namespace

std::vector<std::array<int, 4>> BuildLines() {
  std::vector<std::array<int, 4>> lines;
  for (int a = 0; a < 4; ++a) {
    for (int b = 0; b < 4; ++b) {
      lines.push_back({Cell(a, b, 0), Cell(a, b, 1), Cell(a, b, 2), Cell(a, b, 3)});
      lines.push_back({Cell(a, 0, b), Cell(a, 1, b), Cell(a, 2, b), Cell(a, 3, b)});
      lines.push_back({Cell(0, a, b), Cell(1, a, b), Cell(2, a, b), Cell(3, a, b)});
    }
  }
  for (int k = 0; k < 4; ++k) {
    lines.push_back({Cell(k, 0, 0), Cell(k, 1, 1), Cell(k, 2, 2), Cell(k, 3, 3)});
    lines.push_back({Cell(k, 0, 3), Cell(k, 1, 2), Cell(k, 2, 1), Cell(k, 3, 0)});
    lines.push_back({Cell(0, k, 0), Cell(1, k, 1), Cell(2, k, 2), Cell(3, k, 3)});
    lines.push_back({Cell(0, k, 3), Cell(1, k, 2), Cell(2, k, 1), Cell(3, k, 0)});
    lines.push_back({Cell(0, 0, k), Cell(1, 1, k), Cell(2, 2, k), Cell(3, 3, k)});
    lines.push_back({Cell(0, 3, k), Cell(1, 2, k), Cell(2, 1, k), Cell(3, 0, k)});
  }
  lines.push_back({Cell(0, 0, 0), Cell(1, 1, 1), Cell(2, 2, 2), Cell(3, 3, 3)});
  return lines;
}

// A four-cell set is forced to sum to 130 when its 0/1 vector lies in the
// row space: then it is a combination of lines whose coefficients add up to
// one (both sides have weight 4), so its sum is 130 in every solution.
std::vector<uint64_t> ForcedFourSets(const std::vector<std::array<int, 4>>& lines) {
  const auto null_space = NullSpace(lines);
  std::vector<uint64_t> sets;
  for (size_t a = 0; a < 64; ++a)
    for (size_t b = a + 1; b < 64; ++b)
      for (size_t c = b + 1; c < 64; ++c)
        for (size_t d = c + 1; d < 64; ++d) {
          bool in_row_space = true;
          for (const auto& v : null_space) {
            if (v[a] + v[b] + v[c] + v[d] != 0) {
              in_row_space = false;
              break;
            }
          }
          if (in_row_space)
            sets.push_back(uint64_t{1} << a | uint64_t{1} << b | uint64_t{1} << c |
                           uint64_t{1} << d);
        }
  std::sort(sets.begin(), sets.end());
  return sets;
}

std::vector<CellPermutation> SetPreservingPermutations(const std::vector<uint64_t>& sets) {
  return PermutationSearch(sets).Run();
}

const CubeSymmetry& Symmetry() {
  static const CubeSymmetry symmetry = Derive();
  return symmetry;
}

Cube ImageOf(const Cube& cube, size_t k, bool complement) {
  const CellPermutation& p = Symmetry().group[k];
  Cube image{};
  for (size_t i = 0; i < 64; ++i) image[p[i]] = complement ? 65 - cube[i] : cube[i];
  return image;
}

const char* RuleName(CanonicalRule rule) {
  return rule == CanonicalRule::kCentral ? "central" : "extreme";
}

std::optional<CanonicalRule> RuleNamed(std::string_view name) {
  for (const CanonicalRule rule : {CanonicalRule::kCentral, CanonicalRule::kExtreme})
    if (name == RuleName(rule)) return rule;
  return std::nullopt;
}

CanonicalForm Canonicalize(const Cube& cube, CanonicalRule rule) {
  const CubeSymmetry& s = Symmetry();
  const size_t n = s.group.size();
  // Image entry at cell j of image (k, complement): the cube's value at the
  // cell that k moves to j. Keys are compared lazily: most images lose on
  // entry 8 already.
  const auto at = [&](size_t k, bool comp, size_t cell) {
    const int64_t v = cube[s.inverse[k][cell]];
    return comp ? 65 - v : v;
  };
  const auto less = [&](size_t k1, bool c1, size_t k2, bool c2) {
    const int64_t p1 = Phi(at(k1, c1, 7), rule), p2 = Phi(at(k2, c2, 7), rule);
    if (p1 != p2) return p1 < p2;
    for (size_t cell : {size_t{0}, size_t{3}}) {
      const int64_t a = at(k1, c1, cell), b = at(k2, c2, cell);
      if (a != b) return a < b;
    }
    for (size_t cell = 0; cell < 64; ++cell) {
      const int64_t a = at(k1, c1, cell), b = at(k2, c2, cell);
      if (a != b) return a < b;
    }
    return false;
  };
  // A census passes every class it counts through here, so not every image
  // is compared. The key begins with phi of the image's entry 8: only the
  // images with the least phi there can be canonical. And only an image
  // whose entry 8 holds the cube's own entry 8 can equal the cube.
  int64_t least = std::numeric_limits<int64_t>::max();
  for (size_t k = 0; k < n; ++k)
    least = std::min({least, Phi(at(k, false, 7), rule), Phi(at(k, true, 7), rule)});
  size_t best_k = n;
  bool best_c = false;
  int fixed = 0;  // images equal to the cube itself
  for (size_t k = 0; k < n; ++k) {
    for (bool comp : {false, true}) {
      const int64_t e8 = at(k, comp, 7);
      if (Phi(e8, rule) == least && (best_k == n || less(k, comp, best_k, best_c)))
        best_k = k, best_c = comp;
      if (e8 != cube[7]) continue;
      bool same = true;
      for (size_t cell = 0; cell < 64 && same; ++cell) same = at(k, comp, cell) == cube[cell];
      fixed += same;
    }
  }
  CanonicalForm form;
  for (size_t cell = 0; cell < 64; ++cell) form.entries[cell] = at(best_k, best_c, cell);
  form.orbit = static_cast<int>(2 * n) / fixed;
  return form;
}

}  // namespace kubalto
