/*
 * Turns cubes, classes and run totals into the lines a run writes, as JSON or plain text, and into
 * closing messages for people. Cube and class lines come in two parts, a tail without the number
 * and a function that puts the number in front, so that a tail can be built before its number is
 * known. Summaries join the totals with the members that the run's identity writes for itself.
 * OnlyFields in result_check.cpp refuses names it does not know, so a field added to a summary
 * here must be added to its lists too.
 */
#include "kubalto/results/result_format.h"

#include <charconv>
#include <cstdio>
#include <limits>
#include <locale>
#include <set>
#include <sstream>

#include "kubalto/engine/search_driver.h"
#include "kubalto/engine/work_units.h"

namespace kubalto::results {

std::string SecondsText(double seconds) {
  // to_chars, not printf: a decimal point in every locale.
  char text[400];  // room for any double in fixed notation
  // Three decimals are always written: 12.5 becomes "12.500". The largest double has 309 digits
  // before the point, so the buffer has room to spare.
  const auto [end, error] =
      std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 3);
  if (error != std::errc()) return "0.000";
  // to_chars writes no terminating zero, so the length has to come from end.
  return std::string(text, end);
}

std::string EntryList(const Cube& cube) {
  std::string list = "[";
  for (size_t i = 0; i < cube.size(); ++i) {
    if (i) list += ',';
    list += std::to_string(cube[i]);
  }
  return list + "]";
}

// Gives what follows the number in a cube line, newline included. In JSON it begins with a comma
// and closes a brace that it does not open, so it is complete only behind the head that CubeLine
// adds.
std::string CubeLineTail(Format format, const Cube& cube, int64_t extent,
                         int32_t best_upper_bound) {
  std::string tail;
  // Only spares the string from growing step by step; a longer line still fits.
  tail.reserve(320);
  if (format == Format::kJsonl) {
    tail += ",\"extent\":" + std::to_string(extent) +
            ",\"best_upper_bound\":" + std::to_string(best_upper_bound) +
            ",\"entries\":" + EntryList(cube) + "}\n";
  } else {
    tail += ": extent " + std::to_string(extent) + ", best upper bound " +
            std::to_string(best_upper_bound) + ":";
    for (int64_t v : cube) tail += ' ' + std::to_string(v);
    tail += '\n';
  }
  return tail;
}

std::string CubeLine(Format format, int64_t number, const std::string& tail) {
  // The parentheses are needed: without them the whole sum would belong to the plain text branch,
  // and a JSON line would end after its head.
  return (format == Format::kJsonl ? "{\"cube\":" : "cube ") + std::to_string(number) + tail;
}

// The identity's members are pasted in behind a comma, so they must come without braces of their
// own. The two braces at the end close the summary and the object around it.
std::string SummaryLine(const RunTotals& totals, bool completed, const RunIdentity& identity) {
  return "{\"summary\":{\"cubes\":" + std::to_string(totals.cubes) +
         ",\"completed\":" + (completed ? "true" : "false") +
         ",\"best_upper_bound\":" + std::to_string(totals.best_upper_bound) +
         ",\"progress_updates\":" + std::to_string(totals.progress_updates) +
         ",\"seconds\":" + SecondsText(totals.seconds) + "," + identity.JsonMembers() + "}}\n";
}

namespace {

// "1 progress update", "2 progress updates": a run stopped at its first cube
// may have made a single one.
std::string ProgressUpdatesText(int64_t count) {
  return std::to_string(count) + (count == 1 ? " progress update" : " progress updates");
}

}  // namespace

std::string EndingText(const RunEnding& ending) {
  switch (ending.kind) {
    case RunEnding::Kind::kComplete: return "complete";
    case RunEnding::Kind::kCubeLimit: return "stopped at the cube limit";
    case RunEnding::Kind::kTimeLimit: return "stopped by the time limit";
    case RunEnding::Kind::kStopped: break;
  }
  // Signal 15 gives "stopped by signal 15"; a number of 0 or less means that no signal is named.
  return ending.signal_number > 0 ? "stopped by signal " + std::to_string(ending.signal_number)
                                  : "stopped";
}

std::string SolutionsFoundText(int64_t cubes) {
  if (cubes == 0) return "no solution was found.";
  if (cubes == 1) return "exactly one solution was found.";
  return std::to_string(cubes) + " solutions were found.";
}

std::string ClosingMessage(const RunTotals& totals, const RunEnding& ending,
                           const RunIdentity& identity) {
  std::ostringstream message;
  // The classic locale keeps the stream from grouping digits, as a global locale might: 1234567
  // stays as it is.
  message.imbue(std::locale::classic());
  message << "search " << EndingText(ending) << '\n' << SolutionsFoundText(totals.cubes) << '\n';
  // Only a run over part of the units names them. The stored end is exclusive and the text
  // inclusive, so the range 3:8 is shown as "units 3..7".
  if (!identity.whole_run())
    message << "units " << identity.units().first << ".." << identity.units().end - 1 << " of "
            << identity.unit_count << '\n';
  message << "best upper bound " << totals.best_upper_bound << ", "
          << ProgressUpdatesText(totals.progress_updates) << ", " << SecondsText(totals.seconds)
          << " s\n";
  return message.str();
}

