// The census's second engine: the same classes as the first (every cube
// with all values in 65-U..U, once per class of 192 images, as its
// canonical member), found by a search of its own. It fills the cube in an
// order chosen so that the cells of entry 8's orbit, on which the canonical
// rule acts most, are known early, with relations derived from the line
// equations (engine/include/kubalto/engine/fill_order.h). It shares with the first engine only the
// cube's lines and symmetries and the canonical form.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "kubalto/engine/cube_symmetry.h"
#include "kubalto/engine/fill_order.h"
#include "kubalto/engine/search_driver.h"

namespace kubalto {

// The engine's fill orders, by name. Every one sets entry 8 first, since
// the canonical rule's tests on the cells of entry 8's orbit start from its
// value; past it, any ten cells that fix the cube serve. All of them give
// the same classes, each in its own order and its own units (a unit fixes
// an order's first three free cells), so a census is one order's, named
// in its run's identity.
//   "a"  8 12 22 14 15 1 6 7 19 20: the default, the order of every census
//        file so far; chosen on slices of U = 69.
//   "b"  8 1 12 22 14 15 7 6 19 20: the same ten cells, with entry 1
//        second and entry 7 (of entry 8's orbit) before 6, so that the
//        step that derives three cells ahead of the eleven tests all
//        three against the orbit's rule. Its units fix entries 8, 1, 12.
//        Found by a hill climb at U = 84; on sampled units it took 0.88 of
//        order a's CPU at U = 74, 0.84 at 78 and 0.77 at 82 (central),
//        1.03 at 78 (extreme).
enum class OrbitOrderChoice { kA, kB };
inline constexpr OrbitOrderChoice kDefaultOrbitOrder = OrbitOrderChoice::kA;
inline constexpr std::array<OrbitOrderChoice, 2> kOrbitOrderChoices = {OrbitOrderChoice::kA,
                                                                       OrbitOrderChoice::kB};

// "a", "b"; and back (nullopt for any other name).
const char* OrbitOrderName(OrbitOrderChoice choice);
std::optional<OrbitOrderChoice> OrbitOrderNamed(std::string_view name);

// The free cells in the order the engine sets them (entry numbers).
const std::array<int, kFreeCellCount>& OrbitOrderFreeEntries(
    OrbitOrderChoice choice = kDefaultOrbitOrder);
// Their fill order, derived once.
const FillOrder& OrbitFillOrder(OrbitOrderChoice choice = kDefaultOrbitOrder);
// The free cells the census of an order walks (entry numbers): the order's
// own, or another sharing its first four that walks the tree faster; the
// census then holds the cubes found below each value of the fourth back
// and reports them in the named order's order, so that its progress calls,
// cubes and units are the named order's.
const std::array<int, kFreeCellCount>& OrbitWalkFreeEntries(
    OrbitOrderChoice choice = kDefaultOrbitOrder);

// The units fix the first three free cells of the plan's order (entries 8,
// 12, 22 in order "a"): entry 8 from 65-U up to 32, the other two over
// 65-U..U, each counting up. Every order cuts the same number of units.
class OrbitCensusPlan {
 public:
  static constexpr int kUnitSteps = 3;

  // Bounds up to about 1.3 million: beyond, the units would not fit a
  // 63-bit count.
  static bool Fits(int64_t upper_bound);
  explicit OrbitCensusPlan(int64_t upper_bound, OrbitOrderChoice order = kDefaultOrbitOrder);
  size_t unit_count() const { return entry8_values_ * units_per_entry8(); }
  // The units of one value of entry 8: consecutive, the values in order.
  size_t units_per_entry8() const { return values_ * values_; }
  // The values of the unit's fixed free cells, by step.
  std::array<int64_t, kUnitSteps> prefix(size_t unit) const;
  // The unit that searches the cube's values of the fixed cells (a cube of
  // this bound with entry 8 at most 32); nullopt when no unit does.
  std::optional<size_t> UnitOf(const Cube& cube) const;
  int64_t upper_bound() const { return upper_bound_; }
  OrbitOrderChoice order() const { return order_; }

 private:
  int64_t upper_bound_;
  OrbitOrderChoice order_;
  size_t entry8_values_;
  size_t values_;
};

// Nodes: the candidates visited at all steps (counted in a local, added
// here once at the end).
struct OrbitCensusCounters {
  int64_t nodes = 0;
  std::array<int64_t, kFreeCellCount> nodes_by_step{};
};

// The whole census, on a state prepared by InitSearchState without seeds.
// Cubes reach callouts.ReportSolution in the engine's order.
void SearchOrbitCensus(SearchState& state, SearchCallouts& callouts, CanonicalRule rule,
                       OrbitCensusCounters* counters = nullptr,
                       OrbitOrderChoice order = kDefaultOrbitOrder);

// One unit of `plan`, in the plan's order; its units in order give exactly
// SearchOrbitCensus in that order.
void SearchOrbitCensusUnit(SearchState& state, SearchCallouts& callouts,
                           const OrbitCensusPlan& plan, size_t unit, CanonicalRule rule,
                           OrbitCensusCounters* counters = nullptr);

// How the engine walks its steps. Grouped (the default): the step that
// derives most cells is tested for each candidate of the step before,
// from bitsets made once for all of them, before anything is placed, and
// the next steps' intervals narrow the ones before. Plain: one step at a
// time, each candidate placed and then the next step's interval and
// candidates computed; kept as the reference the grouped walk is tested
// and measured against. Both make the same progress calls and find the
// same cubes in the same order; the plain walk visits more nodes.
enum class OrbitWalk { kGrouped, kPlain };

// The census with the first fixed.size() free cells of `order` held at
// those values (a unit, or a narrower part of one). `order` must set entry
// 8 first; any other order gives the same classes (in another order).
void SearchOrbitCensusPrefix(SearchState& state, SearchCallouts& callouts, const FillOrder& order,
                             std::span<const int64_t> fixed, CanonicalRule rule,
                             OrbitCensusCounters* counters = nullptr,
                             OrbitWalk walk = OrbitWalk::kGrouped);
// The same in a named order as its census walks it (see
// OrbitWalkFreeEntries): the calls of that order's own walk.
void SearchOrbitCensusPrefix(SearchState& state, SearchCallouts& callouts, OrbitOrderChoice order,
                             std::span<const int64_t> fixed, CanonicalRule rule,
                             OrbitCensusCounters* counters = nullptr);

}  // namespace kubalto
