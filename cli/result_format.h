// The lines the tool writes: cubes (text or JSON Lines), the summary line of
// a run and the description of a run's options that summaries and
// checkpoints carry, so that slices and resumed runs can be matched up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "cli/json_lite.h"
#include "cli/tool_options.h"
#include "engine/cube_checker.h"
#include "run/run_types.h"

namespace kubalto::cli {

// What fixes the cubes of a run: two runs with equal identities write the
// same cubes in the same order.
struct RunIdentity {
  int64_t bound = 100;
  bool seeds_on = false;
  Seeds seeds;
  bool reduce = false;
  int64_t max_cubes = 0;
  UnitRange units;
  size_t unit_count = 0;
  bool census = false;  // the census of classes, by `rule`
  CanonicalRule rule = CanonicalRule::kCentral;

  // `"bound":100,"seeds":null,...` without braces, to go inside an object.
  std::string JsonMembers() const;
  // Reads the members written by JsonMembers; throws JsonFieldError.
  static RunIdentity FromJson(const JsonValue& object);
  // The first difference as "bound 100 there, 90 here" (with the two
  // labels given); nullopt when equal.
  std::optional<std::string> DifferenceFrom(const RunIdentity& here,
                                            const std::string& this_label = "there",
                                            const std::string& here_label = "here") const;
  bool whole_run() const { return units.first == 0 && units.end == unit_count; }
};

using run::RunTotals;

// The part of a cube line after its number: `,"extent":...}` in JSON Lines,
// `: extent ...` in text. Cubes are numbered only when written in order.
std::string CubeLineTail(Format format, const Cube& cube, int64_t extent, int32_t best_upper_bound);
std::string CubeLine(Format format, int64_t number, const std::string& tail);

// Seconds with three decimals and a decimal point, whatever the locale.
std::string SecondsText(double seconds);

// The closing JSON line of a run (or a slice of one).
std::string SummaryLine(const RunTotals& totals, bool completed, const RunIdentity& identity);

// The closing message of a text run, for standard error.
std::string ClosingMessage(const RunTotals& totals, bool completed, const RunIdentity& identity);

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
std::string CensusClosingMessage(const RunTotals& totals, bool completed,
                                 const RunIdentity& identity, const ByExtent& by_extent);

}  // namespace kubalto::cli
