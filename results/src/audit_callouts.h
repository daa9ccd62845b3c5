// What an audit's search of a unit reports, kept for after the unit, with
// the owner's progress and stop passed on to the search. Both audits (of
// class lines, of counts) search units so.
#pragma once

#include <vector>

#include "kubalto/engine/search_driver.h"
#include "kubalto/engine/thread_clock.h"
#include "kubalto/results/audit.h"

namespace kubalto::results {

// Cubes are kept whole and checked after the unit, off the search's path.
class AuditCallouts final : public SearchCallouts {
 public:
  AuditCallouts(AuditObserver& observer, AuditProgress& progress)
      : observer_(observer), progress_(progress) {}

  void StartUnit(double cpu_before) {
    found.clear();
    cpu_before_ = cpu_before;
    unit_start_ = ThreadCpuSeconds();
  }

  void ReportSolution(const SearchState& state) override {
    found.push_back(CubeOfEntries(state.entry));
  }
  void KeepAlive() override {
    progress_.cpu_seconds = cpu_before_ + (ThreadCpuSeconds() - unit_start_);
    observer_.Progress(progress_);
    if (observer_.StopRequested()) RequestStop();
  }

  std::vector<Cube> found;

 private:
  AuditObserver& observer_;
  AuditProgress& progress_;
  double cpu_before_ = 0;
  double unit_start_ = 0;
};

}  // namespace kubalto::results
