/*
 * Runs a search on its own thread and hands its cubes to a front end through a bounded queue. The
 * search thread fills the queue and blocks when it is full, while the front end polls NextCube,
 * LatestStatus and Finished. One mutex guards the queue, status, outcome and failure text.
 * Finished can be true while cubes are still queued, so the queue must be drained after it.
 */
#include "kubalto/run/background_run.h"

#include <exception>
#include <new>

#include "kubalto/run/run_config.h"

namespace kubalto::run {

// A capacity of 0 is raised to 1, since with no room at all WriteCube would wait until a stop.
BackgroundRun::BackgroundRun(const RunDescription& description, size_t queue_capacity,
                             std::chrono::milliseconds tick)
    : description_(description), capacity_(queue_capacity > 0 ? queue_capacity : 1) {
  config_.tick = tick;
}

BackgroundRun::~BackgroundRun() { StopAndJoin(); }

void BackgroundRun::Start() {
  // Call this once: assigning over a std::thread that is still joinable ends the program.
  thread_ = std::thread([this] { Main(); });
}

// The plan is made here, not on the front end's thread: a seeded plan walks
// the outer levels first.
void BackgroundRun::Main() {
  try {
    const WorkPlan plan = PlanFor(description_);
    ParallelRunConfig config = ConfigFor(description_, plan);
    config.tick = config_.tick;
    config.window_units = config_.window_units;
    config.max_buffered_cubes = config_.max_buffered_cubes;
    config.search_unit = config_.search_unit;
    config.control = &control_;
    RunParallel(plan, config, *this);  // ends with RunFinished
  } catch (const std::exception& error) {
    std::lock_guard lock(mutex_);
    failure_ = error.what();
    finished_ = true;
  }
}

bool BackgroundRun::WriteCube(int64_t number, const RunCube& cube) {
  std::unique_lock lock(mutex_);
  room_.wait(lock, [this] { return queue_.size() < capacity_ || stopped_; });
  // A false return makes the runner record a failed write and stop all its workers.
  if (stopped_) return false;
  queue_.push_back({number, cube});
  return true;
}

bool BackgroundRun::Tick(const RunStatus& status) {
  std::lock_guard lock(mutex_);
  status_ = status;
  return true;
}

void BackgroundRun::RunFinished(const RunOutcome& outcome) {
  std::lock_guard lock(mutex_);
  outcome_ = outcome;
  if (outcome.setup_error != SetupError::kNone)
    failure_ = DescribeSetupError(outcome.setup_error, description_.bound);
  finished_ = true;
}

std::optional<BackgroundRun::Delivered> BackgroundRun::NextCube() {
  std::optional<Delivered> next;
  {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    next = std::move(queue_.front());
    queue_.pop_front();
  }
  // Notified after the lock is released, so the woken search thread does not run straight into a
  // held mutex.
  room_.notify_one();
  return next;
}

RunStatus BackgroundRun::LatestStatus() const {
  std::lock_guard lock(mutex_);
  return status_;
}

bool BackgroundRun::Finished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

RunOutcome BackgroundRun::Outcome() const {
  std::lock_guard lock(mutex_);
  return outcome_;
}

std::string BackgroundRun::Failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

void BackgroundRun::Stop() {
  control_.Stop();
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that a WriteCube between its test and its sleep cannot miss the
    // wake-up.
    stopped_ = true;
  }
  room_.notify_all();
}

void BackgroundRun::StopAndJoin() {
  Stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace kubalto::run
