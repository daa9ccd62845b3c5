/*
 * Validates an upper bound, prepares a search state for it and passes that state on to the fast
 * engine. InitSearchState sets up the value pool, the seeds and the limits; SetSearchBound can
 * then replace the limits while the pool stays as it is. Failures come back as SetupError codes,
 * which DescribeSetupError turns into text.
 */
#include "kubalto/engine/search_driver.h"

#include <algorithm>
#include <new>

#include "kubalto/engine/fast_search.h"
#include "value_bits.h"

namespace kubalto {

std::string DescribeSetupError(SetupError error, int64_t upper_bound) {
  const std::string u = std::to_string(upper_bound);
  switch (error) {
    case SetupError::kNone: return {};
    case SetupError::kBoundTooSmall:
      return "upper bound " + u + " is too small (at least " + std::to_string(kMinUpperBound) + ")";
    case SetupError::kBoundTooLarge:
      return "upper bound " + u + " is too large (at most " + std::to_string(kMaxUpperBound) + ")";
    case SetupError::kOutOfMemory:
      return "not enough memory for the value pool of upper bound " + u;
    case SetupError::kCancelled: return "the set-up for upper bound " + u + " was stopped";
  }
  return {};
}

SetupError CheckUpperBound(int64_t upper_bound) {
  if (upper_bound < kMinUpperBound) return SetupError::kBoundTooSmall;
  if (upper_bound > kMaxUpperBound) return SetupError::kBoundTooLarge;
  return SetupError::kNone;
}

SetupError InitSearchState(SearchState& s, int64_t upper_bound, bool seeds_on, const Seeds& seeds,
                           const std::function<bool()>& cancelled) {
  if (const SetupError bound = CheckUpperBound(upper_bound); bound != SetupError::kNone)
    return bound;
  const auto u = static_cast<int32_t>(upper_bound);
  try {
    // The pool reaches one value past each end of 65-U..U: for U = 100 it spans -36..101. If Reset
    // returns false or the allocation fails, the entries, seeds and limits keep their old
    // contents.
    if (!s.value_pool.Reset(64 - u, u + 1, [&] { return cancelled && cancelled(); }))
      return SetupError::kCancelled;
  } catch (const std::bad_alloc&) {
    return SetupError::kOutOfMemory;
  }
  s.entry.fill(0);
  s.unwind_level = 0;
  // With seeds off, older seeds stay in the state but count as consumed.
  s.seeds_consumed = true;
  if (seeds_on) {
    s.seeds = seeds;
    s.seeds_consumed = false;
  }
  s.upper_limit = u + 1;
  s.lower_limit = kMirrorSum - s.upper_limit;
  s.best_upper_bound = s.upper_limit;
  return SetupError::kNone;
}

// Replaces the limits without comparing, so it can widen them as well as narrow them.
void SetSearchBound(SearchState& s, int32_t bound) {
  s.best_upper_bound = bound;
  s.upper_limit = bound;
  s.lower_limit = kMirrorSum - bound;
}

uint64_t SearchMemoryPerThread(int64_t upper_bound) {
  // The pool 64-U..U+1 holds 2U - 62 values, a four-byte flag each.
  const int64_t values = std::max<int64_t>(2 * upper_bound - 62, 0);
  const uint64_t pool = static_cast<uint64_t>(values) * sizeof(int32_t);
  // For U = 100, 138 values take 552 bytes and two bitsets of 12 words take 192, 744 in total.
  const uint64_t bitsets = 2 * ValueBits::WordsFor(values) * sizeof(uint64_t);
  return pool + bitsets;
}

void SearchCubes(SearchState& state, SearchCallouts& callouts) {
  fast::SearchCubes(state, callouts);
}

void SearchUnit(SearchState& state, SearchCallouts& callouts, const WorkPlan& plan, size_t unit) {
  fast::SearchUnit(state, callouts, plan, unit);
}

}  // namespace kubalto
