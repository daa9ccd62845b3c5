// The census's second engine: fill orders derived from the lines, units
// that add up to the whole census, every class's canonical member found by
// the unit that holds it, and the same classes as the first engine.
#include "kubalto/engine/orbit_census.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kubalto/engine/census_search.h"
#include "kubalto/engine/work_units.h"
#include "plain_cubes.h"

namespace kubalto {
namespace {

// The first engine's free cells, and an order whose forms have fractions.
constexpr std::array<int, kFreeCellCount> kSearchOrder = {8, 12, 13, 10, 11, 14, 15, 44, 47, 48};
constexpr std::array<int, kFreeCellCount> kFractionalOrder = {8, 31, 33, 24, 34, 57, 55, 58, 5, 4};

// The progress calls (the first four free cells of the order searched)
// and cubes, in order.
class TraceCallouts final : public SearchCallouts {
 public:
  void ShowProgress(const SearchState& s) override {
    std::vector<int64_t> point;
    for (size_t k = 0; k < 4; ++k)
      point.push_back(s.entry[static_cast<size_t>(progress_entries[k])]);
    trace.push_back(point);
  }
  void ReportSolution(const SearchState& s) override {
    const Cube cube = testing::CubeOf(s);
    cubes.push_back(cube);
    trace.push_back(std::vector<int64_t>(cube.begin(), cube.end()));
  }
  void KeepAlive() override {}

