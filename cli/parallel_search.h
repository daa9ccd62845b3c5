// The tool's search on work units: several threads (--jobs), a slice of the
// units (--units), and an output that survives a stop (--output with
// --checkpoint).
#pragma once

#include "cli/result_format.h"
#include "cli/search_tool.h"
#include "cli/tool_options.h"
#include "engine/work_units.h"

namespace kubalto::cli {

// The identity of a run with these options over `plan`.
RunIdentity IdentityOf(const SearchOptions& options, const WorkPlan& plan);

// Runs the search of `options` on work units; returns the exit code or
// throws UsageError.
int RunUnitSearch(const SearchOptions& options, const WorkPlan& plan, ToolIo& io);

}  // namespace kubalto::cli
