#include "kubalto/run/unit_relay.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <thread>

#include "kubalto/engine/cube_checker.h"
#include "kubalto/engine/search_driver.h"
#include "kubalto/run/run_config.h"
#include "kubalto/run/stop_signals.h"

namespace kubalto::run {
namespace {

using Clock = std::chrono::steady_clock;

// A report: [unit, flags, progress calls after the last cube, entries 8,
// 12, 13, 10 at the latest progress call, cube count, CPU nanoseconds of
// the unit so far], then per cube [progress calls before it, best upper
// bound, its 64 entries].
constexpr size_t kReportHead = 9;
constexpr size_t kCubeWords = 66;
constexpr int64_t kEndFlag = 1;       // the unit's last report
constexpr int64_t kDoneFlag = 2;      // it ran to its end
constexpr int64_t kHasPointFlag = 4;  // the entries of a progress call are set

// A report is sent at the latest this long after the last one, so the
// coordinator's progress line and estimate move during long units.
constexpr std::chrono::milliseconds kReportInterval{250};

// The messaging thread polls: a blocking receive in Open MPI spins on a
// core, which the search threads of this process need. After a quiet spell
// it sleeps up to a millisecond between polls; a unit of any size takes
// far longer, so the latency costs nothing measurable (docs/parallel.md).
class IdlePacer {
 public:
  void Activity(bool active) {
    if (active) {
      sleep_ = kShortest;
      return;
    }
    std::this_thread::sleep_for(sleep_);
    sleep_ = std::min(sleep_ * 2, kLongest);
  }

 private:
  static constexpr std::chrono::microseconds kShortest{20};
  static constexpr std::chrono::microseconds kLongest{1000};
  std::chrono::microseconds sleep_ = kShortest;
};

}  // namespace

// One unit in flight on the coordinator: the worker it went to and the
// reports not yet replayed.
struct UnitDealer::Relay {
  size_t unit = 0;
  int worker = 0;
  std::deque<std::vector<int64_t>> reports;
  std::condition_variable arrived;  // one per relay: a report wakes its relay alone
};

UnitDealer::UnitDealer(RelayLink& link, std::vector<int> workers, std::function<void(int)> stop_run)
    : link_(link), workers_(std::move(workers)), stop_run_(std::move(stop_run)) {
  for (int worker : workers_) {
    capacity_[worker] = 0;
    in_flight_[worker] = 0;
  }
}

UnitDealer::~UnitDealer() = default;

void UnitDealer::Configure(ParallelRunConfig& config) {
  int slots = 0;
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
      return ended_ || !failure_.empty() ||
             std::all_of(capacity_.begin(), capacity_.end(),
                         [](const auto& entry) { return entry.second > 0; });
    });
    for (const auto& [worker, capacity] : capacity_) slots += capacity;
  }
  config.jobs = std::max(1, slots);
  config.relay = true;
  unit_cost_ = config.unit_cost;
  config.search_unit = [this](SearchState& state, SearchCallouts& callouts, const WorkPlan&,
                              size_t unit) { SearchUnit(state, callouts, unit); };
}

