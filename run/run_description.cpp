/*
 * Turns a RunDescription into what the runner needs. PlanFor comes first, because ConfigFor takes
 * the plan's unit count when no range of units is given.
 */
#include "run/run_description.h"

#include <sched.h>

#include <thread>

namespace kubalto::run {

int DefaultThreadCount() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 0)
    return CPU_COUNT(&cpus);
  // The fallback when the affinity cannot be read; hardware_concurrency may itself return 0 when
  // the count is unknown, hence the final 1.
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? static_cast<int>(cores) : 1;
}

WorkPlan PlanFor(const RunDescription& description) {
  return WorkPlan::Make(description.bound, description.seeds_on, description.seeds);
}

ParallelRunConfig ConfigFor(const RunDescription& description, const WorkPlan& plan) {
  ParallelRunConfig config;
  config.seeds_on = description.seeds_on;
  config.seeds = description.seeds;
  config.reduce = description.reduce;
  config.units = description.units.value_or(UnitRange{0, plan.unit_count()});
  config.jobs = description.threads > 0 ? description.threads : DefaultThreadCount();
  config.max_cubes = description.max_cubes;
  return config;
}

}  // namespace kubalto::run
