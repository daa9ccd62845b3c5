// The headless search tool `kubalto-search`, as a library so tests can run it
// with their own streams.
#pragma once

#include <atomic>
#include <iosfwd>
#include <string>
#include <vector>

namespace kubalto::cli {

struct ToolIo {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  bool err_is_terminal = false;  // progress lines only go to a terminal
};

// Set from a signal handler (SIGINT, SIGTERM): the running search stops at
// its next check point and the tool ends as after a finished search.
std::atomic<bool>& InterruptRequested();

// Runs the tool with the arguments after the program name; returns the exit
// code: 0 finished or stopped search, 1 a cube failed `verify`, 2 bad usage.
int RunSearchTool(const std::vector<std::string>& args, ToolIo& io);

}  // namespace kubalto::cli