void UnitDealer::SearchUnit(SearchState& state, SearchCallouts& callouts, size_t unit) {
  Relay relay;
  relay.unit = unit;
  {
    std::unique_lock lock(mutex_);
    // On demand: the worker with the most room takes the unit.
    auto free_room = [&](int worker) { return capacity_[worker] - in_flight_[worker]; };
    changed_.wait(lock, [&] {
      return ended_ || callouts.StopRequested() ||
             std::any_of(workers_.begin(), workers_.end(),
                         [&](int worker) { return free_room(worker) > 0; });
    });
    if (ended_ || callouts.StopRequested()) {
      callouts.RequestStop();
      return;
    }
    relay.worker = *std::max_element(workers_.begin(), workers_.end(),
                                     [&](int a, int b) { return free_room(a) < free_room(b); });
    ++in_flight_[relay.worker];
    ++units_dealt_;
    relays_[unit] = &relay;
    const int32_t best =
        callouts.shared_bound != nullptr ? callouts.shared_bound->load() : state.best_upper_bound;
    outbox_.push_back({relay.worker, RelayKind::kOrder, {static_cast<int64_t>(unit), best}});
  }

  bool done = false;
  double cpu_seconds = 0;
  for (bool end = false; !end;) {
    std::vector<int64_t> report;
    {
      std::unique_lock lock(mutex_);
      // The runner's stop sets no condition here: look every few ms.
      while (relay.reports.empty() && !ended_ && !callouts.StopRequested())
        relay.arrived.wait_for(lock, std::chrono::milliseconds(5));
      if (relay.reports.empty()) break;
      report = std::move(relay.reports.front());
      relay.reports.pop_front();
    }
    const int64_t flags = report[1];
    end = (flags & kEndFlag) != 0;
    done = (flags & kDoneFlag) != 0;
    cpu_seconds = 1e-9 * static_cast<double>(report[8]);
    const size_t cubes = static_cast<size_t>(report[7]);
    for (size_t c = 0; c < cubes && !callouts.StopRequested(); ++c) {
      const int64_t* cube = report.data() + kReportHead + c * kCubeWords;
      for (int n = 1; n <= 64; ++n)
        state.entry[static_cast<size_t>(n)] = static_cast<int32_t>(cube[1 + n]);
      for (int64_t k = 0; k < cube[0]; ++k) callouts.ShowProgress(state);
      state.best_upper_bound = static_cast<int32_t>(cube[1]);
      callouts.ReportSolution(state);
    }
    if (callouts.StopRequested()) break;
    if ((flags & kHasPointFlag) != 0) {
      state.entry[8] = static_cast<int32_t>(report[3]);
      state.entry[12] = static_cast<int32_t>(report[4]);
      state.entry[13] = static_cast<int32_t>(report[5]);
      state.entry[10] = static_cast<int32_t>(report[6]);
    }
    for (int64_t k = 0; k < report[2]; ++k) callouts.ShowProgress(state);
    if (!end) {
      std::lock_guard lock(mutex_);
      outbox_.push_back({relay.worker, RelayKind::kAck, {static_cast<int64_t>(unit)}});
    }
  }
  {
    std::lock_guard lock(mutex_);
    relays_.erase(unit);
    --in_flight_[relay.worker];
  }
  changed_.notify_one();
  if (!done) {
    callouts.RequestStop();
  } else if (unit_cost_) {
    unit_cost_(unit, cpu_seconds);
  }
}

bool UnitDealer::Pump() {
  std::deque<RelayMessage> outgoing;
  {
    std::lock_guard lock(mutex_);
    outgoing.swap(outbox_);
  }
  bool active = !outgoing.empty();
  for (RelayMessage& message : outgoing) link_.Send(std::move(message));
  RelayMessage message;
  while (link_.Receive(message)) {
    active = true;
    Dispatch(message);
  }
  return active;
}

void UnitDealer::Dispatch(RelayMessage& message) {
  int stop_signal = -1;
  {
    std::lock_guard lock(mutex_);
    switch (message.kind) {
      case RelayKind::kHello:
        // Its threads plus four: when a unit ends, the next one is already
        // there while reports and orders are on their way. With plus two,
        // 32,000 short census units (U = 52) took 21.9 s on two workers,
        // with plus eight 13.7 s: the round trip, not rank 0's CPU, set
        // the pace. Each unit in flight is a relay thread on rank 0.
        if (auto it = capacity_.find(message.peer); it != capacity_.end() && !message.words.empty())
          it->second = static_cast<int>(std::clamp<int64_t>(message.words[0], 1, 4096)) + 4;
        break;
      case RelayKind::kReport:
        // Whole reports only: a cube count that the length contradicts is
        // never replayed.
        if (message.words.size() < kReportHead ||
            (message.words.size() - kReportHead) % kCubeWords != 0 ||
            message.words[7] !=
                static_cast<int64_t>((message.words.size() - kReportHead) / kCubeWords))
          break;
        if (auto it = relays_.find(static_cast<size_t>(message.words[0]));
            it != relays_.end() && it->second->worker == message.peer) {
          ++reports_taken_;
          it->second->reports.push_back(std::move(message.words));
          it->second->arrived.notify_one();
        }
        return;
      case RelayKind::kLeaving: {
        const int64_t signal_number = message.words.empty() ? 0 : message.words[0];
        const int64_t setup = message.words.size() > 1 ? message.words[1] : 0;
        const int64_t bound = message.words.size() > 2 ? message.words[2] : 0;
        if (failure_.empty()) {
          failure_ = "worker rank " + std::to_string(message.peer) +
                     (signal_number > 0
                          ? " received signal " + std::to_string(signal_number) + ": the job stops"
                          : " cannot search: " +
                                DescribeSetupError(static_cast<SetupError>(setup), bound));
          stop_signal = static_cast<int>(signal_number);
        }
        break;
      }
      default: break;
    }
  }
  changed_.notify_all();
  if (stop_signal >= 0) stop_run_(stop_signal);
}

