#include "kubalto/run/parallel_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

#include "kubalto/engine/bench_workloads.h"

namespace kubalto::run {
namespace {

// A scripted engine that behaves like the real one toward its owner (a
// progress update before each cube and at the end, stops honoured after
// each cube and before each step) but whose units take scrambled times, so
// that they end in every order. Unit u reports cubes with entry 1 = 1000 + u
// and entry 2 = the cube's index in the unit; with the reduction, entry 1
// holds the cube's extent (34..45, within the plan's bound 45) and every
// other entry 33, and as the engine a unit reports a cube only below its
// bound: the one it starts from, narrowed by its own cubes and by the
// shared bound at each step.
struct Script {
  std::vector<int> cubes_per_unit;
  std::vector<int> sleep_us;              // per unit, per step
  std::vector<std::vector<int>> extents;  // per unit, per cube (reduction)

  static Script Make(size_t units, uint32_t seed, int heavy_unit = -1) {
    Script script;
    std::mt19937 random(seed);
    for (size_t u = 0; u < units; ++u) {
      const int cubes = static_cast<int>(u) == heavy_unit ? 40 : static_cast<int>(random() % 5);
      script.cubes_per_unit.push_back(cubes);
      script.sleep_us.push_back(static_cast<int>(random() % 400));
      std::vector<int> extents;
      for (int i = 0; i < cubes; ++i) extents.push_back(34 + static_cast<int>(random() % 12));
      script.extents.push_back(extents);
    }
    return script;
  }

  // Progress updates of unit u up to and including cube i (i = cubes: all).
  static int64_t ProgressAt(int i) { return i + 1; }

  void Run(SearchState& s, SearchCallouts& callouts, size_t unit) const {
    auto step = [&] {
      std::this_thread::sleep_for(std::chrono::microseconds(sleep_us[unit]));
      return !callouts.StopRequested();
    };
    for (int i = 0; i < cubes_per_unit[unit]; ++i) {
      if (!step()) return;
      callouts.ShowProgress(s);
      s.entry.fill(33);
      if (callouts.reduce) {
        if (callouts.shared_bound != nullptr)
          s.best_upper_bound = std::min(s.best_upper_bound, callouts.shared_bound->load());
        const int extent = extents[unit][static_cast<size_t>(i)];
        if (extent >= s.best_upper_bound) continue;
        s.best_upper_bound = extent;
        s.entry[1] = extent;
      } else {
        s.entry[1] = 1000 + static_cast<int32_t>(unit);
        s.entry[2] = i;
      }
      ++s.solution_count;
      callouts.ReportSolution(s);
      callouts.KeepAlive();
    }
    if (step()) callouts.ShowProgress(s);
  }
};

struct Written {
  int64_t number;
  int64_t unit_or_extent;
  int64_t index;
};

class RecordingObserver final : public RunObserver {
 public:
  bool WriteCube(int64_t number, const RunCube& cube) override {
    std::lock_guard lock(mutex);
    cubes.push_back({number, cube.entries[0], cube.entries[1]});
    if (interrupt_after > 0 && static_cast<int64_t>(cubes.size()) >= interrupt_after)
      interrupt.store(true);
    return refuse_after == 0 || static_cast<int64_t>(cubes.size()) < refuse_after;
  }
  void ReachedBoundary(const RunBoundary& boundary) override {
    std::lock_guard lock(mutex);
    boundaries.push_back(boundary);
    head.store(boundary.next_unit);
  }
  bool Tick(const RunStatus&) override { return true; }

