#include "kubalto/run/unit_relay.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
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

// A report: [first unit of the take, flags, CPU nanoseconds of the take so
// far], then segments, each a part of one unit's reports in the order
// searched: [unit, flags, progress calls after its last cube, entries 8,
// 12, 13, 10 at the latest progress call, cube count, CPU nanoseconds of
// the unit when it is timed and this is its last segment, else 0], then per
// cube [progress calls before it, best upper bound, its 64 entries]. A
// unit's last segment carries kEndFlag; the take's last report carries
// kTakeEndFlag. A unit is timed only when the run records unit costs: the
// thread's CPU clock costs 1.3 µs a reading here, and the orbit-order
// census's median unit 7 µs.
constexpr size_t kReportHead = 3;
constexpr size_t kSegmentHead = 9;
constexpr size_t kCubeWords = 66;
constexpr int64_t kTakeEndFlag = 1;   // report: the take's last
constexpr int64_t kEndFlag = 1;       // segment: the unit's last
constexpr int64_t kDoneFlag = 2;      // segment: it ran to its end
constexpr int64_t kHasPointFlag = 4;  // segment: the entries of a progress call are set

// Whether `report` is whole: its segments fill it exactly, each of a unit
// of `take`, with as many cubes as it says. Nothing else is replayed.
bool WellFormed(const std::vector<int64_t>& report, UnitRange take) {
  if (report.size() < kReportHead) return false;
  size_t at = kReportHead;
  while (at < report.size()) {
    if (report.size() - at < kSegmentHead) return false;
    const int64_t unit = report[at];
    const int64_t cubes = report[at + 7];
    if (unit < static_cast<int64_t>(take.first) || unit >= static_cast<int64_t>(take.end) ||
        cubes < 0 ||
        static_cast<uint64_t>(cubes) > (report.size() - at - kSegmentHead) / kCubeWords)
      return false;
    at += kSegmentHead + static_cast<size_t>(cubes) * kCubeWords;
  }
  return true;
}

// A report is sent at the latest this long after the last one, so the
// coordinator's progress line and estimate move during long units.
constexpr std::chrono::milliseconds kReportInterval{250};

// Takes a worker holds beyond its threads: when a take ends, the next one
// is already there while reports and orders are on their way. (Measured
// when every take was one unit: with two, 32,000 short census units
// (U = 52) took 21.9 s on two workers, with eight 13.7 s.) Each take in
// flight is a relay thread on rank 0 and a thread on its worker.
constexpr int kSpareTakes = 4;

// The messaging thread polls: a blocking receive in Open MPI spins on a
// core, which the search threads of this process need. After a quiet spell
// it waits up to 4 ms between polls (a take is meant to last 10 ms, and the
// spare takes cover the wait), or until its own process has a message to
// send. The coordinator starts again at 100 µs after each message, as the
// replay of reports waits for it; a worker waits 4 ms at once, as nothing
// it receives is urgent (its next takes are queued). Each wake costs some
// 10 µs here, mostly the switch: polling from 20 µs on, a worker woke over
// 2,000 times a second on the orbit-order census.
class IdlePacer {
 public:
  explicit IdlePacer(bool eager) : shortest_(eager ? kShortest : kLongest), sleep_(shortest_) {}

  // Returns at once after activity; else waits until `outbox` has
  // something (under `mutex`, notified by `outgoing`) or the next poll.
  void Activity(bool active, std::mutex& mutex, std::condition_variable& outgoing,
                const std::deque<RelayMessage>& outbox) {
    if (active) {
      sleep_ = shortest_;
      return;
    }
    std::unique_lock lock(mutex);
    outgoing.wait_for(lock, sleep_, [&] { return !outbox.empty(); });
    sleep_ = std::min(sleep_ * 2, kLongest);
  }
  // Waits for the next poll.
  void Idle() {
    std::this_thread::sleep_for(sleep_);
    sleep_ = std::min(sleep_ * 2, kLongest);
  }

