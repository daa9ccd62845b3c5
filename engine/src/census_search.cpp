// The census search walks the same ten levels as the fast search, in the
// same order, on the same partial sums, intervals and candidate masks (see
// engine/src/fast_search.cpp), with three extra conditions that hold for the
// canonical member of every class and cut the rest early. The canonical
// member has the smallest key (phi(E8), E1, E4, E1..E64) among the class's
// 192 images; the conditions follow from it:
//
// (i) Entry 8's orbit O(8) (24 cells). The 96 symmetries move any cell of
//     O(8) to entry 8, and the complement turns v into 65 - v, so entry 8
//     can show any value v or 65 - v found on O(8); the canonical member
//     shows the one with the smallest phi. With "central" that is the lower
//     value of the most central pair found on O(8), so no cell of O(8) holds
//     a value strictly between E8 and 65 - E8: a cell of O(8) holds v <= E8
//     or v >= 65 - E8. With "extreme" it is the most extreme pair, so every
//     cell of O(8) holds E8 <= v <= 65 - E8. Non-strict on purpose: the
//     cell holding 65 - E8 is common, and a strict test loses those cubes
//     (tried: the invariance test's census check fails at once). Folded in
//     as a second bitset of values that are free and allowed on O(8), used
//     for the masks and claims of O(8)'s cells; with "extreme" also as
//     per-row limits, so the intervals shrink too.
// (ii) E1 <= 32. The symmetries that keep entry 8 include one that swaps
//     entries 1 and 64 (checked by a test), and E1 + E64 = 65 in every cube
//     (line algebra), so among the images with the smallest phi(E8) some
//     have E1 <= 32, and the smallest E1 is one of them. E1 = 32.5 cannot
//     tie. Folded in as the upper limit of entry 1's row (level 7).
// (iii) E4 <= E49. The symmetries that keep entries 8 and 1 include one
//     that swaps entries 4 and 49 (checked by a test), so for the smallest
//     (phi(E8), E1) both orders of E4 and E49 occur and the smallest E4 is
//     below E49. They are distinct values, so there is no tie: a strict
//     E4 < E49 keeps the same cubes (tried: the tests cannot tell them
//     apart, nor can any). Folded in as one more bound on level 3's
//     interval, from the difference of the two rows.
// Since the rules act most on level 3, level 4 asks level 3 whether it has
// a candidate before it visits one (LevelBelowHasCandidate).
// At a complete cube the search compares it with its canonical form (all
// 192 images) and reports it only when they are equal: that settles ties
// of phi(E8) and E1, and whatever the three conditions leave.
//
// The steps under the level loop (partial sums, intervals, masks, claims)
// are the level kernel's (engine/src/level_kernel.h), shared with the fast
// search and the hunt, here with per-row limits and a pool that knows O(8).
//
// Measured with `kubalto-search bench census` (complete U = 56, one
// thread): see docs/results.md for the figures.
#include "kubalto/engine/census_search.h"

#include <algorithm>
#include <array>

#include "level_kernel.h"
#include "masked_walk.h"
#include "search_pacer.h"

namespace kubalto {
namespace {

constexpr int kRowOfEntry1 = RowOfEntry(1);
constexpr int kRowOfEntry4 = RowOfEntry(4);
constexpr int kRowOfEntry49 = RowOfEntry(49);
constexpr int kTieLevel = kRelations[kRowOfEntry4].level;
static_assert(kRelations[kRowOfEntry49].level == kTieLevel, "E4 and E49 meet at one level");
static_assert(kTieLevel == 3);

enum class Scope { kWhole, kPrefix };

// The pool as condition (i) sees it: the free values, and the values that a
// cell of O(8) may hold. A level's entry or a row's entry in O(8) takes a
// value only when it is in both.
class OrbitPool {
 public:
  // Every value of low..high free and allowed. Allocates.
  void Reset(int64_t low, int64_t high) {
    free_.Reset(low, high);
    allowed_.Reset(low, high);
    for (int64_t v = low; v <= high; ++v) {
      allowed_.Release(v);  // a free bit: allowed
      free_.Release(v);
    }
  }
  void SetOrbitCells(const std::array<bool, kRelationCount>& rows,
                     const std::array<bool, kLevelCount>& levels) {
    row_in_orbit_ = rows;
    level_in_orbit_ = levels;
  }
  bool RowInOrbit(int row) const { return row_in_orbit_[static_cast<size_t>(row)]; }
  bool LevelInOrbit(int level) const { return level_in_orbit_[static_cast<size_t>(level)]; }
  void Allow(int64_t v, bool allowed) { allowed ? allowed_.Release(v) : allowed_.Claim(v); }

