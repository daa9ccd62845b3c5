#include "kubalto/run/run_description.h"

#include <sched.h>

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <locale>
#include <sstream>
#include <thread>
#include <vector>

#include "json_lite.h"
#include "kubalto/engine/census_search.h"
#include "kubalto/engine/orbit_census.h"
#include "kubalto/engine/search_driver.h"
#include "kubalto/run/number_text.h"

namespace kubalto::run {
namespace {

std::array<int32_t, 7> SeedList(const Seeds& s) {
  return {s.seed8, s.seed10, s.seed11, s.seed12, s.seed13, s.seed14, s.seed15};
}

std::string SeedsText(bool seeds_on, const Seeds& seeds) {
  if (!seeds_on) return "none";
  std::string text;
  for (int32_t seed : SeedList(seeds)) {
    if (!text.empty()) text += ',';
    text += std::to_string(seed);
  }
  return text;
}

// A census's units by entry 8, then two more cells (entries 12 and 13 in
// the search-order engine, 12 and 22 in the orbit-order one): both engines
// cut (U-32) values of entry 8 times (2U-64)^2 units. Under the central
// rule the cost climbs steeply with entry 8 (search-order U = 69, sampled:
// the last five of 37 values carry 69 % of the CPU time, the first
// twenty-three 2 %; orbit-order U = 74: the last five of 42 carry 67 %),
// and these units come last in the order: the upper half of entry 8's
// values, the last value first, are dealt ahead of it. Under the extreme
// rule the cost falls with entry 8 instead (search-order U = 69: the first
// ten values carry 90 %; orbit-order U = 74: 71 %), so the order itself
// deals the costly units first. Replayed over many workers
// (docs/simulate_cluster.py), dealing the upper half first under the
// extreme rule left 35 % of 1,024 workers idle against 5 % in order
// (search-order, as U = 72), 38 % of 256 against 16 % (orbit-order, as a
// run of 12,000 CPU s); under the central rule it cut 34 % to 3 % there.
std::function<std::vector<size_t>(UnitRange)> CostlyCensusUnits(size_t units, int64_t bound,
                                                                CanonicalRule rule) {
  const auto positions = static_cast<size_t>(2 * bound - 64);
  const size_t block = positions * positions;
  if (rule != CanonicalRule::kCentral || block == 0 || units % block != 0) return {};
  return [block, blocks = units / block](UnitRange range) {
    std::vector<size_t> costly;
    for (size_t b = blocks; b-- > blocks / 2;) {
      for (size_t unit = std::max(range.first, b * block);
           unit < std::min(range.end, (b + 1) * block); ++unit)
        costly.push_back(unit);
    }
    return costly;
  };
}

}  // namespace

const char* CensusEngineName(CensusEngine engine) {
  switch (engine) {
    case CensusEngine::kSearchOrder: return "search-order";
    case CensusEngine::kOrbitOrder: return "orbit-order";
  }
  return "?";
}

std::optional<CensusEngine> CensusEngineNamed(std::string_view name) {
  for (CensusEngine engine : {CensusEngine::kSearchOrder, CensusEngine::kOrbitOrder})
    if (name == CensusEngineName(engine)) return engine;
  return std::nullopt;
}

bool CensusFits(CensusEngine engine, int64_t bound) {
  return engine == CensusEngine::kOrbitOrder ? OrbitCensusPlan::Fits(bound)
                                             : CensusPlan::Fits(bound);
}

size_t CensusUnitCount(CensusEngine engine, int64_t bound) {
  return engine == CensusEngine::kOrbitOrder ? OrbitCensusPlan(bound).unit_count()
                                             : CensusPlan(bound).unit_count();
}

std::optional<size_t> CensusUnitOf(CensusEngine engine, int64_t bound, const Cube& form) {
  return engine == CensusEngine::kOrbitOrder ? OrbitCensusPlan(bound).UnitOf(form)
                                             : CensusPlan(bound).UnitOf(form);
}

int DefaultThreadCount() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 0)
    return CPU_COUNT(&cpus);
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? static_cast<int>(cores) : 1;
}

WorkPlan PlanFor(const RunDescription& description) {
  if (description.census()) return WorkPlan::Make(description.bound, false, {});
  return WorkPlan::Make(description.bound, description.seeds_on, description.seeds);
}

