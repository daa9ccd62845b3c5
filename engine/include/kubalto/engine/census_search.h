// The census: every cube with all values in 65-U..U, exactly once per class
// of 192 images (the 96 cell symmetries, with and without the complement),
// as the class's canonical member. Its own search on the fast engine's
// partial sums, intervals and masks, with the canonical rule's conditions
// folded into the per-row limits and masks so that they prune early.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "kubalto/engine/cube_symmetry.h"
#include "kubalto/engine/search_driver.h"
#include "kubalto/engine/work_units.h"

namespace kubalto {

// Without a rule the census search is the plain enumeration (entry 8 up to
// 32, every cube): the baseline its node counts are compared with.
using CensusRule = std::optional<CanonicalRule>;

// Units fix entries 8, 12 and 13 (levels 9, 8, 7): entry 8 counting up to
// 32, entries 12 and 13 in the outside-in order. Most of a census's work
// lies at one end of entry 8's range, so pairs of entries 8 and 12 alone
// would leave a few huge units; the third entry spreads them.
class CensusPlan {
 public:
  // Bounds up to about 1.3 million: beyond, the units would not fit a
  // 63-bit count (and no census there could ever finish).
  static bool Fits(int64_t upper_bound);
  explicit CensusPlan(int64_t upper_bound);
  size_t unit_count() const { return entry8_values_ * units_per_entry8(); }
  // The units of one value of entry 8: consecutive, the values in order.
  size_t units_per_entry8() const { return positions_ * positions_; }
  UnitPrefix prefix(size_t unit) const;
  // The unit that searches the cube's entries 8, 12 and 13 (a cube of this
  // bound with entry 8 at most 32); nullopt when no unit does.
  std::optional<size_t> UnitOf(const Cube& cube) const;
  int64_t upper_bound() const { return upper_bound_; }

 private:
  int64_t upper_bound_;
  size_t entry8_values_;
  size_t positions_;
};

// What a census search counts: nodes are the candidates visited at all
// levels (one local counter, added here once at the end).
struct CensusCounters {
  int64_t nodes = 0;
};

// The whole census, on a state prepared by InitSearchState without seeds.
// Cubes reach callouts.ReportSolution in the search's order.
void SearchCensus(SearchState& state, SearchCallouts& callouts, CensusRule rule,
                  CensusCounters* counters = nullptr);

// One unit of `plan`; the units in order give exactly SearchCensus.
void SearchCensusUnit(SearchState& state, SearchCallouts& callouts, const CensusPlan& plan,
                      size_t unit, CensusRule rule, CensusCounters* counters = nullptr);

// The census under any prefix (levels 9 down to prefix.level held at its
// values): a unit, or a narrower part of one.
void SearchCensusPrefix(SearchState& state, SearchCallouts& callouts, const UnitPrefix& prefix,
                        CensusRule rule, CensusCounters* counters = nullptr);

}  // namespace kubalto