  std::mutex mutex;
  std::vector<Written> cubes;
  std::vector<RunBoundary> boundaries;
  int64_t interrupt_after = 0;
  int64_t refuse_after = 0;
  std::atomic<bool> interrupt{false};
  std::atomic<size_t> head{0};  // the first unit not yet written
};

const WorkPlan& Plan() {
  static const WorkPlan plan = WorkPlan::Make(45, false, {});  // 338 units, no seeds
  return plan;
}

ParallelRunConfig ConfigFor(const Script& script, size_t first, size_t end) {
  ParallelRunConfig config;
  config.units = {first, end};
  config.tick = std::chrono::milliseconds(1);
  config.search_unit = [&script](SearchState& s, SearchCallouts& c, const WorkPlan&, size_t u) {
    script.Run(s, c, u);
  };
  return config;
}

// The cubes of units first..end-1 one after the other, as one state would
// report them, with the progress count at each cube.
struct Expected {
  std::vector<Written> cubes;
  std::vector<int64_t> progress_at;
  int64_t total_progress = 0;
};
Expected InOrder(const Script& script, size_t first, size_t end, int64_t carried_cubes) {
  Expected expected;
  for (size_t u = first; u < end; ++u) {
    for (int i = 0; i < script.cubes_per_unit[u]; ++i) {
      expected.cubes.push_back({carried_cubes + static_cast<int64_t>(expected.cubes.size()) + 1,
                                1000 + static_cast<int64_t>(u), i});
      expected.progress_at.push_back(expected.total_progress + Script::ProgressAt(i));
    }
    expected.total_progress += Script::ProgressAt(script.cubes_per_unit[u]);
  }
  return expected;
}

void ExpectSameCubes(const std::vector<Written>& got, const std::vector<Written>& want,
                     size_t count) {
  ASSERT_EQ(got.size(), count);
  for (size_t i = 0; i < count; ++i) {
    EXPECT_EQ(got[i].number, want[i].number) << "cube " << i;
    EXPECT_EQ(got[i].unit_or_extent, want[i].unit_or_extent) << "cube " << i;
    EXPECT_EQ(got[i].index, want[i].index) << "cube " << i;
  }
}

// Whatever order the units end in, and however tight the limits on running
// ahead, the cubes come out as the units give them one after the other;
// a cube limit cuts that sequence exactly where a single run would stop,
// with the same progress count.
TEST(ParallelRun, CubesComeInUnitOrderWithTheSequentialCounts) {
  const struct {
    int jobs;
    size_t first, end;
    int64_t max_cubes;
    size_t window, budget;
    int heavy_unit;
    int64_t carried;
  } cases[] = {
      {4, 0, 60, 0, 0, 0, -1, 0},     // defaults
      {4, 0, 60, 0, 3, 4, 7, 0},      // a tight window and budget, one unit above it
      {3, 5, 45, 37, 2, 2, 9, 0},     // limit in the middle, reached in a held unit
      {1, 0, 30, 0, 0, 0, -1, 0},     // one thread
      {4, 0, 40, 1, 1, 1, -1, 0},     // the very first cube ends it
      {2, 10, 50, 25, 0, 0, 12, 20},  // a resumed part: numbering and limit go on
  };
  uint32_t seed = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE("jobs " + std::to_string(c.jobs) + ", units " + std::to_string(c.first) + ":" +
                 std::to_string(c.end) + ", max " + std::to_string(c.max_cubes));
    const Script script = Script::Make(c.end, seed++, c.heavy_unit);
    ParallelRunConfig config = ConfigFor(script, c.first, c.end);
    config.jobs = c.jobs;
    config.max_cubes = c.max_cubes;
    config.window_units = c.window;
    config.max_buffered_cubes = c.budget;
    config.carried.cubes = c.carried;
    config.carried.progress_updates = 1000;
    RecordingObserver observer;
    observer.head = c.first;
    // A unit starts only within the window ahead of the head.
    std::atomic<int> too_far_ahead{0};
    if (c.window > 0) {
      config.search_unit = [&](SearchState& s, SearchCallouts& callouts, const WorkPlan&,
                               size_t unit) {
        if (unit >= observer.head.load() + c.window) ++too_far_ahead;
        script.Run(s, callouts, unit);
      };
    }
    const RunOutcome outcome = RunParallel(Plan(), config, observer);
    EXPECT_EQ(too_far_ahead.load(), 0);

    const Expected expected = InOrder(script, c.first, c.end, c.carried);
    const int64_t all = c.carried + static_cast<int64_t>(expected.cubes.size());
    const bool limited = c.max_cubes > 0 && c.max_cubes <= all;
    const size_t count =
        limited ? static_cast<size_t>(c.max_cubes - c.carried) : expected.cubes.size();
    ExpectSameCubes(observer.cubes, expected.cubes, count);
    EXPECT_EQ(outcome.completed, !limited);
    EXPECT_EQ(outcome.cube_limit, limited);
    EXPECT_EQ(outcome.totals.cubes, c.carried + static_cast<int64_t>(count));
    EXPECT_EQ(outcome.totals.progress_updates,
              1000 + (limited ? expected.progress_at[count - 1] : expected.total_progress));
    // Boundaries advance one unit at a time and carry the counts up to them.
    size_t next = c.first;
    for (const RunBoundary& boundary : observer.boundaries) {
      EXPECT_EQ(boundary.next_unit, ++next);
      const Expected before = InOrder(script, c.first, boundary.next_unit, c.carried);
      EXPECT_EQ(boundary.totals.cubes, c.carried + static_cast<int64_t>(before.cubes.size()));
      EXPECT_EQ(boundary.totals.progress_updates, 1000 + before.total_progress);
    }
    if (!limited) {
      EXPECT_EQ(next, c.end);
    }
  }
}

// Units dealt ahead of the order (a census's costly ones) start at once on
// all threads but one, and the output is still the sequential one: the
// one thread left keeps the head moving, also when the costly units, their
// cubes held back, are stopped by a budget of a few cubes. (Let every
// thread take costly units and this test hangs: tried once by hand.)
TEST(ParallelRun, CostlyUnitsGoFirstInTheSameOutput) {
  const struct {
    int jobs;
    size_t first, end;
    int64_t max_cubes;
    size_t budget;
  } cases[] = {
      {3, 0, 60, 0, 0},    // the default budget
      {3, 0, 60, 0, 2},    // costly units held by the budget
      {2, 10, 50, 30, 1},  // a resumed part, cut by the cube limit
      {4, 0, 52, 0, 3},    // only some of them in the range
  };
  uint32_t seed = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE("jobs " + std::to_string(c.jobs) + ", units " + std::to_string(c.first) + ":" +
                 std::to_string(c.end) + ", budget " + std::to_string(c.budget));
    const Script script = Script::Make(c.end, seed++, static_cast<int>(c.end) - 1);
    ParallelRunConfig config = ConfigFor(script, c.first, c.end);
    config.jobs = c.jobs;
    config.max_cubes = c.max_cubes;
    config.max_buffered_cubes = c.budget;
    // The last 15 units of the whole plan, last first, those in the range.
    config.costly_units = [](UnitRange range) {
      std::vector<size_t> units;
      for (size_t u = 59; u >= 45; --u)
        if (u >= range.first && u < range.end) units.push_back(u);
      return units;
    };
    std::mutex mutex;
    std::vector<size_t> started;
    config.search_unit = [&](SearchState& s, SearchCallouts& callouts, const WorkPlan&,
                             size_t unit) {
      {
        std::lock_guard lock(mutex);
        started.push_back(unit);
      }
      script.Run(s, callouts, unit);
    };
    RecordingObserver observer;
    const RunOutcome outcome = RunParallel(Plan(), config, observer);

    const Expected expected = InOrder(script, c.first, c.end, 0);
    const bool limited = c.max_cubes > 0;
    const size_t count = limited ? static_cast<size_t>(c.max_cubes) : expected.cubes.size();
    ExpectSameCubes(observer.cubes, expected.cubes, count);
    EXPECT_EQ(outcome.completed, !limited);
    EXPECT_EQ(outcome.totals.progress_updates,
              limited ? expected.progress_at[count - 1] : expected.total_progress);
    // The costliest unit in the range is among the first ones started.
    const size_t costliest = std::min<size_t>(59, c.end - 1);
    ASSERT_GE(started.size(), static_cast<size_t>(c.jobs));
    EXPECT_NE(std::find(started.begin(), started.begin() + c.jobs, costliest),
              started.begin() + c.jobs);
  }
}

