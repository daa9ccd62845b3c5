// The census in its own fill order. The first census engine walks the
// plain search's order (8, 12, 13, 10, 11, 14, 15, 44, 47, 48), where 16 of
// the 24 cells of entry 8's orbit O(8) are known only at the last level.
// Any ten cells that fix the cube can be the free ones; this engine sets
// 8, 12, 22, 14, 15, 1, 6, 7, 19, 20 and derives the other 54 cells from
// them by elimination on the line equations (engine/src/fill_order.cpp). Its
// steps derive 0, 0, 5, 1, 5, 7, 3, 11, 7, 15 cells (coefficients +-1 and
// +-2, denominator 1; other orders give fractions, and the search checks
// divisibility wherever a denominator is not 1) and know 1, 2, 4, 6, 8, 8,
// 8, 12, 16, 24 cells of O(8).
//
// The order was chosen by measurement, not by O(8) alone. What cuts most
// is deriving many cells early, where distinctness and the intervals act
// on every one of them, and entry 1 early, where (ii) halves its range.
// Measured on two slices of U = 69 (all classes with entries 8 and 12 of
// a real cube's form: central 31, 40; extreme -3, 62), CPU s of both:
//   8 12 22 14 15 20 7 1 19 2   1.45  (knows all of O(8) at step 8; step
//                                      6 derives one cell: 11M nodes)
//   8 12 22 14 15 20 1 7 19 2   0.55
//   8 12 22 14 15 2 1 7 19 20   0.17
//   8 12 22 14 15 1 6 7 19 20   0.07  (chosen)
// found by a hill climb over swaps and replacements of steps 2..9 (entry
// 39 for 22 gives the same tree). At complete U = 56 the first order took
// 12.0M nodes and 0.67 s (central), the chosen one 0.42M and 0.023 s.
// This is order "a", the default. Order "b" (8 1 12 22 14 15 7 6 19 20,
// from a hill climb at U = 84 over sampled units) is offered beside it:
// other units and another walk to the same classes.
//
// The canonical member of a class has the smallest key (phi(E8), E1, E4,
// E1..E64) among its 192 images (engine/include/kubalto/engine/cube_symmetry.h). Each condition
// below holds for it and is tested at the step where it becomes decidable:
//
// (i) O(8). The group moves any cell c of O(8) to entry 8, so the
//     canonical member has images showing v = E(c) or 65 - v at entry 8;
//     with m = min(v, 65 - v) <= 32, phi(E8) <= phi(m), so E8 <= 32 and
//     with "central" (phi = 32 - v) m <= E8: v <= E8 or v >= 65 - E8;
//     with "extreme" (phi = v) E8 <= m: E8 <= v <= 65 - E8. Non-strict:
//     m = E8 on entry 8 itself and on any cell holding 65 - E8, which is
//     common (a strict test loses those classes; the soundness test
//     samples them). Every cell of O(8) is tested as soon as it is known:
//     with "central" through a bitset of allowed values (in the masks and
//     at placement), with "extreme" as the limits of its value, so the
//     interval of the step that fixes it shrinks.
// (ii) E1 <= 32. A symmetry keeps entry 8 and swaps entries 1 and 64
//     (checked by a test), and E1 + E64 = 65 on every cube (the forms of
//     the two cells add up to 65, also checked), so the image under it has
//     the same phi(E8) and E1' = 65 - E1: the canonical member has
//     E1 <= 65 - E1. E1 = 32.5 cannot occur, so E1 = 32 must stay (a strict
//     E1 < 32 loses classes; the soundness test samples forms with E1 =
//     32). Entry 1 is free at step 5: the upper end of its interval.
// (iii) E4 <= E49. A symmetry keeps entries 8 and 1 and swaps entries 4
//     and 49 (checked by a test): same phi(E8) and E1, E4' = E49, so the
//     canonical member has E4 <= E49. Distinct cells hold distinct values,
//     so the strict and the non-strict test keep the same cubes. E4 and E49
//     are derived at step 5 (from entry 1), but their difference is an
//     affine form of the first five free cells: it is tested at step 4 as
//     one more bound on entry 15's interval, a step before either value is
//     known.
// At a complete cube the canonical form of all 192 images is computed and
// the cube is reported only when it is that form: this settles what the
// three conditions leave (ties of phi(E8) through 65 - E8 on O(8)).
//
// Each step's interval comes from its rows (the cells it derives and the
// condition): a row (n + a x) / d with the other terms known bounds x from
// both sides. Its candidates are walked upwards through 64-bit masks of
// the free values that x and every row with coefficient +-1 would take.
// Partial sums of deeper rows are computed only once a candidate of a step
// has placed its cells: most steps deep in the tree have none.
//
// Measured with `kubalto-search bench census` (complete censuses, one
// thread each, one process, best of 3 rounds; nodes, CPU s):
//   U = 56  central  search-order 12.4M  1.00   orbit-order 0.42M  0.023
//           extreme               14.8M  0.96               0.43M  0.023
//   U = 60  central              200M   12.8                2.51M  0.137
//           extreme              260M   13.0                2.55M  0.130
//   U = 62  central              705M   48.6                5.86M  0.347
//           extreme              934M   48.0                5.95M  0.307
//           (best of 2)
// The plain search takes 345M nodes and 18.8 s at U = 56: 820 times the
// nodes and CPU of this engine. Complete U = 69 censuses (`census --jobs
// 1`): 5.5 CPU s (central) and 6.2 (extreme), against 2,209 and 1,749 for
// the first engine; 68 classes each, the same after mapping one rule's
// classes through the other's canonical form. The cost grows about 1.5
// times per step of U.
//
// Tried and left out: a look-ahead from a step's candidate into the next
// step's interval and mask (as the first engine's level 4 looks at level
// 3). In the first order above, at steps 6, 7 and 8, it cut the nodes at
// U = 56 from 12.0M to 2.7M (central) but cost CPU: on the U = 69 slices
// 1.45 s became 1.83 s, since there half of the candidates go on anyway.
// Computing the deeper rows' partial sums only once a candidate has placed
// its cells (below) took the slices from 1.79 to 1.45 s.
#include "kubalto/engine/orbit_census.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <vector>

