// `kubalto-search bench`: fixed workloads run by the fast engine and by the
// literal one in the same process, with a signature of the cubes found.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "engine/search_state.h"

namespace kubalto::cli {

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

// Runs every workload with both engines and prints a table; returns 0, or 1
// when the two engines disagree on any signature; throws UsageError for bad
// arguments.
int RunBench(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace kubalto::cli
