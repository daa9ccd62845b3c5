// The coordinator's side of the relay (unit_relay.h): deals takes to the
// workers on the runner's relay threads and replays their reports.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <thread>

#include "kubalto/engine/cube_checker.h"
#include "kubalto/run/unit_relay.h"
#include "relay_format.h"
#include "relay_messaging.h"

namespace kubalto::run {

using relay::kReportHead;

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
  const relay::Order order{take, best, static_cast<bool>(unit_cost_),
                           std::chrono::nanoseconds(std::llround(1e9 * limits_.give_back_after))};
  outbox_.push_back({relay.worker, RelayKind::kOrder, relay::OrderWords(order)});
  outgoing_.notify_one();
}

bool UnitDealer::ReplayUnit(int slot, SearchState& state, SearchCallouts& callouts, size_t unit) {
  Relay& relay = *slots_.at(static_cast<size_t>(slot));
  for (;;) {
    bool given_back = false;
    std::vector<int64_t>* report = WaitForReport(relay, callouts, given_back);
    if (report == nullptr) return !given_back;
    int64_t flags = 0;
    if (relay.cursor < report->size()) {
      const std::optional<int64_t> replayed =
          ReplaySegment(relay, state, callouts, unit, report->data() + relay.cursor);
      if (!replayed) return true;
      flags = *replayed;
    }
    if (relay.cursor >= report->size()) FinishReport(relay, *report);
    if ((flags & relay::kEndFlag) == 0) continue;
    if ((flags & relay::kDoneFlag) == 0) callouts.RequestStop();
    return true;
  }
}

std::vector<int64_t>* UnitDealer::WaitForReport(Relay& relay, SearchCallouts& callouts,
                                                bool& given_back) {
  std::unique_lock lock(mutex_);
  relay.arrived.wait(lock, [&] {
    return !relay.reports.empty() || relay.take_ended || ended_ || stopping_ ||
           callouts.StopRequested();
  });
  if (relay.reports.empty()) {
    // The take's last report came before this unit: given back.
    given_back = relay.take_ended;
    if (!given_back) callouts.RequestStop();
    return nullptr;
  }
  // Only the relay's thread pops; the messaging thread appends, which
  // leaves the front in place.
  return &relay.reports.front();
}

std::optional<int64_t> UnitDealer::ReplaySegment(Relay& relay, SearchState& state,
                                                 SearchCallouts& callouts, size_t unit,
                                                 const int64_t* head) {
  const relay::Segment segment = relay::ReadSegment(head);
  if (segment.unit != static_cast<int64_t>(unit)) {  // a worker out of step: never guessed at
    callouts.RequestStop();
    return std::nullopt;
  }
  for (size_t c = 0; c < segment.cubes && !callouts.StopRequested(); ++c) {
    const relay::ReportedCube cube = relay::ReadCube(head, c);
    for (size_t n = 1; n <= 64; ++n) state.entry[n] = static_cast<int32_t>(cube.entries[n - 1]);
    for (int64_t k = 0; k < cube.progress_before; ++k) callouts.ShowProgress(state);
    state.best_upper_bound = cube.best_upper_bound;
    callouts.ReportSolution(state);
    if (callouts.reduce) TellBound(relay.worker, unit, CubeExtent(CubeOfEntries(state.entry)));
  }
  if (callouts.StopRequested()) return std::nullopt;
  if (segment.tallies > 0 || segment.counted != 0) {
    std::optional<results::ClassCounts> counts = relay::ReadTallies(head, segment);
    auto* run_callouts = dynamic_cast<RunCallouts*>(&callouts);
    if (!counts || run_callouts == nullptr) {  // tallies that do not add up: never guessed at
      callouts.RequestStop();
      return std::nullopt;
    }
    run_callouts->ReportCounted(std::make_shared<const results::ClassCounts>(std::move(*counts)),
                                segment.counted);
    if (callouts.StopRequested()) return std::nullopt;
  }
  if ((segment.flags & relay::kHasPointFlag) != 0) {
    state.entry[8] = segment.point[0];
    state.entry[12] = segment.point[1];
    state.entry[13] = segment.point[2];
    state.entry[10] = segment.point[3];
  }
  for (int64_t k = 0; k < segment.progress_after; ++k) callouts.ShowProgress(state);
  if ((segment.flags & relay::kEndFlag) != 0 && (segment.flags & relay::kDoneFlag) != 0) {
    ++relay.units_done;
    if (unit_cost_) unit_cost_(unit, 1e-9 * static_cast<double>(segment.cpu_nanoseconds));
  }
  relay.cursor += relay::kSegmentHead + segment.cubes * relay::kCubeWords +
                  segment.tallies * relay::kTallyWords;
  return segment.flags;
}

