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

namespace kubalto::run {

// Reads the file at `path` (standard input `in` when none, or "-") and
// writes a line per failing line and a closing line to `report`. Returns
// true when there was at least one cube and every line was sound. Throws
// InputError for input that cannot be read (a directory, a read error), or
// summaries naming different bounds or rules.
bool VerifyResults(const std::optional<std::string>& path, std::istream& in,
                   std::optional<int64_t> given_bound, std::optional<CanonicalRule> given_rule,
                   std::ostream& report);

}  // namespace kubalto::run
