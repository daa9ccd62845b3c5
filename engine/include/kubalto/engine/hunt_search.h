// The hunt: looks for cubes of ever smaller extent with randomised value
// orders and restarts, on one or more threads that share the best extent.
// It finds cubes; unlike the exhaustive search it proves nothing about the
// cubes it does not find.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "kubalto/engine/cube_checker.h"

namespace kubalto::hunt {

// Smallest and largest bound a hunt takes: no cube has an extent below 64,
// and far above 100 the first descent already finds a cube, while the
// candidate lists grow with the bound.
inline constexpr int64_t kMinHuntBound = 64;
inline constexpr int64_t kMaxHuntBound = 100'000;

// How the hunt walks; the default is what the measurements in
// hunt_search.cpp support (which also records the knobs tried and deleted).
struct HuntTuning {
  int64_t restart_unit = 4096;  // nodes of a restart of Luby weight 1
};

struct HuntSettings {
  int64_t bound = 100;  // cubes within 65 - bound .. bound
  int64_t target = 0;   // stop at the first cube of extent <= target; 0: never
  uint64_t random_seed = 0;
  HuntTuning tuning;
};

// A new best cube, checked.
struct HuntCube {
  Cube cube;
  int32_t extent;
  int thread;
};

// What the threads of one hunt share: the best extent, the stop request and
// the counts, and the one door through which a cube becomes a result. Every
// cube offered passes the independent checker before the writer sees it.
class HuntRecord {
 public:
  using Writer = std::function<void(const HuntCube&)>;

  HuntRecord(const HuntSettings& settings, Writer writer);

  const HuntSettings& settings() const { return settings_; }
  // bound + 1 before the first cube.
  int32_t best_extent() const { return best_extent_.load(std::memory_order_relaxed); }
  bool stopping() const { return stop_.load(std::memory_order_relaxed); }
  void RequestStop() { stop_.store(true, std::memory_order_relaxed); }
  bool target_reached() const;
  // Set when a thread walked the whole tree below the best extent without
  // a cube: none exists there. The hunt then stops.
  bool exhausted() const;
  void Exhausted();
  // Set when the checker rejected a cube; the hunt then stops.
  std::string internal_error() const;

  // A cube found by `thread`. Written when its extent is below the best and
  // the hunt has not reached its target; a cube the checker rejects stops
  // the hunt with an internal error instead.
  void Offer(const Cube& cube, int thread);

  // The best cube so far.
  Cube best_cube() const;

  // Counts gathered by the threads, flushed at their restarts.
  std::atomic<int64_t> restarts{0};
  std::atomic<int64_t> nodes{0};

 private:
  const HuntSettings settings_;
  const Writer writer_;
  mutable std::mutex mutex_;
  std::atomic<int32_t> best_extent_;
  std::atomic<bool> stop_{false};
  Cube best_cube_{};
  bool target_reached_ = false;
  bool exhausted_ = false;
  std::string internal_error_;
};

// One thread's hunt, until the record stops (or the whole tree below the
// best extent was walked without a cube, which only happens for bounds near
// 64). Thread i draws its random stream from the record's seed and i, so a
// hunt on one thread repeats its cubes for the same seed.
void RunHuntThread(HuntRecord& record, int thread_index);

// The memory one hunt thread takes for bound U: the pool's two bitsets over
// the values 65-U..U and a candidate list of 2U values for each of the ten
// levels, some ten times a search thread's. For an owner that decides how
// many hunt threads fit in memory.
uint64_t HuntMemoryPerThread(int64_t bound);

// The restart budgets: the Luby sequence 1, 1, 2, 1, 1, 2, 4, ... (i from 1).
int64_t Luby(int64_t i);

}  // namespace kubalto::hunt
