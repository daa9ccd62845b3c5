// `kubalto-search audit`: units of a census file searched again by the
// other census engine and compared class for class (results/audit.h).
#pragma once

#include <string>
#include <vector>

#include "kubalto/cli/option_parser.h"
#include "kubalto/cli/search_tool.h"

namespace kubalto::cli {

extern const CommandSpec kAuditCommand;

int RunAudit(const std::vector<std::string>& args, ToolIo& io);

}  // namespace kubalto::cli
