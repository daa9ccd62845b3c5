/*
 * Runs fixed search workloads on either the fast or the literal engine and returns timings, a cube
 * count and a signature. Both engines get the same state setup and callouts, so their results for
 * one workload can be compared directly.
 */
#include "kubalto/engine/bench_workloads.h"

#include <chrono>

#include "kubalto/engine/fast_search.h"
#include "kubalto/engine/fnv1a.h"
#include "kubalto/engine/literal_search.h"
#include "kubalto/engine/search_driver.h"

namespace kubalto {
namespace {

// Hashes each cube as the search reports it and stops at the cube limit.
class BenchCallouts final : public SearchCallouts {
 public:
  BenchCallouts(bool reduce_cubes, int64_t max_cubes) : max_cubes_(max_cubes) {
    reduce = reduce_cubes;
  }

  void ShowProgress(const SearchState&) override { ++result.progress_updates; }
  void ReportSolution(const SearchState& s) override {
    // Chained through entries 1 to 64, cube after cube, so the signature depends on the order of
    // reports as well as on the cubes; entry 0 is left out.
    for (size_t n = 1; n <= 64; ++n) result.signature = Fnv1aEntry(result.signature, s.entry[n]);
    // Counted before the test, so a limit of 0 never matches and W2 runs until its search ends by
    // itself.
    if (++result.cubes == max_cubes_) RequestStop();
  }

  WorkloadResult result{0, 0, kFnvOffset, 0, 0};

 private:
  int64_t max_cubes_;
};

}  // namespace

std::vector<Workload> BenchWorkloads(bool quick) {
  const Seeds w3_seeds{-3, 48, 16, 62, 17, 6, 55};
  if (quick) {
    return {{"W1q", 100, true, kDefaultSeeds, false, 20},
            {"W2q", 45, false, {}, false, 0},
            {"W3q", 100, true, w3_seeds, true, 3}};
  }
  return {{"W1", 100, true, kDefaultSeeds, false, 150},
          {"W2", 50, false, {}, false, 0},
          {"W3", 100, true, w3_seeds, true, 8}};
}

WorkloadResult RunWorkload(const Workload& workload, Engine engine) {
  SearchState state;
  InitSearchState(state, workload.bound, workload.seeds_on, workload.seeds);
  BenchCallouts callouts(workload.reduce, workload.max_cubes);
  // Read after the setup, which stays untimed; the CPU interval nests inside the wall interval.
  const auto wall_start = std::chrono::steady_clock::now();
  const double cpu_start = ThreadCpuSeconds();
  if (engine == Engine::kFast) {
    fast::SearchCubes(state, callouts);
  } else {
    literal::SearchCubes(state, callouts);
  }
  callouts.result.cpu_seconds = ThreadCpuSeconds() - cpu_start;
  callouts.result.wall_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  return callouts.result;
}

}  // namespace kubalto
