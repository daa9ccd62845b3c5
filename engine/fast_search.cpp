// How the fast search gets its speed while keeping every observable step of
// the literal one:
//
// - Partial sums. A derived entry is its constant plus multiples of free
//   entries. partial_[L][r] holds row r's value without the free entries of
//   level L and below, so a row costs one multiply-add at its own level, and
//   each accepted candidate pushes its share into the rows of inner levels.
// - Intervals. At a level every derived value is affine in the level's free
//   entry, so the range tests of all its rows bound the free entry to an
//   interval. The level visits only the candidates inside it, in the
//   outside-in order, and recomputes it when a reduction narrows the limits.
//   A candidate outside the interval would have failed a range test in the
//   literal search, which is not observable.
// - Candidate masks. The pool is a bitset of free values, kept forward and
//   reversed. For a row with coefficient +1 or -1 the free values that it
//   can reach over 64 consecutive candidates are one 64-bit window of the
//   bitset (of the reversed one for -1), so a level ANDs one window per row
//   and visits only candidates whose values are all free. This replaced a
//   read-only byte test per row and candidate, whose data-dependent branches
//   mispredicted on most candidates (W2 went from 1.4 s to 0.6 s CPU).
// - Partial sums completed lazily and intervals cut early: a level's own
//   rows get the share of the level above only while its interval is being
//   computed, tightest rows first, and stop at the first row that empties it;
//   the rows of deeper levels only once a candidate passes. Most level-0
//   intervals are empty after a few rows (W1 went from 0.54 s to 0.30 s).
// Tried and kept out: a read-only byte test of each row before claiming
// (no gain: the branches were the cost, not the writes).
// - One template instance per level, so each level's rows and coefficients
//   are compile-time constants and its loops unroll.
#include "engine/fast_search.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <vector>

#include "engine/bound_reduction.h"
#include "engine/cube_checker.h"
#include "engine/masked_walk.h"
#include "engine/relation_table.h"
#include "engine/search_pacer.h"
#include "engine/value_bits.h"

namespace kubalto::fast {
namespace {

// What part of the enumeration a search covers: the whole run, the seeded
// descent (from the seeds until level 3 first starts), or a prefix unit
// (levels 9..k held at given values, the levels below searched).
enum class Scope { kWhole, kSeededDescent, kPrefix };

constexpr int kFreeEntry[kLevelCount] = {48, 47, 44, 15, 14, 11, 10, 13, 12, 8};

class FastSearch {
 public:
  FastSearch(SearchState& state, SearchCallouts& callouts, Scope scope, UnitPrefix prefix)
      : s_(state),
        callouts_(callouts),
        scope_(scope),
        prefix_(prefix),
        pool_low_(state.ValuePool.lowest()),
        pool_high_(state.ValuePool.highest()),
        upper_bound_(int64_t{pool_high_} - 1),
        pacer_(callouts, kNodesPerClockRead) {
    bits_.Reset(pool_low_, pool_high_);
    for (int64_t v = pool_low_; v <= pool_high_; ++v) Release(v);
    for (int r = 0; r < kRelationCount; ++r) partial_[9][r] = kRelations[r].constant;
    LoadLimits();
  }

  void Run() {
    if (pacer_.AdoptSharedBound(s_)) LoadLimits();
    // Level 9: entry 8 counts up toward the middle from its start value.
    int64_t x = scope_ == Scope::kPrefix ? prefix_.values[9]
                : s_.SeedsConsumed == 0  ? s_.Seed8
                                         : s_.LowerLimit + 1;
    while (!Stopping()) {
      s_.Entry[8] = static_cast<int32_t>(x);
      if (x >= free_low_ && x <= free_high_) {
        Claim(x);
        free_[9] = x;
        for (int r = 0; r < kRelationCount; ++r)
          partial_[8][r] = partial_[9][r] + int64_t{kRelations[r].coef[9]} * x;
        Level<8>();
        Release(x);
      }
      // Advance step of level 9.
      s_.UnwindLevel = 0;
      if (Stopping() || x >= 32 || scope_ == Scope::kPrefix) break;
      ++x;
    }
    assert(AllFree());
  }

 private:
  static constexpr int kNodesPerClockRead = 4096;

  bool Taken(int64_t v) const { return bits_.Taken(v); }
  // The only two writers of the pool.
  void Claim(int64_t v) { bits_.Claim(v); }
  void Release(int64_t v) { bits_.Release(v); }
  bool AllFree() const {
    for (int64_t v = pool_low_; v <= pool_high_; ++v)
      if (Taken(v)) return false;
    return true;
  }

