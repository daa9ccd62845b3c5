// Checks every line of a result file: each cube with the independent
// checker, and everything each line claims about its cube (result_check.h);
// lines of every format are read as what they are: cube and class lines,
// images, canonical forms, bare lists of 64 numbers. Summaries give the
// bound and the census rule when none is given, and their counts are
// checked against the lines.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <string>

#include "kubalto/engine/cube_symmetry.h"

namespace kubalto::results {

// Where the bound (or rule) the lines were checked under came from.
enum class CheckedUnder {
  kGiven,    // the caller's
  kSummary,  // the input's summary
  kDefault,  // neither: 100, or the central rule
};

// What a check of a result file found; its front end sums it up.
struct VerifyOutcome {
  std::string input;             // 'path', or "standard input"
  int64_t cubes = 0;             // the lines read as cubes (of a census: its classes)
  int64_t classes = 0;           // of them, class lines
  int64_t failed = 0;            // of them, those that failed
  int64_t summaries = 0;         // summary lines read
  int64_t other_failed = 0;      // summaries and other lines that failed
  bool complete_census = false;  // a sound summary closes a complete census
  bool complete_search = false;  // a sound summary closes a complete search
  bool counts = false;           // of them, a census of counts (no lines to check)
  int64_t bound = 100;
  CheckedUnder bound_from = CheckedUnder::kDefault;
  bool read_classes = false;  // class lines or canonical forms, checked under the rule
  CanonicalRule rule = CanonicalRule::kCentral;
  CheckedUnder rule_from = CheckedUnder::kDefault;

  // At least one cube or summary, and every line sound: a complete census
  // or search that found nothing is a result too.
  bool sound() const { return cubes + summaries > 0 && failed == 0 && other_failed == 0; }
};

// Reads the file at `path` (standard input `in` when none, or "-") and
// writes a line per failing line to `report`. Throws InputError for input
// that cannot be read (a directory, a read error), or summaries naming
// different bounds or rules.
VerifyOutcome VerifyResults(const std::optional<std::string>& path, std::istream& in,
                            std::optional<int64_t> given_bound,
                            std::optional<CanonicalRule> given_rule, std::ostream& report);

}  // namespace kubalto::results
