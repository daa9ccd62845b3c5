/*
 * Turns a run's description into what its threads need: how many to start, which units to search
 * and which function searches them. Thread counts start from the number asked for, or the CPUs
 * this process may use, and are then fitted to the memory each thread takes. ConfigFor draws on
 * that choice when the description names no thread count, and adds the engine's own search
 * function for a census.
 */
#include "kubalto/run/run_config.h"

#include <sched.h>

#include <algorithm>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "kubalto/engine/census_units.h"
#include "kubalto/engine/hunt_search.h"
#include "kubalto/engine/search_driver.h"

namespace kubalto::run {

int DefaultThreadCount() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  // Counts the CPUs the process is allowed, not those of the machine: pinned to 4 of 64, it gets
  // 4. If the call fails, hardware_concurrency stands in, and since that may return 0, the result
  // is at least 1.
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 0)
    return CPU_COUNT(&cpus);
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? static_cast<int>(cores) : 1;
}

namespace {

ThreadChoice ChooseFor(int asked, uint64_t per_thread, std::optional<uint64_t> available) {
  ThreadChoice choice;
  choice.asked = asked > 0;
  choice.requested = choice.asked ? asked : DefaultThreadCount();
  choice.per_thread = per_thread;
  choice.available = available;
  choice.threads = ThreadsThatFit(choice.requested, choice.asked, choice.per_thread, available);
  return choice;
}

}  // namespace

ThreadChoice ChooseThreads(int asked, int64_t bound, std::optional<uint64_t> available) {
  return ChooseFor(asked, SearchMemoryPerThread(bound), available);
}

ThreadChoice ChooseHuntThreads(int asked, int64_t bound, std::optional<uint64_t> available) {
  return ChooseFor(asked, hunt::HuntMemoryPerThread(bound), available);
}

int HuntThreads(int asked, int64_t bound) {
  // A number asked for is taken as it is, without the memory fit; only the automatic choice is
  // fitted, and raised to 1 if it comes out lower.
  return asked > 0 ? asked : std::max(1, ChooseHuntThreads(0, bound).threads);
}

ParallelRunConfig ConfigFor(const RunDescription& description, const WorkPlan& plan) {
  ParallelRunConfig config;
  config.seeds_on = description.seeds_on;
  config.seeds = description.seeds;
  config.reduce = description.reduce;
  config.units = description.units.value_or(UnitRange{0, UnitCount(description, plan)});
  config.jobs = description.threads > 0 ? description.threads
                                        : std::max(1, ChooseThreads(0, description.bound).threads);
  config.max_cubes = description.max_cubes;
  if (!description.census()) return config;
  // The engine that cuts the units searches them, and says which are costly.
  const CensusEngine engine = description.engine;
  config.search_unit = [search = CensusUnitSearcher(engine, description.rule, description.bound,
                                                    description.fill_order)](
                           SearchState& state, SearchCallouts& callouts, const WorkPlan&,
                           size_t unit) { search(state, callouts, unit); };
  // An empty function means the engine names no costly units, and costly_units then keeps its
  // default.
  if (CostlyUnits costly = CostlyCensusUnits(engine, description.rule, description.bound))
    config.costly_units = [costly = std::move(costly)](UnitRange range) {
      return costly(range.first, range.end);
    };
  return config;
}

}  // namespace kubalto::run
