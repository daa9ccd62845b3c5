// `kubalto-search merge`: joins the outputs of consecutive --units slices
// into the output that one run over their units writes.
#pragma once

#include <string>
#include <vector>

#include "cli/search_tool.h"

namespace kubalto::cli {

// Returns the exit code or throws UsageError for slices that do not fit.
int RunMerge(const std::vector<std::string>& args, ToolIo& io);

}  // namespace kubalto::cli
