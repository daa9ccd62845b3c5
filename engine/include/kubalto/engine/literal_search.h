// The plain search: one level after the other, every relation evaluated from
// the free entries, every test in the order that fixes the cubes' order.
// Kept simple on purpose: it is the oracle the fast engine is diffed against.
#pragma once

#include <optional>

#include "kubalto/engine/search_driver.h"
#include "kubalto/engine/work_units.h"

namespace kubalto::literal {

void SearchCubes(SearchState& state, SearchCallouts& callouts);
void SearchUnit(SearchState& state, SearchCallouts& callouts, const WorkPlan& plan, size_t unit);

// Walks levels 9..4 from the seeds in `state` (prepared with seeds) until
// level 3 would first start and returns the path of that moment: levels
// 9..4 and level 3's start value; nullopt when level 3 never starts. Calls
// nothing out; leaves every flag free.
std::optional<UnitPrefix> FindSeededPath(SearchState& state);

}  // namespace kubalto::literal
