// One description of a run: what a front end asks for, turned here into the
// plan of work units and the runner's configuration, and recorded in the
// run's files as its identity.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kubalto/engine/census_units.h"
#include "kubalto/engine/cube_symmetry.h"
#include "kubalto/engine/orbit_census.h"
#include "kubalto/engine/search_state.h"
#include "kubalto/engine/work_units.h"
#include "kubalto/results/run_types.h"

namespace kubalto::results {

struct JsonValue;

// The census engines (CensusEngine) and the units each cuts are the
// engine's (census_units.h); a run names its engine in its files.
const char* CensusEngineName(CensusEngine engine);
// The engine of a name, as CensusEngineName writes it; nullopt for none.
std::optional<CensusEngine> CensusEngineNamed(std::string_view name);

// The largest bound whose census units fit (1321154 for both engines).
int64_t MaxCensusBound(CensusEngine engine);

enum class RunMode {
  kSearch,  // every cube of the bound, in the sequential search's order
  kCensus,  // one canonical cube per class of symmetric images
};

struct RunDescription {
  RunMode mode = RunMode::kSearch;
  bool counts = false;  // a census that writes its counts by extent, not its classes
  CanonicalRule rule = CanonicalRule::kCentral;  // a census's canonical form
  CensusEngine engine = CensusEngine::kSearchOrder;
  // The orbit-order engine's fill order; its files name it when it is not
  // the default, which every file before the choice was made in.
  OrbitOrderChoice fill_order = kDefaultOrbitOrder;
  int64_t bound = 100;  // U
  bool seeds_on = false;
  Seeds seeds;
  bool reduce = false;
  int64_t max_cubes = 0;           // 0: no limit
  std::optional<UnitRange> units;  // nullopt: every unit of the plan
  int threads = 0;                 // 0: one per CPU this process may run on

  bool census() const { return mode == RunMode::kCensus; }
};

// A run as its files record it: what fixes its cubes. Two runs with equal
// identities write the same cubes in the same order. The thread count is
// not part of it, so that a run resumes with any.
struct RunIdentity {
  RunDescription description;  // its units always set, its threads 0
  size_t unit_count = 0;

  UnitRange units() const { return description.units.value_or(UnitRange{0, unit_count}); }
  bool whole_run() const { return units() == UnitRange{0, unit_count}; }

  // `"bound":100,"seeds":null,...` without braces, to go inside an object.
  std::string JsonMembers() const;
  // Reads the members written by JsonMembers; throws JsonFieldError.
  static RunIdentity FromJson(const JsonValue& object);
  // The first field in which `here` differs; nullopt when equal.
  std::optional<IdentityDifference> FirstDifference(const RunIdentity& here) const;
  // The first difference as "bound 100 there, 90 here" (with the two
  // labels given); nullopt when equal.
  std::optional<std::string> DifferenceFrom(const RunIdentity& here,
                                            const std::string& this_label = "there",
                                            const std::string& here_label = "here") const;
};

// A field of an identity in words: "bound", "cube limit", "unit count".
const char* IdentityFieldName(IdentityField field);

// The plan the runner walks. A census takes the bound and the unseeded
// shape from it; its own units come through its search function.
WorkPlan PlanFor(const RunDescription& description);

// The number of work units of the run: the plan's, or the census's.
size_t UnitCount(const RunDescription& description, const WorkPlan& plan);

// The identity of `description` over `plan` (made by PlanFor).
RunIdentity IdentityOf(const RunDescription& description, const WorkPlan& plan);

}  // namespace kubalto::results
