// `kubalto-search hunt` and `kubalto-search bench hunt`: cubes of small
// extent found quickly by the randomised hunt, and its benchmark.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "kubalto/cli/exit_codes.h"
#include "kubalto/cli/option_parser.h"
#include "kubalto/cli/search_tool.h"
#include "kubalto/engine/hunt_search.h"
#include "kubalto/run/hunt_run.h"

namespace kubalto::cli {

using run::HuntOutcome;

// The option tables of `hunt` and `bench hunt`.
extern const CommandSpec kHuntCommand;
extern const CommandSpec kHuntBenchCommand;

int RunHunt(const std::vector<std::string>& args, ToolIo& io);
int RunHuntBench(const std::vector<std::string>& args, ToolIo& io);

}  // namespace kubalto::cli
