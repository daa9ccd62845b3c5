// The relay of units to other processes, with its two sides in one process
// joined by queues instead of MPI: the runner fed by relayed units writes
// exactly what it writes on its own threads, also when its budget of
// buffered cubes holds the workers back, and every worker ends with the
// coordinator's exit code.
#include "kubalto/run/unit_relay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "kubalto/run/run_config.h"

namespace kubalto::run {
namespace {

// Every process's inbox, by its number.
struct Hub {
  std::mutex mutex;
  std::map<int, std::deque<RelayMessage>> inboxes;
};

class QueueLink final : public RelayLink {
 public:
  QueueLink(Hub& hub, int self) : hub_(hub), self_(self) {}
  void Send(RelayMessage message) override {
    std::lock_guard lock(hub_.mutex);
    const int destination = message.peer;
    message.peer = self_;
    hub_.inboxes[destination].push_back(std::move(message));
  }
  bool Receive(RelayMessage& message) override {
    std::lock_guard lock(hub_.mutex);
    std::deque<RelayMessage>& inbox = hub_.inboxes[self_];
    if (inbox.empty()) return false;
    message = std::move(inbox.front());
    inbox.pop_front();
    return true;
  }
  bool Flushed() override { return true; }

 private:
  Hub& hub_;
  const int self_;
};

struct RelayedRun {
  SignedRun run;
  int code = 0;
  std::vector<int> worker_codes;
  int64_t units_dealt = 0;
  int64_t takes_dealt = 0;
};

using UnitSearch = std::function<void(SearchState&, SearchCallouts&, const WorkPlan&, size_t)>;

// Runs `description` with the units relayed to workers of the given thread
// counts; the coordinator ends the job with `end_code`.
RelayedRun RunRelayed(const RunDescription& description, const std::vector<int>& threads,
                      size_t budget, int end_code, TakeLimits limits = {},
                      const UnitSearch& search_unit = {}) {
  Hub hub;
  std::vector<std::unique_ptr<QueueLink>> links;
  for (size_t w = 0; w <= threads.size(); ++w)
    links.push_back(std::make_unique<QueueLink>(hub, static_cast<int>(w)));
  RelayedRun result;
  result.worker_codes.assign(threads.size(), -1);
  std::vector<std::thread> workers;
  std::vector<int> peers;
  for (size_t w = 0; w < threads.size(); ++w) {
    peers.push_back(static_cast<int>(w + 1));
    workers.emplace_back([&, w] {
      result.worker_codes[w] =
          SearchDealtUnits(description, threads[w], *links[w + 1], 0, search_unit);
    });
  }
  UnitDealer dealer(
      *links[0], peers, [](int) {}, limits);
  result.code = dealer.Serve([&] {
    const WorkPlan plan = PlanFor(description);
    ParallelRunConfig config = ConfigFor(description, plan);
    config.max_buffered_cubes = budget;
    dealer.Configure(config);
    result.run = RunParallelSigned(plan, config);
    return end_code;
  });
  for (std::thread& worker : workers) worker.join();
  result.units_dealt = dealer.units_dealt();
  result.takes_dealt = dealer.takes_dealt();
  return result;
}

SignedRun RunOnOneThread(const RunDescription& description, const UnitSearch& search_unit = {}) {
  const WorkPlan plan = PlanFor(description);
  ParallelRunConfig config = ConfigFor(description, plan);
  config.jobs = 1;
  if (search_unit) config.search_unit = search_unit;
  return RunParallelSigned(plan, config);
}

TEST(UnitRelay, RelayedUnitsGiveTheRunOfOneThread) {
  RunDescription seeded;  // 300 cubes: batches of 64 and their acknowledgements
  seeded.seeds_on = true;
  seeded.seeds = kDefaultSeeds;
  seeded.max_cubes = 300;
  RunDescription plain;  // a complete run of many units
  plain.bound = 47;
  RunDescription census;
  census.mode = RunMode::kCensus;
  census.bound = 50;
  // Takes of seven units whatever they cost: cubes of several units in
  // one report, and a unit's cubes over several reports of one take.
  const TakeLimits sevens{1e9, 7, 0};
  // Every take of several units ends after its first and gives the rest
  // back: the runner deals them again, the head among them.
  const TakeLimits given_back{1e9, 7, 1e-9};
  const struct {
    const char* name;
    RunDescription description;
    std::vector<int> threads;
    size_t budget;
    TakeLimits limits;
  } cases[] = {
      {"seeded", seeded, {1, 2}, 0, {}},
      {"seeded, a budget of 3 cubes", seeded, {2, 1, 1}, 3, {}},
      {"seeded, takes of 7", seeded, {1, 1}, 0, sevens},
      {"seeded, takes of 7, a budget of 3 cubes", seeded, {2, 1}, 3, sevens},
      {"plain", plain, {1, 1}, 0, {}},
      {"census", census, {2, 1}, 0, {}},
      {"seeded, the rest of each take given back", seeded, {1, 2}, 0, given_back},
      // The given-back head may be queued on a worker whose one thread
      // waits for its report to be taken, held by the budget.
      {"seeded, given back, a budget of 3 cubes", seeded, {1, 1}, 3, given_back},
      {"census, the rest of each take given back", census, {1, 1}, 0, given_back},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SignedRun alone = RunOnOneThread(c.description);
    const bool give_back = c.limits.give_back_after == given_back.give_back_after;
    const RelayedRun relayed = RunRelayed(c.description, c.threads, c.budget, 0, c.limits);
    EXPECT_EQ(relayed.run.signature, alone.signature);
    EXPECT_EQ(relayed.run.outcome.totals.cubes, alone.outcome.totals.cubes);
    EXPECT_EQ(relayed.run.outcome.totals.progress_updates, alone.outcome.totals.progress_updates);
    EXPECT_EQ(relayed.run.outcome.completed, alone.outcome.completed);
    EXPECT_EQ(relayed.run.outcome.cube_limit, alone.outcome.cube_limit);
    EXPECT_GT(relayed.units_dealt, 0);
    if (give_back) {  // one unit searched a take
      EXPECT_GE(relayed.takes_dealt, static_cast<int64_t>(relayed.run.outcome.units_done));
    }
    if (c.limits.units == sevens.units && c.limits.give_back_after == 0) {
      EXPECT_GT(relayed.units_dealt, relayed.takes_dealt);
    }
  }
}

// With the reduction the relayed units give the cubes of one thread (the
// progress may be more: a unit may search under a looser bound for a
// while). From the seeds of the bench's W3, units 0:600 hold cubes of
// extent 97 (unit 1) down to 69 (unit 593); held back until unit 593 has
// ended, unit 1 is searched after the smallest cube is known, on the same
// worker and on another one.
TEST(UnitRelay, RelayedHuntGivesTheCubesOfOneThread) {
  RunDescription hunt;
  hunt.seeds_on = true;
  hunt.seeds = {-3, 48, 16, 62, 17, 6, 55};
  hunt.reduce = true;
  hunt.units = UnitRange{0, 600};
  const SignedRun alone = RunOnOneThread(hunt);
  ASSERT_EQ(alone.outcome.totals.cubes, 8);
  std::mutex mutex;
  std::condition_variable ended;
  bool smallest_ended = false;
  const UnitSearch held = [&](SearchState& state, SearchCallouts& callouts, const WorkPlan& plan,
                              size_t unit) {
    if (unit == 1) {
      std::unique_lock lock(mutex);
      ended.wait(lock, [&] { return smallest_ended; });
    }
    SearchUnit(state, callouts, plan, unit);
    if (unit == 593) {
      std::lock_guard lock(mutex);
      smallest_ended = true;
      ended.notify_all();
    }
  };
  const TakeLimits sevens{1e9, 7, 0};
  const struct {
    const char* name;
    std::vector<int> threads;
    TakeLimits limits;
    bool hold;
  } cases[] = {
      {"two workers", {1, 2}, {}, false},
      {"takes of 7", {2, 1}, sevens, false},
      {"unit 1 held, one worker", {2}, {}, true},
      {"unit 1 held, two workers", {2, 2}, sevens, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    smallest_ended = false;
    const RelayedRun relayed =
        RunRelayed(hunt, c.threads, 0, 0, c.limits, c.hold ? held : UnitSearch{});
    EXPECT_EQ(relayed.run.signature, alone.signature);
    EXPECT_EQ(relayed.run.outcome.totals.cubes, alone.outcome.totals.cubes);
    EXPECT_EQ(relayed.run.outcome.totals.best_upper_bound, alone.outcome.totals.best_upper_bound);
    EXPECT_TRUE(relayed.run.outcome.completed);
  }
}

// The census's units take microseconds each, far less than a message's
// round trip: they travel in takes of many units.
TEST(UnitRelay, SmallUnitsTravelInTakesOfMany) {
  RunDescription census;
  census.mode = RunMode::kCensus;
  census.bound = 50;
  // Without giving back, so that every unit is dealt once however slowly
  // this build searches (a sanitizer build runs takes past the limit).
  const TakeLimits no_give_back{0.01, 1024, 0};
  const RelayedRun relayed = RunRelayed(census, {1, 1}, 0, 0, no_give_back);
  ASSERT_TRUE(relayed.run.outcome.completed);
  EXPECT_EQ(relayed.units_dealt, static_cast<int64_t>(relayed.run.outcome.units_done));
  EXPECT_LT(relayed.takes_dealt * 10, relayed.units_dealt);
}

// A worker with one thread. The first takes are single units; from then on
// takes of two units give their second back. Unit 5 does so, and while the
// coordinator deals unit 6 again, the thread goes on to the take of unit 7,
// whose cubes fill a report and the budget. The coordinator holds that
// report back until unit 6 is written, and unit 6 is queued on the same
// worker: a spare thread must search it.
TEST(UnitRelay, TheHeadQueuedBehindAHeldReportIsSearched) {
  RunDescription plain;
  plain.bound = 47;
  const UnitSearch scripted = [](SearchState& state, SearchCallouts& callouts, const WorkPlan&,
                                 size_t unit) {
    // Long enough for the orders after it to be queued.
    if (unit == 5) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int cubes = unit == 7 ? 2 * static_cast<int>(kRelayBatch) : 0;
    for (int i = 0; i < cubes; ++i) {
      state.entry.fill(static_cast<int32_t>(unit));
      state.entry[1] = i;
      callouts.ReportSolution(state);
    }
  };
  const TakeLimits pairs_given_back{1e9, 2, 1e-9};
  const SignedRun alone = RunOnOneThread(plain, scripted);
  const RelayedRun relayed = RunRelayed(plain, {1}, 3, 0, pairs_given_back, scripted);
  EXPECT_TRUE(relayed.run.outcome.completed);
  EXPECT_EQ(relayed.run.outcome.totals.cubes, alone.outcome.totals.cubes);
  EXPECT_EQ(relayed.run.signature, alone.signature);
}

TEST(UnitRelay, EveryWorkerEndsWithTheCoordinatorsCode) {
  RunDescription small;
  small.bound = 40;
  const RelayedRun relayed = RunRelayed(small, {1, 1, 2}, 0, 3);
  EXPECT_EQ(relayed.code, 3);
  for (int code : relayed.worker_codes) EXPECT_EQ(code, 3);
  EXPECT_TRUE(relayed.run.outcome.completed);
}

}  // namespace
}  // namespace kubalto::run