size_t UnitCount(const RunDescription& description, const WorkPlan& plan) {
  return description.census() ? CensusUnitCount(description.engine, description.bound)
                              : plan.unit_count();
}

RunIdentity IdentityOf(const RunDescription& description, const WorkPlan& plan) {
  RunIdentity identity;
  identity.description = description;
  identity.description.threads = 0;
  identity.unit_count = UnitCount(description, plan);
  identity.description.units = description.units.value_or(UnitRange{0, identity.unit_count});
  return identity;
}

ParallelRunConfig ConfigFor(const RunDescription& description, const WorkPlan& plan) {
  ParallelRunConfig config;
  config.seeds_on = description.seeds_on;
  config.seeds = description.seeds;
  config.reduce = description.reduce;
  config.units = description.units.value_or(UnitRange{0, UnitCount(description, plan)});
  config.jobs = description.threads > 0 ? description.threads : DefaultThreadCount();
  config.max_cubes = description.max_cubes;
  if (description.census() && description.engine == CensusEngine::kSearchOrder) {
    const CensusPlan census(description.bound);
    const CanonicalRule rule = description.rule;
    config.search_unit = [census, rule](SearchState& state, SearchCallouts& callouts,
                                        const WorkPlan&, size_t unit) {
      SearchCensusUnit(state, callouts, census, unit, rule);
    };
  }
  if (description.census() && description.engine == CensusEngine::kOrbitOrder) {
    const OrbitCensusPlan census(description.bound);
    const CanonicalRule rule = description.rule;
    config.search_unit = [census, rule](SearchState& state, SearchCallouts& callouts,
                                        const WorkPlan&, size_t unit) {
      SearchOrbitCensusUnit(state, callouts, census, unit, rule);
    };
  }
  if (description.census())
    config.costly_units =
        CostlyCensusUnits(UnitCount(description, plan), description.bound, description.rule);
  return config;
}

std::string RunIdentity::JsonMembers() const {
  const RunDescription& run = description;
  const UnitRange range = units();
  std::ostringstream text;
  text.imbue(std::locale::classic());  // no digit grouping, whatever the global locale
  // A plain run's identity reads as it always did; a census names itself.
  if (run.census())
    text << "\"mode\":\"census\",\"rule\":\"" << RuleName(run.rule) << "\",\"engine\":\""
         << CensusEngineName(run.engine) << "\",";
  text << "\"bound\":" << run.bound << ",\"seeds\":";
  if (run.seeds_on) {
    text << '[' << SeedsText(true, run.seeds) << ']';
  } else {
    text << "null";
  }
  text << ",\"reduce\":" << (run.reduce ? "true" : "false") << ",\"max_cubes\":" << run.max_cubes
       << ",\"units\":[" << range.first << ',' << range.end << "],\"unit_count\":" << unit_count;
  return text.str();
}