  // Bit i set when candidate base + i is free and every +1/-1 row of the
  // level gives a free value for it. Rows with other coefficients, and two
  // rows that give the same value, are left to the claims.
  template <int L>
  uint64_t CandidateMask(int64_t base) const {
    constexpr int kFirst = RelationsAbove(L);
    constexpr int kEnd = RelationsFrom(L);
    uint64_t mask = bits_.ForwardWindow(base);
#pragma GCC unroll 32
    for (int r = kFirst; r < kEnd; ++r) {
      if constexpr (true) {
        const int64_t c = kRelations[r].coef[L];
        if (c == 1) mask &= bits_.ForwardWindow(partial_[L][r] + base);
        if (c == -1) mask &= bits_.ReversedWindow(partial_[L][r] - base);
      }
    }
    return mask;
  }

  // Picks up the limits from the state. Free entries are held to the pool
  // until a reduction narrows the limits, then to inside the limits.
  void LoadLimits() {
    lower_ = s_.LowerLimit;
    upper_ = s_.UpperLimit;
    const bool narrowed = s_.UpperLimit < pool_high_;
    free_low_ = narrowed ? lower_ + 1 : pool_low_;
    free_high_ = narrowed ? upper_ - 1 : pool_high_;
    ++limits_epoch_;
  }

  int64_t StartValue(int level) const {
    if (scope_ == Scope::kPrefix && level >= prefix_.level) return prefix_.values[level];
    if (s_.SeedsConsumed == 0 && level >= 3 && level <= 9) return SeedOfLevel(s_, level);
    return lower_ + 1;
  }

  // The interval of the level's free entry that keeps all its derived
  // values strictly inside the limits; false when it is empty. It also
  // completes the level's partial sums with the share of level L+1's entry,
  // row by row, so that a level found empty early (most are, at level 0)
  // costs only the rows it looked at. Rows with the largest coefficient
  // bound the interval most tightly and come first.
  template <int L>
  bool Bounds(int64_t& lo, int64_t& hi) {
    lo = free_low_;
    hi = free_high_;
    constexpr auto kOrder = BoundsOrder<L>();
#pragma GCC unroll 32
    for (size_t i = 0; i < kOrder.size(); ++i) {
      const int r = kOrder[i];
      if constexpr (L < 8) {
        partial_[L][r] = partial_[L + 1][r] + int64_t{kRelations[r].coef[L + 1]} * free_[L + 1];
      }
      const int64_t p = partial_[L][r];
      const int64_t c = kRelations[r].coef[L];
      if (c > 0) {
        lo = std::max(lo, FloorDiv(lower_ - p, c) + 1);
        hi = std::min(hi, CeilDiv(upper_ - p, c) - 1);
      } else if (c < 0) {
        hi = std::min(hi, CeilDiv(p - lower_, -c) - 1);
        lo = std::max(lo, FloorDiv(p - upper_, -c) + 1);
      } else if (p <= lower_ || p >= upper_) {
        return false;
      }
      if (lo > hi) return false;
    }
    return true;
  }

  // Whether the level's advance step ends the search's scope instead of
  // moving on.
  bool ScopeEndsAt(int level) const { return scope_ == Scope::kPrefix && level >= prefix_.level; }

  // Entry 10's claim under a unit that holds level 6 among deeper fixed
  // levels was reported by the unit that first claimed it.
  bool ReportsProgress() const {
    return !(scope_ == Scope::kPrefix && prefix_.level < 6) || prefix_.reports_entry10;
  }

  bool Stopping() const { return pacer_.stopping() || descent_done_; }

