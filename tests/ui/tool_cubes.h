// The cubes of a run as kubalto-search drives the run library: what the
// window's runs are compared with.
#pragma once

#include <vector>

#include "kubalto/run/run_config.h"

namespace kubalto::testing {

inline std::vector<Cube> ToolCubes(const run::RunDescription& d) {
  class Collector : public run::RunObserver {
   public:
    bool WriteCube(int64_t, const run::RunCube& cube) override {
      cubes.push_back(cube.entries);
      return true;
    }
    void ReachedBoundary(const run::RunBoundary&) override {}
    bool Tick(const run::RunStatus&) override { return true; }
    std::vector<Cube> cubes;
  };
  const WorkPlan plan = run::PlanFor(d);
  Collector collector;
  run::RunParallel(plan, run::ConfigFor(d, plan), collector);
  return collector.cubes;
}

}  // namespace kubalto::testing