#include "search_pacer.h"

namespace kubalto {
namespace {

constexpr int kSteps = kFreeCellCount;
constexpr int kMaxRows = 64;  // 54 derived cells and one condition
constexpr int64_t kNoLimit = int64_t{1} << 40;
constexpr int kEntry8Cell = 7;
constexpr int kEntry1Cell = 0;
constexpr int kEntry4Cell = 3;
constexpr int kEntry49Cell = 48;
// The step whose candidates are the run's progress calls.
constexpr int kProgressStep = 3;
constexpr int kNodesPerClockRead = 4096;

// clang-format off
constexpr std::array<std::array<int, kFreeCellCount>, kOrbitOrderChoices.size()> kOrbitOrders = {{
    {8, 12, 22, 14, 15, 1, 6, 7, 19, 20},  // a
    {8, 1, 12, 22, 14, 15, 7, 6, 19, 20},  // b
}};
// clang-format on

constexpr int64_t FloorOf(int64_t a, int64_t b) {  // b > 0
  return a / b - ((a % b != 0) && (a < 0));
}
constexpr int64_t CeilOf(int64_t a, int64_t b) { return -FloorOf(-a, b); }

// The values low..high as a bitset of free ones, kept forward and mirrored,
// so that the values a row v0 + x or v0 - x takes over 64 consecutive x are
// one 64-bit window. kMargin taken bits lie on either side: a window starts
// at a value inside the range (the step's interval sees to that) and
// reaches at most 63 values beyond it.
class ValueSet {
 public:
  static constexpr int64_t kMargin = 128;

