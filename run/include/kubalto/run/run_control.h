// The owner's hold on a running search: pause, resume and stop, from any
// thread. A paused run's workers wait at their next check point (a progress
// call or the keep-alive, at most one keep-alive interval away) until the
// run is resumed or stopped; a window pauses its run while it asks the user
// a question, so the search does not advance behind the question.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "kubalto/run/run_terms.h"

namespace kubalto::run {

class RunControl {
 public:
  void Pause() {
    std::lock_guard lock(mutex_);
    paused_.store(true, std::memory_order_relaxed);
  }
  void Resume() {
    {
      std::lock_guard lock(mutex_);
      paused_.store(false, std::memory_order_relaxed);
    }
    changed_.notify_all();
  }
  // For good: the workers stop at their next check point, paused or not.
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stop_.store(true, std::memory_order_relaxed);
    }
    changed_.notify_all();
  }

  bool paused() const { return paused_.load(std::memory_order_relaxed); }
  bool stop_requested() const { return stop_.load(std::memory_order_relaxed); }

  // A worker's check point: returns at once unless paused, else when the
  // run is resumed or stopped. Costs one relaxed load when not paused.
  void WaitWhilePaused() {
    if (!paused()) return;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !paused() || stop_requested(); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<bool> paused_{false};
  std::atomic<bool> stop_{false};
};

}  // namespace kubalto::run
