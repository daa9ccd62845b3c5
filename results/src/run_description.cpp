/*
 * Derives from a run's description its work plan, its unit count and an identity that can be
 * stored and compared. IdentityOf fills in the unit range if the description leaves it open;
 * JsonMembers writes the identity and FromJson reads it back under checks, so a change to one
 * needs the matching change in the other. FirstDifference compares two identities field by field,
 * and DifferenceFrom puts its answer into words.
 */
#include "kubalto/results/run_description.h"

#include <algorithm>
#include <array>
#include <limits>
#include <locale>
#include <sstream>
#include <vector>

#include "json_lite.h"
#include "kubalto/engine/census_units.h"
#include "kubalto/engine/orbit_census.h"
#include "kubalto/engine/search_driver.h"
#include "kubalto/results/number_text.h"

namespace kubalto::results {
namespace {

// Gives "none" whatever values `seeds` still holds, so two runs without seeds compare as equal.
// JsonMembers puts the list form between brackets.
std::string SeedsText(bool seeds_on, const Seeds& seeds) {
  if (!seeds_on) return "none";
  std::string text;
  for (int32_t seed : SeedValuesOf(seeds)) {
    if (!text.empty()) text += ',';
    text += std::to_string(seed);
  }
  return text;
}

}  // namespace

// These names are written into files and read back through CensusEngineNamed, so a changed
// spelling would make stored identities unreadable.
const char* CensusEngineName(CensusEngine engine) {
  switch (engine) {
    case CensusEngine::kSearchOrder: return "search-order";
    case CensusEngine::kOrbitOrder: return "orbit-order";
  }
  return "?";
}

std::optional<CensusEngine> CensusEngineNamed(std::string_view name) {
  // The spellings stand in CensusEngineName alone, but a new engine has to be added to this list
  // too.
  for (CensusEngine engine : {CensusEngine::kSearchOrder, CensusEngine::kOrbitOrder})
    if (name == CensusEngineName(engine)) return engine;
  return std::nullopt;
}

int64_t MaxCensusBound(CensusEngine engine) {
  // The units grow with the bound: the last bound that fits, by bisection.
  int64_t fits = 32, fails = kMaxUpperBound + 1;
  // `fits` is a bound that fits and `fails` one that does not, and the loop narrows the gap to 1.
  // The start at 32 is taken as fitting without a test. If `fails` began at 40 and 35 were the
  // last to fit, 36 would fail, 34 and 35 would fit, and 35 would be returned.
  while (fails - fits > 1) {
    const int64_t middle = fits + (fails - fits) / 2;
    (CensusFits(engine, middle) ? fits : fails) = middle;
  }
  return fits;
}

WorkPlan PlanFor(const RunDescription& description) {
  // A census gets a plan without seeds, even if the description carries some.
  if (description.census()) return WorkPlan::Make(description.bound, false, {});
  return WorkPlan::Make(description.bound, description.seeds_on, description.seeds);
}

// For a census the count comes from the engine and the bound, and `plan` is not looked at.
size_t UnitCount(const RunDescription& description, const WorkPlan& plan) {
  return description.census() ? CensusUnitCount(description.engine, description.bound)
                              : plan.unit_count();
}

RunIdentity IdentityOf(const RunDescription& description, const WorkPlan& plan) {
  RunIdentity identity;
  identity.description = description;
  // Cleared so that the number of threads does not become part of what identifies a run.
  identity.description.threads = 0;
  identity.unit_count = UnitCount(description, plan);
  // Needs unit_count from the line above: with 500 units and no range given, the range becomes 0
  // to 500, the end being one past the last unit.
  identity.description.units = description.units.value_or(UnitRange{0, identity.unit_count});
  return identity;
}

// Returns the members without braces around them. What FromJson can do without is left out: "mode"
// and its companions for a plain run, "counts" when false and a default fill order.
std::string RunIdentity::JsonMembers() const {
  const RunDescription& run = description;
  const UnitRange range = units();
  std::ostringstream text;
  text.imbue(std::locale::classic());  // no digit grouping, whatever the global locale
  // A plain run's identity reads as it always did; a census names itself.
  if (run.census())
    text << "\"mode\":\"census\"," << (run.counts ? "\"counts\":true," : "") << "\"rule\":\""
         << RuleName(run.rule) << "\",\"engine\":\"" << CensusEngineName(run.engine) << "\",";
  if (run.census() && run.fill_order != kDefaultOrbitOrder)
    text << "\"fill_order\":\"" << OrbitOrderName(run.fill_order) << "\",";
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

// Throws JsonFieldError at the first fault. The order matters: the engine is read before the fill
// order, the bound before the seeds and the unit count before the range, because each later one is
// checked against the earlier.
RunIdentity RunIdentity::FromJson(const JsonValue& object) {
  RunIdentity identity;
  RunDescription& run = identity.description;
  // Without "mode" the run is a plain one, and "rule", "engine", "counts" and "fill_order" are
  // ignored if they appear.
  if (object.Find("mode") != nullptr) {
    const std::string mode = StringField(object, "mode");
    if (mode != "census") throw JsonFieldError{"\"mode\" is not \"census\""};
    run.mode = RunMode::kCensus;
    run.counts = object.Find("counts") != nullptr && BoolField(object, "counts");
    const std::optional<CanonicalRule> rule = RuleNamed(StringField(object, "rule"));
    if (!rule) throw JsonFieldError{"\"rule\" is neither \"central\" nor \"extreme\""};
    run.rule = *rule;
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
    if (object.Find("fill_order") != nullptr) {
      const std::optional<OrbitOrderChoice> order =
          OrbitOrderNamed(StringField(object, "fill_order"));
      if (!order || run.engine != CensusEngine::kOrbitOrder)
        throw JsonFieldError{"\"fill_order\" names no fill order of the census's engine"};
      run.fill_order = *order;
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
  // A wrong kind or length, or an item that is no number, leaves these unset, so one test and one
  // message cover every malformed range.
  std::optional<int64_t> first, end;
  if (units.kind == JsonValue::Kind::kArray && units.items.size() == 2 &&
      units.items[0].kind == JsonValue::Kind::kNumber &&
      units.items[1].kind == JsonValue::Kind::kNumber) {
    first = ParseInteger(units.items[0].text);
    end = ParseInteger(units.items[1].text);
  }
  // With 500 units, 0,500 and the empty range 500,500 pass, while 7,3 and 10,501 fail. The casts
  // to size_t below rely on neither end being negative.
  if (!first || !end || *first < 0 || *end < *first ||
      *end > static_cast<int64_t>(identity.unit_count))
    throw JsonFieldError{"\"units\" is not a range A,B within the unit count"};
  run.units = UnitRange{static_cast<size_t>(*first), static_cast<size_t>(*end)};
  return identity;
}

// Words for messages and not the JSON keys: "cube limit" is stored as "max_cubes" and "reduction"
// as "reduce".
const char* IdentityFieldName(IdentityField field) {
  switch (field) {
    case IdentityField::kMode: return "mode";
    case IdentityField::kRule: return "rule";
    case IdentityField::kEngine: return "engine";
    case IdentityField::kCounts: return "counts";
    case IdentityField::kFillOrder: return "fill order";
    case IdentityField::kBound: return "bound";
    case IdentityField::kSeeds: return "seeds";
    case IdentityField::kReduction: return "reduction";
    case IdentityField::kCubeLimit: return "cube limit";
    case IdentityField::kUnitCount: return "unit count";
    case IdentityField::kUnits: return "units";
  }
  return "?";
}

// The order of the tests decides which difference is named when there are several. Engine, bound
// and seeds come before the unit count that follows from them, so a changed bound is reported as
// such. In the result `there` is this object's value and `here` the argument's. The thread count
// is not compared.
std::optional<IdentityDifference> RunIdentity::FirstDifference(const RunIdentity& here) const {
  using F = IdentityField;
  const RunDescription& a = description;
  const RunDescription& b = here.description;
  if (a.mode != b.mode)
    return IdentityDifference{F::kMode, a.census() ? "census" : "search",
                              b.census() ? "census" : "search"};
  if (a.counts != b.counts)
    return IdentityDifference{F::kCounts, a.counts ? "only" : "with the classes",
                              b.counts ? "only" : "with the classes"};
  // The modes are equal from here on, so asking `a` alone is enough.
  if (a.census() && a.rule != b.rule)
    return IdentityDifference{F::kRule, RuleName(a.rule), RuleName(b.rule)};
  if (a.census() && a.fill_order != b.fill_order)
    return IdentityDifference{F::kFillOrder, OrbitOrderName(a.fill_order),
                              OrbitOrderName(b.fill_order)};
  if (a.census() && a.engine != b.engine)
    return IdentityDifference{F::kEngine, CensusEngineName(a.engine), CensusEngineName(b.engine)};
  if (a.bound != b.bound)
    return IdentityDifference{F::kBound, std::to_string(a.bound), std::to_string(b.bound)};
  const std::string seeds_there = SeedsText(a.seeds_on, a.seeds);
  const std::string seeds_here = SeedsText(b.seeds_on, b.seeds);
  if (seeds_there != seeds_here) return IdentityDifference{F::kSeeds, seeds_there, seeds_here};
  if (a.reduce != b.reduce)
    return IdentityDifference{F::kReduction, a.reduce ? "on" : "off", b.reduce ? "on" : "off"};
  if (a.max_cubes != b.max_cubes)
    return IdentityDifference{F::kCubeLimit, std::to_string(a.max_cubes),
                              std::to_string(b.max_cubes)};
  if (unit_count != here.unit_count)
    return IdentityDifference{F::kUnitCount, std::to_string(unit_count),
                              std::to_string(here.unit_count)};
  // `ours` is this object's range and goes into `there`; it prints as first:end, such as 0:250.
  const UnitRange ours = units(), theirs = here.units();
  if (ours != theirs)
    return IdentityDifference{F::kUnits,
                              std::to_string(ours.first) + ":" + std::to_string(ours.end),
                              std::to_string(theirs.first) + ":" + std::to_string(theirs.end)};
  return std::nullopt;
}

// Empty when the identities agree. With the labels "in the file" and "here", bounds 100 and 120
// give "bound 100 in the file, 120 here".
std::optional<std::string> RunIdentity::DifferenceFrom(const RunIdentity& here,
                                                       const std::string& this_label,
                                                       const std::string& here_label) const {
  const std::optional<IdentityDifference> difference = FirstDifference(here);
  if (!difference) return std::nullopt;
  return std::string(IdentityFieldName(difference->field)) + " " + difference->there + " " +
         this_label + ", " + difference->here + " " + here_label;
}

}  // namespace kubalto::results