  void Init(int64_t low, int64_t high, bool free) {
    low_ = low;
    high_ = high;
    const auto words = static_cast<size_t>((high - low + 1 + 2 * kMargin) / 64 + 2);
    forward_.assign(words, 0);
    mirrored_.assign(words, 0);
    for (int64_t v = low; v <= high; ++v) Set(v, free);
  }
  bool Taken(int64_t v) const {
    const auto i = static_cast<uint64_t>(v - low_ + kMargin);
    return ((forward_[i >> 6] >> (i & 63)) & 1) == 0;
  }
  void Set(int64_t v, bool free) {
    const auto f = static_cast<uint64_t>(v - low_ + kMargin);
    const auto m = static_cast<uint64_t>(high_ - v + kMargin);
    if (free) {
      forward_[f >> 6] |= uint64_t{1} << (f & 63);
      mirrored_[m >> 6] |= uint64_t{1} << (m & 63);
    } else {
      forward_[f >> 6] &= ~(uint64_t{1} << (f & 63));
      mirrored_[m >> 6] &= ~(uint64_t{1} << (m & 63));
    }
  }
  // Bit i: v + i is free.
  uint64_t Up(int64_t v) const { return Window(forward_, v - low_ + kMargin); }
  // Bit i: v - i is free.
  uint64_t Down(int64_t v) const { return Window(mirrored_, high_ - v + kMargin); }

 private:
  static uint64_t Window(const std::vector<uint64_t>& bits, int64_t first) {
    assert(first >= 0 && static_cast<size_t>(first >> 6) + 1 < bits.size());
    const auto at = static_cast<uint64_t>(first);
    const unsigned shift = at & 63;
    const uint64_t low = bits[at >> 6] >> shift;
    return shift == 0 ? low : low | (bits[(at >> 6) + 1] << (64 - shift));
  }

  int64_t low_ = 0, high_ = -1;
  std::vector<uint64_t> forward_, mirrored_;
};

// The rows of a search: every derived cell and the condition E4 - E49 <= 0,
// by step (the cells of a step first, then its conditions), each with its
// coefficients by step laid out so that one step's run over all rows is
// contiguous.
struct Rows {
  std::array<int, kSteps> free_cell{};
  std::array<int, kSteps + 1> begin{};  // rows of step s: begin[s] .. begin[s + 1]
  std::array<int, kSteps> cells_end{};  // cells of step s: begin[s] .. cells_end[s]
  int count = 0;
  std::array<int, kMaxRows> cell{};  // -1: a condition
  std::array<int64_t, kMaxRows> denominator{}, constant{};
  int64_t coef[kSteps][kMaxRows] = {};

  explicit Rows(const FillOrder& order) {
    struct Row {
      int cell;
      AffineForm form;
    };
    std::vector<Row> rows;
    for (int c = 0; c < 64; ++c) {
      if (std::find(order.free_cells.begin(), order.free_cells.end(), c) == order.free_cells.end())
        rows.push_back({c, order.cell_form[static_cast<size_t>(c)]});
    }
    rows.push_back({-1, order.Difference(kEntry4Cell, kEntry49Cell)});
    // By step, cells before conditions, larger coefficients first: they
    // bound the step's value most tightly.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
      const int sa = a.form.step(), sb = b.form.step();
      if (sa != sb) return sa < sb;
      if ((a.cell < 0) != (b.cell < 0)) return a.cell >= 0;
      return std::abs(a.form.coef[static_cast<size_t>(sa)]) >
             std::abs(b.form.coef[static_cast<size_t>(sb)]);
    });
    assert(rows.size() <= kMaxRows);
    free_cell = order.free_cells;
    count = static_cast<int>(rows.size());
    int r = 0;
    for (int s = 0; s < kSteps; ++s) {
      begin[static_cast<size_t>(s)] = r;
      while (r < count && rows[static_cast<size_t>(r)].form.step() == s &&
             rows[static_cast<size_t>(r)].cell >= 0)
        ++r;
      cells_end[static_cast<size_t>(s)] = r;
      while (r < count && rows[static_cast<size_t>(r)].form.step() == s) ++r;
    }
    begin[kSteps] = r;
    assert(r == count && rows.front().form.step() >= 1);
    for (size_t i = 0; i < rows.size(); ++i) {
      cell[i] = rows[i].cell;
      denominator[i] = rows[i].form.denominator;
      constant[i] = rows[i].form.constant;
      for (size_t s = 0; s < kSteps; ++s) coef[s][i] = rows[i].form.coef[s];
    }
  }
};

