// A hunt on several threads: the threads, the time limit and the stop
// requests of one hunt, for any front end.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "kubalto/engine/hunt_search.h"
#include "kubalto/results/result_format.h"
#include "kubalto/run/run_terms.h"

namespace kubalto::run {

// How a hunt on several threads ended.
struct HuntOutcome {
  int32_t best_extent = 0;  // bound + 1 when no cube was found
  int64_t restarts = 0;
  int64_t nodes = 0;
  double seconds = 0;
  bool target_reached = false;
  bool time_limited = false;
  bool interrupted = false;
  bool exhausted = false;
  bool write_failed = false;  // the writer failed: the hunt stopped at once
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

// Runs a hunt on `jobs` threads until its target, `time_limit` seconds
// (0: none), an interrupt, a failed write, a tick that asks to stop or an
// internal error. `writer` gets each new best cube (checked) with the
// hunt's seconds when it was found and returns whether it could write it (a
// hunt whose cubes are lost stops within 50 ms); `tick` runs about every 50
// ms with a fresh snapshot and returns false to stop the hunt: both on the
// calling thread, so a front end needs no lock of its own. Setting
// `interrupt` stops the hunt; without one the hunt answers the process's
// stop request and arms the stop signals (stop_signals.h). Throws
// InputError when the threads cannot be started or a thread cannot get its
// memory (after the others have stopped).
HuntOutcome RunHuntThreads(const hunt::HuntSettings& settings, int jobs, double time_limit,
                           const std::function<bool(const hunt::HuntCube&, double)>& writer,
                           const std::function<bool(const HuntSnapshot&)>& tick,
                           const std::atomic<bool>* interrupt = nullptr);

// A hunt's lines: each new best cube, with the hunt's seconds so far, and
// the summary that closes it (on standard error in text).
std::string HuntCubeLine(Format format, int64_t number, const hunt::HuntCube& found,
                         double seconds);
std::string HuntSummaryLine(Format format, const hunt::HuntSettings& settings, int jobs,
                            const HuntOutcome& outcome, int64_t cubes);

}  // namespace kubalto::run
