// What the window asks of the run library: the bounds of U a run accepts,
// the values a seed may take under U, the default seeds in the order of the
// window's seed boxes, and a run's description from the window's inputs.
// The window reads and checks its own texts; the numbers behind its checks
// and what a run is made of stay here, beside the tool's. Header only: a
// few lines, and the window is their one user.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "kubalto/engine/search_driver.h"
#include "kubalto/results/run_description.h"
#include "kubalto/run/run_terms.h"

namespace kubalto::run {

// The bounds of U that a run accepts (the engine's).
inline constexpr int64_t kSmallestBound = kMinUpperBound;
inline constexpr int64_t kLargestBound = kMaxUpperBound;

// The seeded entries, in the order the window checks and fills their boxes.
inline constexpr std::array<int, 7> kSeededEntries{8, 10, 11, 12, 13, 14, 15};

// Seven seeds, one for each of kSeededEntries in that order.
using SeedList = SeedValues;
inline constexpr SeedList kDefaultSeedList = SeedValuesOf(kDefaultSeeds);

// The values a seed may take under U, both ends included: the pool's,
// 64 - U .. U + 1, one wider at each end than the values a cube may hold.
struct SeedRange {
  int32_t lowest = 0;
  int32_t highest = 0;
};
inline SeedRange SeedRangeOf(int32_t bound) { return {64 - bound, bound + 1}; }

// A search run as the window starts it: every cube of U in the search's
// order, from the seeds when given, with or without the reduction.
struct WindowRequest {
  int32_t bound = 100;
  std::optional<SeedList> seeds;  // nullopt: the whole search
  bool reduce = false;
  int threads = 0;  // 0: one per CPU
};
inline RunDescription DescribeWindowRun(const WindowRequest& request) {
  RunDescription description;
  description.mode = RunMode::kSearch;
  description.bound = request.bound;
  description.seeds_on = request.seeds.has_value();
  if (request.seeds) description.seeds = SeedsOf(*request.seeds);
  description.reduce = request.reduce;
  description.threads = request.threads;
  return description;
}

}  // namespace kubalto::run
