// Checks every cube of a result file with the independent checker, reading
// each line as what it is: cube and class lines of every format, images,
// bare lists of 64 numbers; summaries give the bound when none is given.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <string>

namespace kubalto::run {

// Reads the file at `path` (standard input `in` when none, or "-") and
// writes a line per failing cube and a closing line to `report`. Returns
// true when there was at least one cube and all were sound. Throws
// InputError for input that cannot be read, or summaries naming different
// bounds.
bool VerifyResults(const std::optional<std::string>& path, std::istream& in,
                   std::optional<int64_t> given_bound, std::ostream& report);

}  // namespace kubalto::run
