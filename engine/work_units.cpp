/*
 * Numbers the pairs of entry 8 and entry 12 as work units and turns a unit number back into its
 * pair. Make stores the first pair, the places per entry 8 and the pair count, so pair() needs
 * only a division and no list of units.
 */
#include "engine/work_units.h"

#include <cassert>

#include "engine/literal_search.h"
#include "engine/search_driver.h"

namespace kubalto {

size_t OutsideInPosition(int64_t upper_bound, int32_t x) {
  // With an upper bound of 40, values 25 to 32 take the even places 0 to 14, and 40 down to 33 the
  // odd places 1 to 15.
  const int64_t position = x < 33 ? 2 * (x - (65 - upper_bound)) : 2 * (upper_bound - x) + 1;
  assert(position >= 0);
  return static_cast<size_t>(position);
}

int32_t OutsideInValue(int64_t upper_bound, size_t position) {
  const auto half = static_cast<int64_t>(position / 2);
  return static_cast<int32_t>(position % 2 == 0 ? 65 - upper_bound + half : upper_bound - half);
}

WorkPlan WorkPlan::Make(int64_t upper_bound, bool seeds_on, const Seeds& seeds) {
  WorkPlan plan;
  plan.upper_bound_ = upper_bound;
  plan.positions_ = static_cast<size_t>(2 * upper_bound - 64);
  const auto lowest8 = static_cast<int32_t>(65 - upper_bound);
  if (!seeds_on) {
    plan.first_entry8_ = lowest8;
    plan.first_position_ = 0;
    plan.pair_count_ = 32 >= lowest8 ? static_cast<size_t>(32 - lowest8 + 1) * plan.positions_ : 0;
    return plan;
  }
  // Set before the early returns: a failed set-up, or level 3 never starting, leaves unit 0 as the
  // only unit.
  plan.seeded_start_ = 1;
  SearchState state;
  if (InitSearchState(state, upper_bound, true, seeds) != SetupError::kNone) return plan;
  plan.seeded_end_ = literal::FindSeededEnd(state);
  if (!plan.seeded_end_) return plan;
  // The pairs after the one in which level 3 first started. Seeds one step
  // outside the range come before the order's first place.
  const UnitPair end = *plan.seeded_end_;
  const int64_t end_position =
      end.entry12 < 33 ? 2 * (int64_t{end.entry12} - (65 - upper_bound))
                       : 2 * (upper_bound - end.entry12) + 1;
  const auto positions = static_cast<int64_t>(plan.positions_);
  plan.first_entry8_ = end.entry8;
  if (end_position + 1 < positions) {
    plan.first_position_ = static_cast<size_t>(end_position + 1);
    plan.pair_count_ = static_cast<size_t>(positions - (end_position + 1));
  } else {
    plan.first_entry8_ = end.entry8 + 1;
    plan.first_position_ = 0;
  }
  // Level 9 tries no value after one of 32 or more.
  if (end.entry8 < 32) {
    plan.pair_count_ += static_cast<size_t>(32 - end.entry8) * plan.positions_;
  }
  return plan;
}

UnitPair WorkPlan::pair(size_t unit) const {
  assert(unit >= seeded_start_ && unit < unit_count());
  // Places run on from one entry 8 to the next: with bound 40 and a seeded start ending at pair
  // (30, 34), place 13, unit 3 has offset 14 + 2 = 16, so its pair is (31, 25).
  const size_t offset = first_position_ + (unit - seeded_start_);
  return UnitPair{first_entry8_ + static_cast<int32_t>(offset / positions_),
                  OutsideInValue(upper_bound_, offset % positions_)};
}

}  // namespace kubalto