RunIdentity RunIdentity::FromJson(const JsonValue& object) {
  RunIdentity identity;
  RunDescription& run = identity.description;
  if (object.Find("mode") != nullptr) {
    const std::string mode = StringField(object, "mode");
    if (mode != "census") throw JsonFieldError{"\"mode\" is not \"census\""};
    run.mode = RunMode::kCensus;
    const std::string rule = StringField(object, "rule");
    if (rule == RuleName(CanonicalRule::kCentral)) {
      run.rule = CanonicalRule::kCentral;
    } else if (rule == RuleName(CanonicalRule::kExtreme)) {
      run.rule = CanonicalRule::kExtreme;
    } else {
      throw JsonFieldError{"\"rule\" is neither \"central\" nor \"extreme\""};
    }
    // Files from before there was a second engine name none: theirs was
    // the search-order engine.
    run.engine = CensusEngine::kSearchOrder;
    if (object.Find("engine") != nullptr) {
      const std::optional<CensusEngine> engine = CensusEngineNamed(StringField(object, "engine"));
      if (!engine)
        throw JsonFieldError{
            "\"engine\" names no census engine: \"search-order\" or \"orbit-order\""};
      run.engine = *engine;
    }
  }
  run.bound = IntegerField(object, "bound", kMinUpperBound, kMaxUpperBound);
  const JsonValue& seeds = Field(object, "seeds");
  if (seeds.kind == JsonValue::Kind::kArray) {
    if (seeds.items.size() != 7) throw JsonFieldError{"\"seeds\" does not hold seven values"};
    int32_t values[7];
    for (size_t i = 0; i < 7; ++i) {
      const std::optional<int64_t> seed = seeds.items[i].kind == JsonValue::Kind::kNumber
                                              ? ParseInteger(seeds.items[i].text)
                                              : std::nullopt;
      if (!seed || !SeedInRange(run.bound, *seed))
        throw JsonFieldError{"\"seeds\" holds a value that is no seed for bound " +
                             std::to_string(run.bound)};
      values[i] = static_cast<int32_t>(*seed);
    }
    run.seeds_on = true;
    run.seeds = {values[0], values[1], values[2], values[3], values[4], values[5], values[6]};
  } else if (seeds.kind != JsonValue::Kind::kNull) {
    throw JsonFieldError{"\"seeds\" is neither a list nor null"};
  }
  run.reduce = BoolField(object, "reduce");
  run.max_cubes = IntegerField(object, "max_cubes", 0, std::numeric_limits<int64_t>::max());
  // Any count a plan can have: (U - 32) * (2U - 64) pairs alone pass 2^54
  // at the largest bound. Whether it fits this run is for the caller to
  // compare with its own plan.
  identity.unit_count = static_cast<size_t>(
      IntegerField(object, "unit_count", 0, std::numeric_limits<int64_t>::max()));
  const JsonValue& units = Field(object, "units");
  std::optional<int64_t> first, end;
  if (units.kind == JsonValue::Kind::kArray && units.items.size() == 2 &&
      units.items[0].kind == JsonValue::Kind::kNumber &&
      units.items[1].kind == JsonValue::Kind::kNumber) {
    first = ParseInteger(units.items[0].text);
    end = ParseInteger(units.items[1].text);
  }
  if (!first || !end || *first < 0 || *end < *first ||
      *end > static_cast<int64_t>(identity.unit_count))
    throw JsonFieldError{"\"units\" is not a range A,B within the unit count"};
  run.units = UnitRange{static_cast<size_t>(*first), static_cast<size_t>(*end)};
  return identity;
}

std::optional<std::string> RunIdentity::DifferenceFrom(const RunIdentity& here,
                                                       const std::string& this_label,
                                                       const std::string& here_label) const {
  auto differ = [&](const std::string& what, const std::string& there, const std::string& ours) {
    return what + " " + there + " " + this_label + ", " + ours + " " + here_label;
  };
  const RunDescription& a = description;
  const RunDescription& b = here.description;
  if (a.mode != b.mode)
    return differ("mode", a.census() ? "census" : "search", b.census() ? "census" : "search");
  if (a.census() && a.rule != b.rule) return differ("rule", RuleName(a.rule), RuleName(b.rule));
  if (a.census() && a.engine != b.engine)
    return differ("engine", CensusEngineName(a.engine), CensusEngineName(b.engine));
  if (a.bound != b.bound) return differ("bound", std::to_string(a.bound), std::to_string(b.bound));
  const std::string seeds_there = SeedsText(a.seeds_on, a.seeds);
  const std::string seeds_here = SeedsText(b.seeds_on, b.seeds);
  if (seeds_there != seeds_here) return differ("seeds", seeds_there, seeds_here);
  if (a.reduce != b.reduce)
    return differ("reduction", a.reduce ? "on" : "off", b.reduce ? "on" : "off");
  if (a.max_cubes != b.max_cubes)
    return differ("--max-cubes", std::to_string(a.max_cubes), std::to_string(b.max_cubes));
  if (unit_count != here.unit_count)
    return differ("unit count", std::to_string(unit_count), std::to_string(here.unit_count));
  const UnitRange ours = units(), theirs = here.units();
  if (ours != theirs)
    return differ("units", std::to_string(ours.first) + ":" + std::to_string(ours.end),
                  std::to_string(theirs.first) + ":" + std::to_string(theirs.end));
  return std::nullopt;
}

}  // namespace kubalto::run