// Stopped from outside or by a refused write, a run has written a prefix
// of the ordered sequence and says it did not complete.
TEST(ParallelRun, AStoppedRunWroteAPrefix) {
  for (const bool refuse : {false, true}) {
    const Script script = Script::Make(80, 42);
    ParallelRunConfig config = ConfigFor(script, 0, 80);
    config.jobs = 4;
    RecordingObserver observer;
    (refuse ? observer.refuse_after : observer.interrupt_after) = 20;
    config.interrupt = &observer.interrupt;
    const RunOutcome outcome = RunParallel(Plan(), config, observer);
    const Expected expected = InOrder(script, 0, 80, 0);
    EXPECT_FALSE(outcome.completed);
    EXPECT_EQ(outcome.write_failed, refuse);
    ASSERT_GE(observer.cubes.size(), 20u);
    ASSERT_LT(observer.cubes.size(), expected.cubes.size());
    ExpectSameCubes(observer.cubes, expected.cubes, observer.cubes.size());
    EXPECT_EQ(outcome.totals.cubes, refuse ? 19 : static_cast<int64_t>(observer.cubes.size()));
  }
}

// The sequential hunt over units first..end-1 from `bound`: the cubes that
// beat every cube before them, and the progress count at each.
struct Hunt {
  std::vector<int64_t> extents;
  std::vector<int64_t> progress_at;
  int64_t total_progress = 0;
};
Hunt HuntInOrder(const Script& script, size_t first, size_t end, int64_t bound) {
  Hunt hunt;
  for (size_t u = first; u < end; ++u) {
    for (int i = 0; i < script.cubes_per_unit[u]; ++i) {
      const int extent = script.extents[u][static_cast<size_t>(i)];
      if (extent >= bound) continue;
      bound = extent;
      hunt.extents.push_back(extent);
      hunt.progress_at.push_back(hunt.total_progress + Script::ProgressAt(i));
    }
    hunt.total_progress += Script::ProgressAt(script.cubes_per_unit[u]);
  }
  return hunt;
}