int UnitDealer::Serve(const std::function<int()>& body) {
  std::atomic<bool> finished{false};
  int code = 0;
  std::exception_ptr thrown;
  std::thread session([&] {
    try {
      code = body();
    } catch (...) {
      thrown = std::current_exception();
      code = 70;
    }
    finished.store(true);
  });
  IdlePacer pacer;
  while (!finished.load()) pacer.Activity(Pump());
  session.join();
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
  Pump();
  // Each worker answers the end as its last message: every report it sent
  // is taken by then, so no send of either side is left waiting.
  for (int worker : workers_) link_.Send({worker, RelayKind::kEnd, {code}});
  size_t byes = 0;
  RelayMessage message;
  while (byes < workers_.size() || !link_.Flushed()) {
    bool active = false;
    while (link_.Receive(message)) {
      active = true;
      if (message.kind == RelayKind::kBye) ++byes;
    }
    pacer.Activity(active);
  }
  if (thrown) std::rethrow_exception(thrown);
  return code;
}

std::string UnitDealer::failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

int64_t UnitDealer::units_dealt() const {
  std::lock_guard lock(mutex_);
  return units_dealt_;
}

int64_t UnitDealer::reports_taken() const {
  std::lock_guard lock(mutex_);
  return reports_taken_;
}

namespace {

// What a worker process shares between its messaging thread and its search
// threads.
struct WorkerPool {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::pair<size_t, int32_t>> orders;  // unit, best bound when dealt
  std::deque<RelayMessage> outbox;
  std::atomic<bool> ending{false};
  std::atomic<int32_t> bound{0};  // the reduction's best extent on this process
  int coordinator = 0;
};

// One search thread of a worker: its own state, and its unit's report being
// gathered.
class UnitRecorder final : public SearchCallouts {
 public:
  UnitRecorder(WorkerPool& pool, bool reduce_cubes) : pool_(pool) {
    reduce = reduce_cubes;
    shared_bound = reduce_cubes ? &pool.bound : nullptr;
  }

  void ShowProgress(const SearchState& state) override {
    ++progress_;
    point_ = {state.entry[8], state.entry[12], state.entry[13], state.entry[10]};
    has_point_ = true;
  }
  void ReportSolution(const SearchState& state) override {
    words_.push_back(progress_);
    words_.push_back(state.best_upper_bound);
    const Cube cube = CubeOfEntries(state.entry);
    words_.insert(words_.end(), cube.begin(), cube.end());
    progress_ = 0;
    ++cubes_;
    if (reduce) {
      const auto extent = static_cast<int32_t>(CubeExtent(cube));
      int32_t shared = pool_.bound.load();
      while (extent < shared && !pool_.bound.compare_exchange_weak(shared, extent)) {
      }
    }
    if (cubes_ >= kRelayBatch) Send(false, false);
  }
  void KeepAlive() override {
    if (pool_.ending.load(std::memory_order_relaxed)) RequestStop();
    if (Clock::now() - last_sent_ < kReportInterval || (cubes_ == 0 && progress_ == 0)) return;
    std::lock_guard lock(pool_.mutex);
    if (!awaiting_ack_) Queue(false, false);
  }

  void BeginUnit(size_t unit) {
    unit_ = unit;
    progress_ = 0;
    cubes_ = 0;
    words_.clear();
    has_point_ = false;
    awaiting_ack_ = false;
    last_sent_ = Clock::now();
    cpu_start_ = ThreadCpuSeconds();
  }
  // Sends the gathered report once the coordinator took the last one.
  void Send(bool end, bool done) {
    std::unique_lock lock(pool_.mutex);
    pool_.changed.wait(lock, [&] { return !awaiting_ack_ || pool_.ending.load(); });
    if (pool_.ending.load()) {
      RequestStop();
      return;
    }
    Queue(end, done);
  }
  // On the messaging thread, under the pool's lock.
  void Acknowledge() { awaiting_ack_ = false; }
  size_t unit() const { return unit_; }

  SearchState state;
  bool state_used = false;

 private:
  // Under the pool's lock.
  void Queue(bool end, bool done) {
    std::vector<int64_t> report = {
        static_cast<int64_t>(unit_),
        (end ? kEndFlag : 0) | (done ? kDoneFlag : 0) | (has_point_ ? kHasPointFlag : 0),
        progress_,
        point_[0],
        point_[1],
        point_[2],
        point_[3],
        static_cast<int64_t>(cubes_),
        static_cast<int64_t>(1e9 * (ThreadCpuSeconds() - cpu_start_))};
    report.insert(report.end(), words_.begin(), words_.end());
    pool_.outbox.push_back({pool_.coordinator, RelayKind::kReport, std::move(report)});
    words_.clear();
    cubes_ = 0;
    progress_ = 0;
    awaiting_ack_ = !end;
    last_sent_ = Clock::now();
  }