  uint64_t EntryWindow(int level, int64_t v) const {
    uint64_t mask = free_.ForwardWindow(v);
    if (level_in_orbit_[static_cast<size_t>(level)]) mask &= allowed_.ForwardWindow(v);
    return mask;
  }
  uint64_t RowForwardWindow(int row, int64_t v) const {
    uint64_t mask = free_.ForwardWindow(v);
    if (row_in_orbit_[static_cast<size_t>(row)]) mask &= allowed_.ForwardWindow(v);
    return mask;
  }
  uint64_t RowReversedWindow(int row, int64_t v) const {
    uint64_t mask = free_.ReversedWindow(v);
    if (row_in_orbit_[static_cast<size_t>(row)]) mask &= allowed_.ReversedWindow(v);
    return mask;
  }
  bool RowTaken(int row, int64_t v) const {
    return free_.Taken(v) || (row_in_orbit_[static_cast<size_t>(row)] && allowed_.Taken(v));
  }

  // The only two writers of the free values.
  void Claim(int64_t v) { free_.Claim(v); }
  void Release(int64_t v) { free_.Release(v); }

 private:
  ValueBits free_;
  ValueBits allowed_;
  std::array<bool, kRelationCount> row_in_orbit_{};
  std::array<bool, kLevelCount> level_in_orbit_{};
};

class CensusSearch {
 public:
  CensusSearch(SearchState& state, SearchCallouts& callouts, CensusRule rule, Scope scope,
               UnitPrefix prefix)
      : s_(state),
        callouts_(callouts),
        rule_(rule),
        scope_(scope),
        prefix_(prefix),
        lower_(state.lower_limit),
        upper_(state.upper_limit),
        upper_bound_(int64_t{state.upper_limit} - 1),
        pacer_(callouts, kNodesPerClockRead) {
    pool_low_ = state.value_pool.lowest();
    pool_high_ = state.value_pool.highest();
    kernel_.pool.Reset(pool_low_, pool_high_);
    const uint64_t orbit = Symmetry().entry8_orbit_mask;
    const auto in_orbit = [&](int entry) { return rule_ && ((orbit >> (entry - 1)) & 1) != 0; };
    std::array<bool, kRelationCount> row_in_orbit{};
    std::array<bool, kLevelCount> level_in_orbit{};
    for (int r = 0; r < kRelationCount; ++r) {
      row_in_orbit[r] = in_orbit(kRelations[r].entry);
      row_window_[r] = row_in_orbit[r] && *rule_ == CanonicalRule::kCentral;
      kernel_.limits.row_low[r] = lower_;
      kernel_.limits.row_high[r] = upper_;
    }
    for (int level = 0; level < kLevelCount; ++level) {
      level_in_orbit[level] = in_orbit(kFreeEntry[level]);
      kernel_.limits.free_low[level] = lower_ + 1;
      kernel_.limits.free_high[level] = upper_ - 1;
    }
    kernel_.pool.SetOrbitCells(row_in_orbit, level_in_orbit);
    if (rule_) kernel_.limits.row_high[kRowOfEntry1] = std::min<int64_t>(upper_, 33);  // (ii)
  }

