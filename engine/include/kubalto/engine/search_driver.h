// The search driver: set-up of a run and the exhaustive ten-level enumeration.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "kubalto/engine/search_state.h"
#include "kubalto/engine/work_units.h"

namespace kubalto {

// Bounds accepted for U. Below 32 the pool 64-U..U+1 would be empty or of
// negative size; above the maximum the 2U-62 flags of the pool (four bytes
// each) would pass 800 MB, far beyond any search that could ever finish.
inline constexpr int64_t kMinUpperBound = 32;
inline constexpr int64_t kMaxUpperBound = 100'000'000;

enum class SetupError { kNone, kBoundTooSmall, kBoundTooLarge, kOutOfMemory, kCancelled };

// A sentence for the user, e.g. "upper bound 31 is too small (at least 32)".
std::string DescribeSetupError(SetupError error, int64_t upper_bound);

// Checks U against the accepted bounds (not the allocation).
SetupError CheckUpperBound(int64_t upper_bound);

// True when a seed lies inside the pool of U, 64-U..U+1 with both ends.
inline bool SeedInRange(int64_t upper_bound, int64_t seed) {
  return seed >= 64 - upper_bound && seed <= upper_bound + 1;
}

// The points where a search reaches its owner, and the settings the owner
// fixes before a search starts. A search makes these calls only at entry
// 10's progress, at each cube and at the keep-alive, never per node, so a
// virtual call costs nothing measurable here.
class SearchCallouts {
 public:
  virtual ~SearchCallouts() = default;

  // Each call does nothing unless the owner wants it: an owner overrides
  // only what it listens to.
  //
  // Level 6 has claimed a value for entry 10.
  virtual void ShowProgress(const SearchState& /*state*/) {}
  // The cube in state.entry; solution_count already counts it.
  virtual void ReportSolution(const SearchState& /*state*/) {}
  // The search checks in: the owner may do its own periodic work here (take
  // a pause, see its own stop conditions, note progress) and return. Called
  // after each progress call and cube, and at least every
  // keep_alive_interval of search between them. Must not touch the state.
  virtual void KeepAlive() {}

  // The stop token: a cooperative stop, after which the search unwinds,
  // releases every claim and returns. Safe to request from a signal handler
  // or another thread.
  void RequestStop() noexcept { stop_requested_.store(true, std::memory_order_relaxed); }
  void ClearStop() noexcept { stop_requested_.store(false, std::memory_order_relaxed); }
  bool StopRequested() const noexcept { return stop_requested_.load(std::memory_order_relaxed); }

  // Whether each cube runs the bound reduction before it is reported, so
  // that every later cube has a smaller extent. A property of the whole
  // run: a search reads it once when it starts. The censuses count every
  // cube and ignore it.
  bool reduce = false;

  // The longest stretch of search between two calls of KeepAlive.
  std::chrono::milliseconds keep_alive_interval{50};

  // Searches that share one hunt for the smallest extent (threads of one
  // run) point this at a common best bound. A search adopts a smaller value
  // at its check points (start, keep-alive clock reads) by narrowing its
  // limits as a reduction would; publishing a bound is the owner's part.
  const std::atomic<int32_t>* shared_bound = nullptr;

 private:
  std::atomic<bool> stop_requested_{false};
};
static_assert(std::atomic<bool>::is_always_lock_free);

// Prepares the engine fields of `state` for one run with bound U: entries 0,
// no unwind, the seeds when `seeds_on`, limits 64-U and U+1, a fresh pool and
// best_upper_bound U+1. Refuses a U outside the accepted bounds, or whose pool
// cannot be allocated, before anything is changed. `cancelled`, when set, is
// asked while the pool is filled (seconds for the largest bounds): a yes
// ends the set-up with kCancelled, the state unchanged.
SetupError InitSearchState(SearchState& state, int64_t upper_bound, bool seeds_on,
                           const Seeds& seeds, const std::function<bool()>& cancelled = {});

// Makes `bound` the bound the next search on a prepared `state` starts
// from, as a reduction to it would: only cubes of smaller extent, or for
// the set-up bound U + 1 every cube. It may loosen what an earlier search
// on the state narrowed: a threaded hunt starts each unit from what the
// units before it found, not from what the state's previous unit (a later
// one, perhaps) left.
void SetSearchBound(SearchState& state, int32_t bound);

// The memory one search thread takes for bound U: the value pool that
// InitSearchState allocates and the fast search's two bitsets over the same
// values. For an owner that decides how many searches fit in memory.
uint64_t SearchMemoryPerThread(int64_t upper_bound);

// Runs the whole enumeration prepared by InitSearchState. Returns when level 9
// is exhausted or a stop was requested; every pool flag is 1 again then.
void SearchCubes(SearchState& state, SearchCallouts& callouts);

// Runs one unit of `plan` on a state prepared by InitSearchState for the
// plan's bound and seeds. Units run one after the other on one state give
// exactly the cubes of SearchCubes; solution_count and, with `reduce` set,
// the narrowed limits carry over from unit to unit.
void SearchUnit(SearchState& state, SearchCallouts& callouts, const WorkPlan& plan, size_t unit);

}  // namespace kubalto
