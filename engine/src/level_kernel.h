// The level kernel: what the searches that keep partial sums (the fast
// search, the census, the hunt) do at every level under their own level
// loops. Each loop stays in its search, because there they differ on purpose:
// the fast search walks outside-in and re-bounds after a reduction, the
// census looks ahead under its rule, the hunt picks at random within a node
// budget. Under them the steps are one:
//
// - Partial sums. partial(L, r) holds row r's value without the free entries
//   of level L and below; the share of level L+1's entry is added when level
//   L needs the row (Shared, ShareWithDeeperRows, Descend).
// - Bounds: the interval of a level's free entry that keeps each of its
//   derived values strictly inside its row's limits (see fast_search.cpp).
// - CandidateMask: the candidates of 64 consecutive values whose own value
//   and whose values on the level's +1/-1 rows are all free.
// - ClaimRows / ReleaseRows: a candidate's derived values claimed one by one
//   (two of a level may coincide) and given back in reverse.
//
// The kernel is a template over two small policies, so that each search gets
// its own compiled loops with nothing left to decide per node:
// - Limits: UniformLimits (one pair of limits for every row, the fast search
//   and the hunt) or RowLimits (limits per row and per level, the census,
//   whose rule narrows some rows).
// - Pool: PlainPool (any cell may hold any free value) or a search's own
//   pool with the same four questions (the census's pool, where the cells of
//   one orbit may hold only some values).
// The steps are forced inline. Left to the inliner, a step was compiled on
// its own and then inlined into the hunt's one large level function: the
// claims no longer led from each failed claim straight into the releases
// (hunt +4.8% instructions against the code before the kernel, fast search
// up to +1.8%). Forced, the hunt came out 3% below that code, the fast
// search within 0.7% and the census within 1.1% (callgrind, one thread).
// Moving the three searches onto the kernel kept every node, cube and
// signature (the bench, the census's node counts, the hunt's nodes for
// fixed seeds).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "kubalto/engine/search_state.h"
#include "relation_table.h"
#include "value_bits.h"

namespace kubalto {

// One pair of exclusive limits for the values of every row, one inclusive
// range for every free entry.
struct UniformLimits {
  int64_t lower = 0, upper = 0;         // exclusive limits of derived values
  int64_t free_low = 0, free_high = 0;  // inclusive range of free entries
  int64_t RowLow(int) const { return lower; }
  int64_t RowHigh(int) const { return upper; }
  int64_t FreeLow(int) const { return free_low; }
  int64_t FreeHigh(int) const { return free_high; }
};

// Exclusive limits per row and inclusive ranges per level.
struct RowLimits {
  std::array<int64_t, kRelationCount> row_low{}, row_high{};
  std::array<int64_t, kLevelCount> free_low{}, free_high{};
  int64_t RowLow(int r) const { return row_low[static_cast<size_t>(r)]; }
  int64_t RowHigh(int r) const { return row_high[static_cast<size_t>(r)]; }
  int64_t FreeLow(int level) const { return free_low[static_cast<size_t>(level)]; }
  int64_t FreeHigh(int level) const { return free_high[static_cast<size_t>(level)]; }
};

// The pool in which any cell may hold any free value. A pool answers for a
// level's free entry (EntryWindow) and for a row's derived entry (the Row
// questions); this one gives the same answer for every cell.
class PlainPool {
 public:
  // Every value of low..high free. Allocates; call outside the hot loop.
  void Reset(int64_t low, int64_t high) {
    bits_.Reset(low, high);
    for (int64_t v = low; v <= high; ++v) bits_.Release(v);
  }

  // Bit i set when value v + i is free.
  uint64_t EntryWindow(int /*level*/, int64_t v) const { return bits_.ForwardWindow(v); }
  uint64_t RowForwardWindow(int /*row*/, int64_t v) const { return bits_.ForwardWindow(v); }
  // Bit i set when value v - i is free.
  uint64_t RowReversedWindow(int /*row*/, int64_t v) const { return bits_.ReversedWindow(v); }
  bool RowTaken(int /*row*/, int64_t v) const { return bits_.Taken(v); }

  bool Taken(int64_t v) const { return bits_.Taken(v); }
  // The only two writers of the pool.
  void Claim(int64_t v) { bits_.Claim(v); }
  void Release(int64_t v) { bits_.Release(v); }

 private:
  ValueBits bits_;
};

template <class Pool, class Limits>
class LevelKernel {
 public:
  Pool pool;
  Limits limits;

  LevelKernel() {
    // Level 9 is reached with no free entry placed: every row is its constant.
    for (int r = 0; r < kRelationCount; ++r) partial_[9][r] = kRelations[r].constant;
  }

  int64_t partial(int level, int r) const { return partial_[level][r]; }

  // Row r's partial sum at level L: its sum at level L+1 with the share of
  // level L+1's free entry.
  template <int L>
  [[gnu::always_inline]] int64_t Shared(int r) const {
    return partial_[L + 1][r] + int64_t{kRelations[r].coef[L + 1]} * free_[L + 1];
  }