  void Run(CensusCounters* counters) {
    // Level 9: entry 8 counts up to 32.
    int64_t x = scope_ == Scope::kPrefix ? prefix_.values[9] : lower_ + 1;
    for (; x <= 32 && !Stopping(); ++x) {
      ++nodes_;
      s_.entry[8] = static_cast<int32_t>(x);
      kernel_.pool.Claim(x);
      SetEntry8(x);
      kernel_.SetFree<9>(x);
      kernel_.ShareWithDeeperRows<8>();
      Level<8>();
      kernel_.pool.Release(x);
      if (scope_ == Scope::kPrefix) break;
    }
    if (counters != nullptr) counters->nodes += nodes_;
  }

 private:
  static constexpr int kNodesPerClockRead = 4096;

  // Whether a cell of O(8) may hold v under the rule, given entry 8.
  bool AllowedOnOrbit(int64_t v) const {
    if (!rule_) return true;
    if (*rule_ == CanonicalRule::kCentral) return v <= entry8_ || v >= 65 - entry8_;
    return v >= entry8_ && v <= 65 - entry8_;
  }

  // Condition (i) for this value of entry 8: the orbit's bitset, and with
  // "extreme" the limits of O(8)'s rows and free entries.
  void SetEntry8(int64_t x) {
    entry8_ = x;
    if (!rule_) return;
    for (int64_t v = pool_low_; v <= pool_high_; ++v) kernel_.pool.Allow(v, AllowedOnOrbit(v));
    if (*rule_ != CanonicalRule::kExtreme) return;
    for (int r = 0; r < kRelationCount; ++r) {
      if (!kernel_.pool.RowInOrbit(r)) continue;
      kernel_.limits.row_low[r] = std::max(lower_, x - 1);
      kernel_.limits.row_high[r] = std::min(upper_, 66 - x);
    }
    for (int level = 0; level < kLevelCount; ++level) {
      if (!kernel_.pool.LevelInOrbit(level)) continue;
      kernel_.limits.free_low[level] = std::max(lower_ + 1, x);
      kernel_.limits.free_high[level] = std::min(upper_ - 1, 65 - x);
    }
  }

  bool Stopping() const { return pacer_.stopping(); }
  bool ScopeEndsAt(int level) const { return scope_ == Scope::kPrefix && level >= prefix_.level; }

  // The kernel's interval of the level's free entry under the per-row
  // limits, with the gap of (i) trimmed on the rows of O(8) under "central",
  // and then the rules' conditions that span rows: the look-ahead into
  // level 3 and (iii).
  template <int L>
  bool Bounds(int64_t& lo, int64_t& hi) {
    const auto trim = [this](int r, int64_t p, int64_t c, int64_t& low, int64_t& high) {
      return !row_window_[r] || TrimToOrbitValues(p, c, low, high);
    };
    if (!kernel_.Bounds<L>(lo, hi, trim)) return false;
    if constexpr (L == kTieLevel + 1) {
      if (!LevelBelowCanStart<L>(lo, hi)) return false;
    }
    if constexpr (L == kTieLevel) {
      if (rule_) {
        // (iii) E4 - E49 = p + c * x <= 0.
        const int64_t p = kernel_.partial(L, kRowOfEntry4) - kernel_.partial(L, kRowOfEntry49);
        const int64_t c =
            int64_t{kRelations[kRowOfEntry4].coef[L]} - kRelations[kRowOfEntry49].coef[L];
        if (c > 0) {
          hi = std::min(hi, FloorDiv(-p, c));
        } else if (c < 0) {
          lo = std::max(lo, CeilDiv(p, -c));
        } else if (p > 0) {
          return false;
        }
        if (lo > hi) return false;
      }
    }
    return true;
  }

