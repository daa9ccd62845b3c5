// A run on a thread of its own, for a front end that keeps its own event
// loop going meanwhile (the window). The cubes wait in their order in a
// bounded queue until the front end takes them: when it is full, the worker
// with the next cube waits, and the others soon after (so do the run's
// ticks: the waiting worker holds the run's lock). The latest progress
// of the run waits for the front end's next look. Nothing here calls the
// front end: it looks when it likes (the window, some thirty times a second).
// The window polls rather than being told because it may touch its widgets
// only on its own thread, and may hold the run still (a full queue, a
// pause) while a dialog asks what to do; an observer's calls would come on
// the run's threads, at the run's pace.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "kubalto/results/run_description.h"
#include "kubalto/run/parallel_run.h"
#include "kubalto/run/run_control.h"
#include "kubalto/run/run_terms.h"

namespace kubalto::run {

class BackgroundRun final : private RunObserver {
 public:
  struct Delivered {
    int64_t number = 0;  // 1 for the run's first cube
    RunCube cube;
  };

  // How often the run's state is refreshed for the front end to look at.
  static constexpr std::chrono::milliseconds kDefaultTick{33};

  explicit BackgroundRun(const RunDescription& description, size_t queue_capacity = 1024,
                         std::chrono::milliseconds tick = kDefaultTick);
  // Stops the run and waits for its threads.
  ~BackgroundRun() override;
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  // Before Start: the runner's configuration, e.g. to put a scripted search
  // in place of the engine's in a test.
  ParallelRunConfig& config() { return config_; }

  // Starts the run's thread; throws std::system_error when it cannot.
  void Start();

  // The front end's side; any thread may call these.
  std::optional<Delivered> NextCube();
  RunStatus LatestStatus() const;
  // Every thread of the run has ended; cubes may still wait in the queue.
  bool Finished() const;
  // Once Finished: how the run ended, and an error that ended it early
  // (threads or memory that could not be had), empty when none.
  RunOutcome Outcome() const;
  std::string Failure() const;

  void Pause() { control_.Pause(); }
  void Resume() { control_.Resume(); }
  bool Paused() const { return control_.paused(); }
  // Ends the run: its workers stop at their next check point, a worker
  // waiting for room in the queue gives up its cube.
  void Stop();
  // Stop, then wait until every thread of the run has ended.
  void StopAndJoin();
  // Whether the run's threads may still be running.
  bool Active() const { return thread_.joinable(); }

 private:
  bool WriteCube(int64_t number, const RunCube& cube) override;
  bool Tick(const RunStatus& status) override;
  void RunFinished(const RunOutcome& outcome) override;
  void Main();

  const RunDescription description_;
  const size_t capacity_;
  ParallelRunConfig config_;
  RunControl control_;
  std::thread thread_;

  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable room_;
  std::deque<Delivered> queue_;
  RunStatus status_;
  bool stopped_ = false;
  bool finished_ = false;
  RunOutcome outcome_;
  std::string failure_;
};

}  // namespace kubalto::run
