#include "kubalto/run/parallel_run.h"

#include <time.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "kubalto/engine/fnv1a.h"
#include "kubalto/engine/search_driver.h"

namespace kubalto::run {
namespace {

// How many cubes units ahead of the head may hold in all (each about half
// a kilobyte): enough that workers rarely wait, small beside any machine.
constexpr size_t kMaxBufferedCubes = size_t{1} << 15;

// How far ahead of the head, in units, a worker may start a unit. Units
// differ a lot in length; a wide window keeps the others busy while one
// long unit holds the head, and costs only a small record per unit. Relayed
// takes of many units widen it by as much, so that it still holds 64 takes
// per thread.
size_t WindowUnits(const ParallelRunConfig& config) {
  if (config.window_units > 0) return config.window_units;
  const size_t take =
      config.relay != nullptr ? std::max<size_t>(1, config.relay->MaxTakeSize()) : 1;
  return 64 * static_cast<size_t>(std::max(1, config.jobs)) * take;
}

using Clock = std::chrono::steady_clock;
using results::ClassCounts;

class Coordinator;

}  // namespace

namespace {

// One worker's own search state and its link to the coordinator.
class WorkerCallouts final : public RunCallouts {
 public:
  // What the worker shows of its unit to the coordinator's ticks.
  struct Published {
    bool running = false;
    bool has_point = false;
    int64_t progress = 0;
    ProgressPoint point;
  };

  WorkerCallouts(Coordinator& coordinator, bool reduce_cubes, RunControl* control)
      : coordinator_(coordinator), control_(control) {
    reduce = reduce_cubes;
    if (reduce_cubes) shared_bound = &bound_;
  }

  // About a thousand calls a second per thread: an uncontended lock each.
  void ShowProgress(const SearchState& state) override {
    ++unit_progress_;
    std::lock_guard lock(published_mutex_);
    published_.progress = unit_progress_;
    published_.has_point = true;
    published_.point = {unit_, state.entry[8], state.entry[12], state.entry[13], state.entry[10]};
  }
  void ReportSolution(const SearchState& state) override;
  void ReportCounted(std::shared_ptr<const ClassCounts> counts, int64_t classes) override;
  // The owner's pause and stop take effect here, at the progress calls and
  // the keep-alive; the coordinator's stops come through RequestStop.
  void KeepAlive() override {
    if (control_ == nullptr) return;
    control_->WaitWhilePaused();
    if (control_->stop_requested()) RequestStop();
  }

  // Under the coordinator's lock, so that a tick sees the unit as running
  // from the moment it is handed out until its end is recorded.
  void BeginUnit(size_t unit) {
    unit_ = unit;
    unit_progress_ = 0;
    std::lock_guard lock(published_mutex_);
    published_ = {true, false, 0, {unit, 0, 0, 0, 0}};
  }
  void EndUnit() {
    std::lock_guard lock(published_mutex_);
    published_.running = false;
  }
  Published published() const {
    std::lock_guard lock(published_mutex_);
    return published_;
  }
  size_t unit() const { return unit_; }
  int64_t unit_progress() const { return unit_progress_; }

  // With the reduction, the bound this worker's unit searches below: set
  // when the unit begins, lowered when an earlier unit finds a cube. Never
  // by a later unit's cube: that cube is not yet known to the sequential
  // hunt at this unit, which may still report larger cubes here.
  void SetBound(int32_t bound) { bound_.store(bound, std::memory_order_relaxed); }
  void LowerBound(int32_t bound) {
    int32_t now = bound_.load(std::memory_order_relaxed);
    while (bound < now && !bound_.compare_exchange_weak(now, bound, std::memory_order_relaxed)) {
    }
  }
  int32_t bound() const { return bound_.load(std::memory_order_relaxed); }

  SearchState state;
  bool state_used = false;