// With the reduction the threads write the sequential hunt: the same cubes,
// numbers and counts, however the units end. A unit never searches below
// what a later unit found: `held` keeps a unit back until a later one with
// a smaller cube has ended, so that cube is known first (the sequential
// hunt still reports the larger one; a run that narrowed every unit to it
// would miss it, and with a cube limit wait for a cube that never comes).
TEST(ParallelRun, ReductionWritesTheSequentialHunt) {
  const struct {
    const char* name;
    int jobs;
    size_t first, end;
    int64_t max_cubes;
    size_t window, budget;
    int32_t carried_bound;           // 0: a fresh hunt
    std::pair<size_t, size_t> held;  // unit held until the other one ended
  } cases[] = {
      {"scrambled", 4, 0, 60, 0, 0, 0, 0, {0, 0}},
      {"a tight window and budget", 4, 0, 60, 0, 3, 1, 0, {0, 0}},
      {"cut by the cube limit", 3, 0, 60, 4, 0, 0, 0, {0, 0}},
      {"resumed below 40", 2, 10, 60, 0, 0, 0, 40, {0, 0}},
      {"the smallest cube found first", 2, 0, 12, 0, 0, 0, 0, {1, 9}},
      {"the smallest cube found first, then the limit", 4, 0, 12, 2, 0, 0, 0, {1, 9}},
  };
  uint32_t seed = 7;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Script script = Script::Make(c.end, seed++);
    if (c.held.second > 0) {
      // Unit 1 holds a cube of 44, unit 9 one of 34; none between them.
      for (size_t u = 0; u < c.end; ++u) {
        script.extents[u] = u == 1   ? std::vector<int>{44}
                            : u == 9 ? std::vector<int>{34}
                            : u > 9  ? std::vector<int>{40, 35}
                                     : std::vector<int>{};
        script.cubes_per_unit[u] = static_cast<int>(script.extents[u].size());
      }
    }
    ParallelRunConfig config = ConfigFor(script, c.first, c.end);
    config.jobs = c.jobs;
    config.reduce = true;
    config.max_cubes = c.max_cubes;
    config.window_units = c.window;
    config.max_buffered_cubes = c.budget;
    if (c.carried_bound > 0) {
      config.carried.cubes = 3;
      config.carried.progress_updates = 1000;
      config.carried.best_upper_bound = c.carried_bound;
    }
    std::mutex mutex;
    std::condition_variable ended;
    bool other_ended = false;
    if (c.held.second > 0) {
      config.search_unit = [&](SearchState& s, SearchCallouts& callouts, const WorkPlan&,
                               size_t unit) {
        if (unit == c.held.first) {
          std::unique_lock lock(mutex);
          ended.wait(lock, [&] { return other_ended; });
        }
        script.Run(s, callouts, unit);
        if (unit == c.held.second) {
          std::lock_guard lock(mutex);
          other_ended = true;
          ended.notify_all();
        }
      };
    }
    RecordingObserver observer;
    const RunOutcome outcome = RunParallel(Plan(), config, observer);

    const Hunt hunt =
        HuntInOrder(script, c.first, c.end, c.carried_bound > 0 ? c.carried_bound : 46);
    const bool limited = c.max_cubes > 0 && static_cast<size_t>(c.max_cubes) <= hunt.extents.size();
    const size_t count = limited ? static_cast<size_t>(c.max_cubes) : hunt.extents.size();
    ASSERT_EQ(observer.cubes.size(), count);
    for (size_t i = 0; i < count; ++i) {
      EXPECT_EQ(observer.cubes[i].number, config.carried.cubes + static_cast<int64_t>(i) + 1);
      EXPECT_EQ(observer.cubes[i].unit_or_extent, hunt.extents[i]) << "cube " << i;
    }
    EXPECT_EQ(outcome.completed, !limited);
    EXPECT_EQ(outcome.totals.cubes, config.carried.cubes + static_cast<int64_t>(count));
    EXPECT_EQ(outcome.totals.best_upper_bound,
              count > 0 ? hunt.extents[count - 1] : c.carried_bound);
    EXPECT_EQ(outcome.totals.progress_updates,
              config.carried.progress_updates +
                  (limited ? hunt.progress_at[count - 1] : hunt.total_progress));
    // Each boundary carries the bound the hunt goes on from there.
    for (const RunBoundary& boundary : observer.boundaries) {
      const Hunt before = HuntInOrder(script, c.first, boundary.next_unit,
                                      c.carried_bound > 0 ? c.carried_bound : 46);
      EXPECT_EQ(boundary.totals.best_upper_bound, before.extents.empty()
                                                      ? (c.carried_bound > 0 ? c.carried_bound : 46)
                                                      : before.extents.back());
    }
  }
}

