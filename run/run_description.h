// One description of a run: what a front end asks for, turned here into the
// plan of work units and the runner's configuration.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/search_state.h"
#include "engine/work_units.h"
#include "run/parallel_run.h"
#include "run/run_types.h"

namespace kubalto::run {

struct RunDescription {
  int64_t bound = 100;  // U
  bool seeds_on = false;
  Seeds seeds;
  bool reduce = false;
  int64_t max_cubes = 0;           // 0: no limit
  std::optional<UnitRange> units;  // nullopt: every unit of the plan
  int threads = 0;                 // 0: one per CPU this process may run on
};

// The CPUs this process may run on (its affinity, as a batch system or
// mpirun sets it), at least 1.
int DefaultThreadCount();

WorkPlan PlanFor(const RunDescription& description);

// The runner's configuration for `description` over `plan` (made by
// PlanFor); the owner adds its interrupt, control and limits.
ParallelRunConfig ConfigFor(const RunDescription& description, const WorkPlan& plan);

}  // namespace kubalto::run
