#include "kubalto/engine/hunt_search.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "test_support.h"

namespace kubalto::hunt {
namespace {

using kubalto::testing::kDefaultSeedsFirstCube;

// Runs a hunt on `threads` threads to `target` and returns its cubes in the
// order they were written.
std::vector<HuntCube> Hunt(int64_t bound, int64_t target, uint64_t seed, int threads) {
  HuntSettings settings;
  settings.bound = bound;
  settings.target = target;
  settings.random_seed = seed;
  std::vector<HuntCube> cubes;
  HuntRecord record(settings, [&cubes](const HuntCube& cube) { cubes.push_back(cube); });
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i) workers.emplace_back(RunHuntThread, std::ref(record), i);
  for (std::thread& worker : workers) worker.join();
  EXPECT_TRUE(record.target_reached());
  EXPECT_EQ(record.internal_error(), "");
  EXPECT_GT(record.restarts.load(), 0);
  return cubes;
}

TEST(Luby, FirstTerms) {
  const std::vector<int64_t> expected = {1, 1, 2, 1, 1, 2, 4, 1, 1, 2, 1, 1, 2, 4, 8, 1};
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(Luby(static_cast<int64_t>(i + 1)), expected[i]) << "term " << i + 1;
}

// The cubes of a hunt pass the checker, fall strictly in extent and stop at
// the first one at or below the target, on one thread and on two.
TEST(HuntSearch, CubesAreSoundFallingAndEndAtTheTarget) {
  for (const int threads : {1, 2}) {
    const std::vector<HuntCube> cubes = Hunt(100, 82, 11, threads);
    ASSERT_FALSE(cubes.empty());
    for (size_t i = 0; i < cubes.size(); ++i) {
      EXPECT_TRUE(CheckCube(cubes[i].cube, 100).ok()) << "cube " << i;
      EXPECT_EQ(cubes[i].extent, CubeExtent(cubes[i].cube));
      if (i > 0) {
        EXPECT_LT(cubes[i].extent, cubes[i - 1].extent);
        EXPECT_GT(cubes[i - 1].extent, 82) << "the hunt went on past its target";
      }
      EXPECT_LT(cubes[i].thread, threads);
    }
    EXPECT_LE(cubes.back().extent, 82);
  }
}

// One thread with the same random seed repeats its cubes exactly; another
// seed takes another way.
TEST(HuntSearch, OneThreadRepeatsItsCubesForTheSameSeed) {
  const std::vector<HuntCube> first = Hunt(100, 84, 5, 1);
  const std::vector<HuntCube> again = Hunt(100, 84, 5, 1);
  const std::vector<HuntCube> other = Hunt(100, 84, 6, 1);
  ASSERT_EQ(first.size(), again.size());
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i].cube, again[i].cube);
  EXPECT_NE(first.front().cube, other.front().cube);
}

// Node counts for fixed seeds pin the hunt's walk: its random order, its
// budgets and the steps it shares with the fast search. A change to any of
// them shows here (counts as `kubalto-search hunt --jobs 1 --bound 100
// --target T --random-seed S` prints them).
TEST(HuntSearch, NodesForFixedSeedsArePinned) {
  const struct {
    uint64_t seed;
    int64_t target, nodes, restarts;
    size_t cubes;
    int32_t last_extent;
  } expected[] = {{5, 84, 2223201, 173, 7, 83}, {11, 84, 4216379, 317, 9, 84}};
  for (const auto& e : expected) {
    HuntSettings settings;
    settings.bound = 100;
    settings.target = e.target;
    settings.random_seed = e.seed;
    std::vector<HuntCube> cubes;
    HuntRecord record(settings, [&cubes](const HuntCube& cube) { cubes.push_back(cube); });
    RunHuntThread(record, 0);
    EXPECT_EQ(record.nodes.load(), e.nodes) << "seed " << e.seed;
    EXPECT_EQ(record.restarts.load(), e.restarts) << "seed " << e.seed;
    ASSERT_EQ(cubes.size(), e.cubes) << "seed " << e.seed;
    EXPECT_EQ(cubes.back().extent, e.last_extent) << "seed " << e.seed;
  }
}

// The record is the one door to the output: a cube that is not smaller than
// the best is dropped, a cube the checker rejects stops the hunt with an
// internal error and is never written, and the target stops the hunt.
TEST(HuntRecord, ChecksEveryCubeBeforeItIsWritten) {
  HuntSettings settings;
  settings.bound = 100;
  settings.target = 69;
  std::vector<HuntCube> written;
  HuntRecord record(settings, [&written](const HuntCube& cube) { written.push_back(cube); });
  EXPECT_EQ(record.best_extent(), 101);

  Cube broken = kDefaultSeedsFirstCube;
  broken[0] += 1;
  record.Offer(broken, 0);
  EXPECT_TRUE(written.empty());
  EXPECT_TRUE(record.stopping());
  EXPECT_NE(record.internal_error().find("the checker rejected a cube of the hunt: line"),
            std::string::npos)
      << record.internal_error();
  EXPECT_EQ(record.best_extent(), 101);

  HuntRecord fresh(settings, [&written](const HuntCube& cube) { written.push_back(cube); });
  fresh.Offer(kDefaultSeedsFirstCube, 1);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].extent, 69);
  EXPECT_EQ(written[0].thread, 1);
  EXPECT_EQ(fresh.best_extent(), 69);
  EXPECT_EQ(fresh.best_cube(), kDefaultSeedsFirstCube);
  EXPECT_TRUE(fresh.target_reached());
  EXPECT_TRUE(fresh.stopping());
  fresh.Offer(kDefaultSeedsFirstCube, 0);
  EXPECT_EQ(written.size(), 1u);
}

}  // namespace
}  // namespace kubalto::hunt
