#include "relay_worker.h"

#include <algorithm>
#include <thread>

#include "kubalto/engine/cube_checker.h"
#include "kubalto/run/run_config.h"
#include "kubalto/run/stop_signals.h"
#include "relay_messaging.h"

namespace kubalto::run {
namespace relay {
namespace {

void LowerBound(std::atomic<int32_t>& bound, int32_t extent) {
  int32_t now = bound.load();
  while (extent < now && !bound.compare_exchange_weak(now, extent)) {
  }
}

int64_t Nanoseconds(double seconds) { return static_cast<int64_t>(1e9 * seconds); }

}  // namespace

void WorkerPool::CubeFound(size_t unit, int32_t extent) {
  for (UnitBound& other : unit_bounds) {
    const size_t other_unit = other.unit.load();
    if (other_unit != SIZE_MAX && other_unit > unit) LowerBound(other.bound, extent);
  }
}

TakeRecorder::TakeRecorder(WorkerPool& pool, bool reduce_cubes, const RunDescription* counting)
    : pool_(pool), unit_bound_(pool.unit_bounds.emplace_back()), counting_(counting) {
  reduce = reduce_cubes;
  if (reduce_cubes) shared_bound = &unit_bound_.bound;
}

void TakeRecorder::ShowProgress(const SearchState& state) {
  ++progress_;
  point_ = {state.entry[8], state.entry[12], state.entry[13], state.entry[10]};
  has_point_ = true;
}

void TakeRecorder::ReportSolution(const SearchState& state) {
  const Cube cube = CubeOfEntries(state.entry);
  if (counting_ != nullptr) {
    // A class that only adds to the counts is counted here: at U = 100 a
    // unit finds tens of thousands, too many to send one by one.
    const ExaminedClass examined =
        ExamineClass(cube, CubeExtent(cube), counting_->bound, counting_->rule, true);
    if (examined.fault.empty()) {
      segment_counts_.Add(examined.counted);
      ++segment_counted_;
      return;
    }
    // One that fails its check goes to the coordinator as a cube, after the
    // classes counted before it, so that it is reported where a single
    // process would report it.
    if (segment_counted_ > 0) {
      CloseSegment(false, false);
      OpenSegment();
    }
  }
  AppendCube(words_, progress_, state.best_upper_bound, cube);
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

void TakeRecorder::KeepAlive() {
  if (pool_.ending.load(std::memory_order_relaxed)) RequestStop();
  if (Clock::now() - last_sent_ < kReportInterval ||
      (batch_cubes_ == 0 && progress_ == 0 && segment_start_ == 0 && segment_counted_ == 0))
    return;
  std::lock_guard lock(pool_.mutex);
  if (!awaiting_ack_) Queue(false);
}

void TakeRecorder::BeginTake(const Order& order) {
  unit_bound_.bound.store(order.bound);
  take_ = order.take;
  time_units_ = order.time_units;
  give_back_after_ = order.give_back_after;
  take_cpu_start_ = ThreadCpuSeconds();
  words_.clear();
  batch_cubes_ = 0;
  awaiting_ack_ = false;
  take_start_ = last_sent_ = Clock::now();
}

void TakeRecorder::BeginUnit(size_t unit) {
  unit_ = unit;
  if (reduce) {
    unit_bound_.unit.store(unit);
    SetSearchBound(state, unit_bound_.bound.load());
  }
  has_point_ = false;
  if (time_units_) unit_cpu_start_ = ThreadCpuSeconds();
  OpenSegment();
}

void TakeRecorder::EndUnit(bool done, bool last) {
  if (last) unit_bound_.unit.store(SIZE_MAX);
  CloseSegment(true, done);
  if (last) Send(true);
}

bool TakeRecorder::RanLong() const {
  return give_back_after_.count() > 0 && Clock::now() - take_start_ >= give_back_after_;
}

void TakeRecorder::Acknowledge() {
  awaiting_ack_ = false;
  acked_.notify_one();
}

void TakeRecorder::OpenSegment() {
  segment_start_ = words_.size();
  words_.resize(words_.size() + kSegmentHead);
  segment_open_ = true;
  segment_cubes_ = 0;
  progress_ = 0;
}

void TakeRecorder::CloseSegment(bool end, bool done) {
  Segment segment;
  segment.unit = static_cast<int64_t>(unit_);
  segment.flags = (end ? kEndFlag : 0) | (done ? kDoneFlag : 0) | (has_point_ ? kHasPointFlag : 0);
  segment.progress_after = progress_;
  segment.point = point_;
  segment.cubes = segment_cubes_;
  segment.cpu_nanoseconds =
      end && time_units_ ? Nanoseconds(ThreadCpuSeconds() - unit_cpu_start_) : 0;
  segment.tallies = segment_counts_.subtotals.size();
  segment.counted = segment_counted_;
  AppendTallies(words_, segment_counts_);
  segment_counts_ = {};
  segment_counted_ = 0;
  WriteSegment(words_.data() + segment_start_, segment);
  segment_open_ = false;
}

// Sends what is gathered once the coordinator took the last report.
// Meanwhile this thread does not count as searching, so another one takes
// the next order: the coordinator may hold that report back until the head
// of its order has moved, and the head may be a take queued here.
void TakeRecorder::Send(bool take_end) {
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
void TakeRecorder::Queue(bool take_end) {
  const bool unit_goes_on = segment_open_;
  if (unit_goes_on) CloseSegment(false, false);
  std::vector<int64_t> report;
  report.reserve(kReportHead + words_.size());
  const auto head =
      ReportHeadWords({take_.first, take_end, Nanoseconds(ThreadCpuSeconds() - take_cpu_start_)});
  report.insert(report.end(), head.begin(), head.end());
  report.insert(report.end(), words_.begin(), words_.end());
  pool_.outbox.push_back({pool_.coordinator, RelayKind::kReport, std::move(report)});
  pool_.outgoing.notify_one();
  words_.clear();
  batch_cubes_ = 0;
  awaiting_ack_ = !take_end;
  last_sent_ = Clock::now();
  if (unit_goes_on) OpenSegment();
}

RelayWorker::RelayWorker(const RunDescription& description, int threads, RelayLink& link,
                         int coordinator, UnitSearch search_unit)
    : description_(description),
      link_(link),
      coordinator_(coordinator),
      plan_(PlanFor(description)),
      config_(ConfigFor(description, plan_)) {
  if (search_unit) config_.search_unit = std::move(search_unit);
  pool_.coordinator = coordinator;
  // A thread for every take the coordinator may place here (kSpareTakes
  // beyond the searching threads): the spare ones search only while others
  // wait for their reports to be taken, and make their state when first
  // needed.
  pool_.searchers = std::max(1, threads);
  for (int t = 0; t < pool_.searchers + kSpareTakes; ++t)
    recorders_.push_back(std::make_unique<TakeRecorder>(
        pool_, config_.reduce,
        description_.census() && description_.counts && description_.max_cubes == 0 ? &description_
                                                                                    : nullptr));
}

int RelayWorker::Run() {
  link_.Send({coordinator_, RelayKind::kHello, {static_cast<int64_t>(pool_.searchers)}});
  std::vector<std::thread> running;
  for (size_t t = 0; t < recorders_.size(); ++t)
    running.emplace_back([this, t, recorder = recorders_[t].get()] {
      SearchTakes(*recorder, static_cast<int>(t) >= pool_.searchers);
    });
  IdlePacer pacer(false);
  while (!code_) {
    const bool active = Pump(link_, pool_.mutex, pool_.outbox,
                             [&](const RelayMessage& message) { return Dispatch(message); });
    if (!left_ && StopRequested().load()) LeaveOnSignal();
    pacer.Activity(active, pool_.mutex, pool_.outgoing, pool_.outbox);
  }
  {
    std::lock_guard lock(pool_.mutex);
    EndSearches();
  }
  for (const auto& recorder : recorders_) recorder->RequestStop();
  for (std::thread& thread : running) thread.join();
  link_.Send({coordinator_, RelayKind::kBye, {}});
  while (!link_.Flushed()) pacer.Idle();
  return static_cast<int>(*code_);
}

SetupError RelayWorker::SetUp(TakeRecorder& recorder) {
  return InitSearchState(recorder.state, description_.bound, config_.seeds_on, config_.seeds,
                         [&] { return pool_.ending.load(std::memory_order_relaxed); });
}

// A search thread: takes orders until the job ends or it cannot search.
void RelayWorker::SearchTakes(TakeRecorder& recorder, bool spare) {
  SetupError error = spare ? SetupError::kNone : SetUp(recorder);
  bool set = !spare;
  while (error == SetupError::kNone) {
    const std::optional<Order> order = NextOrder(recorder);
    if (!order) return;
    if (!set) {
      error = SetUp(recorder);
      set = true;
    }
    if (error == SetupError::kNone) error = SearchTake(recorder, order->take);
    EndOfTake(order->take);
  }
  Leave(error);
}

// Waits for an order and room to search it; none once the job ends.
std::optional<Order> RelayWorker::NextOrder(TakeRecorder& recorder) {
  std::unique_lock lock(pool_.mutex);
  pool_.ordered.wait(lock, [&] {
    return pool_.ending.load() || (!pool_.orders.empty() && pool_.searching < pool_.searchers);
  });
  if (pool_.ending.load()) return std::nullopt;
  ++pool_.searching;
  const auto lowest =
      std::min_element(pool_.orders.begin(), pool_.orders.end(),
                       [](const Order& a, const Order& b) { return a.take.first < b.take.first; });
  const Order order = *lowest;
  pool_.orders.erase(lowest);
  if (!pool_.orders.empty() && pool_.searching < pool_.searchers) pool_.ordered.notify_one();
  recorder.BeginTake(order);
  active_[order.take.first] = &recorder;
  return order;
}

SetupError RelayWorker::SearchTake(TakeRecorder& recorder, UnitRange take) {
  for (size_t unit = take.first; unit < take.end; ++unit) {
    // The seeded start begins from the seeds, as a run's first unit does.
    if (plan_.is_seeded_start(unit) && recorder.state_used) {
      const SetupError error = SetUp(recorder);
      if (error != SetupError::kNone) return error;
    }
    recorder.state_used = true;
    recorder.BeginUnit(unit);
    config_.search_unit(recorder.state, recorder, plan_, unit);
    const bool done = !recorder.StopRequested();
    // A take that has run long (its costs jumped) ends here, and the
    // coordinator deals the rest again, to other workers too.
    const bool last = !done || unit + 1 == take.end || recorder.RanLong();
    recorder.EndUnit(done, last);
    if (last) break;
  }
  return SetupError::kNone;
}

void RelayWorker::EndOfTake(UnitRange take) {
  std::lock_guard lock(pool_.mutex);
  active_.erase(take.first);
  --pool_.searching;
  if (!pool_.orders.empty()) pool_.ordered.notify_one();
}

// A thread that cannot search stops the job (a cancelled setup is the
// job's own end).
void RelayWorker::Leave(SetupError error) {
  std::lock_guard lock(pool_.mutex);
  if (error != SetupError::kCancelled)
    pool_.outbox.push_back(
        {coordinator_, RelayKind::kLeaving, LeavingWords({0, error, description_.bound})});
  pool_.outgoing.notify_one();
}

// A message from the coordinator; false once it ended the job.
bool RelayWorker::Dispatch(const RelayMessage& message) {
  if (message.peer != coordinator_ || message.words.empty()) return true;
  std::lock_guard lock(pool_.mutex);
  switch (message.kind) {
    case RelayKind::kOrder:
      if (const std::optional<Order> order = ReadOrder(message.words)) {
        pool_.orders.push_back(*order);
        pool_.ordered.notify_one();
      }
      break;
    case RelayKind::kBound:
      if (const std::optional<FoundBound> found = ReadFoundBound(message.words))
        pool_.CubeFound(found->unit, found->extent);
      break;
    case RelayKind::kAck:
      if (auto it = active_.find(static_cast<size_t>(message.words[0])); it != active_.end())
        it->second->Acknowledge();
      break;
    case RelayKind::kEnd: code_ = message.words[0]; return false;
    default: break;
  }
  return true;
}

// A signal here stops the whole job: the coordinator writes the checkpoint
// and ends every process with the signal's code.
void RelayWorker::LeaveOnSignal() {
  left_ = true;
  {
    std::lock_guard lock(pool_.mutex);
    EndSearches();
  }
  link_.Send({coordinator_, RelayKind::kLeaving,
              LeavingWords({StopSignalNumber().load(), SetupError::kNone, description_.bound})});
}

// Under the pool's lock: every thread, waiting for an order or for its
// report to be taken, sees the end.
void RelayWorker::EndSearches() {
  pool_.ending.store(true);
  pool_.ordered.notify_all();
  for (const auto& recorder : recorders_) recorder->WakeForEnd();
}

}  // namespace relay

int SearchDealtUnits(
    const RunDescription& description, int threads, RelayLink& link, int coordinator,
    std::function<void(SearchState&, SearchCallouts&, const WorkPlan&, size_t)> search_unit) {
  ArmStopSignals();
  relay::RelayWorker worker(description, threads, link, coordinator, std::move(search_unit));
  return worker.Run();
}

}  // namespace kubalto::run