  // Condition (i) with "central" on one row of O(8): its value p + c * x
  // must not lie strictly between E8 and 65 - E8. The values it may take
  // form two intervals of x; an end of [lo, hi] that falls into the gap
  // between them moves to the nearer allowed x. False when nothing is left.
  bool TrimToOrbitValues(int64_t p, int64_t c, int64_t& lo, int64_t& hi) const {
    if (c == 0) return p <= entry8_ || p >= 65 - entry8_;
    // x <= below keeps the value on one side, x >= above on the other.
    int64_t below, above;
    if (c > 0) {
      below = FloorDiv(entry8_ - p, c);
      above = CeilDiv(65 - entry8_ - p, c);
    } else {
      below = FloorDiv(p - 65 + entry8_, -c);
      above = CeilDiv(p - entry8_, -c);
    }
    if (lo > below) lo = std::max(lo, above);
    if (hi < above) hi = std::min(hi, below);
    return lo <= hi;
  }

  // Level 3 seen from level 4. Each row of level 3 has coefficient +1 or
  // -1 for entry 15, so with entry 14 = x it bounds entry 15 from below and
  // above by affine functions of x; entry 15 exists exactly when every lower
  // bound stays at or below every upper bound, a linear condition on x for
  // each pair (bounds of equal slope are merged first). Most candidates of
  // level 4 used to find level 3 empty only after their claims; this cuts
  // them from level 4's interval instead (values taken by claims are left to
  // level 3). With a rule, E4 <= E49 joins as an upper bound of 2 * E15.
  template <int L>
  bool LevelBelowCanStart(int64_t& lo, int64_t& hi) const {
    constexpr int kBelow = L - 1;
    constexpr int kFirst = RelationsAbove(kBelow);
    constexpr int kEnd = RelationsFrom(kBelow);
    constexpr int kMaxSlope = 2;
    static_assert([] {
      for (int r = kFirst; r < kEnd; ++r) {
        const int32_t c = kRelations[r].coef[kBelow], b = kRelations[r].coef[L];
        if ((c != 1 && c != -1) || b > kMaxSlope || b < -kMaxSlope) return false;
      }
      return true;
    }());
    constexpr int kSlopes = 2 * kMaxSlope + 1;
    // lower[s] + (s - 2) x <= E15 <= upper[s] + (s - 2) x.
    std::array<int64_t, kSlopes> lower, upper;
    std::array<bool, kSlopes> has_lower{}, has_upper{};
    lower[kMaxSlope] = kernel_.limits.free_low[kBelow];
    upper[kMaxSlope] = kernel_.limits.free_high[kBelow];
    has_lower[kMaxSlope] = has_upper[kMaxSlope] = true;
    const auto share = [&](int r) { return kernel_.Shared<L>(r); };
    for (int r = kFirst; r < kEnd; ++r) {
      const int64_t p = share(r);
      const int c = kRelations[r].coef[kBelow];
      const int s = -c * kRelations[r].coef[L] + kMaxSlope;
      const int64_t low =
          c == 1 ? kernel_.limits.row_low[r] + 1 - p : p - kernel_.limits.row_high[r] + 1;
      const int64_t high =
          c == 1 ? kernel_.limits.row_high[r] - 1 - p : p - kernel_.limits.row_low[r] - 1;
      lower[s] = has_lower[s] ? std::max(lower[s], low) : low;
      upper[s] = has_upper[s] ? std::min(upper[s], high) : high;
      has_lower[s] = has_upper[s] = true;
    }
    // (i - j) x <= m for lower bound i and upper bound j.
    const auto require = [&](int64_t k, int64_t m) {
      if (k > 0) {
        hi = std::min(hi, FloorDiv(m, k));
      } else if (k < 0) {
        lo = std::max(lo, CeilDiv(-m, -k));
      } else if (m < 0) {
        lo = hi + 1;
      }
    };
    for (int i = 0; i < kSlopes; ++i) {
      if (!has_lower[i]) continue;
      for (int j = 0; j < kSlopes; ++j)
        if (has_upper[j]) require(i - j, upper[j] - lower[i]);
    }
    if (rule_) {
      // (iii): 2 * E15 <= -(t0 + t * x).
      const int64_t t0 = share(kRowOfEntry4) - share(kRowOfEntry49);
      const int64_t t =
          int64_t{kRelations[kRowOfEntry4].coef[L]} - kRelations[kRowOfEntry49].coef[L];
      static_assert(
          kRelations[kRowOfEntry4].coef[kBelow] - kRelations[kRowOfEntry49].coef[kBelow] == 2);
      for (int i = 0; i < kSlopes; ++i)
        if (has_lower[i]) require(2 * (i - kMaxSlope) + t, -t0 - 2 * lower[i]);
    }
    return lo <= hi;
  }

