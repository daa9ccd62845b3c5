// What `counts` makes of a census's class file: the summary a census of
// counts of the same run writes (class_counts.h), computed from the class
// lines after each has passed the checks `verify` makes, so that a
// published class list and a run of counts can be compared.
#pragma once

#include <istream>
#include <optional>
#include <ostream>
#include <string>

namespace kubalto::results {

// Writes the counts summary to `out`; returns false, with a line per fault
// in `report` and nothing written, when a line fails or the file is no
// census closed by its summary. Throws InputError for input that cannot be
// read.
bool WriteCountsOfFile(const std::optional<std::string>& path, std::istream& in, std::ostream& out,
                       std::ostream& report);

}  // namespace kubalto::results
