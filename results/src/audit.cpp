/*
 * Checks a finished census by searching some of its work units again, usually with the engine that
 * did not write it, and comparing the classes found with those in the file. Control runs in three
 * steps: ReadCensusForAudit verifies the file, reads it a second time and files its classes under
 * the auditing engine's units; ChooseAuditUnits picks units; AuditUnits searches them and reports.
 * The three share a CensusUnderAudit, filled by the first step and only read by the other two.
 * Input that cannot be audited throws InputError, while disagreements between file and search are
 * counted as differences and written out as lines.
 */
#include "kubalto/results/audit.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <set>
#include <utility>

#include "audit_callouts.h"
#include "json_lite.h"
#include "kubalto/engine/bench_workloads.h"
#include "kubalto/engine/census_search.h"
#include "kubalto/engine/orbit_census.h"
#include "kubalto/engine/search_driver.h"
#include "kubalto/results/input_error.h"
#include "kubalto/results/number_text.h"
#include "kubalto/results/result_format.h"
#include "kubalto/results/result_reader.h"
#include "random_draw.h"

namespace kubalto::results {
namespace {

// What the closing summary line says of the census, read before any class is placed. The counts
// are set only when the identity describes a census of counts.
struct AuditedSummary {
  RunIdentity identity;
  bool completed = false;
  std::optional<ClassCounts> counts;  // of a census of counts
};

// The summary's identity, whether its run finished and, of a census of
// counts, its counts; throws InputError naming the file for a summary that
// does not say so.
AuditedSummary ReadSummary(const std::string& line, const std::string& name, int64_t line_number) {
  std::string error;
  const std::optional<JsonValue> json = ParseJson(line, error);
  const std::string where = name + " line " + std::to_string(line_number);
  // Text that is not JSON is told apart from JSON that lacks the needed members, so the message
  // says whether the line is damaged or merely names no run.
  if (!json) throw InputError{where + " is a damaged summary (" + error + ")"};
  try {
    const JsonValue& fields = Field(*json, "summary");
    AuditedSummary summary{RunIdentity::FromJson(fields), BoolField(fields, "completed"), {}};
    // The identity has to be read first, because it decides whether the summary must also hold
    // counts; asking them of a census of class lines would refuse a good file. A JsonFieldError
    // from here is reported like one from the identity.
    if (summary.identity.description.counts) summary.counts = ClassCounts::FromJson(fields);
    return summary;
  } catch (const JsonFieldError& field) {
    throw InputError{where + " is a summary that names no run (" + field.message + ")"};
  }
}

// The census's classes against its identity: each placed by the auditing
// engine's unit, and what is wrong without a search (a class outside the
// file's units, one class on two lines) noted as a fault.
void PlaceClasses(CensusUnderAudit& census, const std::vector<AuditedClass>& classes) {
  // Two engines are at work here: the writer's units decide whether a class belongs in the file at
  // all, the auditor's units decide where AuditUnits will look for it. A class with a fault is
  // left out of classes_by_unit, so it is reported once as a fault and not again as a class that
  // was not found.
  const CensusEngine writer = census.identity.description.engine;
  const int64_t bound = census.identity.description.bound;
  const UnitRange range = census.identity.units();
  const std::string writer_name = CensusEngineName(writer);
  // Maps the entries of each class to the number of the line that first held them. Only the first
  // copy is placed, so the classes filed under a unit are distinct.
  std::map<Cube, int64_t> seen;
  for (const AuditedClass& entry : classes) {
    const std::string which = "class " + std::to_string(entry.number);
    const auto [first, fresh] = seen.emplace(entry.entries, entry.number);
    if (!fresh) {
      census.faults.push_back(which + " repeats class " + std::to_string(first->second) +
                              ": entries " + EntryList(entry.entries));
      continue;
    }
    const std::optional<size_t> own =
        CensusUnitOf(writer, bound, entry.entries, census.identity.description.fill_order);
    // The range is half-open: for units 100:200 a class in unit 199 belongs to the file and one in
    // unit 200 does not. The writer's own fill order is used above, since its unit numbers depend
    // on it.
    if (!own || *own < range.first || *own >= range.end) {
      census.faults.push_back(
          which + " lies outside the file's units " + RangeText(range) + " (" +
          (own ? "in " + writer_name + " unit " + std::to_string(*own) : "in no unit") +
          "): entries " + EntryList(entry.entries));
      continue;
    }
    const std::optional<size_t> unit = CensusUnitOf(census.auditor, bound, entry.entries);
    if (!unit) {
      census.faults.push_back(which + " lies in no " + CensusEngineName(census.auditor) +
                              " unit: entries " + EntryList(entry.entries));
      continue;
    }
    // The key is the auditor's unit number, the numbering that ChooseAuditUnits draws from and
    // AuditUnits searches by.
    census.classes_by_unit[*unit].push_back(entry);
  }
}

}  // namespace

// Picks the engine that did not write the file, so that a mistake of one engine is not simply
// repeated by the audit.
CensusEngine AuditingEngine(CensusEngine engine) {
  return engine == CensusEngine::kOrbitOrder ? CensusEngine::kSearchOrder
                                             : CensusEngine::kOrbitOrder;
}

// Works in two passes: the first runs the checks of VerifyResults, the second collects class
// numbers, entries and the summary. When the lines are not sound it returns early with only
// `verified` filled in, so a caller must look at lines_sound() before using the identity or the
// auditor.
CensusUnderAudit ReadCensusForAudit(const std::string& path, std::istream& in,
                                    std::ostream& report) {
  CensusUnderAudit census;
  census.verified = VerifyResults(path, in, std::nullopt, std::nullopt, report);
  if (!census.lines_sound()) return census;

  // Read again for the classes: the file has just passed verify, so a line
  // that now reads otherwise means it changed under the audit.
  ResultInput input(path, in);
  const std::string& name = input.name();
  std::vector<AuditedClass> classes;
  std::optional<AuditedSummary> summary;
  std::optional<std::string> other_line;  // the first line that is no class line
  std::string line;
  for (int64_t line_number = 1;; ++line_number) {
    const LineReader::Result result = input.Next(line);
    if (result == LineReader::Result::kEnd) break;
    const std::string where = name + " line " + std::to_string(line_number);
    if (result == LineReader::Result::kTooLong)
      throw InputError{where + " is longer than any result's: the file changed since it was read"};
    if (IsBlank(line)) continue;
    // Tested before the line is looked at as a summary, so a second summary is refused as well as
    // a class line after the first. Blank lines may still follow.
    if (summary)
      throw InputError{where + " follows the census's summary: an audit reads one census"};
    if (IsSummaryLine(line)) {
      summary = ReadSummary(line, name, line_number);
      continue;
    }
    std::string problem;
    const std::optional<ResultLine> read = ReadResultLine(line, problem);
    if (!read)
      throw InputError{where + " fails (" + problem + "): the file changed since it was read"};
    if (read->kind != ResultLine::Kind::kClass || !read->number) {
      // Said after the summary, which tells best what the file is.
      if (!other_line) other_line = where;
      continue;
    }
    classes.push_back({*read->number, read->entries});
  }
  // The refusals go from general to specific: no summary, a search instead of a census, a foreign
  // line, an unfinished run, a cube limit. A search's output therefore fails as a search and not
  // over its first cube line.
  if (!summary)
    throw InputError{name + " has no summary line: an audit reads the output of a finished census"};
  census.identity = summary->identity;
  const RunDescription& run = census.identity.description;
  if (!run.census())
    throw InputError{name + " is no census (its summary names a search): an audit reads a census"};
  if (other_line)
    throw InputError{*other_line +
                     " is no census class line: an audit reads the output of a census"};
  if (!summary->completed)
    throw InputError{name + " is a census stopped before its end: resume it, then audit it"};
  if (run.max_cubes != 0)
    throw InputError{name +
                     " is a census cut short by a cube limit: it need not hold every class of its "
                     "units"};
  census.counts = summary->counts;
  // A census of counts has no lines for the other engine to compare; the
  // other fill order re-counts its blocks.
  census.auditor = census.counts ? CensusEngine::kOrbitOrder : AuditingEngine(run.engine);
  // With counts the auditor is the orbit-order engine whichever engine wrote the file. If that
  // engine was also the writer, the fill order is swapped, kA for kB or the reverse, so that the
  // second count still takes another path.
  if (census.counts && run.engine == CensusEngine::kOrbitOrder)
    census.auditor_order =
        run.fill_order == OrbitOrderChoice::kA ? OrbitOrderChoice::kB : OrbitOrderChoice::kA;
  // Both engines are tested before a unit is counted or a class placed, because the steps below
  // need unit numbers of the writer and of the auditor.
  if (!CensusFits(run.engine, run.bound) || !CensusFits(census.auditor, run.bound))
    throw InputError{name + " names bound " + std::to_string(run.bound) +
                     ", whose census units do not fit a 63-bit count"};
  const size_t unit_count = CensusUnitCount(run.engine, run.bound);
  if (census.identity.unit_count != unit_count)
    throw InputError{name + " names " + std::to_string(census.identity.unit_count) +
                     " units, but the " + CensusEngineName(run.engine) + " census of bound " +
                     std::to_string(run.bound) + " has " + std::to_string(unit_count)};
  census.auditor_unit_count = CensusUnitCount(census.auditor, run.bound);
  // Counts the class lines read, including those PlaceClasses rejects as faults.
  census.classes = static_cast<int64_t>(classes.size());
  // Has to come after the identity and the auditor are set, as it reads both.
  PlaceClasses(census, classes);
  return census;
}

std::vector<size_t> ChooseAuditUnits(const CensusUnderAudit& census, const AuditChoice& choice) {
  const size_t count = census.auditor_unit_count;
  if (choice.units) {
    const UnitRange range = *choice.units;
    // The range is in the auditor's units, not the file's, and must hold at least one unit.
    if (range.end > count || range.first >= range.end)
      throw InputError{.message = "units " + RangeText(range) + " reach beyond the " +
                                  std::to_string(count) + " " + CensusEngineName(census.auditor) +
                                  " units of bound " +
                                  std::to_string(census.identity.description.bound),
                       .kind = InputErrorKind::kUnitsBeyondRun,
                       .units = range,
                       .unit_count = count};
    std::vector<size_t> units;
    units.reserve(range.end - range.first);
    for (size_t unit = range.first; unit < range.end; ++unit) units.push_back(unit);
    return units;
  }
  // Classes are rare (68 in some 200,000 units at U = 69), so a uniform
  // draw would seldom compare a class at all; half the sample goes to the
  // units that hold the file's classes, where a missing neighbour of a
  // class is likeliest, the rest anywhere else, where a class the file
  // lacks entirely would be.
  std::vector<size_t> holding;
  holding.reserve(census.classes_by_unit.size());
  for (const auto& [unit, classes] : census.classes_by_unit) holding.push_back(unit);
  const size_t others = count - holding.size();
  const size_t sample = std::min(choice.sample.value_or(20), count);
  // Half the sample, rounded up, goes to holding units, and more when the other units are too few
  // to fill the rest. With a sample of 20 and 68 holding units among 200,000 it takes 10 and 10;
  // with 22 holding and 3 others it takes max(10, 20 - 3) = 17 and 3; with only 3 holding units
  // among many it takes 3 and 17.
  const size_t from_holding =
      std::min(holding.size(), std::max((sample + 1) / 2, sample - std::min(sample, others)));
  const size_t from_others = std::min(others, sample - from_holding);
  std::mt19937_64 random(choice.random_seed);
  // A partial shuffle: step i swaps a unit drawn from those not yet placed into position i, so the
  // first from_holding positions end as a draw without repeats.
  for (size_t i = 0; i < from_holding; ++i)
    std::swap(holding[i], holding[i + Below(random, holding.size() - i)]);
  std::set<size_t> chosen(holding.begin(), holding.begin() + static_cast<ptrdiff_t>(from_holding));
  // When the other units are all wanted they are listed directly, since drawing at random would
  // spend ever more tries on the last few.
  if (from_others == others) {
    for (size_t unit = 0; unit < count; ++unit)
      if (census.classes_by_unit.count(unit) == 0) chosen.insert(unit);
  } else {
    // Draws again on a holding unit or one already chosen, and counts only new ones. It ends
    // because from_others is less than others here, so an unchosen unit is left at each draw.
    for (size_t drawn = 0; drawn < from_others;) {
      const size_t unit = Below(random, count);
      if (census.classes_by_unit.count(unit) != 0 || !chosen.insert(unit).second) continue;
      ++drawn;
    }
  }
  // The set hands the units back in ascending order and without duplicates, whatever order they
  // were drawn in.
  return {chosen.begin(), chosen.end()};
}

std::string UnitCellsText(CensusEngine engine, int64_t bound, size_t unit) {
  const CensusUnitCells cells = CellsOfCensusUnit(engine, bound, unit);
  const auto& entries = cells.entries;
  const auto& values = cells.values;
  return "entries " + std::to_string(entries[0]) + ", " + std::to_string(entries[1]) + ", " +
         std::to_string(entries[2]) + " = " + std::to_string(values[0]) + ", " +
         std::to_string(values[1]) + ", " + std::to_string(values[2]);
}

// Writes the faults found while placing classes, then searches each unit and compares in both
// directions: found classes against the file, then the file's classes against those found. An
// internal error, a stop or a failed write ends the loop early, and the outcome keeps what was
// counted until then.
AuditOutcome AuditUnits(const CensusUnderAudit& census, const std::vector<size_t>& units,
                        AuditObserver& observer) {
  AuditOutcome outcome;
  const RunDescription& run = census.identity.description;
  const UnitRange range = census.identity.units();
  // Faults come before the search and do not depend on the units chosen, so they are reported even
  // if no unit is searched.
  for (const std::string& fault : census.faults) {
    ++outcome.differences;
    if (!observer.WriteLine(fault + '\n')) {
      outcome.write_failed = true;
      return outcome;
    }
  }
  SearchState state;
  if (const SetupError error = InitSearchState(state, run.bound, false, {});
      error != SetupError::kNone)
    throw InputError{DescribeSetupError(error, run.bound)};
  const CensusUnitSearch search = CensusUnitSearcher(census.auditor, run.rule, run.bound);
  AuditProgress progress;
  progress.units_total = units.size();
  AuditCallouts callouts(observer, progress);
  const std::vector<AuditedClass> none;
  for (const size_t unit : units) {
    progress.unit = unit;
    progress.cpu_seconds = outcome.cpu_seconds;
    observer.Progress(progress);
    if (observer.StopRequested()) {
      outcome.stopped = true;
      break;
    }
    callouts.StartUnit(outcome.cpu_seconds);
    const double start = ThreadCpuSeconds();
    search(state, callouts, unit);
    const double seconds = ThreadCpuSeconds() - start;
    // Added before the test for a stop, so the time spent on an interrupted unit is counted
    // although the unit is not.
    outcome.cpu_seconds += seconds;
    if (callouts.StopRequested()) {
      outcome.stopped = true;  // the unit is not searched to its end: nothing to compare
      break;
    }
    const std::string where = "unit " + std::to_string(unit);
    std::vector<Cube>& found = callouts.found;
    // A rejected cube, or one found twice, speaks against the auditing search and not against the
    // file, so it ends the audit as an internal error instead of counting as a difference.
    for (const Cube& cube : found) {
      const CubeCheck check = CheckCube(cube, run.bound);
      if (!check.ok()) {
        outcome.internal_error = where + ": the " + CensusEngineName(census.auditor) +
                                 " search found a cube that the checker rejects (" +
                                 check.faults.front() + "): entries " + EntryList(cube);
        return outcome;
      }
    }
    // Sorting puts equal cubes side by side, which the search for neighbouring duplicates relies
    // on.
    std::sort(found.begin(), found.end());
    if (const auto twice = std::adjacent_find(found.begin(), found.end()); twice != found.end()) {
      outcome.internal_error = where + ": the " + CensusEngineName(census.auditor) +
                               " search found one class twice: entries " + EntryList(*twice);
      return outcome;
    }
    const auto held = census.classes_by_unit.find(unit);
    const std::vector<AuditedClass>& expected =
        held == census.classes_by_unit.end() ? none : held->second;
    std::vector<std::string> differences;
    std::vector<bool> refound(expected.size(), false);
    int64_t passed_over = 0;
    for (const Cube& cube : found) {
      // A slice answers only for its own units.
      const std::optional<size_t> own = CensusUnitOf(run.engine, run.bound, cube, run.fill_order);
      if (!own || *own < range.first || *own >= range.end) {
        ++passed_over;
        continue;
      }
      const auto match = std::find_if(expected.begin(), expected.end(),
                                      [&](const AuditedClass& c) { return c.entries == cube; });
      if (match != expected.end()) {
        refound[static_cast<size_t>(match - expected.begin())] = true;
        continue;
      }
      differences.push_back(where + ": the search finds a class the file lacks: extent " +
                            std::to_string(CubeExtent(cube)) + ", entries " + EntryList(cube));
    }
    // Taken before the next loop, which appends the classes that were not found again to the same
    // list.
    const int64_t lacking = static_cast<int64_t>(differences.size());
    int64_t refound_count = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
      if (refound[i]) {
        ++refound_count;
        continue;
      }
      differences.push_back(where + ": class " + std::to_string(expected[i].number) +
                            " of the file is not found: extent " +
                            std::to_string(CubeExtent(expected[i].entries)) + ", entries " +
                            EntryList(expected[i].entries));
    }
    // Reached only by a unit searched to its end and compared. If a unit expects 3 classes and the
    // search finds 4, of which 2 match, 1 is new and 1 lies outside the file's units, then 2 are
    // re-found, 1 is passed over and differences grows by 2: the new class and the expected one
    // that was missed.
    ++outcome.units_audited;
    outcome.classes_refound += refound_count;
    outcome.classes_expected += static_cast<int64_t>(expected.size());
    outcome.passed_over += passed_over;
    outcome.differences += static_cast<int64_t>(differences.size());
    std::string text = where + " (" + UnitCellsText(census.auditor, run.bound, unit) +
                       "): " + std::to_string(refound_count) + " of " +
                       std::to_string(expected.size()) + " classes re-found";
    if (lacking > 0) text += ", " + std::to_string(lacking) + " found that the file lacks";
    if (passed_over > 0)
      text += ", " + std::to_string(passed_over) + " found outside the file's units passed over";
    text += ", " + FixedText(seconds, 3) + " CPU s\n";
    for (const std::string& difference : differences) text += difference + '\n';
    // The unit's line and its differences go out in one call, so they stay together. If the write
    // fails, the totals already include this unit.
    if (!observer.WriteLine(text)) {
      outcome.write_failed = true;
      return outcome;
    }
    progress.units_done = outcome.units_audited;
  }
  return outcome;
}

}  // namespace kubalto::results