  // The rows of the levels below L get the share of level L+1's entry.
  template <int L>
  [[gnu::always_inline]] void ShareWithDeeperRows() {
    constexpr int kFirst = RelationsFrom(L);
#pragma GCC unroll 64
    for (int r = kFirst; r < kRelationCount; ++r) partial_[L][r] = Shared<L>(r);
  }

  // Level L's free entry is x, and level L-1 comes next. The rows of the
  // levels below get the share of level L+1's entry here, once per visit of
  // level L and only when a candidate passes: most visits of a level pass
  // none. The flag, the level loop's own, says whether that has happened.
  template <int L>
  [[gnu::always_inline]] void Descend(int64_t x, bool& deeper_rows_ready) {
    if constexpr (L + 1 < kLevelCount) {
      if (!deeper_rows_ready) {
        ShareWithDeeperRows<L>();
        deeper_rows_ready = true;
      }
    }
    free_[L] = x;
  }

  // Level L's free entry is x before the level below is looked at without
  // being entered (the census's look-ahead).
  template <int L>
  void SetFree(int64_t x) {
    free_[L] = x;
  }

  // The interval lo..hi of level L's free entry that keeps every derived
  // value of the level strictly inside its row's limits; false when it is
  // empty. It completes the level's partial sums with the share of level
  // L+1's entry row by row, so that a level found empty early (most are, at
  // level 0) costs only the rows it looked at. Rows with the largest
  // coefficient bound the interval most tightly and come first. `trim`, when
  // given, narrows lo..hi further for one row (its value p + c * x) and says
  // whether anything is left.
  template <int L, class RowTrim>
  [[gnu::always_inline]] bool Bounds(int64_t& lo, int64_t& hi, RowTrim trim) {
    lo = limits.FreeLow(L);
    hi = limits.FreeHigh(L);
    constexpr auto kOrder = BoundsOrder<L>();
#pragma GCC unroll 32
    for (size_t i = 0; i < kOrder.size(); ++i) {
      const int r = kOrder[i];
      if constexpr (L < 8) partial_[L][r] = Shared<L>(r);
      const int64_t p = partial_[L][r];
      const int64_t c = kRelations[r].coef[L];
      if (c > 0) {
        lo = std::max(lo, FloorDiv(limits.RowLow(r) - p, c) + 1);
        hi = std::min(hi, CeilDiv(limits.RowHigh(r) - p, c) - 1);
      } else if (c < 0) {
        hi = std::min(hi, CeilDiv(p - limits.RowLow(r), -c) - 1);
        lo = std::max(lo, FloorDiv(p - limits.RowHigh(r), -c) + 1);
      } else if (p <= limits.RowLow(r) || p >= limits.RowHigh(r)) {
        return false;
      }
      if (!trim(r, p, c, lo, hi)) return false;
      if (lo > hi) return false;
    }
    return true;
  }
  template <int L>
  [[gnu::always_inline]] bool Bounds(int64_t& lo, int64_t& hi) {
    return Bounds<L>(lo, hi, [](int, int64_t, int64_t, int64_t&, int64_t&) { return true; });
  }

  // Bit i set when candidate base + i is free for level L's entry and every
  // +1/-1 row of the level gives a free value for it. Rows with other
  // coefficients, and two rows that give the same value, are left to the
  // claims.
  template <int L>
  [[gnu::always_inline]] uint64_t CandidateMask(int64_t base) const {
    constexpr int kFirst = RelationsAbove(L);
    constexpr int kEnd = RelationsFrom(L);
    uint64_t mask = pool.EntryWindow(L, base);
#pragma GCC unroll 32
    for (int r = kFirst; r < kEnd; ++r) {
      const int64_t c = kRelations[r].coef[L];
      if (c == 1) mask &= pool.RowForwardWindow(r, partial_[L][r] + base);
      if (c == -1) mask &= pool.RowReversedWindow(r, partial_[L][r] - base);
    }
    return mask;
  }

  // Claims the derived values of level L for candidate x one by one, into
  // `entry`, up to the first that is taken: two derived values of a level may
  // coincide, which no mask sees. Returns the end of the rows claimed,
  // RelationsFrom(L) when the candidate passes. x itself is the level loop's
  // to claim.
  template <int L>
  [[gnu::always_inline]] int ClaimRows(int64_t x, PathEntries& entry) {
    constexpr int kFirst = RelationsAbove(L);
    constexpr int kEnd = RelationsFrom(L);
    int placed = kFirst;
#pragma GCC unroll 32
    for (; placed < kEnd; ++placed) {
      const int64_t v = partial_[L][placed] + int64_t{kRelations[placed].coef[L]} * x;
      if (pool.RowTaken(placed, v)) break;
      pool.Claim(v);
      entry[static_cast<size_t>(kRelations[placed].entry)] = static_cast<int32_t>(v);
    }
    return placed;
  }

  // Gives back what ClaimRows claimed, the last first.
  template <int L>
  [[gnu::always_inline]] void ReleaseRows(int placed, const PathEntries& entry) {
    constexpr int kFirst = RelationsAbove(L);
    while (placed > kFirst) pool.Release(entry[static_cast<size_t>(kRelations[--placed].entry)]);
  }

 private:
  int64_t partial_[kLevelCount][kRelationCount];
  int64_t free_[kLevelCount] = {};  // the free entries of the current path
};

}  // namespace kubalto