  template <int L>
  void Level() {
    constexpr int kFirst = RelationsAbove(L);  // the level's own rows
    constexpr int kEnd = RelationsFrom(L);
    constexpr int kFree = kFreeEntry[L];
    const int64_t start = StartValue(L);
    if constexpr (L == 3) {
      if (scope_ == Scope::kSeededDescent) {
        descent_done_ = true;
        return;
      }
      s_.SeedsConsumed = 1;
    }

    int64_t lo, hi;
    if (!Bounds<L>(lo, hi)) return;
    if (ScopeEndsAt(L)) {
      // A unit's fixed value is the level's only candidate, taken or not.
      lo = std::max(lo, start);
      hi = std::min(hi, start);
      if (lo > hi) return;
    }
    MaskedWalk walk([this](int64_t base) { return CandidateMask<L>(base); });
    walk.Init(upper_bound_, start, lo, hi);
    uint64_t epoch = limits_epoch_;
    // Rows of the levels below get the share of level L+1's entry only once
    // a candidate here passes: most entries of a level pass none.
    bool deeper_rows_ready = L == 8;
    int64_t x;
    while (walk.Next(x)) {
      if (pacer_.KeepAlive(s_)) LoadLimits();
      // Candidates the mask dropped would have failed a flag test.
      {
        s_.Entry[kFree] = static_cast<int32_t>(x);
        Claim(x);
        if (L == 6 && ReportsProgress()) {
          callouts_.ShowProgress(s_);
          pacer_.Pump();
        }
        // Claimed one by one: two derived values of the level may coincide.
        int placed = kFirst;
#pragma GCC unroll 32
        for (; placed < kEnd; ++placed) {
          const int64_t v = partial_[L][placed] + int64_t{kRelations[placed].coef[L]} * x;
          if (Taken(v)) break;
          Claim(v);
          s_.Entry[kRelations[placed].entry] = static_cast<int32_t>(v);
        }
        if (placed == kEnd && !Stopping()) {
          if constexpr (L > 0) {
            if (!deeper_rows_ready) {
#pragma GCC unroll 64
              for (int r = kEnd; r < kRelationCount; ++r)
                partial_[L][r] =
                    partial_[L + 1][r] + int64_t{kRelations[r].coef[L + 1]} * free_[L + 1];
              deeper_rows_ready = true;
            }
            free_[L] = x;
            Level<L - 1>();
          } else {
            SolutionSequence();
          }
        }
        while (placed > kFirst) Release(s_.Entry[kRelations[--placed].entry]);
        Release(x);
      }
      // Advance step.
      if (Stopping() || s_.UnwindLevel > L || ScopeEndsAt(L)) return;
      s_.UnwindLevel = 0;
      if (epoch != limits_epoch_) {
        // A reduction narrowed the limits: the interval shrinks with them.
        epoch = limits_epoch_;
        if (!Bounds<L>(lo, hi)) return;
        walk.Clamp(lo, hi);
      }
    }
  }

  void SolutionSequence() {
    if (callouts_.ReduceOption()) {
      if (callouts_.shared_bound != nullptr && CubeExtent(CurrentCube()) >= s_.BestUpperBound) {
        // Placed before another search narrowed the shared bound: no gain.
        return;
      }
      s_.SolutionExtent = ExtentWithinBest();
      ApplySolutionExtent(s_);
      LoadLimits();
    }
    ++s_.SolutionCount;
    callouts_.StampStopTime();
    callouts_.ReportSolution(s_);
    pacer_.Pump();
  }

  Cube CurrentCube() const {
    Cube cube;
    for (int n = 1; n <= 64; ++n)
      cube[static_cast<size_t>(n - 1)] = s_.Entry[static_cast<size_t>(n)];
    return cube;
  }

  // The cube's extent as the reduction's scan of the pool sees it: the
  // largest i in 1..BestUpperBound such that the cube holds i or 65 - i,
  // and at least LowerLimit + 1.
  int32_t ExtentWithinBest() const {
    int64_t extent = s_.LowerLimit + 1;
    for (int n = 1; n <= 64; ++n) {
      const int64_t v = s_.Entry[static_cast<size_t>(n)];
      if (v >= 1 && v <= s_.BestUpperBound) extent = std::max(extent, v);
      if (65 - v >= 1 && 65 - v <= s_.BestUpperBound) extent = std::max(extent, 65 - v);
    }
    return static_cast<int32_t>(extent);
  }

  SearchState& s_;
  SearchCallouts& callouts_;
  const Scope scope_;
  const UnitPrefix prefix_;
  bool descent_done_ = false;
  const int32_t pool_low_;
  const int32_t pool_high_;
  const int64_t upper_bound_;
  ValueBits bits_;
  int64_t partial_[kLevelCount][kRelationCount];
  int64_t free_[kLevelCount] = {};        // the free entries of the current path
  int64_t lower_ = 0, upper_ = 0;         // exclusive limits of derived values
  int64_t free_low_ = 0, free_high_ = 0;  // inclusive range of free entries
  uint64_t limits_epoch_ = 0;
  SearchPacer pacer_;
};

}  // namespace

void SearchCubes(SearchState& state, SearchCallouts& callouts) {
  FastSearch(state, callouts, Scope::kWhole, {}).Run();
}

void SearchUnit(SearchState& state, SearchCallouts& callouts, const WorkPlan& plan, size_t unit) {
  if (plan.is_seeded_start(unit)) {
    FastSearch(state, callouts, Scope::kSeededDescent, {}).Run();
  } else {
    state.SeedsConsumed = 1;
    FastSearch(state, callouts, Scope::kPrefix, plan.prefix(unit)).Run();
  }
}

}  // namespace kubalto::fast