class OrbitSearch {
 public:
  OrbitSearch(SearchState& state, SearchCallouts& callouts, const FillOrder& order,
              std::span<const int64_t> fixed, CanonicalRule rule)
      : s_(state),
        callouts_(callouts),
        rows_(order),
        rule_(rule),
        low_(int64_t{state.lower_limit} + 1),
        high_(int64_t{state.upper_limit} - 1),
        fixed_count_(static_cast<int>(fixed.size())),
        pacer_(callouts, kNodesPerClockRead) {
    assert(order.free_cells[0] == kEntry8Cell && fixed.size() <= kSteps);
    std::copy(fixed.begin(), fixed.end(), fixed_.begin());
    pool_.Init(low_, high_, true);
    allowed_.Init(low_, high_, true);
    const uint64_t orbit = Symmetry().entry8_orbit_mask;
    const bool central = rule == CanonicalRule::kCentral;
    for (int r = 0; r < rows_.count; ++r) {
      const int c = rows_.cell[static_cast<size_t>(r)];
      orbit_row_[static_cast<size_t>(r)] = c >= 0 && ((orbit >> c) & 1) != 0;
      gap_row_[static_cast<size_t>(r)] = central && orbit_row_[static_cast<size_t>(r)];
      partial_[0][r] = rows_.constant[static_cast<size_t>(r)];
    }
    for (int k = 0; k < kSteps; ++k) {
      free_in_orbit_[static_cast<size_t>(k)] =
          ((orbit >> rows_.free_cell[static_cast<size_t>(k)]) & 1) != 0;
      free_gap_[static_cast<size_t>(k)] =
          central && free_in_orbit_[static_cast<size_t>(k)] && k > 0;
    }
    SetLimits(32);
  }

  void Run(OrbitCensusCounters* counters) {
    Step<0>();
    if (counters == nullptr) return;
    for (size_t k = 0; k < kSteps; ++k) {
      counters->nodes += nodes_[k];
      counters->nodes_by_step[k] += nodes_[k];
    }
  }

 private:
  // The inclusive limits of every cell's value for entry 8 = e8 (rules (i)
  // with "extreme" and (ii)), as the free cells' intervals and the rows'
  // limits times their denominators.
  void SetLimits(int64_t e8) {
    const uint64_t orbit = Symmetry().entry8_orbit_mask;
    const auto limits = [&](int c, int64_t& lo, int64_t& hi) {
      lo = low_;
      hi = high_;
      if (c == kEntry8Cell) hi = std::min<int64_t>(hi, 32);
      if (c == kEntry1Cell) hi = std::min<int64_t>(hi, 32);  // (ii)
      if (rule_ == CanonicalRule::kExtreme && c != kEntry8Cell && ((orbit >> c) & 1) != 0) {
        lo = std::max(lo, e8);  // (i), extreme
        hi = std::min(hi, 65 - e8);
      }
    };
    for (size_t k = 0; k < kSteps; ++k) limits(rows_.free_cell[k], free_lo_[k], free_hi_[k]);
    for (size_t r = 0; r < static_cast<size_t>(rows_.count); ++r) {
      const int64_t d = rows_.denominator[r];
      if (rows_.cell[r] < 0) {
        lo_num_[r] = -kNoLimit;  // (iii): E4 - E49 <= 0
        hi_num_[r] = 0;
        continue;
      }
      int64_t lo, hi;
      limits(rows_.cell[r], lo, hi);
      lo_num_[r] = lo * d;
      hi_num_[r] = hi * d;
    }
  }