// Works like CubeLineTail, with ClassLine supplying the head. The cubes are derived from the orbit
// and not passed in, so the two cannot disagree: an orbit of 384 gives 192.
std::string ClassLineTail(Format format, const Cube& cube, int64_t extent, int orbit) {
  std::string tail;
  tail.reserve(320);
  if (format == Format::kJsonl) {
    tail += ",\"extent\":" + std::to_string(extent) + ",\"orbit\":" + std::to_string(orbit) +
            ",\"cubes\":" + std::to_string(orbit / 2) + ",\"entries\":" + EntryList(cube) + "}\n";
  } else {
    tail += ": extent " + std::to_string(extent) + ", orbit " + std::to_string(orbit) + ", " +
            std::to_string(orbit / 2) + " cubes:";
    for (int64_t v : cube) tail += ' ' + std::to_string(v);
    tail += '\n';
  }
  return tail;
}

std::string ClassLine(Format format, int64_t number, const std::string& tail) {
  return (format == Format::kJsonl ? "{\"class\":" : "class ") + std::to_string(number) + tail;
}

namespace {

int64_t CubesOf(const ByExtent& by_extent) {
  int64_t cubes = 0;
  for (const auto& [extent, tally] : by_extent) cubes += tally.cubes;
  return cubes;
}

}  // namespace

// In a census totals.cubes counts the classes found, so it is written as "classes", while "cubes"
// is the sum over the extents.
std::string CensusSummaryLine(const RunTotals& totals, bool completed, const RunIdentity& identity,
                              const ByExtent& by_extent) {
  std::ostringstream extents;
  for (const auto& [extent, tally] : by_extent) {
    // A position above 0 means that an extent has already been written, so commas stand only
    // between entries and an empty map gives {}.
    if (extents.tellp() > 0) extents << ',';
    extents << '"' << extent << "\":{\"classes\":" << tally.classes << ",\"cubes\":" << tally.cubes
            << '}';
  }
  return "{\"summary\":{\"classes\":" + std::to_string(totals.cubes) +
         ",\"cubes\":" + std::to_string(CubesOf(by_extent)) +
         ",\"completed\":" + (completed ? "true" : "false") + ",\"by_extent\":{" + extents.str() +
         "},\"progress_updates\":" + std::to_string(totals.progress_updates) +
         ",\"seconds\":" + SecondsText(totals.seconds) + "," + identity.JsonMembers() + "}}\n";
}

std::string CensusCountsSummaryLine(const RunTotals& totals, bool completed,
                                    const RunIdentity& identity, const ClassCounts& counts) {
  // Classes and cubes both come from the counts, not from totals, which supplies only the progress
  // updates and the seconds.
  const ClassTally total = counts.Total();
  return "{\"summary\":{\"classes\":" + std::to_string(total.classes) +
         ",\"cubes\":" + std::to_string(total.cubes) +
         ",\"completed\":" + (completed ? "true" : "false") + "," + counts.JsonMembers() +
         ",\"progress_updates\":" + std::to_string(totals.progress_updates) +
         ",\"seconds\":" + SecondsText(totals.seconds) + "," + identity.JsonMembers() + "}}\n";
}

std::string CensusClosingMessage(const RunTotals& totals, const RunEnding& ending,
                                 const RunIdentity& identity, const ByExtent& by_extent) {
  std::ostringstream message;
  message << "census (rule " << RuleName(identity.description.rule) << ", bound "
          << identity.description.bound << ") " << EndingText(ending) << '\n'
          << totals.cubes << (totals.cubes == 1 ? " class" : " classes") << ", "
          << CubesOf(by_extent) << " cubes of the plain search\n";
  for (const auto& [extent, tally] : by_extent)
    message << "extent " << extent << ": " << tally.classes
            << (tally.classes == 1 ? " class, " : " classes, ") << tally.cubes << " cubes\n";
  if (!identity.whole_run())
    message << "units " << identity.units().first << ".." << identity.units().end - 1 << " of "
            << identity.unit_count << '\n';
  message << ProgressUpdatesText(totals.progress_updates) << ", " << SecondsText(totals.seconds)
          << " s\n";
  return message.str();
}

std::string CanonicalLine(const CanonicalForm& form, int64_t extent, size_t unit) {
  return "{\"canonical\":" + EntryList(form.entries) + ",\"extent\":" + std::to_string(extent) +
         ",\"orbit\":" + std::to_string(form.orbit) +
         ",\"cubes\":" + std::to_string(form.orbit / 2) + ",\"unit\":" + std::to_string(unit) +
         "}\n";
}

std::string CanonicalSummaryLine(int64_t forms, CanonicalRule rule, CensusEngine engine,
                                 int64_t bound) {
  return "{\"summary\":{\"canonical\":true,\"cubes\":" + std::to_string(forms) + ",\"rule\":\"" +
         RuleName(rule) + "\",\"engine\":\"" + CensusEngineName(engine) +
         "\",\"bound\":" + std::to_string(bound) + "}}\n";
}

std::string ImagesSummaryLine(int64_t images, int64_t bound) {
  return "{\"summary\":{\"images\":true,\"cubes\":" + std::to_string(images) +
         ",\"bound\":" + std::to_string(bound) + "}}\n";
}

std::string ImageLines(const Cube& cube, int64_t bound) {
  std::string lines;
  std::set<Cube> seen;
  for (size_t k = 0; k < Symmetry().group.size(); ++k) {
    for (bool complement : {false, true}) {
      const Cube image = ImageOf(cube, k, complement);
      if (image[7] > 32 || !seen.insert(image).second) continue;
      const int64_t unit = PlainUnitOf(image, bound);
      lines += "{\"image\":" + std::to_string(seen.size()) + ",\"unit\":" + std::to_string(unit) +
               ",\"entries\":" + EntryList(image) + "}\n";
    }
  }
  return lines;
}

}  // namespace kubalto::results
