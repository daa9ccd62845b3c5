/*
 * Recomputes what a result file states about its cubes and returns each disagreement as a fault
 * text. A caller gives the closing summary's facts to BeginStretch, passes each line to CheckLine
 * or CountUnreadLine, and ends the stretch with CheckSummary, which compares the summary with the
 * collected tallies and then clears them. Once a line fails, unsound_ mutes the comparisons of
 * counts until the next stretch, so one bad line does not bring a second fault at the summary. In
 * the summary checks, a field that cannot stand throws JsonFieldError, which CheckSummary turns
 * into a fault, while disagreements with the lines are appended to the list.
 */
#include "result_check.h"

#include <set>
#include <string_view>

#include "json_lite.h"
#include "kubalto/engine/cube_checker.h"
#include "kubalto/engine/fnv1a.h"
#include "kubalto/engine/search_driver.h"
#include "kubalto/results/checkpoint.h"
#include "kubalto/results/class_counts.h"
#include "kubalto/results/number_text.h"
#include "symmetry_view.h"

namespace kubalto::results {
namespace {

// Picks the plural by the noun's last letter: 2 and "class" give "2 classes", 0 and "cube" give "0
// cubes". The noun must not be empty, since back() reads its last character.
std::string Count(int64_t n, std::string_view noun) {
  std::string text = std::to_string(n) + ' ' + std::string(noun);
  if (n != 1) text += noun.back() == 's' ? "es" : "s";
  return text;
}

// Two FNV-1a hashes of different offsets over the entries' bytes.
__uint128_t KeyOf(const Cube& cube) {
  uint64_t a = kFnvOffset, b = 0x84222325cbf29ce4ull;
  for (const int64_t v : cube) {
    auto bits = static_cast<uint64_t>(v);
    // The shift brings the next higher byte to the bottom at each step, so the bytes are taken
    // lowest first whatever the machine's byte order.
    for (int i = 0; i < 8; ++i, bits >>= 8) {
      a = Fnv1aByte(a, bits);
      b = Fnv1aByte(b, bits);
      // Folding the high bits of b into its low ones after each byte makes b go through other
      // steps than a, not merely start elsewhere.
      b ^= b >> 29;
    }
  }
  return static_cast<__uint128_t>(a) << 64 | b;
}

// A summary's by_extent: {"69":{"classes":4,"cubes":384},...}, each key an
// extent of the bound written as the writer writes it.
ByExtent ByExtentOf(const JsonValue& summary, int64_t bound) {
  const JsonValue& object = Field(summary, "by_extent");
  if (object.kind != JsonValue::Kind::kObject)
    throw JsonFieldError{"\"by_extent\" is not an object"};
  ByExtent by_extent;
  for (const auto& [key, tally] : object.members) {
    const std::optional<int64_t> extent = ParseInteger(key);
    // Writing the parsed number back and comparing refuses other spellings of an extent. With
    // bound 100, "69" passes, while "069", "63" and "101" throw.
    if (!extent || std::to_string(*extent) != key || *extent < 64 || *extent > bound)
      throw JsonFieldError{"\"by_extent\" names '" + Printable(key) +
                           "', which is no extent of a cube of bound " + std::to_string(bound)};
    // An empty tally goes in first because emplace tells a new extent from a repeated one; the
    // assignment below then fills it.
    if (!by_extent.emplace(*extent, ExtentTally{}).second)
      throw JsonFieldError{"\"by_extent\" names extent " + key + " twice"};
    by_extent[*extent] = {IntegerField(tally, "classes", 0, kMaxCount),
                          IntegerField(tally, "cubes", 0, kMaxCount)};
  }
  return by_extent;
}

// The fields a summary of its kind holds; any other is a fault, so that
// nothing stands in a certified file that no one checked.
void OnlyFields(const JsonValue& summary, std::initializer_list<std::string_view> names) {
  for (const auto& [key, value] : summary.members) {
    bool known = false;
    // Only unknown names are caught here. A field that is absent goes unnoticed until the code
    // that needs it reads it.
    for (const std::string_view name : names) known = known || key == name;
    if (!known)
      throw JsonFieldError{"\"" + Printable(key) + "\" is no field of this kind of summary"};
  }
}

void CheckSeconds(const JsonValue& summary) {
  const double seconds = NumberField(summary, "seconds");
  // The range is written as a negated "inside" test so that NaN, for which both comparisons are
  // false, is refused too.
  if (!(seconds >= 0 && seconds <= kMaxSeconds)) throw JsonFieldError{"\"seconds\" is not a time"};
}

}  // namespace

ResultChecker::ResultChecker(int64_t bound, CanonicalRule rule, CensusEngine engine)
    : bound_(bound), rule_(rule), engine_(engine) {
  census_fits_ = CensusFits(engine, bound);
}

// Only the facts change here, not the tallies. CheckSummary drops the facts with the rest of a
// stretch, so they must be given again before the first line of the next one.
void ResultChecker::BeginStretch(const std::optional<StretchFacts>& facts) { facts_ = facts; }

// Takes the first number of a stretch as it comes and keeps it; CheckSummary asks later whether it
// was 1. From then on each number must be one more than the last, and the test for INT64_MAX comes
// first so that adding 1 cannot overflow.
std::optional<std::string> ResultChecker::CheckNumber(const char* noun, Numbering& numbering,
                                                      int64_t number) {
  std::optional<std::string> fault;
  // A file may number anything within 64 bits; nothing follows the last.
  if (numbering.last && (*numbering.last == INT64_MAX || number != *numbering.last + 1))
    fault = "holds " + std::string(noun) + ' ' + std::to_string(number) + " where " +
            (*numbering.last == INT64_MAX
                 ? std::string("none can follow ") + noun + ' ' + std::to_string(INT64_MAX)
                 : std::string(noun) + ' ' + std::to_string(*numbering.last + 1) + " belongs");
  if (!numbering.first) numbering.first = number;
  // The count goes on from the number read, even a wrong one: 1, 2, 5, 6 gives one fault, at 5,
  // and none at 6.
  numbering.last = number;
  return fault;
}

std::optional<std::string> ResultChecker::CheckRepeat(const Cube& cube, CubeKeys& seen,
                                                      const char* noun) {
  // The insertion both asks and records, so a line may be passed only once per set; a second call
  // would report it as a repeat of itself.
  if (seen.insert(KeyOf(cube)).second) return std::nullopt;
  return std::string("the same ") + noun + " stands on an earlier line";
}

// Where a line stands among the others: a census's class in its engine's
// unit order and within the summary's units, a reducing run's cube below
// the one before it.
void ResultChecker::CheckOrder(const ResultLine& line, int64_t extent,
                               std::vector<std::string>& faults) {
  using Kind = ResultLine::Kind;
  const bool census_file = facts_ && facts_->kind == StretchFacts::Kind::kCensus;
  if (line.kind == Kind::kClass && !census_file) {
    // Without its summary a list of classes tells no engine, hence no
    // order; a class twice is still one too many.
    if (auto repeat = CheckRepeat(line.entries, seen_, "class")) faults.push_back(*repeat);
    return;
  }
  if (line.kind == Kind::kClass) {
    // The engine named by the summary goes before the one given to the constructor, which serves
    // only when the summary names none.
    const CensusEngine engine = facts_->engine.value_or(engine_);
    const OrbitOrderChoice order =
        facts_ && facts_->identity ? facts_->identity->description.fill_order : kDefaultOrbitOrder;
    // CensusFits is asked first: for a bound that the engine has no units for, no unit is looked
    // up and the class is reported as belonging to none.
    const std::optional<size_t> unit = CensusFits(engine, bound_)
                                           ? CensusUnitOf(engine, bound_, line.entries, order)
                                           : std::nullopt;
    if (!unit) {
      faults.push_back(std::string("no ") + CensusEngineName(engine) + " census unit of bound " +
                       std::to_string(bound_) + " holds the class");
      return;
    }
    if (line.unit && *line.unit != static_cast<int64_t>(*unit))
      faults.push_back("\"unit\" is " + std::to_string(*line.unit) + ", but the class lies in " +
                       CensusEngineName(engine) + " unit " + std::to_string(*unit));
    // The range is half open: units 3:5 hold 3 and 4, so a class in unit 5 is a fault.
    const UnitRange units = facts_->identity->units();
    if (*unit < units.first || *unit >= units.end)
      faults.push_back("the class lies in unit " + std::to_string(*unit) + ", outside the units " +
                       std::to_string(units.first) + ":" + std::to_string(units.end) +
                       " its summary names");
    // Equal units pass, since several classes may share one; only a step back is a fault.
    if (last_unit_ && *unit < *last_unit_) {
      faults.push_back("the class lies in " + std::string(CensusEngineName(engine)) + " unit " +
                       std::to_string(*unit) + ", before the unit " + std::to_string(*last_unit_) +
                       " of the class above it: a census writes its classes in unit order");
    }
    // In unit order a class can only recur within its own unit, so the keys of earlier units may
    // be dropped, which keeps the set small. If the units run 4, 5, 4, a class repeated in the
    // last of them is not found by its key, but the order test above has already reported the
    // line.
    if (!last_unit_ || *unit != *last_unit_) seen_in_unit_.clear();
    last_unit_ = *unit;
    if (auto repeat = CheckRepeat(line.entries, seen_in_unit_, "class")) faults.push_back(*repeat);
    return;
  }
  // Bare lines end here: no rule about repeats or order applies to them.
  if (line.kind != Kind::kCube) return;
  if (auto repeat = CheckRepeat(line.entries, seen_, "cube")) faults.push_back(*repeat);
  if (!facts_) return;
  const bool hunt = facts_->kind == StretchFacts::Kind::kHunt;
  const bool search = facts_->kind == StretchFacts::Kind::kSearch;
  if (!hunt && !search) return;
  // A hunt always lowers its bound with each cube, while a search does so only if its description
  // says so. For the others the extents may come in any order.
  const bool reduces = hunt || facts_->identity->description.reduce;
  if (reduces && last_extent_ && extent >= *last_extent_)
    faults.push_back("the cube's extent " + std::to_string(extent) + " is not below the extent " +
                     std::to_string(*last_extent_) + " of the cube before it, as each cube of a " +
                     (hunt ? "hunt" : "reducing search") + " is");
  // Kept for runs that do not reduce as well, and updated after an order fault too, so that the
  // next cube is compared with its direct neighbour. The summary checks read it as the extent of
  // the last cube.
  last_extent_ = extent;
  // A numbered cube line must name its bound; an unnumbered one may leave it out.
  if (!line.best_upper_bound) {
    if (line.number) faults.push_back("the cube line names no \"best_upper_bound\"");
    return;
  }
  const int64_t run_bound = search ? facts_->identity->description.bound : bound_;
  // A reducing run's bound falls to the extent of the cube just found, while any other stays one
  // above the bound it was given. With bound 100 and a cube of extent 90, the line must say 90 in
  // the first case and 101 in the second.
  const int64_t expected = reduces ? extent : run_bound + 1;
  if (*line.best_upper_bound != expected)
    faults.push_back("\"best_upper_bound\" is " + std::to_string(*line.best_upper_bound) +
                     ", but after this cube the " + (hunt ? "hunt" : "search") + "'s bound is " +
                     std::to_string(expected));
}

// Counts the line and takes its number before judging the entries, so that a line that is no cube
// still counts towards the summary and the numbering runs on past it. The number's fault is held
// back and appended last, after those of the cube itself.
std::vector<std::string> ResultChecker::CheckLine(const ResultLine& line) {
  using Kind = ResultLine::Kind;
  ++lines_;
  if (line.kind == Kind::kClass) ++class_lines_;
  std::optional<std::string> number_fault;
  if (line.number)
    number_fault = line.kind == Kind::kClass
                       ? CheckNumber("class", classes_numbering_, *line.number)
                       : CheckNumber("cube", cubes_numbering_, *line.number);

  std::vector<std::string> faults = CheckCube(line.entries, bound_).faults;
  if (!faults.empty()) {
    // Not a cube of the bound: what the line claims of it means nothing.
    unsound_ = true;
    if (number_fault) faults.push_back(*number_fault);
    return faults;
  }
  // From here on the entries are known to form a cube of the bound, which the symmetry and unit
  // lookups below build on.
  const int64_t extent = CubeExtent(line.entries);
  if (line.extent && *line.extent != extent)
    faults.push_back("\"extent\" is " + std::to_string(*line.extent) +
                     ", but the cube's extent is " + std::to_string(extent));
  if (line.kind == Kind::kClass || line.kind == Kind::kCanonical) {
    read_classes_ = true;
    // One call gives both the canonical entries and the number of distinct images, against which
    // all claims about the class are held. The orbit and cubes fields are read below without a
    // test, so the reader must have set them for these two kinds of line.
    const SymmetryView::Form form = SymmetryView::Get().Canonical(line.entries, rule_);
    if (*line.orbit != form.orbit)
      faults.push_back("\"orbit\" is " + std::to_string(*line.orbit) + ", but the cube has " +
                       std::to_string(form.orbit) + " distinct images");
    if (*line.cubes != form.orbit / 2)
      faults.push_back("\"cubes\" is " + std::to_string(*line.cubes) + ", but half of its " +
                       std::to_string(form.orbit) + " images is " + std::to_string(form.orbit / 2));
    const bool canonical = form.entries == line.entries;
    if (!canonical)
      faults.push_back(std::string("the entries are not the canonical form of their class under "
                                   "rule ") +
                       RuleName(rule_) + " (which begins " + EntryList(form.entries).substr(0, 24) +
                       "...)");
    if (line.kind == Kind::kCanonical) {
      const CensusEngine engine = facts_ && facts_->engine ? *facts_->engine : engine_;
      const std::optional<size_t> unit =
          census_fits_ ? CensusUnitOf(engine, bound_, line.entries) : std::nullopt;
      if (!unit || static_cast<int64_t>(*unit) != *line.unit)
        faults.push_back(
            "\"unit\" is " + std::to_string(*line.unit) + ", but " +
            (unit
                 ? std::string(CensusEngineName(engine)) + " census unit " + std::to_string(*unit) +
                       " of bound " + std::to_string(bound_) + " holds the form"
                 : "no " + std::string(CensusEngineName(engine)) + " census unit of bound " +
                       std::to_string(bound_) + " holds the form"));
      if (auto repeat = CheckRepeat(line.entries, seen_, "canonical form"))
        faults.push_back(*repeat);
    }
    if (line.kind == Kind::kClass) {
      // Unit and repeats are judged by the entries as written. If these are not the canonical
      // form, they do not stand for the class, and the place of the line is left unjudged.
      if (canonical) CheckOrder(line, extent, faults);
      // Tallied under the computed extent and orbit, even when the line misstates them: an orbit
      // of 384 adds one class and 192 cubes.
      ExtentTally& tally = by_extent_[extent];
      ++tally.classes;
      tally.cubes += form.orbit / 2;
    }
  }
  if (line.kind == Kind::kImage) {
    // This test comes first so that PlainUnitOf is asked only about images the plain search can
    // reach. Index 7 is the eighth entry, which the message counts from 1.
    if (line.entries[7] > 32) {
      faults.push_back("entry 8 is " + std::to_string(line.entries[7]) +
                       ": no image the plain search finds has entry 8 above 32");
    } else if (const int64_t unit = PlainUnitOf(line.entries, bound_); unit != *line.unit) {
      faults.push_back("\"unit\" is " + std::to_string(*line.unit) + ", but plain unit " +
                       std::to_string(unit) + " of bound " + std::to_string(bound_) +
                       " holds the image");
    }
    if (auto repeat = CheckRepeat(line.entries, seen_, "image")) faults.push_back(*repeat);
  }
  if (line.kind == Kind::kCube || line.kind == Kind::kBare) CheckOrder(line, extent, faults);
  if (number_fault) faults.push_back(*number_fault);
  if (!faults.empty()) unsound_ = true;
  return faults;
}

void ResultChecker::CountUnreadLine() {
  ++lines_;
  unsound_ = true;
  // The unread line may have carried any number, so the next one is accepted as it comes: after 1,
  // 2 and an unread line, 4 is no fault.
  cubes_numbering_.last.reset();
  classes_numbering_.last.reset();
}

// Checks a census or search summary in two steps: first the fields by themselves, then against the
// lines before it. The first step runs even when a line has failed, because it needs nothing from
// the lines.
void ResultChecker::CheckRunSummary(const JsonValue& summary, std::vector<std::string>& faults) {
  const RunIdentity identity = RunIdentity::FromJson(summary);
  const RunDescription& run = identity.description;
  const bool census = run.census();
  // The number of units is worked out anew from the described run. A census whose bound does not
  // fit its engine has none, and its summary must then say 0.
  const size_t expected_units =
      census ? (CensusFits(run.engine, run.bound) ? CensusUnitCount(run.engine, run.bound) : 0)
             : UnitCount(run, PlanFor(run));
  if (identity.unit_count != expected_units)
    throw JsonFieldError{"\"unit_count\" is " + std::to_string(identity.unit_count) + ", but " +
                         (census ? "the census" : "the search") + " of bound " +
                         std::to_string(run.bound) + " has " + std::to_string(expected_units) +
                         " units"};
  // The values are not kept; these calls are made for the checks of presence, type and range that
  // come with reading a field.
  BoolField(summary, "completed");
  IntegerField(summary, "progress_updates", 0, kMaxCount);
  CheckSeconds(summary);
  if (census) {
    OnlyFields(summary,
               {"classes", "cubes", "completed", "by_extent", "subtotals", "progress_updates",
                "seconds", "mode", "counts", "rule", "engine", "fill_order", "bound", "seeds",
                "reduce", "max_cubes", "units", "unit_count"});
    if (summary.Find("engine") == nullptr)
      throw JsonFieldError{"a census names the engine that wrote it; this one does not"};
    if (run.reduce || run.seeds_on || run.max_cubes != 0)
      throw JsonFieldError{"a census has no reduction, seeds or cube limit; this summary claims " +
                           std::string(run.reduce     ? "a reduction"
                                       : run.seeds_on ? "seeds"
                                                      : "a cube limit")};
    const int64_t classes = IntegerField(summary, "classes", 0, kMaxCount);
    const int64_t cubes = IntegerField(summary, "cubes", 0, kMaxCount);
    // Read ahead of the branch so that the extents and ranges are checked for a census of counts
    // as well, though only a census with class lines compares the tallies with its lines.
    const ByExtent by_extent = ByExtentOf(summary, run.bound);
    if (run.counts) {
      // Its lines are not here: what is left to check is that its numbers
      // agree with one another. Whether they are right takes a second
      // computation.
      const ClassCounts counts = ClassCounts::FromJson(summary);
      const ClassTally total = counts.Total();
      if (total.classes != classes || total.cubes != cubes)
        faults.push_back("the summary counts " + Count(classes, "class") + " and " +
                         Count(cubes, "cube") + ", its by_extent " + std::to_string(total.classes) +
                         " and " + std::to_string(total.cubes));
      if (lines_ != 0)
        faults.push_back("the summary closes a census of counts, which writes no lines, but " +
                         Count(lines_, "line") + " stand before it");
      return;
    }
    // The list of known fields above serves both kinds of census, so subtotals have to be refused
    // here when the run is no census of counts.
    if (summary.Find("subtotals") != nullptr)
      throw JsonFieldError{"\"subtotals\" belong to a census of counts, and this is none"};
    if (unsound_) return;  // its counts would only repeat a line's fault
    int64_t cubes_of_lines = 0;
    for (const auto& [extent, tally] : by_extent_) cubes_of_lines += tally.cubes;
    if (classes != class_lines_)
      faults.push_back("the summary counts " + Count(classes, "class") +
                       ", the lines before it hold " + std::to_string(class_lines_));
    // Catches lines of another kind mixed in: with 5 lines of which 4 are classes, one is
    // reported.
    if (lines_ != class_lines_)
      faults.push_back("the summary closes a census, but " + Count(lines_ - class_lines_, "line") +
                       " before it are no class lines");
    if (cubes != cubes_of_lines)
      faults.push_back("the summary counts " + Count(cubes, "cube") +
                       ", the class lines before it stand for " + std::to_string(cubes_of_lines));
    // The extents of both sides are joined, so that one missing from the summary and one missing
    // from the lines both come up for comparison.
    std::set<int64_t> extents;
    // The cast gives both pointers the same const type, without which the braced list has no
    // single element type to deduce.
    for (const ByExtent* tallies : {&by_extent, static_cast<const ByExtent*>(&by_extent_)})
      for (const auto& [extent, tally] : *tallies) extents.insert(extent);
    for (const int64_t extent : extents) {
      const auto there = by_extent.find(extent);
      const auto here = by_extent_.find(extent);
      // An extent missing on one side counts as zero classes and zero cubes. A summary entry that
      // says zero for both therefore agrees with lines that hold no such extent.
      const ExtentTally said = there == by_extent.end() ? ExtentTally{} : there->second;
      const ExtentTally held = here == by_extent_.end() ? ExtentTally{} : here->second;
      if (said.classes == held.classes && said.cubes == held.cubes) continue;
      faults.push_back("the summary's by_extent gives extent " + std::to_string(extent) + ' ' +
                       Count(said.classes, "class") + " and " + Count(said.cubes, "cube") +
                       ", the lines before it " + std::to_string(held.classes) + " and " +
                       std::to_string(held.cubes));
      // Only the lowest extent that differs is reported.
      break;
    }
    return;
  }
  OnlyFields(summary, {"cubes", "completed", "best_upper_bound", "progress_updates", "seconds",
                       "bound", "seeds", "reduce", "max_cubes", "units", "unit_count"});
  const int64_t cubes = IntegerField(summary, "cubes", 0, kMaxCount);
  // One more than the largest bound is allowed, since a run that never lowered its bound reports
  // bound + 1.
  const int64_t best = IntegerField(summary, "best_upper_bound", 0, kMaxUpperBound + 1);
  // This compares two fields of the summary with each other, so it holds whether or not the lines
  // were sound. A limit of 0 means none.
  if (run.max_cubes > 0 && cubes > run.max_cubes)
    throw JsonFieldError{"it counts " + Count(cubes, "cube") + " but its limit was " +
                         std::to_string(run.max_cubes)};
  if (unsound_) return;
  if (cubes != lines_)
    faults.push_back("the summary counts " + Count(cubes, "cube") + ", the lines before it hold " +
                     std::to_string(lines_));
  // With bound 100 and cubes of extent 90 and 85, a reducing run must report 85. A run that does
  // not reduce, or found no cube, must report 101.
  const int64_t expected = run.reduce && last_extent_ ? *last_extent_ : run.bound + 1;
  if (best != expected)
    faults.push_back("the summary's best_upper_bound is " + std::to_string(best) +
                     ", but the lines before it give " + std::to_string(expected));
}

void ResultChecker::CheckHuntSummary(const JsonValue& summary, std::vector<std::string>& faults) {
  OnlyFields(summary, {"hunt", "cubes", "completed", "best_extent", "stopped_by", "bound", "target",
                       "random_seed", "jobs", "restarts", "nodes", "seconds"});
  if (!BoolField(summary, "hunt")) throw JsonFieldError{"\"hunt\" is not true"};
  if (BoolField(summary, "completed"))
    throw JsonFieldError{"a hunt never completes a search, but this one claims to"};
  StringField(summary, "stopped_by");
  const int64_t bound = IntegerField(summary, "bound", kMinUpperBound, kMaxUpperBound);
  // The target may be absent or null; if it is a number, it must lie between 64 and the hunt's own
  // bound.
  if (const JsonValue* target = summary.Find("target");
      target != nullptr && target->kind != JsonValue::Kind::kNull)
    IntegerField(summary, "target", 64, bound);
  IntegerField(summary, "random_seed", 0, INT64_MAX);
  IntegerField(summary, "jobs", 1, 1 << 20);
  IntegerField(summary, "restarts", 0, INT64_MAX);
  IntegerField(summary, "nodes", 0, INT64_MAX);
  CheckSeconds(summary);
  const int64_t cubes = IntegerField(summary, "cubes", 0, kMaxCount);
  const JsonValue& best = Field(summary, "best_extent");
  // Null stands for a hunt that found nothing, but the field itself must be there. The explicit
  // optional gives both branches a common type.
  const std::optional<int64_t> best_extent =
      best.kind == JsonValue::Kind::kNull
          ? std::nullopt
          : std::optional(IntegerField(summary, "best_extent", 64, bound));
  if (unsound_) return;
  if (cubes != lines_)
    faults.push_back("the summary counts " + Count(cubes, "cube") + ", the lines before it hold " +
                     std::to_string(lines_));
  // Two empty optionals compare equal, so null agrees with a stretch without cubes, while null
  // against a found cube is a fault.
  if (best_extent != last_extent_)
    faults.push_back("the summary's best_extent is " +
                     (best_extent ? std::to_string(*best_extent) : std::string("null")) +
                     ", but the lines before it give " +
                     (last_extent_ ? std::to_string(*last_extent_) : std::string("none")));
}

void ResultChecker::CheckListSummary(const JsonValue& summary, bool canonical,
                                     std::vector<std::string>& faults) {
  if (canonical) {
    OnlyFields(summary, {"canonical", "cubes", "rule", "engine", "bound"});
    if (!BoolField(summary, "canonical")) throw JsonFieldError{"\"canonical\" is not true"};
  } else {
    OnlyFields(summary, {"images", "cubes", "bound"});
    if (!BoolField(summary, "images")) throw JsonFieldError{"\"images\" is not true"};
  }
  // In these lists "cubes" counts the lines, that is forms or images, and is therefore compared
  // with lines_.
  const int64_t cubes = IntegerField(summary, "cubes", 0, kMaxCount);
  if (!unsound_ && cubes != lines_)
    faults.push_back("the summary counts " + Count(cubes, canonical ? "form" : "image") +
                     ", the lines before it hold " + std::to_string(lines_));
}

// Reads the summary's facts first and goes into its fields only if that succeeds, so a line that
// cannot be read gives a single fault. Whatever the outcome, the stretch ends here.
std::vector<std::string> ResultChecker::CheckSummary(const std::string& line) {
  std::vector<std::string> faults;
  std::string problem;
  if (!ReadSummaryFacts(line, problem)) faults.push_back(problem);
  if (faults.empty()) {
    std::string error;
    const std::optional<JsonValue> json = ParseJson(line, error);
    try {
      const JsonValue& summary = Field(*json, "summary");
      // The kind is told by which marker field is present, whatever its value; the check chosen
      // then demands that it be true. A summary with none of the three is taken for a search or a
      // census.
      if (summary.Find("hunt") != nullptr) {
        CheckHuntSummary(summary, faults);
      } else if (summary.Find("canonical") != nullptr) {
        CheckListSummary(summary, true, faults);
      } else if (summary.Find("images") != nullptr) {
        CheckListSummary(summary, false, faults);
      } else {
        CheckRunSummary(summary, faults);
      }
      if (!unsound_) {
        // CheckNumber has accepted any first number, so the start is judged here: lines numbered
        // 3, 4, 5 run on without a gap and still give a fault. Unnumbered lines leave first empty
        // and pass.
        for (const auto& [noun, numbering] :
             {std::pair{"cube", &cubes_numbering_}, std::pair{"class", &classes_numbering_}}) {
          if (numbering->first && *numbering->first != 1)
            faults.push_back(std::string("the lines before the summary begin at ") + noun + ' ' +
                             std::to_string(*numbering->first) + ", not at " + noun + " 1");
        }
      }
    } catch (const JsonFieldError& field) {
      // Faults found before the throw stay in the list; the checks after it are skipped.
      faults.push_back("damaged summary line (" + field.message + ")");
    }
  }
  // Reached for damaged summaries too, so that nothing of this stretch leaks into the next. A new
  // member that describes a stretch must be reset here as well. read_classes_ is left alone
  // because it speaks of every line so far.
  cubes_numbering_ = {};
  classes_numbering_ = {};
  lines_ = 0;
  class_lines_ = 0;
  unsound_ = false;
  by_extent_.clear();
  last_extent_.reset();
  last_unit_.reset();
  seen_.clear();
  seen_in_unit_.clear();
  facts_.reset();
  return faults;
}

}  // namespace kubalto::results