  std::array<int, kFreeCellCount> progress_entries = OrbitOrderFreeEntries();
  std::vector<std::vector<int64_t>> trace;
  std::vector<Cube> cubes;
};

SearchState Fresh(int64_t bound) {
  SearchState state;
  EXPECT_EQ(InitSearchState(state, bound, false, {}), SetupError::kNone);
  return state;
}

// Every form of every order gives each cell of real cubes from their free
// cells: exactly, with a numerator the denominator divides.
TEST(FillOrder, FormsGiveEveryCellOfRealCubes) {
  const std::vector<Cube>& cubes = testing::PlainCubes();
  ASSERT_GE(cubes.size(), 100u);
  for (const auto& free_entries : {OrbitOrderFreeEntries(), kSearchOrder, kFractionalOrder}) {
    const std::optional<FillOrder> order = DeriveFillOrder(free_entries);
    ASSERT_TRUE(order.has_value());
    int64_t largest_denominator = 1;
    for (const AffineForm& form : order->cell_form)
      largest_denominator = std::max(largest_denominator, form.denominator);
    EXPECT_EQ(largest_denominator > 1, free_entries == kFractionalOrder) << largest_denominator;
    for (size_t k = 0; k < kFreeCellCount; ++k)
      EXPECT_EQ(order->step_of_cell[static_cast<size_t>(free_entries[k] - 1)], static_cast<int>(k));
    for (size_t i = 0; i < cubes.size(); i += 3) {
      std::array<int64_t, kFreeCellCount> free{};
      for (size_t k = 0; k < kFreeCellCount; ++k)
        free[k] = cubes[i][static_cast<size_t>(free_entries[k] - 1)];
      for (size_t cell = 0; cell < 64; ++cell) {
        const AffineForm& form = order->cell_form[cell];
        const int64_t numerator = form.ValueTimesDenominator(free);
        ASSERT_EQ(numerator % form.denominator, 0) << "cell " << cell;
        ASSERT_EQ(numerator / form.denominator, cubes[i][cell]) << "cell " << cell;
      }
    }
  }
  // E1 + E64 = 65 on every cube, which rule (ii) rests on.
  const FillOrder& order = OrbitFillOrder();
  const AffineForm& e1 = order.cell_form[0];
  const AffineForm& e64 = order.cell_form[63];
  ASSERT_EQ(e1.denominator, e64.denominator);
  EXPECT_EQ(e1.constant + e64.constant, 65 * e1.denominator);
  for (size_t k = 0; k < kFreeCellCount; ++k) EXPECT_EQ(e1.coef[k] + e64.coef[k], 0);
}

TEST(FillOrder, RefusesCellsThatDoNotFixTheCube) {
  // E1 = E8 + E12 - E13 on every cube: entry 1 adds nothing to 8, 12, 13.
  EXPECT_FALSE(DeriveFillOrder(std::vector<int>{8, 12, 13, 1, 10, 11, 14, 15, 44, 47}));
  EXPECT_FALSE(DeriveFillOrder(std::vector<int>{8, 12, 13, 10, 11, 14, 15, 44, 47, 47}));
  EXPECT_FALSE(DeriveFillOrder(std::vector<int>{8, 12, 13, 10, 11, 14, 15, 44, 47, 65}));
  EXPECT_FALSE(DeriveFillOrder(std::vector<int>{8, 12, 13, 10, 11, 14, 15, 44, 47}));
}

// The symmetries that rules (ii) and (iii) rest on: one keeps entry 8 and
// swaps entries 1 and 64, one keeps entries 8 and 1 and swaps 4 and 49.
TEST(OrbitCensus, TheRulesSymmetriesExist) {
  bool swaps_1_64 = false, swaps_4_49 = false;
  for (const CellPermutation& p : Symmetry().group) {
    if (p[7] != 7) continue;
    swaps_1_64 = swaps_1_64 || (p[0] == 63 && p[63] == 0);
    swaps_4_49 = swaps_4_49 || (p[0] == 0 && p[3] == 48 && p[48] == 3);
  }
  EXPECT_TRUE(swaps_1_64);
  EXPECT_TRUE(swaps_4_49);
}

TEST(OrbitCensusPlan, UnitsFixTheFirstThreeFreeCellsCountingUp) {
  const OrbitCensusPlan plan(40);
  EXPECT_EQ(plan.unit_count(), 8u * 16u * 16u);  // entry 8 from 25 to 32
  using Prefix = std::array<int64_t, OrbitCensusPlan::kUnitSteps>;
  EXPECT_EQ(plan.prefix(0), (Prefix{25, 25, 25}));
  EXPECT_EQ(plan.prefix(1), (Prefix{25, 25, 26}));
  EXPECT_EQ(plan.prefix(16), (Prefix{25, 26, 25}));
  EXPECT_EQ(plan.prefix(plan.unit_count() - 1), (Prefix{32, 40, 40}));
  const auto cube_of = [](const Prefix& prefix) {
    Cube cube{};
    for (size_t k = 0; k < prefix.size(); ++k)
      cube[static_cast<size_t>(OrbitOrderFreeEntries()[k] - 1)] = prefix[k];
    return cube;
  };
  for (size_t unit = 0; unit < plan.unit_count(); unit += 37)
    EXPECT_EQ(plan.UnitOf(cube_of(plan.prefix(unit))), unit);
  EXPECT_EQ(plan.UnitOf(cube_of({33, 30, 30})), std::nullopt);
  EXPECT_EQ(plan.UnitOf(cube_of({30, 41, 30})), std::nullopt);
  EXPECT_EQ(plan.UnitOf(cube_of({30, 30, 24})), std::nullopt);
  EXPECT_EQ(OrbitCensusPlan(32).unit_count(), 0u);
}

// The units one after the other give the whole census, call for call.
TEST(OrbitCensus, UnitsInOrderGiveTheWholeCensus) {
  for (CanonicalRule rule : {CanonicalRule::kCentral, CanonicalRule::kExtreme}) {
    SearchState whole_state = Fresh(46);
    TraceCallouts whole;
    OrbitCensusCounters whole_nodes;
    SearchOrbitCensus(whole_state, whole, rule, &whole_nodes);
    const OrbitCensusPlan plan(46);
    SearchState unit_state = Fresh(46);
    TraceCallouts units;
    OrbitCensusCounters unit_nodes;
    for (size_t unit = 0; unit < plan.unit_count(); ++unit)
      SearchOrbitCensusUnit(unit_state, units, plan, unit, rule, &unit_nodes);
    ASSERT_GT(whole.trace.size(), 100u);
    EXPECT_EQ(units.trace, whole.trace) << RuleName(rule);
    // The units fix their values at steps 0..2; the rest is the same tree.
    for (size_t k = OrbitCensusPlan::kUnitSteps; k < kFreeCellCount; ++k)
      EXPECT_EQ(unit_nodes.nodes_by_step[k], whole_nodes.nodes_by_step[k]) << k;
  }
}

// Whether another cell of entry 8's orbit holds 65 - E8.
bool MirrorOfEntry8OnItsOrbit(const Cube& cube) {
  for (size_t cell = 0; cell < 64; ++cell) {
    if (((Symmetry().entry8_orbit_mask >> cell) & 1) && cube[cell] == 65 - cube[7]) return true;
  }
  return false;
}

// For real cubes of extents 69 to 100: all 192 images have one canonical
// form, and the census (at the cube's own extent) finds it exactly once,
// with only sound canonical cubes. At extent 69 the whole unit that holds
// the form runs; beyond, a unit takes minutes, so the search runs with the
// form's first six free cells fixed: every rule still sees the form at
// every step. Each rule samples its own forms, with every form that holds
// a tie a strict rule would lose: E1 = 32 for (ii), 65 - E8 on another
// cell of O(8) for (i). A strict (i) or (ii), tried once by hand, fails
// here.
TEST(OrbitCensus, TheUnitHoldingACanonicalFormFindsIt) {
  struct Sample {
    std::set<Cube> seen;
    int checked = 0, whole_units = 0, e1_at_32 = 0, mirror_on_orbit = 0;
  };
  std::map<CanonicalRule, Sample> samples;
  const FillOrder& order = OrbitFillOrder();
  for (const Cube& cube : testing::PlainCubes()) {
    for (CanonicalRule rule : {CanonicalRule::kCentral, CanonicalRule::kExtreme}) {
      const CanonicalForm form = Canonicalize(cube, rule);
      Sample& sample = samples[rule];
      const bool e1_at_32 = form.entries[0] == 32;
      const bool mirror_on_orbit = MirrorOfEntry8OnItsOrbit(form.entries);
      if (!sample.seen.insert(form.entries).second) continue;
      if (!e1_at_32 && !mirror_on_orbit && sample.seen.size() % 2 == 0) continue;
      for (size_t k = 0; k < Symmetry().group.size(); ++k) {
        for (bool complement : {false, true}) {
          ASSERT_EQ(Canonicalize(ImageOf(cube, k, complement), rule).entries, form.entries)
              << RuleName(rule) << " image " << k << (complement ? " complemented" : "");
        }
      }
      const int64_t extent = CubeExtent(cube);
      const OrbitCensusPlan plan(extent);
      const std::optional<size_t> unit = plan.UnitOf(form.entries);
      ASSERT_TRUE(unit.has_value());
      std::vector<int64_t> fixed;
      for (int64_t v : plan.prefix(*unit)) fixed.push_back(v);
      if (extent > 69) {
        for (size_t k = fixed.size(); k < 6; ++k)
          fixed.push_back(form.entries[static_cast<size_t>(order.free_cells[k])]);
      } else {
        ++sample.whole_units;
      }
      SearchState state = Fresh(extent);
      TraceCallouts found;
      SearchOrbitCensusPrefix(state, found, order, fixed, rule);
      EXPECT_EQ(std::count(found.cubes.begin(), found.cubes.end(), form.entries), 1)
          << RuleName(rule) << " extent " << extent << " unit " << *unit;
      for (const Cube& c : found.cubes) {
        EXPECT_TRUE(CheckCube(c, extent).ok());
        EXPECT_EQ(Canonicalize(c, rule).entries, c);
      }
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

// An order whose forms have fractions (denominators up to 4 and more)
// finds real canonical forms too: with its first six free cells fixed at a
// form's values, exactly that form among sound canonical cubes.
TEST(OrbitCensus, AFractionalOrderFindsTheForms) {
  const std::optional<FillOrder> order = DeriveFillOrder(kFractionalOrder);
  ASSERT_TRUE(order.has_value());
  int checked = 0;
  const std::vector<Cube>& cubes = testing::PlainCubes();
  for (size_t i = 0; i < cubes.size(); i += 25) {
    for (CanonicalRule rule : {CanonicalRule::kCentral, CanonicalRule::kExtreme}) {
      const CanonicalForm form = Canonicalize(cubes[i], rule);
      const int64_t extent = CubeExtent(cubes[i]);
      std::vector<int64_t> fixed;
      for (size_t k = 0; k < 6; ++k)
        fixed.push_back(form.entries[static_cast<size_t>(order->free_cells[k])]);
      SearchState state = Fresh(extent);
      TraceCallouts found;
      SearchOrbitCensusPrefix(state, found, *order, fixed, rule);
      EXPECT_EQ(std::count(found.cubes.begin(), found.cubes.end(), form.entries), 1);
      for (const Cube& c : found.cubes) {
        EXPECT_TRUE(CheckCube(c, extent).ok());
        EXPECT_EQ(Canonicalize(c, rule).entries, c);
      }
      ++checked;
    }
  }
  EXPECT_GE(checked, 20);
}

// The grouped walk (the default) against the plain one, which places each
// candidate before it looks at the next step: the same progress calls
// (with the order's first four free cells) and the same cubes, in the same
// order. Orders a and b: whole censuses at U = 46 (no cube, thousands of
// progress calls); at the extents of a sample of real cubes, the classes
// whose first five free cells are those of a cube's form; at U = 130,
// thousands of classes that share the first six. An order with fractions,
// whose loose rows the groups cannot hold, with six. U = 160, the last
// bound whose values all lie in the words a step copies, with seven; and
// U = 500, past them, with six (under "extreme" only: under "central"
// tens of millions of classes share them).
TEST(OrbitCensus, TheGroupedWalkMakesThePlainWalksCalls) {
  const auto a = OrbitOrderFreeEntries(OrbitOrderChoice::kA);
  const auto b = OrbitOrderFreeEntries(OrbitOrderChoice::kB);
  const std::vector<CanonicalRule> both = {CanonicalRule::kCentral, CanonicalRule::kExtreme};
  struct Case {
    std::string name;
    std::array<int, kFreeCellCount> free_entries;
    Cube cube;
    int64_t bound;
    size_t fixed;  // free cells held at the cube's form's values
    std::vector<CanonicalRule> rules;
  };
  const Cube& first = testing::kDefaultSeedsFirstCube;
  std::vector<Case> cases = {{"a", a, first, 46, 0, both},
                             {"b", b, first, 46, 0, both},
                             {"a at 130", a, first, 130, 6, both},
                             {"b at 130", b, first, 130, 6, both},
                             {"fractional", kFractionalOrder, first, 69, 6, both},
                             {"a at 160", a, first, 160, 7, both},
                             {"a at 500", a, first, 500, 6, {CanonicalRule::kExtreme}}};
  const std::vector<Cube>& cubes = testing::PlainCubes();
  for (size_t i = 0; i < cubes.size(); i += 30) {
    for (const auto& [name, entries] : {std::pair{"a", a}, std::pair{"b", b}})
      cases.push_back({name + std::string(" cube ") + std::to_string(i), entries, cubes[i],
                       CubeExtent(cubes[i]), 5, both});
  }
  for (const Case& c : cases) {
    const std::optional<FillOrder> order = DeriveFillOrder(c.free_entries);
    ASSERT_TRUE(order.has_value()) << c.name;
    for (CanonicalRule rule : c.rules) {
      const Cube form = Canonicalize(c.cube, rule).entries;
      std::vector<int64_t> fixed;
      for (size_t k = 0; k < c.fixed; ++k)
        fixed.push_back(form[static_cast<size_t>(c.free_entries[k] - 1)]);
      std::map<OrbitWalk, TraceCallouts> traces;
      for (OrbitWalk walk : {OrbitWalk::kGrouped, OrbitWalk::kPlain}) {
        SearchState state = Fresh(c.bound);
        traces[walk].progress_entries = c.free_entries;
        SearchOrbitCensusPrefix(state, traces[walk], *order, fixed, rule, nullptr, walk);
      }
      const TraceCallouts& grouped = traces[OrbitWalk::kGrouped];
      const TraceCallouts& plain = traces[OrbitWalk::kPlain];
      ASSERT_GE(plain.trace.size(), 2u) << c.name << ' ' << RuleName(rule);
      EXPECT_EQ(grouped.trace, plain.trace) << c.name << ' ' << RuleName(rule);
      if (c.fixed > 0) {
        EXPECT_EQ(std::count(grouped.cubes.begin(), grouped.cubes.end(), form), 1)
            << c.name << ' ' << RuleName(rule);
      }
      for (const Cube& cube : grouped.cubes) ASSERT_TRUE(CheckCube(cube, c.bound).ok()) << c.name;
    }
  }
}

// The census of a named order walks another order (order a) and reports
// the cubes in the named order's order: it makes the calls the plain walk
// of the named order itself makes. Under both rules: at U = 69 and 72, the
// units that share the first two free cells with a real cube's form (a
// few dozen classes); at U = 130, with a form's first six free cells held,
// dozens to thousands of classes below one value of the progress step,
// which order a's walk alone finds in another order.
TEST(OrbitCensus, ACensusMakesItsOrdersCalls) {
  for (OrbitOrderChoice choice : kOrbitOrderChoices) {
    const std::optional<FillOrder> walk = DeriveFillOrder(OrbitWalkFreeEntries(choice));
    ASSERT_TRUE(walk.has_value());
    const FillOrder& order = OrbitFillOrder(choice);
    const bool reordered = OrbitWalkFreeEntries(choice) != OrbitOrderFreeEntries(choice);
    for (CanonicalRule rule : {CanonicalRule::kCentral, CanonicalRule::kExtreme}) {
      const Cube form = Canonicalize(testing::kDefaultSeedsFirstCube, rule).entries;
      const std::string name = std::string(OrbitOrderName(choice)) + ' ' + RuleName(rule);
      for (int64_t bound : {69, 72}) {
        const OrbitCensusPlan plan(bound, choice);
        const size_t values = static_cast<size_t>(2 * bound - 64);
        const size_t first = plan.UnitOf(form).value() / values * values;
        TraceCallouts census, plain;
        census.progress_entries = plain.progress_entries = OrbitOrderFreeEntries(choice);
        for (size_t unit = first; unit < first + values; ++unit) {
          SearchState state = Fresh(bound);
          SearchOrbitCensusUnit(state, census, plan, unit, rule);
          const auto prefix = plan.prefix(unit);
          const std::vector<int64_t> fixed(prefix.begin(), prefix.end());
          state = Fresh(bound);
          SearchOrbitCensusPrefix(state, plain, order, fixed, rule, nullptr, OrbitWalk::kPlain);
        }
        EXPECT_EQ(census.trace, plain.trace) << name << " U = " << bound;
        EXPECT_EQ(std::count(census.cubes.begin(), census.cubes.end(), form), 1) << name;
        EXPECT_GE(census.cubes.size(), 3u) << name << " U = " << bound;
      }
      std::vector<int64_t> fixed;
      for (size_t k = 0; k < 6; ++k)
        fixed.push_back(form[static_cast<size_t>(order.free_cells[k])]);
      TraceCallouts census, plain, walked;
      census.progress_entries = plain.progress_entries = walked.progress_entries =
          OrbitOrderFreeEntries(choice);
      SearchState state = Fresh(130);
      SearchOrbitCensusPrefix(state, census, choice, fixed, rule);
      state = Fresh(130);
      SearchOrbitCensusPrefix(state, plain, order, fixed, rule, nullptr, OrbitWalk::kPlain);
      std::vector<int64_t> walk_fixed;
      for (size_t k = 0; k < 6; ++k)
        walk_fixed.push_back(form[static_cast<size_t>(walk->free_cells[k])]);
      state = Fresh(130);
      SearchOrbitCensusPrefix(state, walked, *walk, walk_fixed, rule);
      ASSERT_GE(plain.cubes.size(), 20u) << name;
      EXPECT_EQ(census.trace, plain.trace) << name << " U = 130";
      EXPECT_EQ(std::set<Cube>(walked.cubes.begin(), walked.cubes.end()),
                std::set<Cube>(plain.cubes.begin(), plain.cubes.end()))
          << name;
      if (reordered) {
        EXPECT_NE(walked.cubes, plain.cubes) << name;
      }
    }
  }
}

// Every named order is its own: the name goes to the order and back, and
// each order sets entry 8 first and walks its own cells after it.
TEST(OrbitOrderChoice, NamesAndOrders) {
  std::set<std::array<int, kFreeCellCount>> orders;
  for (OrbitOrderChoice choice : kOrbitOrderChoices) {
    EXPECT_EQ(OrbitOrderNamed(OrbitOrderName(choice)), choice);
    const std::array<int, kFreeCellCount>& entries = OrbitOrderFreeEntries(choice);
    EXPECT_EQ(entries[0], 8) << OrbitOrderName(choice);
    EXPECT_TRUE(orders.insert(entries).second) << OrbitOrderName(choice);
    for (size_t k = 0; k < kFreeCellCount; ++k)
      EXPECT_EQ(OrbitFillOrder(choice).free_cells[k], entries[k] - 1);
  }
  EXPECT_EQ(OrbitOrderFreeEntries(), OrbitOrderFreeEntries(OrbitOrderChoice::kA));
  EXPECT_EQ(OrbitCensusPlan(70).order(), OrbitOrderChoice::kA);
  for (const char* name : {"", "A", "c", "a ", "orbit-order"})
    EXPECT_EQ(OrbitOrderNamed(name), std::nullopt) << name;
}

// Every fill order finds the same classes: all classes of U = 69 with one
// value of entry 8 (a run of whole units in every order), under each rule,
// by orders a and b; and each order's plan names the unit that found each
// class.
TEST(OrbitOrderChoice, OrdersFindTheSameClasses) {
  constexpr int64_t kBound = 69;
  const int64_t low = 65 - kBound;
  // Values of entry 8 that hold classes and cost little under each rule.
  const std::pair<CanonicalRule, int64_t> slices[] = {{CanonicalRule::kCentral, 27},
                                                      {CanonicalRule::kExtreme, -2}};
  for (const auto& [rule, e8] : slices) {
    std::map<OrbitOrderChoice, std::vector<Cube>> found;
    for (OrbitOrderChoice choice : kOrbitOrderChoices) {
      const OrbitCensusPlan plan(kBound, choice);
      const size_t block = plan.unit_count() / static_cast<size_t>(33 - low);
      const size_t first = static_cast<size_t>(e8 - low) * block;
      SearchState state = Fresh(kBound);
      struct UnitCallouts final : SearchCallouts {
        void ShowProgress(const SearchState&) override {}
        void ReportSolution(const SearchState& s) override {
          found.emplace_back(testing::CubeOf(s), unit);
        }
        void KeepAlive() override {}
        size_t unit = 0;
        std::vector<std::pair<Cube, size_t>> found;
      } callouts;
      for (callouts.unit = first; callouts.unit < first + block; ++callouts.unit)
        SearchOrbitCensusUnit(state, callouts, plan, callouts.unit, rule);
      for (const auto& [cube, unit] : callouts.found) {
        EXPECT_EQ(plan.UnitOf(cube), unit) << OrbitOrderName(choice);
        EXPECT_EQ(Canonicalize(cube, rule).entries, cube);
        found[choice].push_back(cube);
      }
    }
    const std::vector<Cube>& a = found[OrbitOrderChoice::kA];
    ASSERT_GE(a.size(), 8u) << RuleName(rule);
    EXPECT_EQ(std::set<Cube>(a.begin(), a.end()).size(), a.size());
    for (OrbitOrderChoice choice : kOrbitOrderChoices) {
      const std::vector<Cube>& other = found[choice];
      EXPECT_EQ(other.size(), a.size()) << RuleName(rule) << ' ' << OrbitOrderName(choice);
      EXPECT_EQ(std::set<Cube>(other.begin(), other.end()), std::set<Cube>(a.begin(), a.end()))
          << RuleName(rule) << ' ' << OrbitOrderName(choice);
    }
  }
}

// A complete census of a slice of U = 69, by both engines: all classes
// whose entries 8 and 12 are those of a real cube's form (the orbit-order
// engine's units of that pair, a few classes), against the search-order
// engine's units of the pair for each value of entry 13 those classes
// hold.
TEST(OrbitCensus, BothEnginesFindTheSameClassesOfASlice) {
  constexpr int64_t kBound = 69;
  const int64_t low = 65 - kBound;
  for (CanonicalRule rule : {CanonicalRule::kCentral, CanonicalRule::kExtreme}) {
    const CanonicalForm form = Canonicalize(testing::kDefaultSeedsFirstCube, rule);
    const int64_t e8 = form.entries[7], e12 = form.entries[11];

    const OrbitCensusPlan orbit_plan(kBound);
    const size_t values = 2 * kBound - 64;
    const size_t first =
        static_cast<size_t>((e8 - low) * static_cast<int64_t>(values) + (e12 - low)) * values;
    SearchState orbit_state = Fresh(kBound);
    TraceCallouts orbit;
    for (size_t unit = first; unit < first + values; ++unit)
      SearchOrbitCensusUnit(orbit_state, orbit, orbit_plan, unit, rule);
    ASSERT_GE(orbit.cubes.size(), 3u) << RuleName(rule);
    EXPECT_NE(std::find(orbit.cubes.begin(), orbit.cubes.end(), form.entries), orbit.cubes.end());

    const CensusPlan search_plan(kBound);
    std::set<int64_t> e13_values;
    for (const Cube& c : orbit.cubes) e13_values.insert(c[12]);
    SearchState search_state = Fresh(kBound);
    TraceCallouts search;
    for (int64_t e13 : e13_values) {
      Cube key{};
      key[7] = e8;
      key[11] = e12;
      key[12] = e13;
      SearchCensusUnit(search_state, search, search_plan, search_plan.UnitOf(key).value(), rule);
    }
    std::set<Cube> orbit_classes(orbit.cubes.begin(), orbit.cubes.end());
    EXPECT_EQ(std::set<Cube>(search.cubes.begin(), search.cubes.end()), orbit_classes)
        << RuleName(rule);
    EXPECT_EQ(orbit_classes.size(), orbit.cubes.size());
  }
}

}  // namespace
}  // namespace kubalto
