// Which census units the runner deals ahead of the order. The cost of a
// census's units climbs with entry 8 under the central rule and falls with
// it under the extreme rule, in both engines (docs/parallel.md), so only
// the central census deals the upper half of entry 8's values first, the
// last value first; the extreme census and the plain search deal in order.
// And how many threads a run starts in the memory it has.
#include "kubalto/run/run_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "kubalto/engine/hunt_search.h"
#include "kubalto/engine/search_driver.h"

namespace kubalto::run {
namespace {

// Bound 40: 8 values of entry 8, blocks of 16 x 16 = 256 units, 2,048 in all.
constexpr int64_t kBound = 40;
constexpr size_t kBlock = 256;

ParallelRunConfig ConfigOf(RunMode mode, CensusEngine engine, CanonicalRule rule) {
  RunDescription description;
  description.mode = mode;
  description.engine = engine;
  description.rule = rule;
  description.bound = kBound;
  description.threads = 2;
  return ConfigFor(description, PlanFor(description));
}

TEST(CostlyCensusUnits, OnlyTheCentralCensusDealsTheUpperHalfFirst) {
  const struct {
    const char* name;
    RunMode mode;
    CensusEngine engine;
    CanonicalRule rule;
    bool ahead;
  } cases[] = {
      {"search-order central", RunMode::kCensus, CensusEngine::kSearchOrder,
       CanonicalRule::kCentral, true},
      {"orbit-order central", RunMode::kCensus, CensusEngine::kOrbitOrder, CanonicalRule::kCentral,
       true},
      {"search-order extreme", RunMode::kCensus, CensusEngine::kSearchOrder,
       CanonicalRule::kExtreme, false},
      {"orbit-order extreme", RunMode::kCensus, CensusEngine::kOrbitOrder, CanonicalRule::kExtreme,
       false},
      {"plain search", RunMode::kSearch, CensusEngine::kOrbitOrder, CanonicalRule::kCentral, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ParallelRunConfig config = ConfigOf(c.mode, c.engine, c.rule);
    ASSERT_EQ(static_cast<bool>(config.costly_units), c.ahead);
    if (!c.ahead) continue;
    ASSERT_EQ(config.units.end, 8 * kBlock);
    const std::vector<size_t> costly = config.costly_units(config.units);
    // Blocks 7, 6, 5, 4, each in its own order.
    ASSERT_EQ(costly.size(), 4 * kBlock);
    for (size_t i = 0; i < costly.size(); ++i)
      ASSERT_EQ(costly[i], (7 - i / kBlock) * kBlock + i % kBlock) << "at " << i;
  }
}

// A part of the run (a --units slice, or a resumed run) gets the costly
// units within it, still the last value of entry 8 first.
TEST(CostlyCensusUnits, APartOfTheRunGetsItsOwnCostlyUnits) {
  const ParallelRunConfig config =
      ConfigOf(RunMode::kCensus, CensusEngine::kOrbitOrder, CanonicalRule::kCentral);
  const struct {
    UnitRange range;
    size_t count, first;
  } cases[] = {
      {{1000, 1800}, 8 + 3 * kBlock, 7 * kBlock},  // the head of the last block
      {{1100, 1200}, 100, 1100},                   // inside block 4
      {{0, 1024}, 0, 0},                           // the lower half only
      {{1535, 1537}, 2, 1536},                     // across blocks 5 and 6
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.range.first) + ":" + std::to_string(c.range.end));
    const std::vector<size_t> costly = config.costly_units(c.range);
    ASSERT_EQ(costly.size(), c.count);
    if (c.count == 0) continue;
    EXPECT_EQ(costly.front(), c.first);
    EXPECT_TRUE(std::all_of(costly.begin(), costly.end(), [&](size_t u) {
      return u >= c.range.first && u < c.range.end && u >= 4 * kBlock;
    }));
  }
}

// Every front end's thread count: as asked when they fit, else refused;
// unasked, one per CPU or as many as fit, which may be none. A hunt's
// threads are counted by the hunt's memory, a search's by the search's.
TEST(ChooseThreads, AsManyAsFitOrRefused) {
  const int64_t bound = 1000;
  const int cpus = DefaultThreadCount();
  const struct {
    const char* name;
    ThreadChoice (*choose)(int, int64_t, std::optional<uint64_t>);
    uint64_t per_thread;
  } policies[] = {
      {"search", ChooseThreads, SearchMemoryPerThread(bound)},
      {"hunt", ChooseHuntThreads, hunt::HuntMemoryPerThread(bound)},
  };
  // The hunt's candidate lists outweigh a search state: one policy for
  // both would start hunt threads that do not fit.
  ASSERT_GT(policies[1].per_thread, 2 * policies[0].per_thread);
  for (const auto& policy : policies) {
    SCOPED_TRACE(policy.name);
    const uint64_t per_thread = policy.per_thread;
    struct Case {
      int asked;
      std::optional<uint64_t> available;
      int threads;
    };
    const std::vector<Case> cases = {
        {3, 3 * per_thread, 3},      // fits exactly
        {3, 3 * per_thread - 1, 0},  // asked for one too many
        {3, std::nullopt, 3},        // nothing known: as asked
        {0, std::nullopt, cpus},     // one per CPU
        {0, 64 * 1024 * per_thread, cpus},
        {0, per_thread, 1},      // fewer than the CPUs (on one CPU: as many)
        {0, per_thread - 1, 0},  // not even one
    };
    for (const Case& c : cases) {
      const ThreadChoice choice = policy.choose(c.asked, bound, c.available);
      EXPECT_EQ(choice.threads, c.threads) << c.asked << " asked";
      EXPECT_EQ(choice.requested, c.asked > 0 ? c.asked : cpus);
      EXPECT_EQ(choice.per_thread, per_thread);
    }
  }
}

// A hunt starts the threads asked for; unasked, at least one.
TEST(HuntThreads, AsAskedOrAtLeastOne) {
  EXPECT_EQ(HuntThreads(5, 100), 5);
  const int unasked = HuntThreads(0, 100);
  EXPECT_GE(unasked, 1);
  EXPECT_LE(unasked, DefaultThreadCount());
}

}  // namespace
}  // namespace kubalto::run
