// `kubalto-search hunt` and `kubalto-search bench hunt`: cubes of small
// extent found quickly by the randomised hunt, and its benchmark.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/exit_codes.h"
#include "cli/option_parser.h"
#include "cli/search_tool.h"
#include "engine/hunt_search.h"
#include "run/hunt_run.h"

namespace kubalto::cli {

using run::HuntOutcome;

// The option tables of `hunt` and `bench hunt`.
extern const CommandSpec kHuntCommand;
extern const CommandSpec kHuntBenchCommand;

int RunHunt(const std::vector<std::string>& args, ToolIo& io);
int RunHuntBench(const std::vector<std::string>& args, ToolIo& io);

}  // namespace kubalto::cli
