// The fast engine against the literal one: every observable step the same.
#include "kubalto/engine/fast_search.h"

#include <gtest/gtest.h>

#include <random>

#include "kubalto/engine/bench_workloads.h"
#include "kubalto/engine/literal_search.h"
#include "test_support.h"

namespace kubalto {
namespace {

// Everything a run shows its owner, in order. Stops at a fixed number of
// progress calls or cubes, which both engines reach at the same point.
class TraceCallouts final : public SearchCallouts {
 public:
  TraceCallouts(bool reduce_cubes, int64_t max_progress, int64_t max_cubes)
      : max_progress_(max_progress), max_cubes_(max_cubes) {
    reduce = reduce_cubes;
  }

  void ShowProgress(const SearchState& s) override {
    trace.push_back({s.entry[8], s.entry[12], s.entry[13], s.entry[10]});
    if (++progress_ == max_progress_) RequestStop();
  }
  void ReportSolution(const SearchState& s) override {
    std::vector<int64_t> line{-1, s.solution_count, s.best_upper_bound, s.lower_limit,
                              s.upper_limit};
    for (int n = 1; n <= 64; ++n) line.push_back(s.entry[n]);
    trace.push_back(line);
    if (++cubes_ == max_cubes_) RequestStop();
  }
  void KeepAlive() override {}

  std::vector<std::vector<int64_t>> trace;