 private:
  Coordinator& coordinator_;
  RunControl* const control_;
  size_t unit_ = 0;
  int64_t unit_progress_ = 0;
  std::atomic<int32_t> bound_{0};
  mutable std::mutex published_mutex_;
  Published published_;
};

class Coordinator {
 public:
  Coordinator(const WorkPlan& plan, const ParallelRunConfig& config, RunObserver& observer)
      : plan_(plan),
        config_(config),
        observer_(observer),
        window_(WindowUnits(config)),
        max_buffered_(config.max_buffered_cubes > 0 ? config.max_buffered_cubes
                                                    : kMaxBufferedCubes),
        next_unit_(config.units.first),
        head_(config.units.first),
        cubes_(config.carried.cubes),
        written_progress_(config.carried.progress_updates) {
    // A resumed hunt searches below the bound it had reached at its
    // boundary; a fresh one from the set-up bound U + 1.
    const auto fresh_bound = static_cast<int32_t>(plan.upper_bound() + 1);
    const int32_t carried = config.carried.best_upper_bound;
    best_ = carried > 0 && carried < fresh_bound ? carried : fresh_bound;
    if (config.costly_units && config.jobs > 1) {
      early_ = config.costly_units(config.units);
      early_dealt_.assign(config.units.end - config.units.first, false);
    }
  }

  RunOutcome Run();

  void OnCube(WorkerCallouts& worker, const SearchState& state);
  void OnCounted(WorkerCallouts& worker, std::shared_ptr<const ClassCounts> counts,
                 int64_t classes);

 private:
  struct PendingCube {
    RunCube cube;
    int64_t progress_at = 0;  // the unit's progress updates when it was found
  };
  struct UnitRecord {
    bool ended = false;
    bool done = false;  // ran to its end, not stopped
    int64_t progress = 0;
    std::vector<PendingCube> cubes;  // held while the unit is ahead of the head
    // With the reduction: the smallest extent its search found, reported
    // or not; the units after it search below it.
    int32_t least_extent = std::numeric_limits<int32_t>::max();
  };

  // Consecutive units one thread takes at once: one unit, or a relayed run.
  struct Take {
    UnitRange units;
    bool early = false;  // costly units dealt ahead of the order
  };

  void WorkerLoop(int slot, WorkerCallouts& worker);
  std::optional<Take> TakeUnits();
  bool AllDealt();
  void GiveBack(WorkerCallouts& worker, UnitRange units);
  SetupError SetUp(WorkerCallouts& worker);
  bool SearchOne(WorkerCallouts& worker, size_t unit);
  void OnUnitEnd(WorkerCallouts& worker, bool done, std::optional<size_t> next);
  void BeginUnit(WorkerCallouts& worker, size_t unit);
  int32_t StartBound(size_t unit) const;
  void NoteExtent(size_t unit, int64_t extent);
  void AdvanceHead();
  void Place(WorkerCallouts& worker, RunCube& cube);
  void Deliver(RunCube& cube, int64_t progress_at);
  void Emit(RunCube& cube, int64_t progress_at);
  void StopAll();
  // The interrupt flag or the owner's stop.
  bool StopAsked() const {
    return (config_.interrupt != nullptr && config_.interrupt->load()) ||
           (config_.control != nullptr && config_.control->stop_requested());
  }
  RunStatus Status(Clock::time_point now) const;
  RunBoundary Boundary() const;

  const WorkPlan& plan_;
  const ParallelRunConfig& config_;
  RunObserver& observer_;
  const size_t window_;
  const size_t max_buffered_;
  const Clock::time_point start_ = Clock::now();

  std::vector<std::unique_ptr<WorkerCallouts>> workers_;
  std::atomic<bool> cancel_setup_{false};  // set with stopping_

