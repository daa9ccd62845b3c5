/*
 * Runs a hunt on several threads and formats its cubes and closing summary. Workers queue each
 * cube they find with its time; the calling thread drains that queue, writes the lines, reports
 * progress and watches for an interrupt, the time limit or the observer's stop. Stops go through
 * the hunt record, which ends the main loop, after which the threads are joined and the last
 * queued cubes written before the totals are read.
 */
#include "kubalto/run/hunt_run.h"

#include <chrono>
#include <condition_variable>
#include <locale>
#include <mutex>
#include <new>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "kubalto/results/input_error.h"
#include "kubalto/results/number_text.h"
#include "kubalto/run/stop_signals.h"

namespace kubalto::run {

using Clock = std::chrono::steady_clock;

HuntOutcome RunHuntThreads(const hunt::HuntSettings& settings, int jobs, double time_limit,
                           Format format, HuntObserver& observer,
                           const std::atomic<bool>* interrupt) {
  if (interrupt == nullptr) {
    ArmStopSignals();
    interrupt = &StopRequested();
  }
  const Clock::time_point start = Clock::now();
  const auto seconds = [&start] {
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  // Every call into the front end is made on this thread: a worker that
  // finds a cube (under the record's lock) only queues it and wakes this
  // thread, which writes it at once.
  std::mutex found_mutex;
  // The worker calls back with the record's lock held and then takes found_mutex, so code that
  // holds found_mutex while workers run must not call into the record.
  std::condition_variable found_ready;
  std::vector<std::pair<hunt::HuntCube, double>> found;
  hunt::HuntRecord record(settings, [&](const hunt::HuntCube& cube) {
    std::lock_guard lock(found_mutex);
    found.emplace_back(cube, seconds());
    found_ready.notify_one();
  });
  HuntOutcome outcome;
  const auto write = [&](const hunt::HuntCube& cube, double when) {
    // After one failed write the remaining cubes are dropped, since a batch may hold several and
    // the output is already broken.
    if (outcome.write_failed) return;
    outcome.found.push_back({cube.extent, when});
    if (observer.WriteLine(HuntCubeLine(format, ++outcome.cubes, cube, when))) return;
    outcome.write_failed = true;
    record.RequestStop();
  };
  const auto deliver = [&] {
    std::vector<std::pair<hunt::HuntCube, double>> batch;
    {
      std::unique_lock lock(found_mutex);
      // Waits at most 50 milliseconds, which also paces the main loop: with no cubes coming,
      // interrupt, time limit and progress are still looked at about twenty times a second.
      found_ready.wait_for(lock, std::chrono::milliseconds(50), [&] { return !found.empty(); });
      // Swapping empties the queue in one step, so the slow writing happens without the lock and
      // does not hold up a worker that finds a cube.
      batch.swap(found);
    }
    for (const auto& [cube, when] : batch) write(cube, when);
  };
  if (interrupt->load()) record.RequestStop();
  // A thread that cannot get its memory (its candidate lists) stops the
  // hunt; the exception may not leave the thread.
  std::mutex failure_mutex;
  std::string failure;
  const auto hunt_thread = [&](int index) {
    try {
      hunt::RunHuntThread(record, index);
    } catch (const std::bad_alloc&) {
      std::lock_guard lock(failure_mutex);
      failure = "a hunt thread cannot get its memory";
      record.RequestStop();
    }
  };
  std::vector<std::thread> threads;
  // Reserved up front so that adding a thread never has to grow the vector while others already
  // run.
  threads.reserve(static_cast<size_t>(jobs));
  try {
    for (int i = 0; i < jobs; ++i) threads.emplace_back(hunt_thread, i);
  } catch (const std::system_error& error) {
    std::lock_guard lock(failure_mutex);
    // The failure is only noted here. Threads started before it must be joined first, because
    // destroying a joinable std::thread ends the program; the throw follows after the joins.
    failure = "cannot start " + std::to_string(jobs) + " hunt threads: " + error.what();
    record.RequestStop();
  }
  while (!record.stopping()) {
    deliver();
    if (interrupt->load()) {
      outcome.interrupted = true;
      record.RequestStop();
    }
    // A limit of 0 or less means none. The test for stopping keeps a hunt that has just ended by
    // itself from being marked as time limited.
    if (time_limit > 0 && seconds() >= time_limit && !record.stopping()) {
      outcome.time_limited = true;
      record.RequestStop();
    }
    HuntSnapshot now;
    now.seconds = seconds();
    now.best_extent = record.best_extent();
    now.restarts = record.restarts.load();
    now.nodes = record.nodes.load();
    observer.Progress(now);
    if (observer.StopRequested()) record.RequestStop();
  }
  for (std::thread& thread : threads) thread.join();
  if (!failure.empty()) throw InputError{failure};
  {
    std::lock_guard lock(found_mutex);
    // Cubes queued after the last deliver are written here. Holding the lock while writing blocks
    // nobody, as all workers have been joined.
    for (const auto& [cube, when] : found) write(cube, when);
  }
  outcome.best_extent = record.best_extent();
  outcome.restarts = record.restarts.load();
  outcome.nodes = record.nodes.load();
  outcome.seconds = seconds();
  outcome.target_reached = record.target_reached();
  outcome.exhausted = record.exhausted();
  outcome.internal_error = record.internal_error();
  // A stop that came with the target (or the walk's end) is theirs.
  if (outcome.target_reached || outcome.exhausted || outcome.write_failed)
    outcome.time_limited = outcome.interrupted = false;
  return outcome;
}

std::string HuntCubeLine(Format format, int64_t number, const hunt::HuntCube& found,
                         double seconds) {
  std::ostringstream line;
  // The classic locale keeps digits ungrouped; under another global locale 12345 could come out as
  // 12,345 and break the JSON.
  line.imbue(std::locale::classic());
  if (format == Format::kJsonl) {
    // The extent goes out under two names, as ReadNumberedLine rejects a cube line without
    // "best_upper_bound".
    line << "{\"cube\":" << number << ",\"extent\":" << found.extent
         << ",\"best_upper_bound\":" << found.extent << ",\"seconds\":" << FixedText(seconds, 3)
         << ",\"entries\":" << EntryList(found.cube) << "}\n";
  } else {
    line << "cube " << number << ": extent " << found.extent << ", after " << FixedText(seconds, 3)
         << " s:";
    for (int64_t v : found.cube) line << ' ' << v;
    line << '\n';
  }
  return line.str();
}

std::string HuntSummaryLine(Format format, const hunt::HuntSettings& s, int jobs,
                            const HuntOutcome& outcome) {
  const int64_t cubes = outcome.cubes;
  // The first reason that holds is named, in the order internal error, target, exhausted, time
  // limit. "signal" is the remainder, so it also covers a stop asked by the observer or a failed
  // write.
  const char* stopped_by = outcome.internal_error.empty() ? nullptr : "internal error";
  if (!stopped_by) {
    stopped_by = outcome.target_reached ? "target"
                 : outcome.exhausted    ? "exhausted"
                 : outcome.time_limited ? "time limit"
                                        : "signal";
  }
  std::ostringstream line;
  line.imbue(std::locale::classic());
  if (format == Format::kJsonl) {
    line << "{\"summary\":{\"hunt\":true,\"cubes\":" << cubes << ",\"completed\":false"
         << ",\"best_extent\":";
    // Without a cube there is no best extent to report, so the field is null rather than a number
    // a reader could take for a result.
    if (cubes > 0) {
      line << outcome.best_extent;
    } else {
      line << "null";
    }
    line << ",\"stopped_by\":\"" << stopped_by << "\",\"bound\":" << s.bound << ",\"target\":";
    // A target of 0 or less stands for no target: null here, "none" in the text form.
    if (s.target > 0) {
      line << s.target;
    } else {
      line << "null";
    }
    line << ",\"random_seed\":" << s.random_seed << ",\"jobs\":" << jobs
         << ",\"restarts\":" << outcome.restarts << ",\"nodes\":" << outcome.nodes
         << ",\"seconds\":" << FixedText(outcome.seconds, 3) << "}}\n";
  } else {
    line << "hunt stopped by " << stopped_by << ": ";
    if (cubes > 0) {
      line << "best extent " << outcome.best_extent;
    } else {
      line << "no cube";
    }
    line << " (" << cubes << (cubes == 1 ? " cube" : " cubes") << ", not complete); bound "
         << s.bound << ", target " << (s.target > 0 ? std::to_string(s.target) : "none")
         << ", random seed " << s.random_seed << ", " << jobs
         << (jobs == 1 ? " thread, " : " threads, ") << outcome.restarts << " restarts, "
         << outcome.nodes << " nodes, " << FixedText(outcome.seconds, 3) << " s\n";
  }
  return line.str();
}

}  // namespace kubalto::run
