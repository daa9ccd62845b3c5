// A run cut into work units, so that it can be spread over threads and
// machines, stopped and resumed. The units, run one after the other in
// their order, give exactly the cubes of the whole run in its order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "kubalto/engine/search_state.h"

namespace kubalto {

// The values of entry 8 (level 9) and entry 12 (level 8) that fix a unit.
struct UnitPair {
  int32_t entry8 = 0;
  int32_t entry12 = 0;
  bool operator==(const UnitPair&) const = default;
};

// A unit that holds levels 9 down to `level` at fixed values (values[k] for
// level k); the levels below it search as usual.
struct UnitPrefix {
  int level = 8;
  std::array<int32_t, kLevelCount> values{};
  // Set on the first of the units that hold level 6 (entry 10) and level 5
  // at fixed values: each of them claims entry 10, and that claim is one
  // progress step of the whole run, so only the first one reports it.
  bool reports_entry10 = false;
  bool operator==(const UnitPrefix&) const = default;
};

// Without seeds, unit i is the i-th pair of (entry 8, entry 12) in the
// search's order: entry 8 counting up to 32, entry 12 in the outside-in
// order. With seeds, unit 0 is the seeded descent: the search from the seeds
// (which restarts inner levels from their seeds) up to the moment level 3
// first starts. The path of that moment fixes levels 9..4; the units after it
// are then level 3's candidates from its seed on under that path, the
// remaining candidates of level 4 under levels 9..5, and so on up to the
// remaining pairs of entry 8 and entry 12. A remaining candidate of levels
// 5, 6 or 7 is one unit per candidate of the level below it: searched
// whole, it would be a hundred times the work of a level-4 unit, and a
// run cut short (by a cube limit) would leave one thread alone on it. So
// even a seeded run whose cubes all lie under its first values spreads
// evenly over many units.
class WorkPlan {
 public:
  // Cheap: a seeded plan walks levels 9..4 until level 3 would start.
  static WorkPlan Make(int64_t upper_bound, bool seeds_on, const Seeds& seeds);

  size_t unit_count() const { return seeded_start_ + segment_units_ + pair_count_; }
  bool seeded_start() const { return seeded_start_ != 0; }
  bool is_seeded_start(size_t unit) const { return seeded_start_ != 0 && unit == 0; }
  // The fixed levels of a unit that is not the seeded start.
  UnitPrefix prefix(size_t unit) const;
  // The pair of a unit that fixes levels 9 and 8 only.
  UnitPair pair(size_t unit) const;
  // With seeds: the path when level 3 first starts, values of levels 9..4
  // and level 3's start value (nullopt when it never starts: the seeded
  // descent is then the whole run).
  const std::optional<UnitPrefix>& seeded_path() const { return seeded_path_; }

  int64_t upper_bound() const { return upper_bound_; }

 private:
  int64_t upper_bound_ = 0;
  size_t seeded_start_ = 0;
  size_t pair_count_ = 0;
  int32_t first_entry8_ = 0;   // entry 8 of the first pair unit
  size_t first_position_ = 0;  // its entry 12's place in the outside-in order
  size_t positions_ = 0;       // values of entry 12 per entry 8: 2U - 64
  std::optional<UnitPrefix> seeded_path_;
  // Levels 3..7 after the seeded descent: the candidates of `level` from
  // place `first` on, `count` of them, each one unit, or with `split` one
  // unit per candidate of the level below (count times positions units).
  struct Segment {
    int level;
    int64_t first;
    size_t count;
    bool split;
  };
  std::vector<Segment> segments_;
  size_t segment_units_ = 0;
};

// Place of x in the outside-in order 65-U, U, 66-U, U-1, ..., 32, 33, and
// the value at a place.
// Seeds one step outside the range (64-U, U+1) take the places -2 and -1.
int64_t OutsideInPosition(int64_t upper_bound, int32_t x);
int32_t OutsideInValue(int64_t upper_bound, int64_t position);

// The plain search's work unit of bound `upper_bound` (without seeds) that
// holds a cube, by its entries 8 and 12: entry 8 at most 32, all entries
// within the bound.
int64_t PlainUnitOf(const Cube& cube, int64_t upper_bound);

}  // namespace kubalto
