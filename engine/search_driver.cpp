#include "engine/search_driver.h"

#include <new>

#include "engine/bound_reduction.h"
#include "engine/cube_geometry.h"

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
  }
  return {};
}

SetupError CheckUpperBound(int64_t upper_bound) {
  if (upper_bound < kMinUpperBound) return SetupError::kBoundTooSmall;
  if (upper_bound > kMaxUpperBound) return SetupError::kBoundTooLarge;
  return SetupError::kNone;
}

SetupError InitSearchState(SearchState& s, int64_t upper_bound, bool seeds_on, const Seeds& seeds) {
  if (const SetupError bound = CheckUpperBound(upper_bound); bound != SetupError::kNone) return bound;
  const auto u = static_cast<int32_t>(upper_bound);
  try {
    s.ValuePool.Reset(64 - u, u + 1);
  } catch (const std::bad_alloc&) {
    return SetupError::kOutOfMemory;
  }
  s.Entry.fill(0);
  s.UnwindLevel = 0;
  s.SeedsConsumed = 1;
  if (seeds_on) {
    s.Seed8 = seeds.seed8;
    s.Seed12 = seeds.seed12;
    s.Seed13 = seeds.seed13;
    s.Seed10 = seeds.seed10;
    s.Seed11 = seeds.seed11;
    s.Seed14 = seeds.seed14;
    s.Seed15 = seeds.seed15;
    s.SeedsConsumed = 0;
  }
  s.UpperLimit = u + 1;
  s.LowerLimit = kMirrorSum - s.UpperLimit;
  s.BestUpperBound = s.UpperLimit;
  return SetupError::kNone;
}

namespace {

// The literal search: one level after the other, each relation evaluated
// from the free entries, every test in the order the search fixes. Kept
// simple on purpose; it is the oracle for the fast engine.
class LiteralSearch {
 public:
  LiteralSearch(SearchState& state, SearchCallouts& callouts)
      : s_(state), callouts_(callouts), pool_top_(state.ValuePool.highest()) {}

  void Run() {
    last_pump_ = Clock::now();
    stopping_ = callouts_.StopRequested();
    // Level 9: entry 8 counts up toward the middle from its start value.
    s_.Entry[8] = s_.SeedsConsumed == 0 ? s_.Seed8 : s_.LowerLimit + 1;
    while (!stopping_) {
      if (!OutsideNarrowedLimits(s_.Entry[8])) {
        // Nothing else is claimed yet: entry 8 needs no flag test.
        s_.ValuePool.Claim(s_.Entry[8]);
        RunLevel(8);
        s_.ValuePool.Release(s_.Entry[8]);
      }
      // Advance step of level 9.
      s_.UnwindLevel = 0;
      if (stopping_ || s_.Entry[8] >= 32) return;
      ++s_.Entry[8];
    }
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr int kNodesPerClockRead = 1024;

  int32_t StartValue(int level) const {
    if (s_.SeedsConsumed == 0) {
      switch (level) {
        case 8: return s_.Seed12;
        case 7: return s_.Seed13;
        case 6: return s_.Seed10;
        case 5: return s_.Seed11;
        case 4: return s_.Seed14;
        case 3: return s_.Seed15;
        default: break;
      }
    }
    return s_.LowerLimit + 1;
  }

  // Outside-in order: each mirror pair from the outside inward, lower value
  // first; 33 comes last.
  static bool NextCandidate(int32_t& x) {
    if (x == 33) return false;
    x = x < 33 ? kMirrorSum - x : kMirrorSum + 1 - x;
    return true;
  }

  // After a reduction has narrowed the limits, a free entry on or outside
  // them could only give cubes of no smaller extent: skip it like a taken
  // value. Before that (seeds may lie on the set-up limits) nothing is skipped.
  bool OutsideNarrowedLimits(int32_t x) const {
    return s_.UpperLimit < pool_top_ && (x <= s_.LowerLimit || x >= s_.UpperLimit);
  }

  void RunLevel(int level) {
    const int free_entry = FreeEntry(level);
    const std::span<const int> derived = DerivedEntries(level);
    int32_t x = StartValue(level);
    if (level == 3) s_.SeedsConsumed = 1;
    s_.Entry[free_entry] = x;
    for (;;) {
      KeepAlive();
      s_.Candidate = x;
      if (!OutsideNarrowedLimits(x) && s_.ValuePool.IsFree(x)) {
        s_.ValuePool.Claim(x);
        if (level == 6) {
          callouts_.ShowProgress(s_);
          Pump();
        }
        size_t placed = 0;
        for (; placed < derived.size(); ++placed) {
          const int n = derived[placed];
          const int64_t v = DeriveEntry(s_, n);
          if (v <= s_.LowerLimit || v >= s_.UpperLimit) break;
          s_.Candidate = static_cast<int32_t>(v);
          if (!s_.ValuePool.IsFree(s_.Candidate)) break;
          s_.ValuePool.Claim(s_.Candidate);
          s_.Entry[n] = s_.Candidate;
        }
        if (placed == derived.size() && !stopping_) {
          if (level > 0) {
            RunLevel(level - 1);
          } else {
            SolutionSequence();
          }
        }
        while (placed > 0) s_.ValuePool.Release(s_.Entry[derived[--placed]]);
        s_.ValuePool.Release(x);
      }
      // Advance step.
      if (stopping_ || s_.UnwindLevel > level) return;
      s_.UnwindLevel = 0;
      if (!NextCandidate(x)) return;
      s_.Entry[free_entry] = x;
    }
  }

  void SolutionSequence() {
    if (callouts_.ReduceOption()) ReduceUpperBound(s_);
    ++s_.SolutionCount;
    callouts_.StampStopTime();
    callouts_.ReportSolution(s_);
    Pump();
  }

  void Pump() {
    callouts_.ProcessEvents();
    last_pump_ = Clock::now();
    if (callouts_.StopRequested()) stopping_ = true;
  }

  // Lets the owner handle events whenever the search has gone on for the
  // keep-alive interval without one of its own pumps. The clock is read only
  // every kNodesPerClockRead nodes.
  void KeepAlive() {
    if (--countdown_ > 0) return;
    countdown_ = kNodesPerClockRead;
    if (Clock::now() - last_pump_ >= callouts_.keep_alive_interval) Pump();
    if (callouts_.StopRequested()) stopping_ = true;
  }

  SearchState& s_;
  SearchCallouts& callouts_;
  const int32_t pool_top_;
  Clock::time_point last_pump_;
  int countdown_ = kNodesPerClockRead;
  bool stopping_ = false;
};

}  // namespace

void SearchCubes(SearchState& state, SearchCallouts& callouts) {
  LiteralSearch(state, callouts).Run();
}

}  // namespace kubalto