  // Rule (i) with "central" for entry 8 = e8: a cell of O(8) holds no value
  // strictly between e8 and 65 - e8.
  void SetGap(int64_t e8) {
    if (rule_ != CanonicalRule::kCentral) return;
    for (int64_t v = low_; v <= high_; ++v) allowed_.Set(v, v <= e8 || v >= 65 - e8);
  }

  void Claim(int64_t v) { pool_.Set(v, false); }
  void Release(int64_t v) { pool_.Set(v, true); }

  // The interval of step S's free value that keeps every row of the step
  // within its limits; false when it is empty.
  template <int S>
  bool Bounds(int64_t& lo, int64_t& hi) const {
    lo = free_lo_[S];
    hi = free_hi_[S];
    for (int r = rows_.begin[S]; r < rows_.begin[S + 1]; ++r) {
      const int64_t a = rows_.coef[S][r];
      const int64_t n = partial_[S][r];
      const int64_t lower = lo_num_[static_cast<size_t>(r)] - n;
      const int64_t upper = hi_num_[static_cast<size_t>(r)] - n;
      if (a == 1) {
        lo = std::max(lo, lower);
        hi = std::min(hi, upper);
      } else if (a == -1) {
        lo = std::max(lo, -upper);
        hi = std::min(hi, -lower);
      } else if (a > 0) {
        lo = std::max(lo, CeilOf(lower, a));
        hi = std::min(hi, FloorOf(upper, a));
      } else {
        lo = std::max(lo, CeilOf(-upper, -a));
        hi = std::min(hi, FloorOf(-lower, -a));
      }
      if (lo > hi) return false;
    }
    return true;
  }

  // Bit i set when base + i is free (and allowed, for a cell of O(8)) and
  // every row of the step with coefficient +1 or -1 and denominator 1 gives
  // such a value for it.
  template <int S>
  uint64_t Mask(int64_t base) const {
    uint64_t m = pool_.Up(base);
    if (free_gap_[S]) m &= allowed_.Up(base);
    for (int r = rows_.begin[S]; r < rows_.cells_end[S]; ++r) {
      const auto i = static_cast<size_t>(r);
      if (rows_.denominator[i] != 1) continue;
      const int64_t a = rows_.coef[S][r];
      if (a == 1) {
        const int64_t v = partial_[S][r] + base;
        m &= pool_.Up(v);
        if (gap_row_[i]) m &= allowed_.Up(v);
      } else if (a == -1) {
        const int64_t v = partial_[S][r] - base;
        m &= pool_.Down(v);
        if (gap_row_[i]) m &= allowed_.Down(v);
      }
    }
    return m;
  }

  // The candidates of step S lie in lo..hi; false when there are none.
  template <int S>
  bool Interval(int64_t& lo, int64_t& hi) const {
    if (!Bounds<S>(lo, hi)) return false;
    if (S < fixed_count_) {
      lo = std::max(lo, fixed_[S]);
      hi = std::min(hi, fixed_[S]);
    }
    return lo <= hi;
  }

  // Partial sums of the rows of steps after S + 1 for the value of step
  // S - 1: needed only once a candidate of step S has placed its cells, so
  // a step none of whose candidates does (most of them, deep in the tree)
  // never pays for them.
  template <int S>
  void ShareWithDeeperRows() {
    if constexpr (S > 0) {
      for (int r = rows_.begin[S + 1]; r < rows_.count; ++r)
        partial_[S][r] = partial_[S - 1][r] + rows_.coef[S - 1][r] * value_[S - 1];
    }
  }

  // The partial sums of step S's own rows for the value of step S - 1.
  template <int S>
  void ShareWithOwnRows() {
    if constexpr (S > 0) {
      for (int r = rows_.begin[S]; r < rows_.begin[S + 1]; ++r)
        partial_[S][r] = partial_[S - 1][r] + rows_.coef[S - 1][r] * value_[S - 1];
    }
  }