// The front report is replayed: the worker may send the take's next one.
void UnitDealer::FinishReport(Relay& relay, const std::vector<int64_t>& report) {
  const relay::ReportHead head = relay::ReadReportHead(report);
  relay.cpu_seconds = 1e-9 * static_cast<double>(head.cpu_nanoseconds);
  std::lock_guard lock(mutex_);
  relay.reports.pop_front();
  relay.cursor = kReportHead;
  if (head.take_end) {
    relay.take_ended = true;
  } else {
    outbox_.push_back({relay.worker, RelayKind::kAck, {static_cast<int64_t>(relay.take.first)}});
    outgoing_.notify_one();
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
    if (relay.units_done > 0) ResizeTakes(relay);
  }
  changed_.notify_one();
}

// Under the lock. The next takes hold about limits_.seconds of units like
// the last ones. The estimate rises at once and falls gradually, so that a
// take reaching costlier units shrinks the next ones right away; and a take
// grows to at most twice the largest measured so far, so that the first
// cheap units (a seeded run's first ones take 3 to 20 µs, the next ones
// milliseconds) do not put hundreds of costly units on one worker.
void UnitDealer::ResizeTakes(const Relay& ended) {
  const double per_unit = ended.cpu_seconds / static_cast<double>(ended.units_done);
  unit_seconds_ = per_unit > unit_seconds_ ? per_unit : 0.75 * unit_seconds_ + 0.25 * per_unit;
  const double most = static_cast<double>(limits_.units);
  const double units = unit_seconds_ > 0 ? limits_.seconds / unit_seconds_ : most;
  largest_measured_ = std::max(largest_measured_, ended.units_done);
  const auto size = static_cast<size_t>(std::clamp(units, 1.0, most));
  take_size_.store(std::min(size, 2 * largest_measured_), std::memory_order_relaxed);
}

void UnitDealer::Dispatch(RelayMessage& message) {
  if (message.kind == RelayKind::kReport) {
    TakeReport(message);
    return;
  }
  int stop_signal = -1;
  {
    std::lock_guard lock(mutex_);
    if (message.kind == RelayKind::kHello) {
      if (auto it = capacity_.find(message.peer); it != capacity_.end() && !message.words.empty())
        it->second =
            static_cast<int>(std::clamp<int64_t>(message.words[0], 1, 4096)) + relay::kSpareTakes;
    } else if (message.kind == RelayKind::kLeaving) {
      stop_signal = RecordLeaving(message.peer, relay::ReadLeaving(message.words));
    }
  }
  changed_.notify_all();
  if (stop_signal >= 0) stop_run_(stop_signal);
}

// Whole reports of a take in flight on that worker only: a count that the
// length contradicts is never replayed.
void UnitDealer::TakeReport(RelayMessage& message) {
  if (message.words.empty()) return;
  std::lock_guard lock(mutex_);
  if (auto it = relays_.find(static_cast<size_t>(message.words[0]));
      it != relays_.end() && it->second->worker == message.peer &&
      relay::WellFormed(message.words, it->second->take)) {
    ++reports_taken_;
    it->second->reports.push_back(std::move(message.words));
    it->second->arrived.notify_one();
  }
}

// Under the lock: the first worker to leave names the failure and stops
// the run, with its signal's number (0: it cannot search); -1 for the rest.
int UnitDealer::RecordLeaving(int worker, const relay::Leaving& leaving) {
  if (!failure_.empty()) return -1;
  failure_ = "worker rank " + std::to_string(worker) +
             (leaving.signal_number > 0
                  ? " received signal " + std::to_string(leaving.signal_number) + ": the job stops"
                  : " cannot search: " + DescribeSetupError(leaving.setup, leaving.bound));
  return static_cast<int>(leaving.signal_number);
}

bool UnitDealer::Pump() {
  return relay::Pump(link_, mutex_, outbox_, [&](RelayMessage& message) {
    Dispatch(message);
    return true;
  });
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
  relay::IdlePacer pacer(true);
  while (!finished.load()) pacer.Activity(Pump(), mutex_, outgoing_, outbox_);
  session.join();
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
  Pump();
  EndJob(code, pacer);
  if (thrown) std::rethrow_exception(thrown);
  return code;
}

// Each worker answers the end as its last message: every report it sent is
// taken by then, so no send of either side is left waiting.
void UnitDealer::EndJob(int code, relay::IdlePacer& pacer) {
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

}  // namespace kubalto::run
