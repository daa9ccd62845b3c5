// The lines a run writes: cubes (text or JSON Lines), a census's classes,
// the summary line that closes a run (with its identity, so that slices and
// resumed runs can be matched up) and the closing messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "kubalto/engine/cube_checker.h"
#include "kubalto/engine/cube_symmetry.h"
#include "kubalto/results/class_counts.h"
#include "kubalto/results/run_description.h"
#include "kubalto/results/run_types.h"

namespace kubalto::results {

enum class Format { kText, kJsonl };

// A cube's entries as a JSON list, "[1,2,...]", the same in every locale.
std::string EntryList(const Cube& cube);

// The part of a cube line after its number: `,"extent":...}` in JSON Lines,
// `: extent ...` in text. Cubes are numbered only when written in order.
std::string CubeLineTail(Format format, const Cube& cube, int64_t extent, int32_t best_upper_bound);
std::string CubeLine(Format format, int64_t number, const std::string& tail);

// Seconds with three decimals and a decimal point, whatever the locale.
std::string SecondsText(double seconds);

// The closing JSON line of a run (or a slice of one).
std::string SummaryLine(const RunTotals& totals, bool completed, const RunIdentity& identity);

// How a run ended, as its closing message says it.
struct RunEnding {
  enum class Kind {
    kComplete,   // every unit asked for was searched
    kCubeLimit,  // the cubes asked for are written
    kTimeLimit,
    kStopped,  // by a signal (signal_number), or by the front end (0)
  };
  Kind kind = Kind::kComplete;
  int signal_number = 0;
};
// "complete", "stopped by the time limit", "stopped by signal 15", ...
std::string EndingText(const RunEnding& ending);

// "no solution was found.", "exactly one solution was found.", "12
// solutions were found.": the count of a run's closing message, in the
// tool's and the window's alike.
std::string SolutionsFoundText(int64_t cubes);

// The closing message of a text run, for standard error.
std::string ClosingMessage(const RunTotals& totals, const RunEnding& ending,
                           const RunIdentity& identity);

// A census writes one line per class: its canonical entries, the extent,
// the orbit (distinct images) and the plain search's cubes it stands for
// (half the orbit: the plain search keeps entry 8 at most 32).
std::string ClassLineTail(Format format, const Cube& cube, int64_t extent, int orbit);
std::string ClassLine(Format format, int64_t number, const std::string& tail);

// Classes and cubes by extent, for a census's summary.
struct ExtentTally {
  int64_t classes = 0;
  int64_t cubes = 0;
};
using ByExtent = std::map<int64_t, ExtentTally>;

// {"summary":{"classes":C,"cubes":N,"completed":...,"by_extent":{...},...}}
std::string CensusSummaryLine(const RunTotals& totals, bool completed, const RunIdentity& identity,
                              const ByExtent& by_extent);
// A census of counts: its summary alone, with counts and fingerprints by
// extent and subtotals (class_counts.h) in place of by_extent's tallies.
std::string CensusCountsSummaryLine(const RunTotals& totals, bool completed,
                                    const RunIdentity& identity, const ClassCounts& counts);
std::string CensusClosingMessage(const RunTotals& totals, const RunEnding& ending,
                                 const RunIdentity& identity, const ByExtent& by_extent);

// What `canonical` writes of a cube: its canonical form, extent, orbit,
// the plain search's cubes of its class and the census unit holding it.
std::string CanonicalLine(const CanonicalForm& form, int64_t extent, size_t unit);

// `canonical`'s last line: how many forms it wrote, of which rule, and the
// bound of their units; with --images, how many images.
std::string CanonicalSummaryLine(int64_t forms, CanonicalRule rule, CensusEngine engine,
                                 int64_t bound);
std::string ImagesSummaryLine(int64_t images, int64_t bound);

// The distinct images of a cube that the plain search finds (entry 8 at
// most 32), one line each with the plain search's work unit (entries 8 and
// 12) of this bound: classes expanded this way can be counted against
// plain runs of a few units.
std::string ImageLines(const Cube& cube, int64_t bound);

}  // namespace kubalto::results
