// The benchmark's pinned workloads: fixed searches whose cubes, progress
// calls and signature pin the search's exact order. The bench prints them;
// the engine's tests and the runner's tests check them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kubalto/engine/search_state.h"
#include "kubalto/engine/thread_clock.h"  // ThreadCpuSeconds, which the benchmarks time with

namespace kubalto {

struct Workload {
  std::string name;
  int64_t bound;
  bool seeds_on;
  Seeds seeds;
  bool reduce;
  int64_t max_cubes;  // 0: the whole run
};

struct WorkloadResult {
  int64_t cubes = 0;
  int64_t progress_updates = 0;
  uint64_t signature = 0;  // FNV-1a over every cube's 64 entries, in order
  double wall_seconds = 0;
  double cpu_seconds = 0;
};

enum class Engine { kFast, kLiteral };

// The built-in workloads; the quick set is small enough for a test.
std::vector<Workload> BenchWorkloads(bool quick);

WorkloadResult RunWorkload(const Workload& workload, Engine engine);

}  // namespace kubalto