  // Level 3 looked at from each candidate of level 4, under a rule. The
  // rules act on level 3: (iii) bounds E14 + E15 from above, about halving
  // entry 15's range, and with "central" (i) keeps entry 15, E7 and E58 out
  // of the gap. So most candidates of level 4 lead to a level 3 without a
  // single candidate; this cuts them before they are visited (U = 56:
  // level 4's 8.7M candidates, 6.4M of them dead ends, became 2.6M
  // (central); 6.8M became 2.8M (extreme)). Level 3 is asked for its
  // interval and mask just as it computes them, except that x and the value
  // of entry 3 are not claimed yet: that only widens the mask, so a
  // candidate the level would visit is never missed. The plain search
  // (no rule) keeps its own tree: it is the baseline the census's nodes
  // are compared with, node for node the fast engine's. The same look-ahead
  // there would cut it from 345M to 308M nodes at U = 56.
  template <int L>
  bool LevelBelowHasCandidate(int64_t x) {
    kernel_.SetFree<L>(x);
    int64_t lo, hi;
    if (!Bounds<L - 1>(lo, hi)) return false;
    if (hi - lo >= 64) return true;
    return (kernel_.CandidateMask<L - 1>(lo) & ((uint64_t{2} << (hi - lo)) - 1)) != 0;
  }

  template <int L>
  void Level() {
    constexpr int kEnd = RelationsFrom(L);  // the end of the level's own rows
    constexpr int kFree = kFreeEntry[L];
    int64_t lo, hi;
    if (!Bounds<L>(lo, hi)) return;
    int64_t start = lower_ + 1;
    const bool fixed = ScopeEndsAt(L);
    if (fixed) {
      // A unit's fixed value is the level's only candidate.
      start = prefix_.values[L];
      lo = std::max(lo, start);
      hi = std::min(hi, start);
      if (lo > hi) return;
    }
    MaskedWalk walk([this](int64_t base) { return kernel_.CandidateMask<L>(base); });
    walk.Init(upper_bound_, start, lo, hi);
    bool deeper_rows_ready = L == 8;
    constexpr bool kLooksAhead = L == kTieLevel + 1;
    if (kLooksAhead && rule_) {
      kernel_.ShareWithDeeperRows<L>();
      deeper_rows_ready = true;
    }
    int64_t x;
    while (walk.Next(x)) {
      if constexpr (kLooksAhead) {
        if (rule_ && !LevelBelowHasCandidate<L>(x)) continue;
      }
      ++nodes_;
      pacer_.KeepAlive(s_);
      s_.entry[kFree] = static_cast<int32_t>(x);
      kernel_.pool.Claim(x);
      if (L == 6) {
        callouts_.ShowProgress(s_);
        pacer_.CheckIn();
      }
      const int placed = kernel_.ClaimRows<L>(x, s_.entry);
      if (placed == kEnd && !Stopping()) {
        if constexpr (L > 0) {
          kernel_.Descend<L>(x, deeper_rows_ready);
          Level<L - 1>();
        } else {
          Complete();
        }
      }
      kernel_.ReleaseRows<L>(placed, s_.entry);
      kernel_.pool.Release(x);
      if (Stopping() || fixed) return;
    }
  }

