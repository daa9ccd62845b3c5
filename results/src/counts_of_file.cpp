/*
 * Turns a census that lists its classes line by line into a single summary line of counts. Class
 * lines are added to one ClassCounts as they are read, and the run's identity and totals come from
 * the file's own summary. A line that fails is told to `report` and reading goes on, so one run
 * names each failing line. `out` is written in the last step alone, so a refused file leaves it
 * untouched.
 */
#include "kubalto/results/counts_of_file.h"

#include "checked_lines.h"
#include "json_lite.h"
#include "kubalto/results/class_counts.h"
#include "kubalto/results/result_format.h"
#include "symmetry_view.h"

namespace kubalto::results {

bool WriteCountsOfFile(const std::optional<std::string>& path, std::istream& in, std::ostream& out,
                       std::ostream& report) {
  ResultInput input(path, in);
  CheckedLines lines(input, std::nullopt, std::nullopt);
  ClassCounts counts;
  std::optional<JsonValue> summary;
  int64_t failed = 0;
  CheckedLine line;
  while (lines.Next(line)) {
    if (!line.faults.empty()) {
      ++failed;
      report << "line " << line.number << " fails: " << line.faults.front() << '\n';
      continue;
    }
    if (line.kind == CheckedLine::Kind::kSummary) {
      if (summary) {
        ++failed;
        report << "line " << line.number << ": a census file has one summary, this is another\n";
      }
      std::string error;
      summary = ParseJson(line.text, error);
      continue;
    }
    if (line.kind != CheckedLine::Kind::kCube || line.read->kind != ResultLine::Kind::kClass) {
      ++failed;
      report << "line " << line.number << " is no class line\n";
      continue;
    }
    // Fingerprints are of the central form, whatever rule the file is of;
    // the library's own view of symmetry finds it.
    const Cube& entries = line.read->entries;
    // The tests above must stay before this: extent and orbit are dereferenced here without a
    // check of their own.
    counts.Add(lines.rule() == CanonicalRule::kCentral
                   ? entries
                   : SymmetryView::Get().Canonical(entries, CanonicalRule::kCentral).entries,
               *line.read->extent, static_cast<int>(*line.read->orbit));
  }
  // Told only when nothing else failed, since a summary with faults was skipped above and would
  // look absent here.
  if (failed == 0 && !summary) {
    ++failed;
    report << input.name() << " has no summary: it is no finished census\n";
  }
  if (failed > 0) {
    report << failed << (failed == 1 ? " line" : " lines") << " of " << input.name()
           << " failed; no counts written\n";
    return false;
  }
  // This and the field readers below throw JsonFieldError, which passes on to the caller.
  const JsonValue& fields = Field(*summary, "summary");
  RunIdentity identity = RunIdentity::FromJson(fields);
  if (!identity.description.census() || identity.description.counts) {
    report << input.name() << " is no census with class lines\n";
    return false;
  }
  identity.description.counts = true;
  RunTotals totals;
  // For a census the total named cubes holds the number of classes.
  totals.cubes = counts.Total().classes;
  totals.progress_updates = IntegerField(fields, "progress_updates", 0, INT64_MAX);
  totals.seconds = NumberField(fields, "seconds");
  out << CensusCountsSummaryLine(totals, BoolField(fields, "completed"), identity, counts);
  return true;
}

}  // namespace kubalto::results