  WorkerPool& pool_;
  size_t unit_ = 0;
  int64_t progress_ = 0;
  std::array<int32_t, 4> point_{};
  bool has_point_ = false;
  size_t cubes_ = 0;
  std::vector<int64_t> words_;
  bool awaiting_ack_ = false;  // guarded by the pool's lock
  Clock::time_point last_sent_;
  double cpu_start_ = 0;
};

}  // namespace

int SearchDealtUnits(const RunDescription& description, int threads, RelayLink& link,
                     int coordinator) {
  ArmStopSignals();
  const WorkPlan plan = PlanFor(description);
  const ParallelRunConfig config = ConfigFor(description, plan);
  WorkerPool pool;
  pool.coordinator = coordinator;
  pool.bound.store(static_cast<int32_t>(description.bound + 1));
  std::map<size_t, UnitRecorder*> active;  // guarded by pool.mutex

  std::vector<std::unique_ptr<UnitRecorder>> recorders;
  for (int t = 0; t < std::max(1, threads); ++t)
    recorders.push_back(std::make_unique<UnitRecorder>(pool, config.reduce));

  auto set_up = [&](UnitRecorder& recorder) {
    return InitSearchState(recorder.state, description.bound, config.seeds_on, config.seeds,
                           [&] { return pool.ending.load(std::memory_order_relaxed); });
  };
  auto search = [&](UnitRecorder& recorder) {
    SetupError error = set_up(recorder);
    for (;;) {
      if (error != SetupError::kNone) {
        std::lock_guard lock(pool.mutex);
        if (error != SetupError::kCancelled)
          pool.outbox.push_back(
              {coordinator, RelayKind::kLeaving, {0, static_cast<int>(error), description.bound}});
        return;
      }
      size_t unit = 0;
      {
        std::unique_lock lock(pool.mutex);
        pool.changed.wait(lock, [&] { return pool.ending.load() || !pool.orders.empty(); });
        if (pool.ending.load()) return;
        const auto [next, bound] = pool.orders.front();
        pool.orders.pop_front();
        unit = next;
        int32_t shared = pool.bound.load();
        while (bound < shared && !pool.bound.compare_exchange_weak(shared, bound)) {
        }
        recorder.BeginUnit(unit);
        active[unit] = &recorder;
      }
      // The seeded start begins from the seeds, as a run's first unit does.
      if (plan.is_seeded_start(unit) && recorder.state_used) {
        error = set_up(recorder);
        if (error != SetupError::kNone) continue;
      }
      recorder.state_used = true;
      config.search_unit(recorder.state, recorder, plan, unit);
      recorder.Send(true, !recorder.StopRequested());
      std::lock_guard lock(pool.mutex);
      active.erase(unit);
    }
  };

  link.Send({coordinator, RelayKind::kHello, {static_cast<int64_t>(recorders.size())}});
  std::vector<std::thread> running;
  for (const auto& recorder : recorders)
    running.emplace_back([&search, r = recorder.get()] { search(*r); });

  std::optional<int64_t> code;
  bool left = false;
  IdlePacer pacer;
  while (!code) {
    std::deque<RelayMessage> outgoing;
    {
      std::lock_guard lock(pool.mutex);
      outgoing.swap(pool.outbox);
    }
    bool active_now = !outgoing.empty();
    for (RelayMessage& message : outgoing) link.Send(std::move(message));
    RelayMessage message;
    while (!code && link.Receive(message)) {
      active_now = true;
      if (message.peer != coordinator || message.words.empty()) continue;
      std::lock_guard lock(pool.mutex);
      if (message.kind == RelayKind::kOrder && message.words.size() >= 2) {
        pool.orders.emplace_back(static_cast<size_t>(message.words[0]),
                                 static_cast<int32_t>(message.words[1]));
      } else if (message.kind == RelayKind::kAck) {
        if (auto it = active.find(static_cast<size_t>(message.words[0])); it != active.end())
          it->second->Acknowledge();
      } else if (message.kind == RelayKind::kEnd) {
        code = message.words[0];
      }
      pool.changed.notify_all();
    }
    // A signal here stops the whole job: the coordinator writes the
    // checkpoint and ends every process with the signal's code.
    if (!left && StopRequested().load()) {
      left = true;
      pool.ending.store(true);
      pool.changed.notify_all();
      link.Send(
          {coordinator, RelayKind::kLeaving, {StopSignalNumber().load(), 0, description.bound}});
    }
    pacer.Activity(active_now);
  }
  {
    std::lock_guard lock(pool.mutex);
    pool.ending.store(true);
  }
  pool.changed.notify_all();
  for (const auto& recorder : recorders) recorder->RequestStop();
  for (std::thread& thread : running) thread.join();
  link.Send({coordinator, RelayKind::kBye, {}});
  while (!link.Flushed()) pacer.Activity(false);
  return static_cast<int>(*code);
}

}  // namespace kubalto::run
