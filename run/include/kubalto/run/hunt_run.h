// A hunt on several threads: the threads, the time limit and the stop
// requests of one hunt, for any front end.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "kubalto/engine/hunt_search.h"
#include "kubalto/results/front_observer.h"
#include "kubalto/results/result_format.h"
#include "kubalto/run/run_terms.h"

namespace kubalto::run {

// A new best cube of a hunt, as its line told it: the way a hunt went.
struct HuntFind {
  int32_t extent = 0;
  double seconds = 0;  // the hunt's, when the cube was found
};

// How a hunt on several threads ended.
struct HuntOutcome {
  int32_t best_extent = 0;  // bound + 1 when no cube was found
  int64_t restarts = 0;
  int64_t nodes = 0;
  double seconds = 0;
  int64_t cubes = 0;            // the cube lines handed to the observer
  std::vector<HuntFind> found;  // each of them, in order
  bool target_reached = false;
  bool time_limited = false;
  bool interrupted = false;
  bool exhausted = false;
  bool write_failed = false;  // a line could not be written: the hunt stopped at once
  std::string internal_error;
};

// What a front end sees of a hunt while it runs: a copy of the threads'
// shared counts, taken by the run, so that no front end reads the search's
// own atomics or can change them.
struct HuntSnapshot {
  double seconds = 0;       // since the hunt started
  int32_t best_extent = 0;  // bound + 1 before the first cube
  int64_t restarts = 0;     // as the threads last flushed them (at restarts)
  int64_t nodes = 0;
};

// The front end's side of a hunt. WriteLine gets each new best cube's line
// (HuntCubeLine: numbered from 1, with the hunt's seconds when it was
// found), checked; one that cannot be written stops the hunt within 50 ms.
// About every 50 ms Progress gets a fresh snapshot, and then StopRequested
// may end the hunt as a stop of its own. Every call comes on the thread
// that called RunHuntThreads, so a front end needs no lock of its own.
class HuntObserver : public FrontObserver<HuntSnapshot> {
 public:
  virtual bool StopRequested() { return false; }
};

// Runs a hunt on `jobs` threads until its target, `time_limit` seconds
// (0: none), an interrupt, a line that cannot be written, a stop the
// observer asks for or an internal error; its cube lines are in `format`.
// Setting `interrupt` stops the hunt; without one the hunt answers the
// process's stop request and arms the stop signals (stop_signals.h).
// Throws InputError when the threads cannot be started or a thread cannot
// get its memory (after the others have stopped).
HuntOutcome RunHuntThreads(const hunt::HuntSettings& settings, int jobs, double time_limit,
                           Format format, HuntObserver& observer,
                           const std::atomic<bool>* interrupt = nullptr);

// A hunt's lines: each new best cube, with the hunt's seconds so far, and
// the summary that closes it (on standard error in text).
std::string HuntCubeLine(Format format, int64_t number, const hunt::HuntCube& found,
                         double seconds);
std::string HuntSummaryLine(Format format, const hunt::HuntSettings& settings, int jobs,
                            const HuntOutcome& outcome);

}  // namespace kubalto::run