  template <int S>
  void Step() {
    ShareWithOwnRows<S>();
    deeper_rows_ready_[S] = S == 0;
    int64_t lo, hi;
    if (!Interval<S>(lo, hi)) return;
    for (int64_t base = lo; base <= hi; base += 64) {
      uint64_t m = Mask<S>(base);
      if (hi - base < 63) m &= (uint64_t{2} << (hi - base)) - 1;
      while (m != 0) {
        const int64_t x = base + std::countr_zero(m);
        m &= m - 1;
        Visit<S>(x);
        if (pacer_.stopping()) return;
      }
    }
  }

  template <int S>
  void Visit(int64_t x) {
    ++nodes_[S];
    pacer_.KeepAlive(s_);
    if constexpr (S == 0) {
      SetLimits(x);
      SetGap(x);
    }
    s_.entry[static_cast<size_t>(rows_.free_cell[S] + 1)] = static_cast<int32_t>(x);
    Claim(x);
    if constexpr (S == kProgressStep) {
      callouts_.ShowProgress(s_);
      pacer_.CheckIn();
    }
    const int first = rows_.begin[S], end = rows_.cells_end[S];
    int placed = first;
    for (; placed < end; ++placed) {
      const auto i = static_cast<size_t>(placed);
      int64_t v = partial_[S][placed] + rows_.coef[S][placed] * x;
      if (rows_.denominator[i] != 1) {
        if (v % rows_.denominator[i] != 0) break;
        v /= rows_.denominator[i];
      }
      if (pool_.Taken(v) || (gap_row_[i] && allowed_.Taken(v))) break;
      Claim(v);
      s_.entry[static_cast<size_t>(rows_.cell[i] + 1)] = static_cast<int32_t>(v);
    }
    if (placed == end && !pacer_.stopping()) {
      if constexpr (S + 1 < kSteps) {
        if (!deeper_rows_ready_[S]) {
          ShareWithDeeperRows<S>();
          deeper_rows_ready_[S] = true;
        }
        value_[S] = x;
        Step<S + 1>();
      } else {
        Complete();
      }
    }
    while (placed > first)
      Release(s_.entry[static_cast<size_t>(rows_.cell[static_cast<size_t>(--placed)] + 1)]);
    Release(x);
  }

  // A complete cube counts when it is its class's canonical member.
  void Complete() {
    const Cube cube = CubeOfEntries(s_.entry);
    if (Canonicalize(cube, rule_).entries != cube) return;
    ++s_.solution_count;
    callouts_.ReportSolution(s_);
    pacer_.CheckIn();
  }

  SearchState& s_;
  SearchCallouts& callouts_;
  const Rows rows_;
  const CanonicalRule rule_;
  const int64_t low_, high_;  // the inclusive range of every value
  const int fixed_count_;
  std::array<int64_t, kSteps> fixed_{};
  ValueSet pool_;     // free values
  ValueSet allowed_;  // values a cell of O(8) may hold ("central")
  std::array<bool, kMaxRows> orbit_row_{}, gap_row_{};
  std::array<bool, kSteps> free_in_orbit_{}, free_gap_{};
  std::array<int64_t, kSteps> free_lo_{}, free_hi_{};
  std::array<int64_t, kMaxRows> lo_num_{}, hi_num_{};
  int64_t partial_[kSteps][kMaxRows] = {};
  std::array<int64_t, kSteps> value_{};  // of each step, once it recurses
  std::array<bool, kSteps> deeper_rows_ready_{};
  std::array<int64_t, kSteps> nodes_{};
  SearchPacer pacer_;
};

}  // namespace

const char* OrbitOrderName(OrbitOrderChoice choice) {
  switch (choice) {
    case OrbitOrderChoice::kA: return "a";
    case OrbitOrderChoice::kB: return "b";
  }
  return "?";
}

