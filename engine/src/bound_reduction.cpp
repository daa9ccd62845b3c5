#include "bound_reduction.h"

#include "kubalto/engine/cube_geometry.h"

namespace kubalto {

void ReduceUpperBound(SearchState& s) {
  // 1-2. The cube's extent: the largest i for which the cube holds i or 65-i.
  s.SolutionExtent = s.LowerLimit + 1;
  for (int32_t i = 1; i <= s.BestUpperBound; ++i) {
    const bool held = s.ValuePool.Flag(kMirrorSum - i) == 0 || s.ValuePool.Flag(i) == 0;
    if (held && i > s.SolutionExtent) s.SolutionExtent = i;
  }
  ApplySolutionExtent(s);
}

void ApplySolutionExtent(SearchState& s) {
  // 3.
  if (s.SolutionExtent < s.BestUpperBound) s.BestUpperBound = s.SolutionExtent;

  // 4. The highest level owning an entry at extent B decides where to go on.
  const int32_t b = s.BestUpperBound;
  const int32_t m = kMirrorSum - b;
  s.UnwindLevel = 0;
  for (int level = 9; level >= 1 && s.UnwindLevel == 0; --level) {
    const int free_entry = FreeEntry(level);
    if (s.Entry[free_entry] == b || s.Entry[free_entry] == m) {
      s.UnwindLevel = level;
      break;
    }
    for (int n : DerivedEntries(level)) {
      if (s.Entry[n] == b || s.Entry[n] == m) {
        s.UnwindLevel = level;
        break;
      }
    }
  }

  // 5.
  s.UpperLimit = b;
  s.LowerLimit = m;
}

}  // namespace kubalto
