// The worker's side of the relay (unit_relay.h): a process that searches
// the takes its coordinator deals and reports what they find.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "kubalto/run/parallel_run.h"
#include "kubalto/run/unit_relay.h"
#include "relay_format.h"

namespace kubalto::run::relay {

using Clock = std::chrono::steady_clock;

// What a worker process shares between its messaging thread and its search
// threads.
struct WorkerPool {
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
  void CubeFound(size_t unit, int32_t extent);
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
  // `counting`: the census of counts this worker counts the classes of
  // itself (null: it reports every cube).
  TakeRecorder(WorkerPool& pool, bool reduce_cubes, const RunDescription* counting);

  void ShowProgress(const SearchState& state) override;
  void ReportSolution(const SearchState& state) override;
  void KeepAlive() override;

  // Under the pool's lock.
  void BeginTake(const Order& order);
  // `state` searches `unit` next, from the take's bound narrowed by the
  // cubes of its units before it and of earlier units found meanwhile.
  void BeginUnit(size_t unit);
  // The unit's last segment; the take's last report goes out after the
  // take's last unit, or a unit that was stopped.
  void EndUnit(bool done, bool last);
  // Whether the take has run longer than its order allows: it ends at its
  // next unit and gives the rest back.
  bool RanLong() const;
  // On the messaging thread, under the pool's lock.
  void Acknowledge();
  // Under the pool's lock, once pool.ending is set.
  void WakeForEnd() { acked_.notify_one(); }

  SearchState state;
  bool state_used = false;

 private:
  void OpenSegment();
  void CloseSegment(bool end, bool done);
  void Send(bool take_end);
  void Queue(bool take_end);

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
  const RunDescription* const counting_;
  results::ClassCounts segment_counts_;  // the open segment's classes counted here
  int64_t segment_counted_ = 0;
  size_t batch_cubes_ = 0;     // in words_
  bool awaiting_ack_ = false;  // guarded by the pool's lock
  std::condition_variable acked_;
  Clock::time_point take_start_;
  std::chrono::nanoseconds give_back_after_{0};
  Clock::time_point last_sent_;
  bool time_units_ = false;
  double take_cpu_start_ = 0;
  double unit_cpu_start_ = 0;
};

// A worker process: its search threads, one for every take the coordinator
// may place here, and the calling thread carrying the messages.
class RelayWorker {
 public:
  using UnitSearch = std::function<void(SearchState&, SearchCallouts&, const WorkPlan&, size_t)>;
  RelayWorker(const RunDescription& description, int threads, RelayLink& link, int coordinator,
              UnitSearch search_unit);
  // Searches until the coordinator ends the job; returns the exit code it
  // ends the job with.
  int Run();

 private:
  void SearchTakes(TakeRecorder& recorder, bool spare);
  SetupError SetUp(TakeRecorder& recorder);
  std::optional<Order> NextOrder(TakeRecorder& recorder);
  SetupError SearchTake(TakeRecorder& recorder, UnitRange take);
  void EndOfTake(UnitRange take);
  void Leave(SetupError error);
  bool Dispatch(const RelayMessage& message);
  void LeaveOnSignal();
  void EndSearches();

  const RunDescription& description_;
  RelayLink& link_;
  const int coordinator_;
  const WorkPlan plan_;
  ParallelRunConfig config_;
  WorkerPool pool_;
  std::map<size_t, TakeRecorder*> active_;  // by the take's first unit; guarded by pool_.mutex
  std::vector<std::unique_ptr<TakeRecorder>> recorders_;
  std::optional<int64_t> code_;  // the coordinator ended the job
  bool left_ = false;            // this process asked to stop the job
};

}  // namespace kubalto::run::relay
