#include "kubalto/run/run_config.h"

#include <sched.h>

#include <algorithm>
#include <functional>
#include <thread>
#include <vector>

#include "kubalto/engine/census_search.h"
#include "kubalto/engine/orbit_census.h"
#include "kubalto/engine/search_driver.h"

namespace kubalto::run {
namespace {

// A census's units come in blocks of consecutive units, one block per
// value of entry 8 in order (the engine's plan says how large). Under the central
// rule the cost climbs steeply with entry 8 (search-order U = 69, sampled:
// the last five of 37 values carry 69 % of the CPU time, the first
// twenty-three 2 %; orbit-order U = 74: the last five of 42 carry 67 %),
// and these units come last in the order: the upper half of entry 8's
// values, the last value first, are dealt ahead of it. Under the extreme
// rule the cost falls with entry 8 instead (search-order U = 69: the first
// ten values carry 90 %; orbit-order U = 74: 71 %), so the order itself
// deals the costly units first. Replayed over many workers
// (docs/simulate_cluster.py), dealing the upper half first under the
// extreme rule left 35 % of 1,024 workers idle against 5 % in order
// (search-order, as U = 72), 38 % of 256 against 16 % (orbit-order, as a
// run of 12,000 CPU s); under the central rule it cut 34 % to 3 % there.
std::function<std::vector<size_t>(UnitRange)> CostlyCensusUnits(size_t units, size_t block,
                                                                CanonicalRule rule) {
  if (rule != CanonicalRule::kCentral || block == 0 || units % block != 0) return {};
  return [block, blocks = units / block](UnitRange range) {
    std::vector<size_t> costly;
    for (size_t b = blocks; b-- > blocks / 2;) {
      for (size_t unit = std::max(range.first, b * block);
           unit < std::min(range.end, (b + 1) * block); ++unit)
        costly.push_back(unit);
    }
    return costly;
  };
}

}  // namespace

int DefaultThreadCount() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 0)
    return CPU_COUNT(&cpus);
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? static_cast<int>(cores) : 1;
}

ThreadChoice ChooseThreads(int asked, int64_t bound, std::optional<uint64_t> available) {
  ThreadChoice choice;
  choice.asked = asked > 0;
  choice.requested = choice.asked ? asked : DefaultThreadCount();
  choice.per_thread = SearchMemoryPerThread(bound);
  choice.available = available;
  choice.threads = ThreadsThatFit(choice.requested, choice.asked, choice.per_thread, available);
  return choice;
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
  const CanonicalRule rule = description.rule;
  size_t block = 0;  // the units of one value of entry 8, as the engine cuts them
  if (description.engine == CensusEngine::kSearchOrder) {
    const CensusPlan census(description.bound);
    block = census.units_per_entry8();
    config.search_unit = [census, rule](SearchState& state, SearchCallouts& callouts,
                                        const WorkPlan&, size_t unit) {
      SearchCensusUnit(state, callouts, census, unit, rule);
    };
  } else {
    const OrbitCensusPlan census(description.bound, description.fill_order);
    block = census.units_per_entry8();
    config.search_unit = [census, rule](SearchState& state, SearchCallouts& callouts,
                                        const WorkPlan&, size_t unit) {
      SearchOrbitCensusUnit(state, callouts, census, unit, rule);
    };
  }
  config.costly_units = CostlyCensusUnits(UnitCount(description, plan), block, rule);
  return config;
}

}  // namespace kubalto::run