 private:
  int64_t max_progress_, max_cubes_;
  int64_t progress_ = 0, cubes_ = 0;
};

struct RunSpec {
  int64_t u;
  bool seeds_on;
  Seeds seeds;
  bool reduce;
  int64_t max_progress;
  int64_t max_cubes;
};

std::string Describe(const RunSpec& r) {
  std::ostringstream text;
  text << "U=" << r.u << (r.reduce ? " reduce" : "");
  if (r.seeds_on) {
    text << " seeds " << r.seeds.seed8 << "," << r.seeds.seed10 << "," << r.seeds.seed11 << ","
         << r.seeds.seed12 << "," << r.seeds.seed13 << "," << r.seeds.seed14 << ","
         << r.seeds.seed15;
  }
  return text.str();
}

// How gtest (and so ctest's list) shows a run.
void PrintTo(const RunSpec& r, std::ostream* out) { *out << Describe(r); }

// The run as a test name: U45ReduceSeededCubes3 (the seeds are in PrintTo's).
std::string TestName(const RunSpec& r) {
  std::ostringstream name;
  name << 'U' << r.u << (r.reduce ? "Reduce" : "") << (r.seeds_on ? "Seeded" : "");
  if (r.max_progress > 0) name << "Progress" << r.max_progress;
  if (r.max_cubes > 0) name << "Cubes" << r.max_cubes;
  return name.str();
}

template <class Search>
std::pair<std::vector<std::vector<int64_t>>, SearchState> Trace(const RunSpec& r, Search search) {
  SearchState s;
  EXPECT_EQ(InitSearchState(s, r.u, r.seeds_on, r.seeds), SetupError::kNone);
  TraceCallouts callouts(r.reduce, r.max_progress, r.max_cubes);
  search(s, callouts);
  EXPECT_TRUE(s.value_pool.AllFree());
  return {callouts.trace, s};
}

void ExpectSameRun(const RunSpec& r) {
  const auto [literal, literal_state] = Trace(r, literal::SearchCubes);
  const auto [fast, fast_state] = Trace(r, fast::SearchCubes);
  ASSERT_EQ(fast.size(), literal.size()) << Describe(r);
  for (size_t i = 0; i < fast.size(); ++i)
    ASSERT_EQ(fast[i], literal[i]) << Describe(r) << ", step " << i;
  EXPECT_EQ(fast_state.solution_count, literal_state.solution_count);
  EXPECT_EQ(fast_state.best_upper_bound, literal_state.best_upper_bound);
}

class FastSearchChosenRuns : public ::testing::TestWithParam<RunSpec> {};

TEST_P(FastSearchChosenRuns, MatchesTheLiteralSearch) { ExpectSameRun(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Runs, FastSearchChosenRuns,
    ::testing::Values(RunSpec{32, false, {}, false, 0, 0}, RunSpec{45, false, {}, false, 0, 0},
                      RunSpec{45, false, {}, true, 0, 0},
                      RunSpec{100, true, kDefaultSeeds, false, 0, 10},
                      RunSpec{100, true, {-3, 48, 16, 62, 17, 6, 55}, true, 0, 3},
                      RunSpec{69, true, kDefaultSeeds, true, 2, 2},
                      // seeds on the pool's ends
                      RunSpec{100, true, {-36, 48, 16, 101, 17, 6, 101}, false, 3, 5},
                      // entry 8 above 32
                      RunSpec{45, true, {40, 30, 21, 44, 20, 22, 23}, false, 0, 0},
                      // seeds already held by outer entries
                      RunSpec{46, true, {19, 19, 30, 41, 19, 25, 25}, true, 0, 0}),
    [](const auto& info) { return TestName(info.param); });

// Random seeds on complete runs of small bounds (every level walked to its
// end, seeds restarting inner levels), and on bounds from 64 to 120 cut at
// their first cubes, with and without reduction.
TEST(FastSearch, MatchesTheLiteralSearchOnRandomSeededRuns) {
  std::mt19937 random(20261214);
  for (int trial = 0; trial < 32; ++trial) {
    const bool small = trial % 4 != 3;
    RunSpec r;
    r.u = small ? std::uniform_int_distribution<int64_t>(36, 46)(random)
                : std::uniform_int_distribution<int64_t>(64, 120)(random);
    std::uniform_int_distribution<int32_t> seed(static_cast<int32_t>(64 - r.u),
                                                static_cast<int32_t>(r.u + 1));
    r.seeds_on = true;
    r.seeds = {seed(random), seed(random), seed(random), seed(random),
               seed(random), seed(random), seed(random)};
    r.reduce = trial % 2 == 1;
    r.max_progress = small ? 0 : 1;
    r.max_cubes = small ? 0 : 2;
    ExpectSameRun(r);
  }
}

// Units one by one on one state, fast against literal.
TEST(FastSearch, UnitsMatchTheLiteralUnits) {
  const RunSpec runs[] = {{45, true, {20, 30, 40, 46, 21, 22, 23}, false, 0, 0},
                          {100, true, kDefaultSeeds, true, 3, 3}};
  for (const RunSpec& r : runs) {
    const WorkPlan plan = WorkPlan::Make(r.u, r.seeds_on, r.seeds);
    auto by_units = [&](auto search_unit) {
      return Trace(r,
                   [&](SearchState& s, SearchCallouts& c) {
                     for (size_t unit = 0; unit < plan.unit_count() && !c.StopRequested(); ++unit)
                       search_unit(s, c, plan, unit);
                   })
          .first;
    };
    EXPECT_EQ(by_units(fast::SearchUnit), by_units(literal::SearchUnit)) << Describe(r);
  }
}

// The benchmark's signature pins the search: any change to which cubes are
// found, or in what order, shows here.
TEST(Bench, QuickWorkloadsKeepTheirSignature) {
  const std::vector<Workload> workloads = BenchWorkloads(true);
  const struct {
    int64_t cubes, progress_updates;
    uint64_t signature;
  } expected[] = {
      {20, 1, 0x2b912672b0b1d7e5}, {0, 49680, 0xcbf29ce484222325}, {3, 1, 0x1b6961b8b9c0dcc6}};
  ASSERT_EQ(workloads.size(), std::size(expected));
  for (size_t i = 0; i < workloads.size(); ++i) {
    const WorkloadResult fast = RunWorkload(workloads[i], Engine::kFast);
    const WorkloadResult literal = RunWorkload(workloads[i], Engine::kLiteral);
    for (const WorkloadResult& result : {fast, literal}) {
      EXPECT_EQ(result.cubes, expected[i].cubes) << workloads[i].name;
      EXPECT_EQ(result.progress_updates, expected[i].progress_updates) << workloads[i].name;
      EXPECT_EQ(result.signature, expected[i].signature)
          << workloads[i].name << std::hex << " " << result.signature;
    }
  }
}

}  // namespace
}  // namespace kubalto
