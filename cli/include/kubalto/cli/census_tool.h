// The tool's census commands: `census` (a census run, through the same
// threaded runner, output files and checkpoints as a search), `units
// census`, `canonical` (the canonical form of cubes read) and `bench census`.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "kubalto/cli/search_tool.h"
#include "kubalto/cli/tool_options.h"

namespace kubalto::cli {

// The search options without seeds and reduction, plus --rule.
SearchOptions ParseCensusOptions(const CommandSpec& command, const std::vector<std::string>& args);

int RunCensus(const std::vector<std::string>& args, ToolIo& io);
int RunCensusUnits(const std::vector<std::string>& args, ToolIo& io);
int RunCanonical(const std::vector<std::string>& args, ToolIo& io);
int RunCounts(const std::vector<std::string>& args, ToolIo& io);
int RunCensusBench(const std::vector<std::string>& args, ToolIo& io);

}  // namespace kubalto::cli
