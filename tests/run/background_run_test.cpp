// A run on its own thread as the window drives it: cubes in the order of
// the sequential search however slowly they are taken, the earliest unit's
// progress moving forward, pause within a keep-alive, and stops that end a
// paused run or one whose queue is full.
#include "kubalto/run/background_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "test_support.h"

namespace kubalto::run {
namespace {

using namespace std::chrono_literals;
using testing::CubeOf;
using testing::RecordingCallouts;

RunDescription DefaultSeeds(int threads) {
  RunDescription description;
  description.bound = 100;
  description.seeds_on = true;
  description.seeds = kDefaultSeeds;
  description.threads = threads;
  return description;
}

// Takes `count` cubes, waiting `pause` before each; stops at the deadline.
std::vector<BackgroundRun::Delivered> Take(BackgroundRun& run, size_t count,
                                           std::chrono::milliseconds pause) {
  std::vector<BackgroundRun::Delivered> taken;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (taken.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(pause);
    while (taken.size() < count) {
      std::optional<BackgroundRun::Delivered> next = run.NextCube();
      if (!next) break;
      taken.push_back(*next);
    }
    if (run.Finished() && taken.size() < count && !run.NextCube()) break;
  }
  return taken;
}

class BackgroundRunThreads : public ::testing::TestWithParam<int> {};

// A queue of three and a slow reader: the workers wait for room again and
// again, and the cubes still come in the sequential order.
TEST_P(BackgroundRunThreads, CubesComeInTheSequentialOrderThroughASmallQueue) {
  constexpr size_t kCubes = 40;
  SearchState state;
  ASSERT_EQ(InitSearchState(state, 100, true, kDefaultSeeds), SetupError::kNone);
  RecordingCallouts sequential(false, kCubes);
  SearchCubes(state, sequential);
  ASSERT_EQ(sequential.cubes.size(), kCubes);

  BackgroundRun run(DefaultSeeds(GetParam()), 3);
  run.Start();
  const std::vector<BackgroundRun::Delivered> taken = Take(run, kCubes, 2ms);
  run.StopAndJoin();
  ASSERT_EQ(taken.size(), kCubes);
  for (size_t i = 0; i < kCubes; ++i) {
    EXPECT_EQ(taken[i].number, static_cast<int64_t>(i + 1));
    EXPECT_EQ(taken[i].cube.entries, sequential.cubes[i].cube) << "cube " << i + 1;
  }
  EXPECT_FALSE(run.Active());
}

INSTANTIATE_TEST_SUITE_P(Threads, BackgroundRunThreads, ::testing::Values(1, 2),
                         [](const auto& info) { return std::to_string(info.param) + "threads"; });

// The working display follows the earliest unit still running: its unit
// never goes back, and the progress count only grows.
TEST(BackgroundRun, EarliestProgressMovesForward) {
  RunDescription description;
  description.bound = 58;  // no cube; many short units
  description.threads = 2;
  BackgroundRun run(description);
  run.Start();
  std::vector<RunStatus> seen;
  for (int i = 0; i < 40 && !run.Finished(); ++i) {
    std::this_thread::sleep_for(20ms);
    seen.push_back(run.LatestStatus());
  }
  run.StopAndJoin();
  size_t points = 0;
  for (size_t i = 1; i < seen.size(); ++i) {
    EXPECT_GE(seen[i].progress_updates, seen[i - 1].progress_updates);
    if (!seen[i].earliest) continue;
    ++points;
    for (size_t j = 0; j < i; ++j) {
      if (seen[j].earliest) {
        EXPECT_GE(seen[i].earliest->unit, seen[j].earliest->unit);
      }
    }
  }
  EXPECT_GT(points, 0u);
}

// Paused, the search stops advancing within a keep-alive (50 ms) and goes
// on after Resume.
TEST(BackgroundRun, PauseHoldsTheSearchUntilResumed) {
  RunDescription description;
  description.bound = 60;
  description.threads = 2;
  BackgroundRun run(description);
  run.Start();
  auto progress = [&] { return run.LatestStatus().progress_updates; };
  auto wait_for_growth = [&](int64_t from) {
    for (int i = 0; i < 500 && progress() <= from; ++i) std::this_thread::sleep_for(10ms);
    return progress() > from;
  };
  ASSERT_TRUE(wait_for_growth(0));
  run.Pause();
  std::this_thread::sleep_for(100ms + 2 * BackgroundRun::kDefaultTick);
  const int64_t held = progress();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(progress(), held);
  EXPECT_FALSE(run.Finished());
  run.Resume();
  EXPECT_TRUE(wait_for_growth(held));
  run.StopAndJoin();
}

// A stop ends a paused run, and one whose workers wait for room in a queue
// nobody empties; the run then says it did not complete.
TEST(BackgroundRun, StopEndsAPausedRunAndAFullQueue) {
  for (bool paused : {true, false}) {
    BackgroundRun run(DefaultSeeds(2), 1);
    run.Start();
    if (paused) run.Pause();
    // Long enough for the first cube to fill the queue (the default seeds
    // find it at once); the next one then waits for room.
    std::this_thread::sleep_for(200ms);
    run.StopAndJoin();
    EXPECT_TRUE(run.Finished()) << "paused " << paused;
    EXPECT_FALSE(run.Outcome().completed);
    EXPECT_TRUE(run.Failure().empty()) << run.Failure();
  }
}

}  // namespace
}  // namespace kubalto::run
