/*
 * Cuts a search into numbered units, each fixing the values of the outer levels. Without seeds the
 * units are pairs of entries 8 and 12. With seeds, the seeded start comes first, then the
 * candidates left at levels 3 to 7 along the seeded path, innermost level first, then the
 * remaining pairs. WorkPlan::prefix turns a unit number back into values by walking the order that
 * Make laid down, so the two must change together.
 */
#include "kubalto/engine/work_units.h"

#include <cassert>

#include "kubalto/engine/literal_search.h"
#include "kubalto/engine/search_driver.h"

namespace kubalto {

namespace {
// Remaining candidates of this level and above are split by the level below.
constexpr int kFirstSplitLevel = 5;
}  // namespace

// Ranks 65-U..U from both ends inward: for U = 100 the values -35, 100, -34, 99 get positions 0 to
// 3, and the middle values 32 and 33 get 134 and 135.
int64_t OutsideInPosition(int64_t upper_bound, int32_t x) {
  return x < 33 ? 2 * (x - (65 - upper_bound)) : 2 * (upper_bound - x) + 1;
}

int64_t PlainUnitOf(const Cube& cube, int64_t upper_bound) {
  // Units by pairs of entries 8 and 12: entry 8 counting up, entry 12 in the
  // outside-in order.
  const int64_t positions = 2 * upper_bound - 64;
  // The cube is indexed from zero, so entry 8 is cube[7]. For U = 100, entry 8 = -34 and entry 12
  // = 100 give 1 * 136 + 1 = 137.
  return (cube[7] - (65 - upper_bound)) * positions +
         OutsideInPosition(upper_bound, static_cast<int32_t>(cube[11]));
}

// Inverse of OutsideInPosition: for U = 100, position 3 gives 100 - 1 = 99.
int32_t OutsideInValue(int64_t upper_bound, int64_t position) {
  const bool even = position % 2 == 0;
  return static_cast<int32_t>(even ? 65 - upper_bound + position / 2
                                   : upper_bound - (position - 1) / 2);
}

WorkPlan WorkPlan::Make(int64_t upper_bound, bool seeds_on, const Seeds& seeds) {
  WorkPlan plan;
  plan.upper_bound_ = upper_bound;
  plan.positions_ = static_cast<size_t>(2 * upper_bound - 64);
  const auto lowest8 = static_cast<int32_t>(65 - upper_bound);
  if (!seeds_on) {
    plan.first_entry8_ = lowest8;
    plan.first_position_ = 0;
    // Entry 8 runs up to 32: for U = 100 that is 68 values times 136 positions, 9248 pairs.
    plan.pair_count_ = 32 >= lowest8 ? static_cast<size_t>(32 - lowest8 + 1) * plan.positions_ : 0;
    return plan;
  }
  plan.seeded_start_ = 1;
  SearchState state;
  if (InitSearchState(state, upper_bound, true, seeds) != SetupError::kNone) return plan;
  plan.seeded_path_ = literal::FindSeededPath(state);
  if (!plan.seeded_path_) return plan;
  const UnitPrefix& path = *plan.seeded_path_;
  const auto positions = static_cast<int64_t>(plan.positions_);
  // Level 3 from its start value on; levels 4..7 after the path's value.
  for (int level = 3; level <= 7; ++level) {
    const int64_t first = OutsideInPosition(upper_bound, path.values[level]) + (level == 3 ? 0 : 1);
    if (first >= positions) continue;
    const auto count = static_cast<size_t>(positions - first);
    const bool split = level >= kFirstSplitLevel;
    plan.segments_.push_back({level, first, count, split});
    // A split candidate counts as one unit per position of the level below.
    plan.segment_units_ += split ? count * plan.positions_ : count;
  }
  // Then the pairs after the path's pair, as a run without seeds has them.
  const int64_t end_position = OutsideInPosition(upper_bound, path.values[8]);
  plan.first_entry8_ = path.values[9];
  if (end_position + 1 < positions) {
    plan.first_position_ = static_cast<size_t>(end_position + 1);
    plan.pair_count_ = static_cast<size_t>(positions - (end_position + 1));
  } else {
    plan.first_entry8_ = path.values[9] + 1;
    plan.first_position_ = 0;
  }
  // Level 9 tries no value after one of 32 or more.
  if (path.values[9] < 32) {
    // For U = 100 and a path with 30 at level 9 and 99 (position 3) at level 8, 132 pairs remain
    // for 30, and 31 and 32 add 272.
    plan.pair_count_ += static_cast<size_t>(32 - path.values[9]) * plan.positions_;
  }
  return plan;
}

UnitPrefix WorkPlan::prefix(size_t unit) const {
  assert(!is_seeded_start(unit) && unit < unit_count());
  size_t index = unit - seeded_start_;
  for (const Segment& segment : segments_) {
    const size_t units = segment.split ? segment.count * positions_ : segment.count;
    if (index < units) {
      UnitPrefix prefix = *seeded_path_;
      const size_t candidate = segment.split ? index / positions_ : index;
      prefix.level = segment.level;
      prefix.values[segment.level] =
          OutsideInValue(upper_bound_, segment.first + static_cast<int64_t>(candidate));
      // Levels outside the segment keep the seeded path's values; those inside it are cleared,
      // since they belong to the path's own branch.
      for (int level = 0; level < segment.level; ++level) prefix.values[level] = 0;
      if (segment.split) {
        // The level below from its first place: the seeds are spent.
        const size_t below = index % positions_;
        prefix.level = segment.level - 1;
        prefix.values[prefix.level] = OutsideInValue(upper_bound_, static_cast<int64_t>(below));
        // Level 6 holds entry 10, and its candidate is spread over many units; only the first of
        // them carries the flag, so it is set once per candidate.
        prefix.reports_entry10 = prefix.level == 5 && below == 0;
      }
      return prefix;
    }
    index -= units;
  }
  // Counting from the start of the first row lets a partial row wrap correctly: with
  // first_position_ 4 and 136 positions, index 132 lands on position 0 of the next entry 8.
  const size_t offset = first_position_ + index;
  UnitPrefix prefix;
  prefix.level = 8;
  prefix.values[9] = first_entry8_ + static_cast<int32_t>(offset / positions_);
  prefix.values[8] = OutsideInValue(upper_bound_, static_cast<int64_t>(offset % positions_));
  return prefix;
}

UnitPair WorkPlan::pair(size_t unit) const {
  const UnitPrefix p = prefix(unit);
  // Units from the segments stop at levels below 8 and have no pair form.
  assert(p.level == 8);
  return UnitPair{p.values[9], p.values[8]};
}

}  // namespace kubalto