  // A complete cube counts when it is its class's canonical member.
  void Complete() {
    if (rule_) {
      const Cube cube = CubeOfEntries(s_.entry);
      if (Canonicalize(cube, *rule_).entries != cube) return;
    }
    ++s_.solution_count;
    callouts_.ReportSolution(s_);
    pacer_.CheckIn();
  }

  SearchState& s_;
  SearchCallouts& callouts_;
  const CensusRule rule_;
  const Scope scope_;
  const UnitPrefix prefix_;
  const int64_t lower_, upper_;  // exclusive limits of all values
  const int64_t upper_bound_;
  int64_t pool_low_ = 0, pool_high_ = 0;
  int64_t entry8_ = 0;
  LevelKernel<OrbitPool, RowLimits> kernel_;
  std::array<bool, kRelationCount> row_window_{};  // central: the gap of (i) applies
  int64_t nodes_ = 0;
  SearchPacer pacer_;
};

}  // namespace

bool CensusPlan::Fits(int64_t upper_bound) {
  if (upper_bound < 33) return true;
  const auto entry8 = static_cast<unsigned __int128>(upper_bound - 32);
  const auto positions = static_cast<unsigned __int128>(2 * upper_bound - 64);
  return entry8 * positions * positions <= static_cast<unsigned __int128>(INT64_MAX);
}

CensusPlan::CensusPlan(int64_t upper_bound)
    : upper_bound_(upper_bound),
      entry8_values_(upper_bound >= 33 ? static_cast<size_t>(upper_bound - 32) : 0),
      positions_(upper_bound >= 33 ? static_cast<size_t>(2 * upper_bound - 64) : 0) {}

UnitPrefix CensusPlan::prefix(size_t unit) const {
  UnitPrefix prefix;
  prefix.level = 7;
  const size_t per_entry8 = positions_ * positions_;
  prefix.values[9] =
      static_cast<int32_t>(65 - upper_bound_ + static_cast<int64_t>(unit / per_entry8));
  prefix.values[8] =
      OutsideInValue(upper_bound_, static_cast<int64_t>(unit / positions_ % positions_));
  prefix.values[7] = OutsideInValue(upper_bound_, static_cast<int64_t>(unit % positions_));
  return prefix;
}

std::optional<size_t> CensusPlan::UnitOf(const Cube& cube) const {
  const auto in_range = [&](int64_t v) { return v >= 65 - upper_bound_ && v <= upper_bound_; };
  const int64_t e8 = cube[7], e12 = cube[11], e13 = cube[12];
  if (!in_range(e8) || !in_range(e12) || !in_range(e13) || e8 > 32) return std::nullopt;
  const auto p12 = static_cast<size_t>(OutsideInPosition(upper_bound_, static_cast<int32_t>(e12)));
  const auto p13 = static_cast<size_t>(OutsideInPosition(upper_bound_, static_cast<int32_t>(e13)));
  return (static_cast<size_t>(e8 - (65 - upper_bound_)) * positions_ + p12) * positions_ + p13;
}

void SearchCensus(SearchState& state, SearchCallouts& callouts, CensusRule rule,
                  CensusCounters* counters) {
  CensusSearch(state, callouts, rule, Scope::kWhole, {}).Run(counters);
}

void SearchCensusUnit(SearchState& state, SearchCallouts& callouts, const CensusPlan& plan,
                      size_t unit, CensusRule rule, CensusCounters* counters) {
  SearchCensusPrefix(state, callouts, plan.prefix(unit), rule, counters);
}

void SearchCensusPrefix(SearchState& state, SearchCallouts& callouts, const UnitPrefix& prefix,
                        CensusRule rule, CensusCounters* counters) {
  state.seeds_consumed = true;
  CensusSearch(state, callouts, rule, Scope::kPrefix, prefix).Run(counters);
}

}  // namespace kubalto
