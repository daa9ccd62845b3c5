#include "bound_reduction.h"

#include "kubalto/engine/cube_geometry.h"

namespace kubalto {

void ReduceUpperBound(SearchState& s) {
  // 1-2. The cube's extent: the largest i for which the cube holds i or 65-i.
  s.solution_extent = s.lower_limit + 1;
  for (int32_t i = 1; i <= s.best_upper_bound; ++i) {
    const bool held = s.value_pool.Flag(kMirrorSum - i) == 0 || s.value_pool.Flag(i) == 0;
    if (held && i > s.solution_extent) s.solution_extent = i;
  }
  ApplySolutionExtent(s);
}

void ApplySolutionExtent(SearchState& s) {
  // 3.
  if (s.solution_extent < s.best_upper_bound) s.best_upper_bound = s.solution_extent;

  // 4. The highest level owning an entry at extent B decides where to go on.
  const int32_t b = s.best_upper_bound;
  const int32_t m = kMirrorSum - b;
  s.unwind_level = 0;
  for (int level = 9; level >= 1 && s.unwind_level == 0; --level) {
    const int free_entry = FreeEntry(level);
    if (s.entry[free_entry] == b || s.entry[free_entry] == m) {
      s.unwind_level = level;
      break;
    }
    for (int n : DerivedEntries(level)) {
      if (s.entry[n] == b || s.entry[n] == m) {
        s.unwind_level = level;
        break;
      }
    }
  }

  // 5.
  s.upper_limit = b;
  s.lower_limit = m;
}

}  // namespace kubalto
