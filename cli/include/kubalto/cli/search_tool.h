// The headless search tool `kubalto-search`, as a library so tests can run it
// with their own streams.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace kubalto::run {
class UnitDealer;
}

namespace kubalto::cli {

struct ToolIo {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  bool err_is_terminal = false;  // progress lines only go to a terminal
  bool out_closed = false;       // the process started with standard output closed
  int out_fd = -1;               // the descriptor behind `out`, when there is one
};

// The exit code of a search stopped before its end: 128 + the stop signal
// that stopped it (run/stop_signals.h), or 3 when it was the time limit.
int StoppedExitCode();

// "cannot write to standard output: <the system's reason>".
std::string StandardOutputError(const ToolIo& io);

struct SearchOptions;
// Runs a search or census the options describe, with its files, progress
// line and closing message; returns the exit code or throws UsageError.
// With a dealer, other processes search the units (the cluster driver).
int RunDescribedSearch(const SearchOptions& options, ToolIo& io, run::UnitDealer* dealer = nullptr);

// Runs the tool with the arguments after the program name; returns the exit
// code (see exit_codes.h): 0 done, 1 a cube failed `verify` or no cube was
// found, 2 bad usage or input, 3 stopped by the time limit, 4 results could
// not be written, 128 + N stopped by signal N.
int RunSearchTool(const std::vector<std::string>& args, ToolIo& io);

}  // namespace kubalto::cli