 private:
  static constexpr std::chrono::microseconds kShortest{100};
  static constexpr std::chrono::microseconds kLongest{4000};
  const std::chrono::microseconds shortest_;
  std::chrono::microseconds sleep_;
};

}  // namespace

// A slot of the runner on the coordinator: its take in flight, the worker
// it went to, and the reports not yet replayed (the front one from segment
// `cursor` on).
struct UnitDealer::Relay {
  UnitRange take;
  int worker = 0;
  bool open = false;        // dealt, and in relays_
  bool take_ended = false;  // its last report is taken
  std::deque<std::vector<int64_t>> reports;
  size_t cursor = kReportHead;
  std::condition_variable arrived;  // one per relay: a report wakes its relay alone
  double cpu_seconds = 0;           // of the take, by its latest report taken
  size_t units_done = 0;
};

UnitDealer::UnitDealer(RelayLink& link, std::vector<int> workers, std::function<void(int)> stop_run,
                       TakeLimits limits)
    : link_(link),
      workers_(std::move(workers)),
      stop_run_(std::move(stop_run)),
      limits_{limits.seconds, std::max<size_t>(1, limits.units), limits.give_back_after} {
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
    config.jobs = std::max(1, slots);
    slots_.clear();
    for (int slot = 0; slot < config.jobs; ++slot) slots_.push_back(std::make_unique<Relay>());
    stopping_ = false;
  }
  config.relay = this;
  unit_cost_ = config.unit_cost;
}

size_t UnitDealer::TakeSize() { return take_size_.load(std::memory_order_relaxed); }

void UnitDealer::StopTakes() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
  for (const auto& relay : slots_) relay->arrived.notify_all();
  changed_.notify_all();
}

void UnitDealer::BeginTake(int slot, UnitRange take, SearchState& state, SearchCallouts& callouts) {
  const int32_t best =
      callouts.shared_bound != nullptr ? callouts.shared_bound->load() : state.best_upper_bound;
  std::unique_lock lock(mutex_);
  Relay& relay = *slots_.at(static_cast<size_t>(slot));
  relay.take = take;
  relay.reports.clear();
  relay.cursor = kReportHead;
  relay.take_ended = false;
  relay.cpu_seconds = 0;
  relay.units_done = 0;
  // On demand: the worker with the most room takes the take.
  auto free_room = [&](int worker) { return capacity_[worker] - in_flight_[worker]; };
  changed_.wait(lock, [&] {
    return ended_ || stopping_ || callouts.StopRequested() ||
           std::any_of(workers_.begin(), workers_.end(),
                       [&](int worker) { return free_room(worker) > 0; });
  });
  if (ended_ || stopping_ || callouts.StopRequested()) {
    callouts.RequestStop();
    return;
  }
  relay.worker = *std::max_element(workers_.begin(), workers_.end(),
                                   [&](int a, int b) { return free_room(a) < free_room(b); });
  relay.open = true;
  ++in_flight_[relay.worker];
  units_dealt_ += static_cast<int64_t>(take.end - take.first);
  ++takes_dealt_;
  relays_[take.first] = &relay;
  outbox_.push_back({relay.worker,
                     RelayKind::kOrder,
                     {static_cast<int64_t>(take.first), static_cast<int64_t>(take.end - take.first),
                      best, unit_cost_ ? 1 : 0, std::llround(1e9 * limits_.give_back_after)}});
  outgoing_.notify_one();
}

