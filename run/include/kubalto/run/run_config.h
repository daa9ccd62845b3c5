// A run description as the threaded runner takes it: its seeds, units,
// threads and limits, and for a census the search of one unit by its
// engine with the costly units dealt first. The session, the window's
// background run and the cluster's workers all start their runner here,
// so that one description searches the same units the same way in each.
#pragma once

#include "kubalto/engine/work_units.h"
#include "kubalto/results/run_description.h"
#include "kubalto/run/parallel_run.h"
#include "kubalto/run/run_terms.h"

namespace kubalto::run {

// The CPUs this process may run on (its affinity, as a batch system or
// mpirun sets it), at least 1.
int DefaultThreadCount();

// The runner's configuration for `description` over `plan` (made by
// PlanFor); the owner adds its interrupt, control and limits.
ParallelRunConfig ConfigFor(const RunDescription& description, const WorkPlan& plan);

}  // namespace kubalto::run
