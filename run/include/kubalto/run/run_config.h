// A run description as the threaded runner takes it: its seeds, units,
// threads and limits, and for a census the search of one unit by its
// engine with the costly units dealt first. The session, the window's
// background run and the cluster's workers all start their runner here,
// so that one description searches the same units the same way in each.
#pragma once

#include <cstdint>
#include <optional>

#include "kubalto/engine/work_units.h"
#include "kubalto/results/run_description.h"
#include "kubalto/run/parallel_run.h"
#include "kubalto/run/run_guard.h"
#include "kubalto/run/run_terms.h"

namespace kubalto::run {

// The CPUs this process may run on (its affinity, as a batch system or
// mpirun sets it), at least 1.
int DefaultThreadCount();

// The threads a run of bound `bound` starts, each with the search state
// that bound needs: the `asked` ones (> 0) when they fit in the memory
// left, else none; unasked (0), one per CPU (DefaultThreadCount), or as many
// as fit when fewer do. Every front end picks its thread count here, so a
// run never starts threads whose states cannot be had; a front end that
// cannot refuse still starts one, whose set-up then says why it cannot.
struct ThreadChoice {
  int threads = 0;    // 0: refused (too many asked, or not even one fits)
  int requested = 0;  // the threads asked for, or the CPUs
  bool asked = false;
  uint64_t per_thread = 0;  // bytes
  std::optional<uint64_t> available;
};
ThreadChoice ChooseThreads(int asked, int64_t bound,
                           std::optional<uint64_t> available = AvailableMemory());
// The same for a hunt of bound `bound`, whose threads each take the hunt's
// candidate lists (hunt::HuntMemoryPerThread) instead of a search state.
ThreadChoice ChooseHuntThreads(int asked, int64_t bound,
                               std::optional<uint64_t> available = AvailableMemory());
// The threads a hunt starts: the `asked` ones (> 0), whose set-up says
// itself when one cannot get its memory, as a run's does; unasked, those
// ChooseHuntThreads picks, at least one.
int HuntThreads(int asked, int64_t bound);

// The runner's configuration for `description` over `plan` (made by
// PlanFor); the owner adds its interrupt, control and limits. Unasked
// (description.threads 0), it starts the threads ChooseThreads picks.
ParallelRunConfig ConfigFor(const RunDescription& description, const WorkPlan& plan);

}  // namespace kubalto::run
