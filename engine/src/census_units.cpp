#include "kubalto/engine/census_units.h"

#include <algorithm>

#include "kubalto/engine/census_search.h"

namespace kubalto {
namespace {

// The units of one value of entry 8: consecutive, the values in order, in
// both engines.
size_t UnitsPerEntry8(CensusEngine engine, int64_t bound) {
  return engine == CensusEngine::kOrbitOrder ? OrbitCensusPlan(bound).units_per_entry8()
                                             : CensusPlan(bound).units_per_entry8();
}

}  // namespace

bool CensusFits(CensusEngine engine, int64_t bound) {
  return engine == CensusEngine::kOrbitOrder ? OrbitCensusPlan::Fits(bound)
                                             : CensusPlan::Fits(bound);
}

size_t CensusUnitCount(CensusEngine engine, int64_t bound) {
  return engine == CensusEngine::kOrbitOrder ? OrbitCensusPlan(bound).unit_count()
                                             : CensusPlan(bound).unit_count();
}

std::optional<size_t> CensusUnitOf(CensusEngine engine, int64_t bound, const Cube& form,
                                   OrbitOrderChoice fill_order) {
  return engine == CensusEngine::kOrbitOrder ? OrbitCensusPlan(bound, fill_order).UnitOf(form)
                                             : CensusPlan(bound).UnitOf(form);
}

CensusUnitCells CellsOfCensusUnit(CensusEngine engine, int64_t bound, size_t unit,
                                  OrbitOrderChoice fill_order) {
  CensusUnitCells cells;
  if (engine == CensusEngine::kSearchOrder) {
    // Entries 8, 12 and 13 are levels 9, 8 and 7 of the plain search.
    const UnitPrefix prefix = CensusPlan(bound).prefix(unit);
    cells.entries = {8, 12, 13};
    for (size_t i = 0; i < 3; ++i) cells.values[i] = prefix.values[9 - i];
  } else {
    const auto prefix = OrbitCensusPlan(bound, fill_order).prefix(unit);
    for (size_t i = 0; i < 3; ++i) {
      cells.entries[i] = OrbitOrderFreeEntries(fill_order)[i];
      cells.values[i] = prefix[i];
    }
  }
  return cells;
}

// A census's units come in blocks of consecutive units, one block per
// value of entry 8 in order. Under the central rule the cost climbs
// steeply with entry 8 (search-order U = 69, sampled: the last five of 37
// values carry 69 % of the CPU time, the first twenty-three 2 %;
// orbit-order U = 74: the last five of 42 carry 67 %), and these units
// come last in the order: the upper half of entry 8's values, the last
// value first, are dealt ahead of it. Under the extreme rule the cost
// falls with entry 8 instead (search-order U = 69: the first ten values
// carry 90 %; orbit-order U = 74: 71 %), so the order itself deals the
// costly units first. Replayed over many workers
// (docs/simulate_cluster.py), dealing the upper half first under the
// extreme rule left 35 % of 1,024 workers idle against 5 % in order
// (search-order, as U = 72), 38 % of 256 against 16 % (orbit-order, as a
// run of 12,000 CPU s); under the central rule it cut 34 % to 3 % there.
CostlyUnits CostlyCensusUnits(CensusEngine engine, CanonicalRule rule, int64_t bound) {
  const size_t block = UnitsPerEntry8(engine, bound);
  const size_t units = CensusUnitCount(engine, bound);
  if (rule != CanonicalRule::kCentral || block == 0 || units % block != 0) return {};
  return [block, blocks = units / block](size_t first, size_t end) {
    std::vector<size_t> costly;
    for (size_t b = blocks; b-- > blocks / 2;) {
      for (size_t unit = std::max(first, b * block); unit < std::min(end, (b + 1) * block); ++unit)
        costly.push_back(unit);
    }
    return costly;
  };
}

CensusUnitSearch CensusUnitSearcher(CensusEngine engine, CanonicalRule rule, int64_t bound,
                                    OrbitOrderChoice fill_order) {
  if (engine == CensusEngine::kSearchOrder) {
    return [census = CensusPlan(bound), rule](SearchState& state, SearchCallouts& callouts,
                                              size_t unit) {
      SearchCensusUnit(state, callouts, census, unit, rule);
    };
  }
  return [census = OrbitCensusPlan(bound, fill_order), rule](
             SearchState& state, SearchCallouts& callouts, size_t unit) {
    SearchOrbitCensusUnit(state, callouts, census, unit, rule);
  };
}

}  // namespace kubalto
