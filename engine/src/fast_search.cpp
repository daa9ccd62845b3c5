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
// The steps under the level loop (partial sums, intervals, masks, claims)
// are the level kernel's (engine/src/level_kernel.h), shared with the census and
// the hunt; the walk, the scope and the reductions are this search's own.
#include "kubalto/engine/fast_search.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <vector>

#include "bound_reduction.h"
#include "kubalto/engine/cube_checker.h"
#include "level_kernel.h"
#include "masked_walk.h"
#include "search_pacer.h"

namespace kubalto::fast {
namespace {

// What part of the enumeration a search covers: the whole run, the seeded
// descent (from the seeds until level 3 first starts), or a prefix unit
// (levels 9..k held at given values, the levels below searched).
enum class Scope { kWhole, kSeededDescent, kPrefix };

class FastSearch {
 public:
  FastSearch(SearchState& state, SearchCallouts& callouts, Scope scope, UnitPrefix prefix)
      : s_(state),
        callouts_(callouts),
        reduce_(callouts.reduce),
        scope_(scope),
        prefix_(prefix),
        pool_low_(state.value_pool.lowest()),
        pool_high_(state.value_pool.highest()),
        upper_bound_(int64_t{pool_high_} - 1),
        pacer_(callouts, kNodesPerClockRead) {
    kernel_.pool.Reset(pool_low_, pool_high_);
    LoadLimits();
  }

  void Run() {
    if (pacer_.AdoptSharedBound(s_)) LoadLimits();
    // Level 9: entry 8 counts up toward the middle from its start value.
    int64_t x = scope_ == Scope::kPrefix ? prefix_.values[9]
                : !s_.seeds_consumed     ? s_.seeds.seed8
                                         : s_.lower_limit + 1;
    while (!Stopping()) {
      s_.entry[8] = static_cast<int32_t>(x);
      if (x >= kernel_.limits.free_low && x <= kernel_.limits.free_high) {
        kernel_.pool.Claim(x);
        kernel_.SetFree<9>(x);
        kernel_.ShareWithDeeperRows<8>();
        Level<8>();
        kernel_.pool.Release(x);
      }
      // Advance step of level 9.
      s_.unwind_level = 0;
      if (Stopping() || x >= 32 || scope_ == Scope::kPrefix) break;
      ++x;
    }
    assert(AllFree());
  }

 private:
  static constexpr int kNodesPerClockRead = 4096;

  bool AllFree() const {
    for (int64_t v = pool_low_; v <= pool_high_; ++v)
      if (kernel_.pool.Taken(v)) return false;
    return true;
  }

  // Picks up the limits from the state. Free entries are held to the pool
  // until a reduction narrows the limits, then to inside the limits.
  void LoadLimits() {
    kernel_.limits.lower = s_.lower_limit;
    kernel_.limits.upper = s_.upper_limit;
    const bool narrowed = s_.upper_limit < pool_high_;
    kernel_.limits.free_low = narrowed ? kernel_.limits.lower + 1 : pool_low_;
    kernel_.limits.free_high = narrowed ? kernel_.limits.upper - 1 : pool_high_;
    ++limits_epoch_;
  }

  int64_t StartValue(int level) const {
    if (scope_ == Scope::kPrefix && level >= prefix_.level) return prefix_.values[level];
    if (!s_.seeds_consumed && level >= 3 && level <= 9) return SeedOfLevel(s_, level);
    return kernel_.limits.lower + 1;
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
    constexpr int kEnd = RelationsFrom(L);  // the end of the level's own rows
    constexpr int kFree = kFreeEntry[L];
    const int64_t start = StartValue(L);
    if constexpr (L == 3) {
      if (scope_ == Scope::kSeededDescent) {
        descent_done_ = true;
        return;
      }
      s_.seeds_consumed = true;
    }

    int64_t lo, hi;
    if (!kernel_.Bounds<L>(lo, hi)) return;
    if (ScopeEndsAt(L)) {
      // A unit's fixed value is the level's only candidate, taken or not.
      lo = std::max(lo, start);
      hi = std::min(hi, start);
      if (lo > hi) return;
    }
    MaskedWalk walk([this](int64_t base) { return kernel_.CandidateMask<L>(base); });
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
        s_.entry[kFree] = static_cast<int32_t>(x);
        kernel_.pool.Claim(x);
        if (L == 6 && ReportsProgress()) {
          callouts_.ShowProgress(s_);
          pacer_.CheckIn();
        }
        const int placed = kernel_.ClaimRows<L>(x, s_.entry);
        if (placed == kEnd && !Stopping()) {
          if constexpr (L > 0) {
            kernel_.Descend<L>(x, deeper_rows_ready);
            Level<L - 1>();
          } else {
            SolutionSequence();
          }
        }
        kernel_.ReleaseRows<L>(placed, s_.entry);
        kernel_.pool.Release(x);
      }
      // Advance step.
      if (Stopping() || s_.unwind_level > L || ScopeEndsAt(L)) return;
      s_.unwind_level = 0;
      if (epoch != limits_epoch_) {
        // A reduction narrowed the limits: the interval shrinks with them.
        epoch = limits_epoch_;
        if (!kernel_.Bounds<L>(lo, hi)) return;
        walk.Clamp(lo, hi);
      }
    }
  }

  void SolutionSequence() {
    if (reduce_) {
      if (callouts_.shared_bound != nullptr &&
          CubeExtent(CubeOfEntries(s_.entry)) >= s_.best_upper_bound) {
        // Placed before another search narrowed the shared bound: no gain.
        return;
      }
      s_.solution_extent = ExtentWithinBest();
      ApplySolutionExtent(s_);
      LoadLimits();
    }
    ++s_.solution_count;
    callouts_.ReportSolution(s_);
    pacer_.CheckIn();
  }

  // The cube's extent as the reduction's scan of the pool sees it: the
  // largest i in 1..best_upper_bound such that the cube holds i or 65 - i,
  // and at least LowerLimit + 1.
  int32_t ExtentWithinBest() const {
    int64_t extent = s_.lower_limit + 1;
    for (int n = 1; n <= 64; ++n) {
      const int64_t v = s_.entry[static_cast<size_t>(n)];
      if (v >= 1 && v <= s_.best_upper_bound) extent = std::max(extent, v);
      if (65 - v >= 1 && 65 - v <= s_.best_upper_bound) extent = std::max(extent, 65 - v);
    }
    return static_cast<int32_t>(extent);
  }

  SearchState& s_;
  SearchCallouts& callouts_;
  const bool reduce_;
  const Scope scope_;
  const UnitPrefix prefix_;
  bool descent_done_ = false;
  const int32_t pool_low_;
  const int32_t pool_high_;
  const int64_t upper_bound_;
  LevelKernel<PlainPool, UniformLimits> kernel_;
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
    state.seeds_consumed = true;
    FastSearch(state, callouts, Scope::kPrefix, plan.prefix(unit)).Run();
  }
}

}  // namespace kubalto::fast
