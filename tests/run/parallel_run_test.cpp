#include "kubalto/run/parallel_run.h"

#include <gtest/gtest.h>

#include <algorithm>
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
// other entry 33.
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
        s.entry[1] = extents[unit][static_cast<size_t>(i)];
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

// With the reduction the threads hunt together: every reported cube beats
// the one before, and a complete run ends at the smallest extent of all
// units. A resumed hunt reports nothing at or above its carried bound.
TEST(ParallelRun, ReductionReportsOnlyNewBests) {
  for (const int32_t carried_bound : {0, 40}) {
    const Script script = Script::Make(60, 7);
    ParallelRunConfig config = ConfigFor(script, 0, 60);
    config.jobs = 4;
    config.reduce = true;
    if (carried_bound > 0) {
      config.carried.cubes = 3;
      config.carried.best_upper_bound = carried_bound;
    }
    RecordingObserver observer;
    const RunOutcome outcome = RunParallel(Plan(), config, observer);
    int smallest = 1000;
    for (const auto& extents : script.extents)
      for (int extent : extents) smallest = std::min(smallest, extent);
    ASSERT_TRUE(outcome.completed);
    ASSERT_FALSE(observer.cubes.empty());
    int64_t previous = carried_bound > 0 ? carried_bound : 1000;
    for (size_t i = 0; i < observer.cubes.size(); ++i) {
      EXPECT_EQ(observer.cubes[i].number, config.carried.cubes + static_cast<int64_t>(i) + 1);
      EXPECT_LT(observer.cubes[i].unit_or_extent, previous);
      previous = observer.cubes[i].unit_or_extent;
    }
    EXPECT_EQ(previous, smallest);
    EXPECT_EQ(outcome.totals.best_upper_bound, smallest);
  }
}

// On the real engine, threads sign the bench's workloads exactly as the
// sequential run does (cubes, progress and signature), so a bench can
// print their scaling next to the sequential figures.
TEST(ParallelRun, SignsTheBenchWorkloadsAsTheSequentialRun) {
  for (const Workload& workload : BenchWorkloads(true)) {
    if (workload.reduce) continue;  // threads race for the best cube there
    const WorkloadResult sequential = RunWorkload(workload, Engine::kFast);
    const WorkPlan plan = WorkPlan::Make(workload.bound, workload.seeds_on, workload.seeds);
    ParallelRunConfig config;
    config.seeds_on = workload.seeds_on;
    config.seeds = workload.seeds;
    config.units = {0, plan.unit_count()};
    config.jobs = 3;
    config.max_cubes = workload.max_cubes;
    const SignedRun threaded = RunParallelSigned(plan, config);
    EXPECT_EQ(threaded.signature, sequential.signature) << workload.name;
    EXPECT_EQ(threaded.outcome.totals.cubes, sequential.cubes) << workload.name;
    EXPECT_EQ(threaded.outcome.totals.progress_updates, sequential.progress_updates)
        << workload.name;
  }
}

}  // namespace
}  // namespace kubalto::run