bool UnitDealer::ReplayUnit(int slot, SearchState& state, SearchCallouts& callouts, size_t unit) {
  Relay& relay = *slots_.at(static_cast<size_t>(slot));
  for (;;) {
    std::vector<int64_t>* report = nullptr;
    {
      std::unique_lock lock(mutex_);
      relay.arrived.wait(lock, [&] {
        return !relay.reports.empty() || relay.take_ended || ended_ || stopping_ ||
               callouts.StopRequested();
      });
      if (relay.reports.empty()) {
        // The take's last report came before this unit: given back.
        if (relay.take_ended) return false;
        callouts.RequestStop();
        return true;
      }
      // Only this thread pops; the messaging thread appends, which leaves
      // the front in place.
      report = &relay.reports.front();
    }
    int64_t flags = 0;
    if (relay.cursor < report->size()) {
      const int64_t* segment = report->data() + relay.cursor;
      if (segment[0] != static_cast<int64_t>(unit)) {  // a worker out of step: never guessed at
        callouts.RequestStop();
        return true;
      }
      flags = segment[1];
      const auto cubes = static_cast<size_t>(segment[7]);
      for (size_t c = 0; c < cubes && !callouts.StopRequested(); ++c) {
        const int64_t* cube = segment + kSegmentHead + c * kCubeWords;
        for (int n = 1; n <= 64; ++n)
          state.entry[static_cast<size_t>(n)] = static_cast<int32_t>(cube[1 + n]);
        for (int64_t k = 0; k < cube[0]; ++k) callouts.ShowProgress(state);
        state.best_upper_bound = static_cast<int32_t>(cube[1]);
        callouts.ReportSolution(state);
        if (callouts.reduce) TellBound(relay.worker, unit, CubeExtent(CubeOfEntries(state.entry)));
      }
      if (callouts.StopRequested()) return true;
      if ((flags & kHasPointFlag) != 0) {
        state.entry[8] = static_cast<int32_t>(segment[3]);
        state.entry[12] = static_cast<int32_t>(segment[4]);
        state.entry[13] = static_cast<int32_t>(segment[5]);
        state.entry[10] = static_cast<int32_t>(segment[6]);
      }
      for (int64_t k = 0; k < segment[2]; ++k) callouts.ShowProgress(state);
      if ((flags & kEndFlag) != 0 && (flags & kDoneFlag) != 0) {
        ++relay.units_done;
        if (unit_cost_) unit_cost_(unit, 1e-9 * static_cast<double>(segment[8]));
      }
      relay.cursor += kSegmentHead + cubes * kCubeWords;
    }
    if (relay.cursor >= report->size()) {
      const bool take_end = ((*report)[1] & kTakeEndFlag) != 0;
      relay.cpu_seconds = 1e-9 * static_cast<double>((*report)[2]);
      std::lock_guard lock(mutex_);
      relay.reports.pop_front();
      relay.cursor = kReportHead;
      if (take_end) {
        relay.take_ended = true;
      } else {
        outbox_.push_back(
            {relay.worker, RelayKind::kAck, {static_cast<int64_t>(relay.take.first)}});
        outgoing_.notify_one();
      }
    }
    if ((flags & kEndFlag) == 0) continue;
    if ((flags & kDoneFlag) == 0) callouts.RequestStop();
    return true;
  }
}

// A cube of the reduction replayed from `source`: the other workers narrow
// the searches of their units after `unit` at once, not only with their
// next takes (a unit searched under a far looser bound can take a thousand
// times as long).
void UnitDealer::TellBound(int source, size_t unit, int64_t extent) {
  std::lock_guard lock(mutex_);
  for (int worker : workers_)
    if (worker != source)
      outbox_.push_back({worker, RelayKind::kBound, {static_cast<int64_t>(unit), extent}});
  outgoing_.notify_one();
}

