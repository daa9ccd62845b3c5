/*
 * Joins the outputs of slices of one search into the output of a single run. It reads the files
 * twice: ReadSlice checks each one in full and keeps just its identity, totals and counts, then
 * MergeSlices puts the slices in order, proves that they fit together, and reads the files again
 * to copy their lines under new numbers. Lines are thus never all held in memory, and nothing is
 * written until each slice has passed. Problems end the merge with an InputError.
 */
#include "kubalto/results/merge.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>

#include "checked_lines.h"
#include "json_lite.h"
#include "kubalto/results/checkpoint.h"
#include "kubalto/results/class_counts.h"
#include "kubalto/results/input_error.h"
#include "kubalto/results/result_format.h"
#include "kubalto/results/result_reader.h"

namespace kubalto::results {
namespace {

// What is kept of a slice between the two readings. The lines themselves are not stored; `path` is
// there to open the file again.
struct Slice {
  std::string path;
  RunIdentity identity;
  RunTotals totals;
  ClassCounts counts;  // of a census of counts, which has no lines
};

// Checks one slice output completely before anything is written: cube
// lines numbered 1, 2, ..., each sound and true to what it claims (as
// `verify` checks it), and a summary of a finished run last whose counts
// are those of the lines.
Slice ReadSlice(const std::string& path) {
  // The path is always given here, so the stream that ResultInput also takes is an empty one.
  std::istringstream no_input;
  ResultInput input(path, no_input);
  CheckedLines lines(input, std::nullopt, std::nullopt);
  Slice slice;
  slice.path = path;
  std::optional<JsonValue> summary;
  std::string summary_line;
  int64_t summary_line_number = 0;
  std::vector<std::string> summary_faults;
  int64_t cubes = 0;
  int64_t class_lines = 0;
  CheckedLine line;
  while (lines.Next(line)) {
    const std::string where = Quoted(path) + " line " + std::to_string(line.number);
    if (line.kind == CheckedLine::Kind::kOther && line.text.size() >= kMaxLineBytes)
      throw InputError{where + " is longer than any result's line (" +
                       std::to_string(input.length()) + " bytes)"};
    // Refused even if the text so far would parse, as a cut number can still look like a number.
    if (!line.ended) throw InputError{where + " is cut off: the slice did not finish writing"};
    // Stands before the kind is looked at, so a second summary is refused just like a further cube
    // line.
    if (summary) throw InputError{where + ": nothing may follow the summary line"};
    if (line.kind == CheckedLine::Kind::kSummary) {
      std::string error;
      summary = ParseJson(line.text, error);
      if (!summary) throw InputError{where + ": the summary is not valid JSON (" + error + ")"};
      summary_line = line.text;
      summary_line_number = line.number;
      // Held back until the end, so that an unfinished run, a damaged field or a wrong count is
      // reported by its own message first.
      summary_faults = line.faults;
      continue;
    }
    std::string problem;
    const std::optional<NumberedLine> fields = ReadNumberedLine(line.text, problem);
    if (!fields)
      throw InputError{
          .message = where + " is neither a JSON cube line nor a summary (" + problem + ")",
          .kind = InputErrorKind::kSliceNotJsonLines,
          .file = path};
    // Adds one for a class line and nothing for a cube line; the total is compared with `cubes`
    // after the loop.
    class_lines += fields->census;
    if (fields->number != ++cubes)
      throw InputError{where + " holds cube " + std::to_string(fields->number) + " where cube " +
                       std::to_string(cubes) + " belongs"};
    if (!line.faults.empty())
      throw InputError{where + " fails: " + line.faults.front() +
                       "; merge joins only slices whose every line is true"};
  }
  if (!summary) throw InputError{Quoted(path) + " has no summary line: the slice did not finish"};
  try {
    const JsonValue& fields = Field(*summary, "summary");
    slice.identity = RunIdentity::FromJson(fields);
    if (!BoolField(fields, "completed"))
      throw InputError{Quoted(path) +
                       " is an incomplete slice (stopped before its end); "
                       "resume or rerun it before merging"};
    // A census counts its lines as classes.
    slice.totals.cubes = IntegerField(
        fields, slice.identity.description.census() ? "classes" : "cubes", 0, kMaxCount);
    slice.totals.progress_updates = IntegerField(fields, "progress_updates", 0, kMaxCount);
    // bound + 1 stands for no cube found yet, so it is the highest value allowed. A census summary
    // is not asked for the field and gets that value.
    slice.totals.best_upper_bound =
        slice.identity.description.census()
            ? static_cast<int32_t>(slice.identity.description.bound + 1)
            : static_cast<int32_t>(IntegerField(fields, "best_upper_bound", 1,
                                                slice.identity.description.bound + 1));
    slice.totals.seconds = NumberField(fields, "seconds");
    // Put as a negated range so that a value which compares false with everything, as NaN does,
    // fails too.
    if (!(slice.totals.seconds >= 0 && slice.totals.seconds <= kMaxSeconds))
      throw JsonFieldError{"\"seconds\" is not a time"};
  } catch (const JsonFieldError& error) {
    throw InputError{Quoted(path) + " has a damaged summary: " + error.message};
  }
  if (slice.identity.description.counts) {
    // Its summary is all there is; the checks of the summary line (below)
    // found its numbers consistent.
    try {
      slice.counts = ClassCounts::FromJson(Field(*summary, "summary"));
    } catch (const JsonFieldError& error) {
      throw InputError{Quoted(path) + " has a damaged summary: " + error.message};
    }
    // The comparisons below are about lines. Giving both counters the summary's number lets them
    // hold for a slice of counts.
    cubes = slice.totals.cubes;
    class_lines = cubes;
  }
  // All lines must be of the kind the summary implies: a census with five lines, one of them a
  // cube line, has 4 class lines against 5, and any other run must have 0.
  if (class_lines != (slice.identity.description.census() ? cubes : 0))
    throw InputError{Quoted(path) +
                     (slice.identity.description.census() ? " is a census but holds cube lines"
                                                          : " holds class lines of a census") +
                     " where its summary says otherwise"};
  // The numbering check cannot see lines missing at the end: 1, 2, 3 is in order even when a
  // fourth was lost. The summary's count shows it.
  if (slice.totals.cubes != cubes)
    throw InputError{Quoted(path) + " holds " + std::to_string(cubes) +
                     " cubes but its summary counts " + std::to_string(slice.totals.cubes)};
  // What the lines add up to (by_extent of a census) against the summary.
  if (!summary_faults.empty())
    throw InputError{Quoted(path) + " line " + std::to_string(summary_line_number) +
                     " fails: " + summary_faults.front()};
  // Zero means that the run had no limit.
  if (slice.identity.description.max_cubes != 0)
    throw InputError{
        .message = Quoted(path) + " was run with a cube limit: only whole slices can be merged",
        .kind = InputErrorKind::kSliceWithCubeLimit,
        .file = path};
  return slice;
}

}  // namespace

// The order of `paths` does not matter, and a single slice is accepted. A file that changes
// between the readings is found only in the second, when lines may already have gone to `out`.
void MergeSlices(const std::vector<std::string>& paths, std::ostream& out) {
  std::vector<Slice> slices;
  for (const std::string& path : paths) slices.push_back(ReadSlice(path));
  // Must come before front() and back() below, which need at least one slice.
  if (slices.empty()) throw InputError{"merge needs the slice outputs to join"};

  // In unit order, whatever order the shell listed them in.
  std::stable_sort(slices.begin(), slices.end(), [](const Slice& a, const Slice& b) {
    return a.identity.units().first < b.identity.units().first;
  });
  const Slice& first = slices.front();
  for (size_t i = 1; i < slices.size(); ++i) {
    const Slice& before = slices[i - 1];
    const Slice& slice = slices[i];
    RunIdentity same = slice.identity;
    // The units are the one thing in which slices may differ. With them made equal in the copy,
    // any difference left means another search.
    same.description.units = first.identity.units();
    if (const std::optional<std::string> difference = first.identity.DifferenceFrom(
            same, "in " + Quoted(first.path), "in " + Quoted(slice.path)))
      throw InputError{Quoted(slice.path) + " belongs to another search than " +
                       Quoted(first.path) + " (" + *difference + ")"};
    // Ranges include `first` and exclude `end`, so neighbours must meet exactly. After units 0 to
    // 10 a slice from 10 fits, one from 8 overlaps, and one from 12 leaves 10 and 11 missing. As
    // the slices are sorted, comparing neighbours is enough.
    if (slice.identity.units().first < before.identity.units().end)
      throw InputError{Quoted(before.path) + " (units " + RangeText(before.identity.units()) +
                       ") and " + Quoted(slice.path) + " (units " +
                       RangeText(slice.identity.units()) + ") overlap"};
    if (slice.identity.units().first > before.identity.units().end)
      throw InputError{
          "units " + RangeText({before.identity.units().end, slice.identity.units().first}) +
          " are missing between " + Quoted(before.path) + " and " + Quoted(slice.path)};
  }

  RunIdentity merged = first.identity;
  // With no gap or overlap left, the span from the first start to the last end is just the units
  // of all slices together. The rest of the identity is the same in each, so the first one's
  // serves.
  merged.description.units =
      UnitRange{first.identity.units().first, slices.back().identity.units().end};
  RunTotals totals;
  // Starts at the value for nothing found, and is lowered below only with the reduction.
  totals.best_upper_bound = static_cast<int32_t>(merged.description.bound + 1);
  ByExtent by_extent;
  bool reported = false;
  for (const Slice& slice : slices) {
    std::ifstream stream(slice.path, std::ios::binary);
    LineReader reader(*stream.rdbuf(), nullptr);
    std::string line;
    for (;;) {
      const LineReader::Result result = reader.Next(line);
      if (result == LineReader::Result::kEnd) break;
      if (result != LineReader::Result::kLine)
        throw InputError{Quoted(slice.path) + " changed while it was merged"};
      // Passes over each slice's own summary, since one for the whole is written at the end. rfind
      // with position 0 tests only the start of the line.
      if (line.rfind(kCubePrefix, 0) != 0 && line.rfind(kClassPrefix, 0) != 0) continue;
      std::string problem;
      const std::optional<NumberedLine> fields = ReadNumberedLine(line, problem);
      // The first reading accepted this line, so a failure now means that the file is no longer
      // the same.
      if (!fields) throw InputError{Quoted(slice.path) + " changed while it was merged"};
      // With the reduction each slice hunted on its own; one run over all
      // of them reports a cube only when it beats every cube before it.
      if (merged.description.reduce && reported && fields->extent >= totals.best_upper_bound)
        continue;
      // Only cubes that pass the test above get here. If one slice reports extents 9 and 7 and the
      // next 8 and 6, the merged file has 9, 7, 6: the 8 is dropped because 7 was already reached.
      // An equal extent is dropped as well.
      if (merged.description.reduce) {
        reported = true;
        totals.best_upper_bound = static_cast<int32_t>(fields->extent);
      }
      // Counted after the skip and across all slices, so the new numbers run on without gaps.
      ++totals.cubes;
      if (fields->census) {
        // Sums for the census summary: two lines of one extent with 24 and 12 cubes add 2 classes
        // and 36 cubes to its tally.
        ExtentTally& tally = by_extent[fields->extent];
        ++tally.classes;
        tally.cubes += fields->cubes;
      }
      // Only the prefix and number are written anew. From `tail` on the line is copied byte for
      // byte, so no value can change by being read and printed again.
      out << (fields->census ? kClassPrefix : kCubePrefix) << std::to_string(totals.cubes)
          << std::string_view(line).substr(fields->tail) << '\n';
    }
    // Each count is at most 2^53; only some thousand slices could pass 2^63.
    if (__builtin_add_overflow(totals.progress_updates, slice.totals.progress_updates,
                               &totals.progress_updates))
      throw InputError{"the slices' progress updates add up beyond 64 bits"};
    // This is the sum of the slices' running times, which is more than the time that passed if
    // they ran side by side.
    totals.seconds += slice.totals.seconds;
  }
  if (merged.description.counts) {
    ClassCounts counts;
    for (const Slice& slice : slices) counts.Add(slice.counts);
    // No lines were counted for such a merge, so the total is taken from the added counts.
    totals.cubes = counts.Total().classes;
    out << CensusCountsSummaryLine(totals, true, merged, counts);
  } else {
    // `true` marks the run as completed, which ReadSlice has required of each slice.
    out << (merged.description.census() ? CensusSummaryLine(totals, true, merged, by_extent)
                                        : SummaryLine(totals, true, merged));
  }
  // Makes a failed write show in the stream's state by the time this returns.
  out.flush();
}

}  // namespace kubalto::results
