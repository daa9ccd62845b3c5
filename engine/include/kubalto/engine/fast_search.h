// The fast search: the same cubes, in the same order, with the same call-outs
// as the literal search, found with partial sums and candidate intervals.
#pragma once

#include "kubalto/engine/search_driver.h"
#include "kubalto/engine/work_units.h"

namespace kubalto::fast {

void SearchCubes(SearchState& state, SearchCallouts& callouts);
void SearchUnit(SearchState& state, SearchCallouts& callouts, const WorkPlan& plan, size_t unit);

}  // namespace kubalto::fast
