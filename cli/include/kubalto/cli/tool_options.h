// The options of `kubalto-search` and the helpers that read them, shared by
// its commands (search, units, merge, verify).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kubalto/cli/option_parser.h"
#include "kubalto/engine/cube_symmetry.h"
#include "kubalto/engine/search_state.h"
#include "kubalto/results/input_error.h"
#include "kubalto/results/number_text.h"
#include "kubalto/results/result_format.h"
#include "kubalto/results/run_description.h"
#include "kubalto/results/run_types.h"
#include "kubalto/run/run_terms.h"

namespace kubalto::cli {

// Bad usage: the tool prints the message and a pointer to --help, and
// exits with 2. Input that does not fit (a file, the memory, the threads),
// which the run library refuses with a run::InputError, ends the same way
// with its one line alone: --help would not help there.
struct UsageError : run::InputError {};
using run::ParseInteger;
using run::Quoted;

using run::Format;
using run::UnitRange;

// What the search commands are asked: the run, and how the tool keeps and
// shows its results (none of which changes the cubes).
struct SearchOptions {
  run::RunDescription run;  // its threads: 0 when --jobs is not given
  double time_limit = 0;    // 0: no limit
  Format format = Format::kText;
  bool quiet = false;
  std::string output;      // empty: standard output
  std::string checkpoint;  // empty: none
  double checkpoint_interval = 5;
  std::string unit_costs;  // empty: none
};

// Reads the search options; throws UsageError naming the bad argument.
SearchOptions ParseSearchOptions(const std::vector<std::string>& args);
// The same from arguments already read by the search's table.
SearchOptions SearchOptionsFrom(const ParsedArgs& parsed);

int64_t ParseBound(const std::string& text);
// "central" or "extreme", for --rule.
CanonicalRule ParseRule(const std::string& text);
// A whole number from 1 up; throws UsageError naming the option.
int64_t ParsePositive(const std::string& option, const std::string& text);
// --units A:B with whole numbers 0 <= A < B; whether B lies within the
// run is for the run to check.
UnitRange ParseUnits(const std::string& text);
// --random-seed S, a whole number from 0 to 2^64 - 1.
uint64_t ParseRandomSeed(const std::string& text);
// The most threads a run starts: far beyond any machine's cores, and low
// enough that a typo cannot exhaust the process's threads.
inline constexpr int64_t kMaxJobs = 1024;
// A thread count from 1 to kMaxJobs; throws UsageError naming the option.
int ParseJobs(const std::string& option, const std::string& text);
// The most seconds a time option takes: some 31 years, beyond any run.
inline constexpr double kMaxOptionSeconds = 1e9;
// Seconds above 0, up to kMaxOptionSeconds, read the same in every locale.
double ParseSeconds(const std::string& option, const std::string& text);
// A whole number from `low` to `high`; throws UsageError naming the option
// and the range.
int64_t ParseWholeIn(const std::string& option, const std::string& text, int64_t low, int64_t high);
// The largest bound a census (and canonical's units) takes, of either engine.
int64_t MaxCensusBound();

// The tables of the tool's commands, read by the one option parser.
extern const CommandSpec kSearchCommand;
extern const CommandSpec kUnitsCommand;
extern const CommandSpec kMergeCommand;
extern const CommandSpec kVerifyCommand;
extern const CommandSpec kBenchCommand;
extern const CommandSpec kCensusCommand;
extern const CommandSpec kCensusUnitsCommand;
extern const CommandSpec kCanonicalCommand;
extern const CommandSpec kCountsCommand;
extern const CommandSpec kCensusBenchCommand;

// What the exit codes of a command (its name, "" for the search) mean, as
// its --help ends: only the codes it can end with.
std::string ExitCodesHelp(std::string_view command);
// Those of every command, as the tool's own --help ends.
std::string AllExitCodesHelp();

}  // namespace kubalto::cli