  // Everything below is guarded by mutex_.
  mutable std::mutex mutex_;
  std::condition_variable head_moved_;    // workers wait for the head or a stop
  std::condition_variable workers_left_;  // the calling thread waits for the end
  int workers_running_ = 0;
  size_t next_unit_;                              // the next unit to hand out in order
  std::vector<size_t> early_;                     // the costly units, dealt first
  size_t early_next_ = 0;                         // the next of them to deal
  std::vector<bool> early_dealt_;                 // by unit - first: dealt ahead of the order
  std::set<std::pair<size_t, size_t>> returned_;  // given back, [first, end), dealt again first
  int early_running_ = 0;                         // threads holding costly units
  size_t head_;                         // the first unit not yet done and written (in order)
  std::map<size_t, UnitRecord> units_;  // handed out, not yet passed by the head
  size_t buffered_cubes_ = 0;
  size_t units_done_ = 0;
  int64_t cubes_;
  int64_t written_progress_;                 // of the units before the head, carried included
  int64_t ended_progress_ = 0;               // of every unit that ended in this run
  std::optional<int64_t> decided_progress_;  // at the cube that reached the limit
  // With the reduction: the bound of the sequential hunt at the point the
  // output has reached (the cubes written so far).
  int32_t best_;
  bool stopping_ = false;
  bool decided_ = false;  // nothing more is written: the cube limit or a failed write
  bool cube_limit_ = false;
  bool write_failed_ = false;
  SetupError setup_error_ = SetupError::kNone;  // a worker could not make its state
};

void WorkerCallouts::ReportSolution(const SearchState& state) { coordinator_.OnCube(*this, state); }
void WorkerCallouts::ReportCounted(std::shared_ptr<const ClassCounts> counts, int64_t classes) {
  coordinator_.OnCounted(*this, std::move(counts), classes);
}

SetupError Coordinator::SetUp(WorkerCallouts& worker) {
  return InitSearchState(worker.state, plan_.upper_bound(), config_.seeds_on, config_.seeds,
                         [this] { return cancel_setup_.load(std::memory_order_relaxed); });
}

void Coordinator::StopAll() {
  stopping_ = true;
  cancel_setup_.store(true, std::memory_order_relaxed);
  for (const auto& worker : workers_) worker->RequestStop();
  if (config_.relay != nullptr) config_.relay->StopTakes();
  head_moved_.notify_all();
}

RunBoundary Coordinator::Boundary() const {
  RunBoundary boundary;
  boundary.next_unit = head_;
  boundary.totals.cubes = cubes_;
  boundary.totals.progress_updates = written_progress_;
  boundary.totals.best_upper_bound = best_;
  return boundary;
}

RunStatus Coordinator::Status(Clock::time_point now) const {
  RunStatus status;
  status.units_done = units_done_;
  status.cubes = cubes_;
  status.seconds = std::chrono::duration<double>(now - start_).count();
  int64_t running_progress = 0;
  size_t earliest_unit = SIZE_MAX;
  for (const auto& worker : workers_) {
    const WorkerCallouts::Published published = worker->published();
    if (!published.running) continue;
    running_progress += published.progress;
    if (published.point.unit < earliest_unit) {
      earliest_unit = published.point.unit;
      status.earliest.reset();
      if (published.has_point) status.earliest = published.point;
    }
  }
  status.progress_updates = ended_progress_ + running_progress;
  return status;
}

// Under mutex_. The bound a unit's search starts from: what the sequential
// hunt has reached at the head, narrowed by what the units between the head
// and `unit` found so far. It is never below the bound the sequential hunt
// will have at `unit` (every cube before `unit` counts there), so the
// search finds every cube the sequential one finds in it, and perhaps some
// larger ones first, which Deliver drops.
int32_t Coordinator::StartBound(size_t unit) const {
  int32_t bound = best_;
  for (auto it = units_.lower_bound(head_); it != units_.end() && it->first < unit; ++it)
    bound = std::min(bound, it->second.least_extent);
  return bound;
}

// Under mutex_.
void Coordinator::BeginUnit(WorkerCallouts& worker, size_t unit) {
  if (config_.reduce) worker.SetBound(StartBound(unit));
  worker.BeginUnit(unit);
}

// Under mutex_: a cube of extent `extent` found in `unit` narrows the
// searches of the units after it, at their next check point.
void Coordinator::NoteExtent(size_t unit, int64_t extent) {
  const auto bound = static_cast<int32_t>(extent);
  UnitRecord& record = units_[unit];
  record.least_extent = std::min(record.least_extent, bound);
  for (const auto& worker : workers_)
    if (worker->unit() > unit) worker->LowerBound(bound);
}

// Under mutex_: a cube of the head unit, in the order of the sequential
// run. With the reduction it goes out only when the sequential hunt would
// report it: below the bound reached so far, or while that is still the
// set-up bound U + 1 (whose pool a seed one step outside the range may
// reach); a unit searched from a looser bound finds such cubes first.
void Coordinator::Deliver(RunCube& cube, int64_t progress_at) {
  if (config_.reduce) {
    if (cube.extent >= best_ && best_ <= plan_.upper_bound()) return;
    best_ = std::min(best_, static_cast<int32_t>(cube.extent));
    cube.best_upper_bound = best_;
  }
  Emit(cube, progress_at);
}

void Coordinator::Emit(RunCube& cube, int64_t progress_at) {
  if (!(cube.counted ? observer_.WriteCounted(cubes_ + 1, cube)
                     : observer_.WriteCube(cubes_ + 1, cube))) {
    write_failed_ = true;
    decided_ = true;
    StopAll();
    return;
  }
  cubes_ += cube.counted ? cube.counted_classes : 1;
  if (config_.max_cubes > 0 && cubes_ >= config_.max_cubes) {
    decided_ = true;
    cube_limit_ = true;
    decided_progress_ = progress_at;
    StopAll();
  }
}

void Coordinator::OnCube(WorkerCallouts& worker, const SearchState& state) {
  RunCube cube;
  cube.entries = CubeOfEntries(state.entry);
  cube.extent = CubeExtent(cube.entries);
  cube.best_upper_bound = state.best_upper_bound;
  observer_.Examine(cube);
  Place(worker, cube);
}

void Coordinator::OnCounted(WorkerCallouts& worker, std::shared_ptr<const ClassCounts> counts,
                            int64_t classes) {
  RunCube block;
  block.counted = std::move(counts);
  block.counted_classes = classes;
  Place(worker, block);
}

// A cube, or a block of counted classes, of the worker's unit: written now
// when the unit is the head, else held until it is.
void Coordinator::Place(WorkerCallouts& worker, RunCube& cube) {
  std::unique_lock lock(mutex_);
  if (stopping_) return;
  const size_t unit = worker.unit();
  if (config_.reduce && !cube.counted) NoteExtent(unit, cube.extent);
  while (unit != head_ && buffered_cubes_ >= max_buffered_ && !stopping_) head_moved_.wait(lock);
  if (stopping_) return;
  if (unit == head_) {
    Deliver(cube, written_progress_ + worker.unit_progress());
    return;
  }
  units_[unit].cubes.push_back({cube, worker.unit_progress()});
  ++buffered_cubes_;
}

void Coordinator::AdvanceHead() {
  for (;;) {
    auto it = units_.find(head_);
    if (it == units_.end() || !it->second.done) break;
    written_progress_ += it->second.progress;
    units_.erase(it);
    ++head_;
    observer_.ReachedBoundary(Boundary());
    // The next unit becomes the head: what it found so far goes out now,
    // the rest as it is found.
    auto next = units_.find(head_);
    if (next == units_.end()) break;
    std::vector<PendingCube> pending;
    pending.swap(next->second.cubes);
    buffered_cubes_ -= pending.size();
    for (PendingCube& cube : pending) {
      if (decided_) break;
      Deliver(cube.cube, written_progress_ + cube.progress_at);
    }
    if (decided_) break;
  }
  head_moved_.notify_all();
}

// `next`: the unit of the same take the worker begins now, so that a tick
// never sees the worker between two units of its take.
void Coordinator::OnUnitEnd(WorkerCallouts& worker, bool done, std::optional<size_t> next) {
  std::lock_guard lock(mutex_);
  worker.EndUnit();
  UnitRecord& record = units_[worker.unit()];
  record.ended = true;
  record.done = done;
  record.progress = worker.unit_progress();
  ended_progress_ += record.progress;
  if (done) ++units_done_;
  if (done && worker.unit() == head_ && !decided_) AdvanceHead();
  if (next) BeginUnit(worker, *next);
}

// Units of a take that its searcher gave back unsearched: the worker was
// at `units.first` and leaves it; they are dealt again.
void Coordinator::GiveBack(WorkerCallouts& worker, UnitRange units) {
  std::lock_guard lock(mutex_);
  worker.EndUnit();
  returned_.emplace(units.first, units.end);
  head_moved_.notify_all();
}

// Under mutex_. Every unit is handed out (the costly ones dealt early are
// skipped by the order).
bool Coordinator::AllDealt() {
  while (next_unit_ < config_.units.end && !early_dealt_.empty() &&
         early_dealt_[next_unit_ - config_.units.first])
    ++next_unit_;
  return next_unit_ >= config_.units.end;
}

// Under mutex_: the units to hand out now, or nullopt to wait for the head.
// The costly units go first, to all threads but one; that one takes units
// in order, so the head is always dealt, and a thread held by the budget of
// buffered cubes can never hold up the head (the head is the unit its own
// take is at). A take is one unit, or with a relay up to its TakeSize
// consecutive units that are all costly or all in order.
std::optional<Coordinator::Take> Coordinator::TakeUnits() {
  const size_t most =
      config_.relay != nullptr ? std::max<size_t>(1, config_.relay->TakeSize()) : size_t{1};
  while (early_next_ < early_.size() && early_[early_next_] < next_unit_) ++early_next_;
  if (early_next_ < early_.size() && early_running_ + 1 < config_.jobs) {
    const size_t first = early_[early_next_];
    size_t end = first;
    while (end - first < most && early_next_ < early_.size() && early_[early_next_] == end) {
      early_dealt_[end - config_.units.first] = true;
      units_[end];
      ++early_next_;
      ++end;
    }
    ++early_running_;
    return Take{{first, end}, true};
  }
  // Units given back go out again first, the lowest first: the head may be
  // among them, and any thread takes them.
  if (!returned_.empty()) {
    const auto [first, end] = *returned_.begin();
    returned_.erase(returned_.begin());
    const size_t cut = std::min(end, first + most);
    if (cut < end) returned_.emplace(cut, end);
    return Take{{first, cut}, false};
  }
  if (AllDealt() || next_unit_ >= head_ + window_) return std::nullopt;
  const size_t first = next_unit_;
  const size_t last = std::min({config_.units.end, head_ + window_, first + most});
  do {
    units_[next_unit_++];
  } while (next_unit_ < last &&
           (early_dealt_.empty() || !early_dealt_[next_unit_ - config_.units.first]));
  return Take{{first, next_unit_}, false};
}

// Searches `unit` on the worker's own state; true when it ran to its end.
bool Coordinator::SearchOne(WorkerCallouts& worker, size_t unit) {
  // The seeded start begins from the seeds, as a run's first unit does.
  if (plan_.is_seeded_start(unit) && worker.state_used && SetUp(worker) != SetupError::kNone)
    return false;
  worker.state_used = true;
  if (config_.reduce) SetSearchBound(worker.state, worker.bound());
  const double cpu_before = config_.unit_cost ? ThreadCpuSeconds() : 0;
  config_.search_unit(worker.state, worker, plan_, unit);
  if (worker.StopRequested()) return false;
  if (config_.unit_cost) config_.unit_cost(unit, ThreadCpuSeconds() - cpu_before);
  return true;
}

void Coordinator::WorkerLoop(int slot, WorkerCallouts& worker) {
  // Each worker fills its own pool, on its own thread: the largest take
  // seconds, and the calling thread meanwhile watches the interrupt and
  // the time limit, which cancel the set-up.
  UnitRelay* const relay = config_.relay;
  const SetupError setup = relay != nullptr ? SetupError::kNone : SetUp(worker);
  if (const SetupError error = setup; error != SetupError::kNone) {
    std::lock_guard lock(mutex_);
    if (error != SetupError::kCancelled && setup_error_ == SetupError::kNone) setup_error_ = error;
    if (!stopping_) StopAll();
    --workers_running_;
    workers_left_.notify_all();
    return;
  }
  for (;;) {
    Take take;
    {
      std::unique_lock lock(mutex_);
      std::optional<Take> taken;
      head_moved_.wait(lock, [&] {
        if (stopping_ || (AllDealt() && returned_.empty())) return true;
        taken = TakeUnits();
        return taken.has_value();
      });
      if (!taken) break;
      take = *taken;
      BeginUnit(worker, take.units.first);
    }
    if (relay != nullptr) relay->BeginTake(slot, take.units, worker.state, worker);
    // A take ends at its first unit that does not run to its end; the units
    // after it stay undone, and the head never passes them.
    for (size_t unit = take.units.first; unit < take.units.end; ++unit) {
      bool done = false;
      if (relay == nullptr) {
        done = SearchOne(worker, unit);
      } else if (!worker.StopRequested()) {
        if (!relay->ReplayUnit(slot, worker.state, worker, unit)) {
          GiveBack(worker, {unit, take.units.end});
          break;
        }
        done = !worker.StopRequested();
      }
      const bool more = done && unit + 1 < take.units.end;
      OnUnitEnd(worker, done, more ? std::optional<size_t>(unit + 1) : std::nullopt);
      if (!more) break;
    }
    if (relay != nullptr) relay->EndTake(slot);
    if (take.early) {
      std::lock_guard lock(mutex_);
      --early_running_;
      head_moved_.notify_all();  // more costly units may go out
    }
  }
  std::lock_guard lock(mutex_);
  --workers_running_;
  workers_left_.notify_all();
}

RunOutcome Coordinator::Run() {
  RunOutcome outcome;
  const int jobs = std::max(1, config_.jobs);
  for (int j = 0; j < jobs; ++j)
    workers_.push_back(std::make_unique<WorkerCallouts>(*this, config_.reduce, config_.control));

  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    if (StopAsked()) StopAll();
    workers_running_ = static_cast<int>(workers_.size());
  }
  try {
    for (size_t slot = 0; slot < workers_.size(); ++slot)
      threads.emplace_back(
          [this, slot, w = workers_[slot].get()] { WorkerLoop(static_cast<int>(slot), *w); });
  } catch (...) {
    std::unique_lock lock(mutex_);
    StopAll();
    workers_running_ -= static_cast<int>(workers_.size() - threads.size());
    workers_left_.wait(lock, [&] { return workers_running_ == 0; });
    lock.unlock();
    for (std::thread& thread : threads) thread.join();
    throw;
  }

