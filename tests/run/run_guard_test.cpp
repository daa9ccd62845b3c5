// The threads a run starts: as many as fit in the memory left, and by
// default one per CPU the process may run on.
#include "kubalto/run/run_guard.h"

#include <gtest/gtest.h>
#include <sched.h>

#include "kubalto/engine/search_driver.h"
#include "kubalto/results/run_description.h"
#include "kubalto/run/run_config.h"
#include "kubalto/run/run_terms.h"

namespace kubalto::run {
namespace {

constexpr uint64_t kGb = uint64_t{1} << 30;

TEST(Threads, AsManyAsFitInMemory) {
  const struct {
    int requested;
    bool explicit_jobs;
    uint64_t per_thread, available;
    int expected;
  } cases[] = {
      {4, true, kGb, 8 * kGb, 4},   // they fit
      {4, true, kGb, 3 * kGb, 0},   // an explicit --jobs is refused, not shrunk
      {4, false, kGb, 3 * kGb, 3},  // the default takes what fits
      {4, false, kGb, kGb / 2, 0},  // not even one
      {1, true, kGb, kGb, 1},      {2, false, 1000, 1000, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ThreadsThatFit(c.requested, c.explicit_jobs, c.per_thread, c.available), c.expected)
        << c.requested << " " << c.explicit_jobs << " " << c.available;
  EXPECT_EQ(ThreadsThatFit(4, true, kGb, std::nullopt), 4);  // nothing known: as asked
  // About 830 MB of pool and two bitsets for the largest bound.
  EXPECT_GT(SearchMemoryPerThread(100000000), 800'000'000u);
  EXPECT_LT(SearchMemoryPerThread(100000000), 900'000'000u);
  const std::optional<uint64_t> available = AvailableMemory();
  ASSERT_TRUE(available.has_value());
  EXPECT_GT(*available, 0u);
}

TEST(Threads, DefaultIsTheCpusOfTheAffinity) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &saved)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(DefaultThreadCount(), 1);
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(DefaultThreadCount(), CPU_COUNT(&saved));
}

}  // namespace
}  // namespace kubalto::run
