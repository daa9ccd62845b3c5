/*
 * Runs worker threads on one shared record while the calling thread polls for reasons to stop.
 * Stops are requests made through the record; the workers are then joined and their totals copied
 * out.
 */
#include "run/hunt_run.h"

#include <chrono>
#include <thread>
#include <vector>

namespace kubalto::run {

using Clock = std::chrono::steady_clock;

HuntOutcome RunHuntThreads(const hunt::HuntSettings& settings, int jobs, double time_limit,
                           const std::function<void(const hunt::HuntCube&, double)>& writer,
                           const std::function<void(hunt::HuntRecord&, double)>& tick,
                           const std::atomic<bool>* interrupt) {
  const Clock::time_point start = Clock::now();
  const auto seconds = [&start] {
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  hunt::HuntRecord record(settings, [&](const hunt::HuntCube& cube) { writer(cube, seconds()); });
  HuntOutcome outcome;
  if ((interrupt != nullptr && interrupt->load())) record.RequestStop();
  std::vector<std::thread> threads;
  // std::ref is needed because std::thread copies its arguments, and all workers must share this
  // record.
  for (int i = 0; i < jobs; ++i) threads.emplace_back(hunt::RunHuntThread, std::ref(record), i);
  while (!record.stopping()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if ((interrupt != nullptr && interrupt->load())) {
      outcome.interrupted = true;
      record.RequestStop();
    }
    // The second stopping() test keeps the time limit from being named when another stop came
    // first, during the sleep or just above.
    if (time_limit > 0 && seconds() >= time_limit && !record.stopping()) {
      outcome.time_limited = true;
      record.RequestStop();
    }
    if (tick) tick(record, seconds());
  }
  // Joining first makes the totals below final and keeps the record alive while workers use it.
  for (std::thread& thread : threads) thread.join();
  outcome.best_extent = record.best_extent();
  outcome.restarts = record.restarts.load();
  outcome.nodes = record.nodes.load();
  outcome.seconds = seconds();
  outcome.target_reached = record.target_reached();
  outcome.exhausted = record.exhausted();
  outcome.internal_error = record.internal_error();
  // A stop that came with the target (or the walk's end) is theirs.
  if (outcome.target_reached || outcome.exhausted)
    outcome.time_limited = outcome.interrupted = false;
  return outcome;
}

}  // namespace kubalto::run
