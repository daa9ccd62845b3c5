// Bound reduction: after a cube, narrow the limits below its extent and ask
// the driver to unwind to the highest level that forces that extent.
#pragma once

#include "kubalto/engine/search_state.h"

namespace kubalto {

// Runs first at each cube of a search with SearchCallouts::reduce set. Examines the entries
// of levels 9..1, each level's free entry first and then its derived entries.
// Sets solution_extent, best_upper_bound, unwind_level, upper_limit, lower_limit.
void ReduceUpperBound(SearchState& state);

// Steps after the extent is known (in solution_extent): lower best_upper_bound,
// choose unwind_level, narrow the limits. For searches that find the extent
// without the pool's flags.
void ApplySolutionExtent(SearchState& state);

}  // namespace kubalto
