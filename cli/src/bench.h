// `kubalto-search bench`: fixed workloads run by the fast engine and by the
// literal one in the same process, with a signature of the cubes found.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "kubalto/engine/bench_workloads.h"

namespace kubalto::cli {

using kubalto::BenchWorkloads;
using kubalto::Engine;
using kubalto::RunWorkload;
using kubalto::Workload;
using kubalto::WorkloadResult;

// Runs every workload with both engines and prints a table; returns 0, or 1
// when the two engines disagree on any signature; throws UsageError for bad
// arguments.
int RunBench(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace kubalto::cli
