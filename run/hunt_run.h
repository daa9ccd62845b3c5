// A hunt on several threads: the threads, the time limit and the stop
// requests of one hunt, for any front end.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "engine/hunt_search.h"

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
  std::string internal_error;
};

// Runs a hunt on `jobs` threads until its target, `time_limit` seconds
// (0: none), an interrupt or an internal error. `writer` gets each new best
// cube (checked) on the thread that found it, with the hunt's seconds so
// far; `tick` runs on the calling thread about every 50 ms. Setting
// `interrupt` (e.g. from a signal handler) stops the hunt.
HuntOutcome RunHuntThreads(const hunt::HuntSettings& settings, int jobs, double time_limit,
                           const std::function<void(const hunt::HuntCube&, double)>& writer,
                           const std::function<void(hunt::HuntRecord&, double)>& tick,
                           const std::atomic<bool>* interrupt);

}  // namespace kubalto::run
