// A run cut into work units, so that it can be spread over threads and
// machines, stopped and resumed. The units, run one after the other in
// their order, give exactly the cubes of the whole run in its order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/search_state.h"

namespace kubalto {

// The values of entry 8 (level 9) and entry 12 (level 8) that fix a unit.
struct UnitPair {
  int32_t entry8 = 0;
  int32_t entry12 = 0;
  bool operator==(const UnitPair&) const = default;
};

// Without seeds, unit i is the i-th pair of (entry 8, entry 12) in the
// search's order: entry 8 counting up to 32, entry 12 in the outside-in
// order. With seeds, unit 0 is the seeded start: the search from the seeds,
// which restarts inner levels from their seeds until level 3 first starts,
// run up to the end of the pair in which that happens; the later units are
// the pairs after that one.
class WorkPlan {
 public:
  // Cheap: a seeded plan walks levels 9..4 until level 3 would start.
  static WorkPlan Make(int64_t upper_bound, bool seeds_on, const Seeds& seeds);

  size_t unit_count() const { return seeded_start_ + pair_count_; }
  bool seeded_start() const { return seeded_start_ != 0; }
  bool is_seeded_start(size_t unit) const { return seeded_start_ != 0 && unit == 0; }
  // The pair of a unit that is not the seeded start.
  UnitPair pair(size_t unit) const;
  // With seeds: the pair in which level 3 first starts (nullopt when it
  // never starts: the seeded start is then the whole run).
  const std::optional<UnitPair>& seeded_end() const { return seeded_end_; }

  int64_t upper_bound() const { return upper_bound_; }

 private:
  int64_t upper_bound_ = 0;
  size_t seeded_start_ = 0;
  size_t pair_count_ = 0;
  int32_t first_entry8_ = 0;    // entry 8 of the first pair unit
  size_t first_position_ = 0;   // its entry 12's place in the outside-in order
  size_t positions_ = 0;        // values of entry 12 per entry 8: 2U - 64
  std::optional<UnitPair> seeded_end_;
};

// Place of x in the outside-in order 65-U, U, 66-U, U-1, ..., 32, 33, and
// the value at a place.
size_t OutsideInPosition(int64_t upper_bound, int32_t x);
int32_t OutsideInValue(int64_t upper_bound, size_t position);

}  // namespace kubalto
