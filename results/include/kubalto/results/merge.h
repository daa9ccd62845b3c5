// Joins the outputs of slices (runs over consecutive ranges of one run's
// units) into the output that one run over their units writes (with the
// reduction: the cubes that run would report, each of smaller extent than
// the last).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kubalto::results {

// Reads every slice completely before anything is written: each must be a
// finished slice of the same run as the others, and together they must
// cover their units without gap or overlap. Throws InputError naming the
// slice that does not fit.
void MergeSlices(const std::vector<std::string>& paths, std::ostream& out);

}  // namespace kubalto::results
