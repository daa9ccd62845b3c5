// The census search: the plain enumeration without a rule, units that add
// up to the whole census, and every class's canonical member found by the
// unit that holds it.
#include "kubalto/engine/census_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "kubalto/engine/cube_geometry.h"
#include "kubalto/engine/fast_search.h"
#include "plain_cubes.h"

namespace kubalto {
namespace {

// The progress calls (entries 8, 12, 13, 10) and cubes, in order.
class TraceCallouts final : public SearchCallouts {
 public:
  void ShowProgress(const SearchState& s) override {
    trace.push_back({s.entry[8], s.entry[12], s.entry[13], s.entry[10]});
  }
  void ReportSolution(const SearchState& s) override {
    Cube cube = testing::CubeOf(s);
    cubes.push_back(cube);
    trace.push_back(std::vector<int64_t>(cube.begin(), cube.end()));
  }
  void KeepAlive() override {}

  std::vector<std::vector<int64_t>> trace;
  std::vector<Cube> cubes;
};

SearchState Fresh(int64_t bound) {
  SearchState state;
  EXPECT_EQ(InitSearchState(state, bound, false, {}), SetupError::kNone);
  return state;
}

// Without a rule the census search walks exactly the plain search.
TEST(CensusSearch, WithoutARuleItIsThePlainSearch) {
  SearchState plain_state = Fresh(45);
  TraceCallouts plain;
  fast::SearchCubes(plain_state, plain);
  SearchState census_state = Fresh(45);
  TraceCallouts census;
  CensusCounters counters;
  SearchCensus(census_state, census, std::nullopt, &counters);
  ASSERT_GT(plain.trace.size(), 1000u);
  EXPECT_EQ(census.trace, plain.trace);
  EXPECT_GT(counters.nodes, static_cast<int64_t>(plain.trace.size()));
  EXPECT_TRUE(census_state.value_pool.AllFree());
}

// The node counts pin the census's tree as the bench's signature pins the
// fast search: a change to any pruning step, or to the steps it shares
// with the fast search and the hunt, shows here first (counts of the
// complete U = 44, as `kubalto-search bench census --bound 44` prints them).
TEST(CensusSearch, NodeCountsArePinned) {
  const struct {
    CensusRule rule;
    int64_t nodes;
  } expected[] = {
      {std::nullopt, 244605}, {CanonicalRule::kCentral, 17295}, {CanonicalRule::kExtreme, 12510}};
  for (const auto& [rule, nodes] : expected) {
    SearchState state = Fresh(44);
    TraceCallouts callouts;
    CensusCounters counters;
    SearchCensus(state, callouts, rule, &counters);
    EXPECT_EQ(counters.nodes, nodes) << (rule ? RuleName(*rule) : "plain");
    EXPECT_TRUE(state.value_pool.AllFree());
  }
}

TEST(CensusPlan, UnitsFixEntries8_12And13InTheSearchOrder) {
  const CensusPlan plan(40);
  EXPECT_EQ(plan.unit_count(), 8u * 16u * 16u);  // entry 8 from 25 to 32
  EXPECT_EQ(plan.prefix(0).level, 7);
  EXPECT_EQ(plan.prefix(0).values[9], 25);
  EXPECT_EQ(plan.prefix(1).values[7], 40);  // entry 13 second in the outside-in order
  EXPECT_EQ(plan.prefix(16).values[8], 40);
  EXPECT_EQ(plan.prefix(plan.unit_count() - 1).values[9], 32);
  for (size_t unit = 0; unit < plan.unit_count(); unit += 37) {
    const UnitPrefix prefix = plan.prefix(unit);
    Cube cube{};
    cube[7] = prefix.values[9];
    cube[11] = prefix.values[8];
    cube[12] = prefix.values[7];
    EXPECT_EQ(plan.UnitOf(cube), unit);
  }
  Cube beyond{};
  beyond[7] = 33;
  EXPECT_EQ(plan.UnitOf(beyond), std::nullopt);
  EXPECT_EQ(CensusPlan(32).unit_count(), 0u);
}

// The units one after the other give the whole census, call for call.
TEST(CensusSearch, UnitsInOrderGiveTheWholeCensus) {
  for (CanonicalRule rule : {CanonicalRule::kCentral, CanonicalRule::kExtreme}) {
    SearchState whole_state = Fresh(46);
    TraceCallouts whole;
    SearchCensus(whole_state, whole, rule);
    const CensusPlan plan(46);
    SearchState unit_state = Fresh(46);
    TraceCallouts units;
    for (size_t unit = 0; unit < plan.unit_count(); ++unit)
      SearchCensusUnit(unit_state, units, plan, unit, rule);
    ASSERT_GT(whole.trace.size(), 100u);
    EXPECT_EQ(units.trace, whole.trace) << RuleName(rule);
    EXPECT_TRUE(unit_state.value_pool.AllFree());
  }
}

// Whether another cell of entry 8's orbit holds 65 - E8.
bool MirrorOfEntry8OnItsOrbit(const Cube& cube) {
  for (size_t cell = 0; cell < 64; ++cell) {
    if (((Symmetry().entry8_orbit_mask >> cell) & 1) && cube[cell] == 65 - cube[7]) return true;
  }
  return false;
}

// For real cubes of extents 69 to 100: the census (at the cube's own
// extent) finds the canonical form exactly once, and only sound canonical
// cubes. At extent 69 the whole unit that holds the form runs; beyond, a
// unit takes minutes, so the search runs under the form's own entries 8,
// 12, 13, 10, 11, 14, 15 and 44: every pruning rule still sees the form
// at every level, and levels 1 and 0 search as usual. Each rule samples
// its own forms (with one sample for both, a cube's central form took
// every odd place and the extreme rule was hardly checked). The samples
// hold the ties that a strict version of a rule would lose: forms with
// E1 = 32 (condition (ii) is E1 <= 32) and forms with 65 - E8 on another
// cell of entry 8's orbit (condition (i)); each strict version, tried once
// by hand, fails here.
TEST(CensusSearch, TheUnitHoldingACanonicalFormFindsIt) {
  struct Sample {
    std::set<Cube> seen;
    int checked = 0, whole_units = 0, e1_at_32 = 0, mirror_on_orbit = 0;
  };
  std::map<CanonicalRule, Sample> samples;
  for (const Cube& cube : testing::PlainCubes()) {
    for (CanonicalRule rule : {CanonicalRule::kCentral, CanonicalRule::kExtreme}) {
      const CanonicalForm form = Canonicalize(cube, rule);
      Sample& sample = samples[rule];
      const bool e1_at_32 = form.entries[0] == 32;
      const bool mirror_on_orbit = MirrorOfEntry8OnItsOrbit(form.entries);
      // Every new form with a tie and every other one of the rest: about a
      // hundred per rule, quick under the sanitizers.
      if (!sample.seen.insert(form.entries).second) continue;
      if (!e1_at_32 && !mirror_on_orbit && sample.seen.size() % 2 == 0) continue;
      const int64_t extent = CubeExtent(cube);
      const CensusPlan plan(extent);
      const std::optional<size_t> unit = plan.UnitOf(form.entries);
      ASSERT_TRUE(unit.has_value());
      UnitPrefix prefix = plan.prefix(*unit);
      if (extent > 69) {
        prefix.level = 2;
        for (int level = 2; level <= 6; ++level)
          prefix.values[level] = static_cast<int32_t>(form.entries[FreeEntry(level) - 1]);
      } else {
        ++sample.whole_units;
      }
      SearchState state = Fresh(extent);
      TraceCallouts found;
      SearchCensusPrefix(state, found, prefix, rule);
      EXPECT_EQ(std::count(found.cubes.begin(), found.cubes.end(), form.entries), 1)
          << RuleName(rule) << " extent " << extent << " unit " << *unit;
      for (const Cube& c : found.cubes) {
        EXPECT_TRUE(CheckCube(c, extent).ok());
        EXPECT_EQ(Canonicalize(c, rule).entries, c);
      }
      EXPECT_TRUE(state.value_pool.AllFree());
      ++sample.checked;
      sample.e1_at_32 += e1_at_32;
      sample.mirror_on_orbit += mirror_on_orbit;
    }
  }
  for (const auto& [rule, sample] : samples) {
    EXPECT_GE(sample.checked, 100) << RuleName(rule);
    EXPECT_GE(sample.whole_units, 1) << RuleName(rule);
    EXPECT_GE(sample.e1_at_32, 10) << RuleName(rule);
    EXPECT_GE(sample.mirror_on_orbit, 4) << RuleName(rule);
  }
}

}  // namespace
}  // namespace kubalto
