// Cubes of the plain search for the census tests: hundreds of them, at
// bounds 70 and 100 (extents 69 to 100), from several starts; found once
// per test binary.
#pragma once

#include <tuple>
#include <vector>

#include "kubalto/engine/fast_search.h"
#include "test_support.h"

namespace kubalto::testing {

inline std::vector<Cube> FindPlainCubes() {
  std::vector<Cube> cubes;
  // Each start reaches its cubes in a fraction of a second; searches at
  // bounds between 70 and 100 take far longer to find as many.
  const Seeds other{-3, 48, 16, 62, 17, 6, 55};
  const Seeds fourth{5, 40, 30, 70, 10, 20, 45};
  for (const auto& [bound, seeds, count] :
       {std::tuple{70, kDefaultSeeds, 4}, std::tuple{100, kDefaultSeeds, 100},
        std::tuple{100, other, 100}, std::tuple{100, fourth, 100}}) {
    SearchState state;
    InitSearchState(state, bound, true, seeds);
    RecordingCallouts callouts(false, count);
    fast::SearchCubes(state, callouts);
    for (const auto& reported : callouts.cubes) cubes.push_back(reported.cube);
  }
  return cubes;
}

inline const std::vector<Cube>& PlainCubes() {
  static const std::vector<Cube> cubes = FindPlainCubes();
  return cubes;
}

}  // namespace kubalto::testing