  std::unique_lock lock(mutex_);
  Clock::time_point next_tick = Clock::now();
  while (workers_running_ > 0) {
    next_tick += config_.tick;
    workers_left_.wait_until(lock, next_tick, [&] { return workers_running_ == 0; });
    const Clock::time_point now = Clock::now();
    if (next_tick < now) next_tick = now;
    const bool timed_out =
        config_.time_limit > 0 &&
        std::chrono::duration<double>(now - start_).count() >= config_.time_limit;
    if (!stopping_ && (StopAsked() || timed_out)) StopAll();
    const RunStatus status = Status(now);
    lock.unlock();
    const bool go_on = observer_.Tick(status);
    lock.lock();
    if (!go_on && !stopping_) {
      write_failed_ = true;
      decided_ = true;
      StopAll();
    }
  }
  lock.unlock();
  for (std::thread& thread : threads) thread.join();

  lock.lock();
  outcome.completed = head_ == config_.units.end && !decided_;
  outcome.cube_limit = cube_limit_;
  outcome.write_failed = write_failed_;
  outcome.setup_error = setup_error_;
  outcome.units_done = units_done_;
  outcome.totals.cubes = cubes_;
  outcome.totals.best_upper_bound = best_;
  if (decided_progress_) {
    outcome.totals.progress_updates = *decided_progress_;
  } else {
    // A stopped head unit wrote what it found; its progress counts as well.
    auto head = units_.find(head_);
    outcome.totals.progress_updates =
        written_progress_ +
        (head != units_.end() && !outcome.completed ? head->second.progress : 0);
  }
  outcome.totals.seconds = std::chrono::duration<double>(Clock::now() - start_).count();
  return outcome;
}

}  // namespace

RunOutcome RunParallel(const WorkPlan& plan, const ParallelRunConfig& config,
                       RunObserver& observer) {
  Coordinator coordinator(plan, config, observer);
  const RunOutcome outcome = coordinator.Run();
  observer.RunFinished(outcome);
  return outcome;
}

namespace {

class SigningObserver final : public RunObserver {
 public:
  bool WriteCube(int64_t, const RunCube& cube) override {
    for (int64_t entry : cube.entries) signature = Fnv1aEntry(signature, entry);
    return true;
  }

  uint64_t signature = kFnvOffset;
};

}  // namespace

SignedRun RunParallelSigned(const WorkPlan& plan, const ParallelRunConfig& config) {
  SigningObserver observer;
  SignedRun run;
  run.outcome = RunParallel(plan, config, observer);
  run.signature = observer.signature;
  return run;
}

}  // namespace kubalto::run