// On the engine, from the seeds of the bench's W3, the sequential hunt over
// units 0:600 reports cubes of extent 97 (in unit 1), 95, 93, 92, 91, 88,
// 79 and 69 (in unit 593). Threads write the same cubes, also when unit 1
// is held back until unit 593 has ended, so that the smallest cube is the
// first one found.
TEST(ParallelRun, ReductionOnTheEngineWritesTheCubesOfOneThread) {
  const Seeds seeds{-3, 48, 16, 62, 17, 6, 55};
  const WorkPlan plan = WorkPlan::Make(100, true, seeds);
  for (const int64_t max_cubes : {0, 2}) {
    ParallelRunConfig config;
    config.seeds_on = true;
    config.seeds = seeds;
    config.reduce = true;
    config.units = {0, 600};
    config.max_cubes = max_cubes;
    config.jobs = 1;
    const SignedRun alone = RunParallelSigned(plan, config);
    ASSERT_EQ(alone.outcome.totals.cubes, max_cubes > 0 ? 2 : 8);
    for (const int jobs : {2, 4}) {
      for (const bool held : {false, true}) {
        SCOPED_TRACE("max cubes " + std::to_string(max_cubes) + ", " + std::to_string(jobs) +
                     " threads" + (held ? ", unit 1 held" : ""));
        config.jobs = jobs;
        config.window_units = 1000;  // room to reach unit 593 while unit 1 waits
        std::mutex mutex;
        std::condition_variable ended;
        bool smallest_ended = false;
        config.search_unit = [&](SearchState& s, SearchCallouts& callouts, const WorkPlan& p,
                                 size_t unit) {
          if (held && unit == 1) {
            std::unique_lock lock(mutex);
            ended.wait(lock, [&] { return smallest_ended; });
          }
          SearchUnit(s, callouts, p, unit);
          if (unit == 593) {
            std::lock_guard lock(mutex);
            smallest_ended = true;
            ended.notify_all();
          }
        };
        const SignedRun threaded = RunParallelSigned(plan, config);
        EXPECT_EQ(threaded.signature, alone.signature);
        EXPECT_EQ(threaded.outcome.totals.cubes, alone.outcome.totals.cubes);
        EXPECT_EQ(threaded.outcome.totals.best_upper_bound, alone.outcome.totals.best_upper_bound);
        EXPECT_EQ(threaded.outcome.completed, alone.outcome.completed);
      }
    }
  }
}

// On the real engine, threads sign the bench's workloads exactly as the
// sequential run does (cubes, signature and progress; with the reduction
// the progress may be more), so a bench can print their scaling next to
// the sequential figures.
TEST(ParallelRun, SignsTheBenchWorkloadsAsTheSequentialRun) {
  for (const Workload& workload : BenchWorkloads(true)) {
    const WorkloadResult sequential = RunWorkload(workload, Engine::kFast);
    const WorkPlan plan = WorkPlan::Make(workload.bound, workload.seeds_on, workload.seeds);
    ParallelRunConfig config;
    config.seeds_on = workload.seeds_on;
    config.seeds = workload.seeds;
    config.reduce = workload.reduce;
    config.units = {0, plan.unit_count()};
    config.jobs = 3;
    config.max_cubes = workload.max_cubes;
    const SignedRun threaded = RunParallelSigned(plan, config);
    EXPECT_EQ(threaded.signature, sequential.signature) << workload.name;
    EXPECT_EQ(threaded.outcome.totals.cubes, sequential.cubes) << workload.name;
    if (workload.reduce) {
      EXPECT_GE(threaded.outcome.totals.progress_updates, sequential.progress_updates)
          << workload.name;
    } else {
      EXPECT_EQ(threaded.outcome.totals.progress_updates, sequential.progress_updates)
          << workload.name;
    }
  }
}

}  // namespace
}  // namespace kubalto::run