void UnitDealer::EndTake(int slot) {
  Relay& relay = *slots_.at(static_cast<size_t>(slot));
  {
    std::lock_guard lock(mutex_);
    if (relay.open) {
      relays_.erase(relay.take.first);
      --in_flight_[relay.worker];
      relay.open = false;
    }
    relay.reports.clear();
    // The next takes hold about limits_.seconds of units like the last ones.
    // The estimate rises at once and falls gradually, so that a take
    // reaching costlier units shrinks the next ones right away; and a take
    // grows to at most twice the largest measured so far, so that the first
    // cheap units (a seeded run's first ones take 3 to 20 µs, the next ones
    // milliseconds) do not put hundreds of costly units on one worker.
    if (relay.units_done > 0) {
      const double per_unit = relay.cpu_seconds / static_cast<double>(relay.units_done);
      unit_seconds_ = per_unit > unit_seconds_ ? per_unit : 0.75 * unit_seconds_ + 0.25 * per_unit;
      const double most = static_cast<double>(limits_.units);
      const double units = unit_seconds_ > 0 ? limits_.seconds / unit_seconds_ : most;
      largest_measured_ = std::max(largest_measured_, relay.units_done);
      const auto size = static_cast<size_t>(std::clamp(units, 1.0, most));
      take_size_.store(std::min(size, 2 * largest_measured_), std::memory_order_relaxed);
    }
  }
  changed_.notify_one();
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
        if (auto it = capacity_.find(message.peer); it != capacity_.end() && !message.words.empty())
          it->second =
              static_cast<int>(std::clamp<int64_t>(message.words[0], 1, 4096)) + kSpareTakes;
        break;
      case RelayKind::kReport:
        // Whole reports of a take in flight on that worker only: a count
        // that the length contradicts is never replayed.
        if (message.words.empty()) break;
        if (auto it = relays_.find(static_cast<size_t>(message.words[0]));
            it != relays_.end() && it->second->worker == message.peer &&
            WellFormed(message.words, it->second->take)) {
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
  IdlePacer pacer(true);
  while (!finished.load()) pacer.Activity(Pump(), mutex_, outgoing_, outbox_);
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
    if (!active) pacer.Idle();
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

int64_t UnitDealer::takes_dealt() const {
  std::lock_guard lock(mutex_);
  return takes_dealt_;
}

int64_t UnitDealer::reports_taken() const {
  std::lock_guard lock(mutex_);
  return reports_taken_;
}

namespace {

void LowerBound(std::atomic<int32_t>& bound, int32_t extent) {
  int32_t now = bound.load();
  while (extent < now && !bound.compare_exchange_weak(now, extent)) {
  }
}

// What a worker process shares between its messaging thread and its search
// threads.
struct WorkerPool {
  struct Order {
    UnitRange take;
    int32_t bound = 0;  // the best when dealt
    bool time_units = false;
    std::chrono::nanoseconds give_back_after{0};  // 0: never
  };
  std::mutex mutex;
  // An order came, a thread stopped searching, or the job ends. Each wakes
  // one thread (which passes it on while orders and room remain): the
  // spare threads would otherwise all wake at every take.
  std::condition_variable ordered;
  std::deque<Order> orders;  // the lowest first: the head may come back among them
  std::deque<RelayMessage> outbox;
  std::condition_variable outgoing;  // the messaging thread waits for the outbox
  std::atomic<bool> ending{false};
  // With the reduction, each thread's unit and the bound it searches below
  // (see TakeRecorder); one per thread, made before any starts.
  struct UnitBound {
    std::atomic<size_t> unit{SIZE_MAX};  // SIZE_MAX: between takes
    std::atomic<int32_t> bound{0};
  };
  std::deque<UnitBound> unit_bounds;
  // A cube of extent `extent` in `unit`, found here or elsewhere: the
  // threads searching later units narrow their search to below it.
  void CubeFound(size_t unit, int32_t extent) {
    for (UnitBound& other : unit_bounds) {
      const size_t other_unit = other.unit.load();
      if (other_unit != SIZE_MAX && other_unit > unit) LowerBound(other.bound, extent);
    }
  }
  int coordinator = 0;
  // Threads searching a take and not waiting for a report to be taken, and
  // how many may: a thread takes an order only below that.
  int searching = 0;
  int searchers = 1;
};

// One search thread of a worker: its own state, and the report of its take
// being gathered (words_: closed segments, then the open one of the unit
// being searched, whose head is filled in when it closes). With the
// reduction a take starts from the bound its order carries (what the units
// before it had found when it was dealt), its units carry the bound on as
// the sequential hunt does, and cubes of earlier units found meanwhile, on
// this process or (told by the coordinator) elsewhere, narrow it; a cube of
// a later unit never does, as the runner's threads.
class TakeRecorder final : public SearchCallouts {
 public:
  TakeRecorder(WorkerPool& pool, bool reduce_cubes)
      : pool_(pool), unit_bound_(pool.unit_bounds.emplace_back()) {
    reduce = reduce_cubes;
    if (reduce_cubes) shared_bound = &unit_bound_.bound;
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
    ++segment_cubes_;
    ++batch_cubes_;
    if (reduce) {
      const auto extent = static_cast<int32_t>(CubeExtent(cube));
      LowerBound(unit_bound_.bound, extent);  // the take's next units carry it on
      pool_.CubeFound(unit_, extent);
    }
    if (batch_cubes_ >= kRelayBatch) Send(false);
  }
  void KeepAlive() override {
    if (pool_.ending.load(std::memory_order_relaxed)) RequestStop();
    if (Clock::now() - last_sent_ < kReportInterval ||
        (batch_cubes_ == 0 && progress_ == 0 && segment_start_ == 0))
      return;
    std::lock_guard lock(pool_.mutex);
    if (!awaiting_ack_) Queue(false);
  }

  // Under the pool's lock.
  void BeginTake(UnitRange take, bool time_units, int32_t bound) {
    unit_bound_.bound.store(bound);
    take_ = take;
    time_units_ = time_units;
    take_cpu_start_ = ThreadCpuSeconds();
    words_.clear();
    batch_cubes_ = 0;
    awaiting_ack_ = false;
    last_sent_ = Clock::now();
  }
  // `state` searches `unit` next, from the take's bound narrowed by the
  // cubes of its units before it and of earlier units found meanwhile.
  void BeginUnit(size_t unit) {
    unit_ = unit;
    if (reduce) {
      unit_bound_.unit.store(unit);
      SetSearchBound(state, unit_bound_.bound.load());
    }
    has_point_ = false;
    if (time_units_) unit_cpu_start_ = ThreadCpuSeconds();
    OpenSegment();
  }
  // The unit's last segment; the take's last report goes out after the
  // take's last unit, or a unit that was stopped.
  void EndUnit(bool done, bool last) {
    if (last) unit_bound_.unit.store(SIZE_MAX);
    CloseSegment(true, done);
    if (last) Send(true);
  }
  // On the messaging thread, under the pool's lock.
  void Acknowledge() {
    awaiting_ack_ = false;
    acked_.notify_one();
  }
  // Under the pool's lock, once pool.ending is set.
  void WakeForEnd() { acked_.notify_one(); }

  SearchState state;
  bool state_used = false;

 private:
  static int64_t Nanoseconds(double seconds) { return static_cast<int64_t>(1e9 * seconds); }
  void OpenSegment() {
    segment_start_ = words_.size();
    words_.resize(words_.size() + kSegmentHead);
    segment_open_ = true;
    segment_cubes_ = 0;
    progress_ = 0;
  }
  void CloseSegment(bool end, bool done) {
    int64_t* head = words_.data() + segment_start_;
    head[0] = static_cast<int64_t>(unit_);
    head[1] = (end ? kEndFlag : 0) | (done ? kDoneFlag : 0) | (has_point_ ? kHasPointFlag : 0);
    head[2] = progress_;
    for (size_t k = 0; k < 4; ++k) head[3 + k] = point_[k];
    head[7] = static_cast<int64_t>(segment_cubes_);
    head[8] = end && time_units_ ? Nanoseconds(ThreadCpuSeconds() - unit_cpu_start_) : 0;
    segment_open_ = false;
  }
  // Sends what is gathered once the coordinator took the last report.
  // Meanwhile this thread does not count as searching, so another one takes
  // the next order: the coordinator may hold that report back until the
  // head of its order has moved, and the head may be a take queued here.
  void Send(bool take_end) {
    std::unique_lock lock(pool_.mutex);
    if (awaiting_ack_) {
      --pool_.searching;
      if (!pool_.orders.empty()) pool_.ordered.notify_one();
      acked_.wait(lock, [&] { return !awaiting_ack_ || pool_.ending.load(); });
      ++pool_.searching;
    }
    if (pool_.ending.load()) {
      RequestStop();
      return;
    }
    Queue(take_end);
  }
  // Under the pool's lock. A unit still being searched goes on in a new
  // segment.
  void Queue(bool take_end) {
    const bool unit_goes_on = segment_open_;
    if (unit_goes_on) CloseSegment(false, false);
    std::vector<int64_t> report;
    report.reserve(kReportHead + words_.size());
    report.push_back(static_cast<int64_t>(take_.first));
    report.push_back(take_end ? kTakeEndFlag : 0);
    report.push_back(Nanoseconds(ThreadCpuSeconds() - take_cpu_start_));
    report.insert(report.end(), words_.begin(), words_.end());
    pool_.outbox.push_back({pool_.coordinator, RelayKind::kReport, std::move(report)});
    pool_.outgoing.notify_one();
    words_.clear();
    batch_cubes_ = 0;
    awaiting_ack_ = !take_end;
    last_sent_ = Clock::now();
    if (unit_goes_on) OpenSegment();
  }

  WorkerPool& pool_;
  WorkerPool::UnitBound& unit_bound_;
  UnitRange take_;
  size_t unit_ = 0;
  int64_t progress_ = 0;  // progress calls since the segment's last cube
  std::array<int32_t, 4> point_{};
  bool has_point_ = false;
  std::vector<int64_t> words_;
  size_t segment_start_ = 0;
  bool segment_open_ = false;
  size_t segment_cubes_ = 0;
  size_t batch_cubes_ = 0;     // in words_
  bool awaiting_ack_ = false;  // guarded by the pool's lock
  std::condition_variable acked_;
  Clock::time_point last_sent_;
  bool time_units_ = false;
  double take_cpu_start_ = 0;
  double unit_cpu_start_ = 0;
};

}  // namespace

int SearchDealtUnits(
    const RunDescription& description, int threads, RelayLink& link, int coordinator,
    std::function<void(SearchState&, SearchCallouts&, const WorkPlan&, size_t)> search_unit) {
  ArmStopSignals();
  const WorkPlan plan = PlanFor(description);
  ParallelRunConfig config = ConfigFor(description, plan);
  if (search_unit) config.search_unit = std::move(search_unit);
  WorkerPool pool;
  pool.coordinator = coordinator;
  std::map<size_t, TakeRecorder*> active;  // by the take's first unit; guarded by pool.mutex

  // A thread for every take the coordinator may place here (kSpareTakes
  // beyond the searching threads): the spare ones search only while others
  // wait for their reports to be taken, and make their state when first
  // needed.
  pool.searchers = std::max(1, threads);
  std::vector<std::unique_ptr<TakeRecorder>> recorders;
  for (int t = 0; t < pool.searchers + kSpareTakes; ++t)
    recorders.push_back(std::make_unique<TakeRecorder>(pool, config.reduce));

  auto set_up = [&](TakeRecorder& recorder) {
    return InitSearchState(recorder.state, description.bound, config.seeds_on, config.seeds,
                           [&] { return pool.ending.load(std::memory_order_relaxed); });
  };
  auto search = [&](TakeRecorder& recorder, bool spare) {
    SetupError error = spare ? SetupError::kNone : set_up(recorder);
    bool set = !spare;
    while (error == SetupError::kNone) {
      WorkerPool::Order order;
      UnitRange take;
      Clock::time_point take_start;
      {
        std::unique_lock lock(pool.mutex);
        pool.ordered.wait(lock, [&] {
          return pool.ending.load() || (!pool.orders.empty() && pool.searching < pool.searchers);
        });
        if (pool.ending.load()) return;
        ++pool.searching;
        const auto lowest =
            std::min_element(pool.orders.begin(), pool.orders.end(),
                             [](const WorkerPool::Order& a, const WorkerPool::Order& b) {
                               return a.take.first < b.take.first;
                             });
        order = *lowest;
        pool.orders.erase(lowest);
        if (!pool.orders.empty() && pool.searching < pool.searchers) pool.ordered.notify_one();
        take = order.take;
        recorder.BeginTake(take, order.time_units, order.bound);
        take_start = Clock::now();
        active[take.first] = &recorder;
      }
      if (!set) {
        error = set_up(recorder);
        set = true;
      }
      for (size_t unit = take.first; unit < take.end && error == SetupError::kNone; ++unit) {
        // The seeded start begins from the seeds, as a run's first unit does.
        if (plan.is_seeded_start(unit) && recorder.state_used) {
          error = set_up(recorder);
          if (error != SetupError::kNone) break;
        }
        recorder.state_used = true;
        recorder.BeginUnit(unit);
        config.search_unit(recorder.state, recorder, plan, unit);
        const bool done = !recorder.StopRequested();
        // A take that has run long (its costs jumped) ends here, and the
        // coordinator deals the rest again, to other workers too.
        const bool last = !done || unit + 1 == take.end ||
                          (order.give_back_after.count() > 0 &&
                           Clock::now() - take_start >= order.give_back_after);
        recorder.EndUnit(done, last);
        if (last) break;
      }
      std::lock_guard lock(pool.mutex);
      active.erase(take.first);
      --pool.searching;
      if (!pool.orders.empty()) pool.ordered.notify_one();
    }
    std::lock_guard lock(pool.mutex);
    if (error != SetupError::kCancelled)
      pool.outbox.push_back(
          {coordinator, RelayKind::kLeaving, {0, static_cast<int>(error), description.bound}});
    pool.outgoing.notify_one();
  };

  link.Send({coordinator, RelayKind::kHello, {static_cast<int64_t>(pool.searchers)}});
  std::vector<std::thread> running;
  for (size_t t = 0; t < recorders.size(); ++t)
    running.emplace_back([&search, &pool, t, r = recorders[t].get()] {
      search(*r, static_cast<int>(t) >= pool.searchers);
    });

  // Under the pool's lock: every thread, waiting for an order or for its
  // report to be taken, sees the end.
  auto end_searches = [&] {
    pool.ending.store(true);
    pool.ordered.notify_all();
    for (const auto& recorder : recorders) recorder->WakeForEnd();
  };
  std::optional<int64_t> code;
  bool left = false;
  IdlePacer pacer(false);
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
      if (message.kind == RelayKind::kOrder && message.words.size() >= 5 && message.words[0] >= 0 &&
          message.words[1] > 0) {
        const auto first = static_cast<size_t>(message.words[0]);
        pool.orders.push_back({{first, first + static_cast<size_t>(message.words[1])},
                               static_cast<int32_t>(message.words[2]),
                               message.words[3] != 0,
                               std::chrono::nanoseconds(std::max<int64_t>(0, message.words[4]))});
        pool.ordered.notify_one();
      } else if (message.kind == RelayKind::kBound && message.words.size() >= 2 &&
                 message.words[0] >= 0 && message.words[1] > 0) {
        pool.CubeFound(static_cast<size_t>(message.words[0]),
                       static_cast<int32_t>(std::min<int64_t>(
                           message.words[1], std::numeric_limits<int32_t>::max())));
      } else if (message.kind == RelayKind::kAck) {
        if (auto it = active.find(static_cast<size_t>(message.words[0])); it != active.end())
          it->second->Acknowledge();
      } else if (message.kind == RelayKind::kEnd) {
        code = message.words[0];
      }
    }
    // A signal here stops the whole job: the coordinator writes the
    // checkpoint and ends every process with the signal's code.
    if (!left && StopRequested().load()) {
      left = true;
      {
        std::lock_guard lock(pool.mutex);
        end_searches();
      }
      link.Send(
          {coordinator, RelayKind::kLeaving, {StopSignalNumber().load(), 0, description.bound}});
    }
    pacer.Activity(active_now, pool.mutex, pool.outgoing, pool.outbox);
  }
  {
    std::lock_guard lock(pool.mutex);
    end_searches();
  }
  for (const auto& recorder : recorders) recorder->RequestStop();
  for (std::thread& thread : running) thread.join();
  link.Send({coordinator, RelayKind::kBye, {}});
  while (!link.Flushed()) pacer.Idle();
  return static_cast<int>(*code);
}

}  // namespace kubalto::run
