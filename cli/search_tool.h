// The headless search tool `kubalto-search`, as a library so tests can run it
// with their own streams.
#pragma once

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <optional>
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

// The 64 entries of one result line: a jsonl cube or class, a text line or
// a bare list of 64 numbers. Returns nullopt for a summary line; `problem`
// says what is wrong with a line that is no cube.
std::optional<std::vector<int64_t>> EntriesOfLine(const std::string& line, std::string& problem);

}  // namespace kubalto::cli