std::optional<OrbitOrderChoice> OrbitOrderNamed(std::string_view name) {
  for (OrbitOrderChoice choice : kOrbitOrderChoices)
    if (name == OrbitOrderName(choice)) return choice;
  return std::nullopt;
}

const std::array<int, kFreeCellCount>& OrbitOrderFreeEntries(OrbitOrderChoice choice) {
  return kOrbitOrders[static_cast<size_t>(choice)];
}

const FillOrder& OrbitFillOrder(OrbitOrderChoice choice) {
  static const std::array<FillOrder, kOrbitOrderChoices.size()> orders = [] {
    std::array<FillOrder, kOrbitOrderChoices.size()> derived;
    for (size_t i = 0; i < derived.size(); ++i) {
      const std::optional<FillOrder> order = DeriveFillOrder(kOrbitOrders[i]);
      assert(order.has_value() && order->free_cells[0] == kEntry8Cell);
      derived[i] = *order;
    }
    return derived;
  }();
  return orders[static_cast<size_t>(choice)];
}

bool OrbitCensusPlan::Fits(int64_t upper_bound) {
  if (upper_bound < 33) return true;
  const auto entry8 = static_cast<unsigned __int128>(upper_bound - 32);
  const auto values = static_cast<unsigned __int128>(2 * upper_bound - 64);
  return entry8 * values * values <= static_cast<unsigned __int128>(INT64_MAX);
}

OrbitCensusPlan::OrbitCensusPlan(int64_t upper_bound, OrbitOrderChoice order)
    : upper_bound_(upper_bound),
      order_(order),
      entry8_values_(upper_bound >= 33 ? static_cast<size_t>(upper_bound - 32) : 0),
      values_(upper_bound >= 33 ? static_cast<size_t>(2 * upper_bound - 64) : 0) {}

std::array<int64_t, OrbitCensusPlan::kUnitSteps> OrbitCensusPlan::prefix(size_t unit) const {
  const int64_t low = 65 - upper_bound_;
  return {low + static_cast<int64_t>(unit / (values_ * values_)),
          low + static_cast<int64_t>(unit / values_ % values_),
          low + static_cast<int64_t>(unit % values_)};
}

std::optional<size_t> OrbitCensusPlan::UnitOf(const Cube& cube) const {
  const int64_t low = 65 - upper_bound_;
  const FillOrder& order = OrbitFillOrder(order_);
  size_t unit = 0;
  for (int k = 0; k < kUnitSteps; ++k) {
    const int64_t v = cube[static_cast<size_t>(order.free_cells[static_cast<size_t>(k)])];
    if (v < low || v > upper_bound_ || (k == 0 && v > 32)) return std::nullopt;
    unit = unit * (k == 0 ? 1 : values_) + static_cast<size_t>(v - low);
  }
  return unit;
}

void SearchOrbitCensus(SearchState& state, SearchCallouts& callouts, CanonicalRule rule,
                       OrbitCensusCounters* counters, OrbitOrderChoice order) {
  SearchOrbitCensusPrefix(state, callouts, OrbitFillOrder(order), {}, rule, counters);
}

void SearchOrbitCensusUnit(SearchState& state, SearchCallouts& callouts,
                           const OrbitCensusPlan& plan, size_t unit, CanonicalRule rule,
                           OrbitCensusCounters* counters) {
  const std::array<int64_t, OrbitCensusPlan::kUnitSteps> fixed = plan.prefix(unit);
  SearchOrbitCensusPrefix(state, callouts, OrbitFillOrder(plan.order()), fixed, rule, counters);
}

void SearchOrbitCensusPrefix(SearchState& state, SearchCallouts& callouts, const FillOrder& order,
                             std::span<const int64_t> fixed, CanonicalRule rule,
                             OrbitCensusCounters* counters) {
  state.seeds_consumed = true;
  OrbitSearch(state, callouts, order, fixed, rule).Run(counters);
}

}  // namespace kubalto
