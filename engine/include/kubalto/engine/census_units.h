// How each census engine cuts a census into work units, answered by the
// engine that cuts them: how many units there are, which one holds a
// class, which cells a unit fixes, which units are costly, and the search
// of one unit. The files, the runner and the audit keep no layout of their
// own, so a change to how an engine cuts its units is made here alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "kubalto/engine/cube_symmetry.h"
#include "kubalto/engine/orbit_census.h"
#include "kubalto/engine/search_driver.h"
#include "kubalto/engine/search_state.h"

namespace kubalto {

// Which census engine walks a census's units. Each has its own units, so
// the engine is part of a run's identity.
enum class CensusEngine {
  kSearchOrder,  // the census on the plain search's levels and order
  kOrbitOrder,   // the census in its own order, entry 8's orbit known early
};

// Whether the census units of `engine` at `bound` fit a 63-bit count.
bool CensusFits(CensusEngine engine, int64_t bound);

// The number of census units of `engine` at `bound` (every fill order of
// the orbit-order engine cuts as many).
size_t CensusUnitCount(CensusEngine engine, int64_t bound);

// The unit of `engine` at `bound` that searches a canonical form; nullopt
// when none does (entry 8 above 32, or a value out of the bound). The
// orbit-order engine's units follow its fill order.
std::optional<size_t> CensusUnitOf(CensusEngine engine, int64_t bound, const Cube& form,
                                   OrbitOrderChoice fill_order = kDefaultOrbitOrder);

// The cells a unit fixes, by entry number, and their values in the unit.
struct CensusUnitCells {
  std::array<int, 3> entries{};
  std::array<int64_t, 3> values{};
};
CensusUnitCells CellsOfCensusUnit(CensusEngine engine, int64_t bound, size_t unit,
                                  OrbitOrderChoice fill_order = kDefaultOrbitOrder);

// The units within [first, end) to deal ahead of the order, costliest
// first; the rest are dealt in order.
using CostlyUnits = std::function<std::vector<size_t>(size_t first, size_t end)>;
// Empty when the order itself deals the costly units first (see the .cpp
// for the measurements behind the choice).
CostlyUnits CostlyCensusUnits(CensusEngine engine, CanonicalRule rule, int64_t bound);

// The search of one census unit of `engine` at `bound` under `rule`, on a
// state prepared by InitSearchState without seeds. It holds the engine's
// plan, made once, so a runner calls it for every unit.
using CensusUnitSearch = std::function<void(SearchState&, SearchCallouts&, size_t unit)>;
CensusUnitSearch CensusUnitSearcher(CensusEngine engine, CanonicalRule rule, int64_t bound,
                                    OrbitOrderChoice fill_order = kDefaultOrbitOrder);

}  // namespace kubalto
