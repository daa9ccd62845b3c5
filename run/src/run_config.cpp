#include "kubalto/run/run_config.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "kubalto/engine/census_search.h"
#include "kubalto/engine/orbit_census.h"

namespace kubalto::run {
namespace {

// A census's units by entry 8, then entries 12 and 13: the cost climbs
// steeply with entry 8 (U = 62, 30 values: the last five carry 78 % of the
// CPU time, the first fifteen under 1 %; the median unit takes 2 us, the
// largest 0.13 s). The units of the upper half of entry 8's values, the
// last value first, are dealt ahead of the order.
std::function<std::vector<size_t>(UnitRange)> CostlyCensusUnits(const CensusPlan& census,
                                                                int64_t bound) {
  const auto positions = static_cast<size_t>(2 * bound - 64);
  const size_t block = positions * positions;
  const size_t units = census.unit_count();
  if (block == 0 || units % block != 0) return {};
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

ParallelRunConfig ConfigFor(const RunDescription& description, const WorkPlan& plan) {
  ParallelRunConfig config;
  config.seeds_on = description.seeds_on;
  config.seeds = description.seeds;
  config.reduce = description.reduce;
  config.units = description.units.value_or(UnitRange{0, UnitCount(description, plan)});
  config.jobs = description.threads > 0 ? description.threads : DefaultThreadCount();
  config.max_cubes = description.max_cubes;
  if (description.census() && description.engine == CensusEngine::kSearchOrder) {
    const CensusPlan census(description.bound);
    const CanonicalRule rule = description.rule;
    config.search_unit = [census, rule](SearchState& state, SearchCallouts& callouts,
                                        const WorkPlan&, size_t unit) {
      SearchCensusUnit(state, callouts, census, unit, rule);
    };
    config.costly_units = CostlyCensusUnits(census, description.bound);
  }
  if (description.census() && description.engine == CensusEngine::kOrbitOrder) {
    const OrbitCensusPlan census(description.bound);
    const CanonicalRule rule = description.rule;
    config.search_unit = [census, rule](SearchState& state, SearchCallouts& callouts,
                                        const WorkPlan&, size_t unit) {
      SearchOrbitCensusUnit(state, callouts, census, unit, rule);
    };
  }
  return config;
}

}  // namespace kubalto::run
