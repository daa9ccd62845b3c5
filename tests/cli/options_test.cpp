// The one option parser, through the tool: every command takes the same
// forms, answers --help anywhere, and refuses what it cannot read.
#include <gtest/gtest.h>

#include <sstream>

#include "test_support.h"
#include "tool_runner.h"

namespace kubalto::cli {
namespace {

using testing::RunTool;
using testing::ToolRun;

struct OptionCase {
  const char* name;
  std::vector<std::string> args;
  int code;
  const char* out;  // in standard output ("" : anything)
  const char* err;  // in standard error ("" : anything)
};
void PrintTo(const OptionCase& c, std::ostream* out) {
  *out << c.name << ':';
  for (const std::string& arg : c.args) *out << ' ' << arg;
}

class Options : public ::testing::TestWithParam<OptionCase> {};

TEST_P(Options, ExitCodeAndMessage) {
  const OptionCase& c = GetParam();
  const ToolRun run = RunTool(c.args);
  EXPECT_EQ(run.code, c.code) << run.err;
  EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
  EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
  if (c.code == 2) {
    EXPECT_TRUE(run.out.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Options,
    ::testing::Values(
        // --help for every command, anywhere before --, whatever else is there.
        OptionCase{"HelpSynopsisNamesVerify",
                   {"--help"},
                   0,
                   "kubalto-search verify [--bound U] [--rule central|extreme] [FILE]",
                   ""},
        // The usage block names every command, and what an extent is.
        OptionCase{"HelpSynopsisNamesCensus",
                   {"--help"},
                   0,
                   "kubalto-search census [--rule central|extreme] [--engine E] [--bound U]",
                   ""},
        OptionCase{"HelpSynopsisNamesCanonical",
                   {"--help"},
                   0,
                   "kubalto-search canonical [--rule central|extreme] [--engine E] [--bound U]\n"
                   "                           [--images] [FILE]",
                   ""},
        OptionCase{"HelpSynopsisNamesHunt",
                   {"--help"},
                   0,
                   "kubalto-search hunt [--bound U] [--target E]",
                   ""},
        OptionCase{"HelpDefinesTheExtent",
                   {"--help"},
                   0,
                   "The extent of a cube is the smallest U that holds it",
                   ""},
        OptionCase{"ShortHelpListsExitCodes", {"-h"}, 0, "Exit codes:\n  0      done", ""},
        OptionCase{
            "HelpAfterAnOption", {"--bound", "70", "--help"}, 0, "--checkpoint-interval S", ""},
        OptionCase{"HelpAfterABadValue", {"--bound", "abc", "--help"}, 0, "usage:", ""},
        OptionCase{"MergeHelp", {"merge", "--help"}, 0, "kubalto-search merge FILE...", ""},
        OptionCase{"MergeHelpAfterAnOperand",
                   {"merge", "a.jsonl", "--help"},
                   0,
                   "Every slice must be finished",
                   ""},
        OptionCase{"VerifyHelp", {"verify", "--help"}, 0, "else the one the file's summary", ""},
        OptionCase{"UnitsShortHelp", {"units", "--bound", "40", "-h"}, 0, "work units", ""},
        OptionCase{"BenchHelp", {"bench", "--help"}, 0, "--rounds N", ""},
        OptionCase{"BenchHelpAfterOptions",
                   {"bench", "--jobs", "2", "--help"},
                   0,
                   "stopped by --time-limit",
                   ""},
        // --name=value and --name value alike, for every command.
        OptionCase{"UnitsEqualsForm", {"units", "--bound=40"}, 0, "128\n", ""},
        OptionCase{"UnitsSpaceForm", {"units", "--bound", "40"}, 0, "128\n", ""},
        OptionCase{
            "BenchEqualsForms", {"bench", "--quick", "--jobs=2", "--rounds=1"}, 0, "W3q", ""},
        OptionCase{"VerifyEqualsForm",
                   {"verify", "--bound=97", "/nonexistent"},
                   2,
                   "",
                   "cannot read '/nonexistent': No such file or directory"},
        // A repeated option, a value where none belongs, a missing value.
        OptionCase{
            "SearchOptionTwice", {"--bound", "40", "--bound=41"}, 2, "", "--bound is given twice"},
        OptionCase{"FlagTwice", {"--quiet", "--quiet"}, 2, "", "--quiet is given twice"},
        OptionCase{"VerifyOptionTwice",
                   {"verify", "--bound", "90", "--bound", "90"},
                   2,
                   "",
                   "--bound is given twice"},
        OptionCase{
            "BenchFlagTwice", {"bench", "--quick", "--quick"}, 2, "", "--quick is given twice"},
        OptionCase{"FlagWithAValue", {"bench", "--quick=yes"}, 2, "", "--quick takes no value"},
        OptionCase{"UnitsValueMissing", {"units", "--bound"}, 2, "", "--bound needs a value"},
        OptionCase{"BenchValueMissing", {"bench", "--jobs"}, 2, "", "--jobs needs a value"},
        OptionCase{"BenchJobsZero", {"bench", "--jobs", "0"}, 2, "", "bad value '0' for --jobs"},
        OptionCase{"BenchRoundsWithoutJobs",
                   {"bench", "--rounds", "2"},
                   2,
                   "",
                   "bench --rounds goes with --jobs N"},
        // -- ends the options: what follows is an operand, --help included.
        OptionCase{"HelpAfterDoubleDashIsAFile",
                   {"verify", "--", "--help"},
                   2,
                   "",
                   "cannot read '--help'"},
        OptionCase{"OptionAfterDoubleDashIsAnOperand",
                   {"--bound", "40", "--", "--reduce"},
                   2,
                   "",
                   "unknown argument '--reduce'"},
        OptionCase{"DashFileAfterDoubleDash",
                   {"merge", "--", "-x.jsonl"},
                   2,
                   "",
                   "cannot read '-x.jsonl'"},
        // Unknown options and operands where none belong.
        OptionCase{
            "MergeUnknownOption", {"merge", "--jobs", "2"}, 2, "", "unknown argument '--jobs'"},
        OptionCase{
            "VerifyUnknownOption", {"verify", "--output=x"}, 2, "", "unknown argument '--output'"},
        OptionCase{
            "VerifyTwoFiles", {"verify", "a", "b"}, 2, "", "verify takes 1 file, got also 'b'"},
        OptionCase{"UnitsOperand", {"units", "extra"}, 2, "", "unknown argument 'extra'"},
        OptionCase{
            "VersionWithMore", {"--version", "--bound"}, 2, "", "unknown argument '--version'"},
        OptionCase{"Version", {"--version"}, 0, "kubalto-search ", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A number option's largest value: its help states it, a value above is
// refused naming it, and the largest itself is taken.
struct LimitCase {
  const char* name;
  std::vector<std::string> command;  // the words before the options
  const char* option;
  const char* above;    // a value above the largest
  const char* largest;  // as help and refusal write it
  // A cheap run with the largest value, which ends with 0 (empty: none).
  std::vector<std::string> with_largest = {};
};
void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

class OptionLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(OptionLimits, HelpStatesTheLargestAndTheRefusalNamesIt) {
  const LimitCase& c = GetParam();
  const ToolRun help = RunTool(testing::With(c.command, {"--help"}));
  ASSERT_EQ(help.code, 0);
  // The option's help: from its name to the next option.
  const size_t at = help.out.find(std::string("\n  ") + c.option + " ");
  ASSERT_NE(at, std::string::npos) << help.out;
  const std::string text = help.out.substr(at + 1, help.out.find("\n  --", at + 1) - at);
  EXPECT_NE(text.find(c.largest), std::string::npos) << text;

  const ToolRun above = RunTool(testing::With(c.command, {c.option, c.above}));
  EXPECT_EQ(above.code, 2);
  EXPECT_NE(above.err.find(c.largest), std::string::npos) << above.err;

  if (!c.with_largest.empty()) {
    const ToolRun run = RunTool(c.with_largest);
    EXPECT_EQ(run.code, 0) << run.err;
  }
}

// Each command with what keeps it short should a value above be taken.
const std::vector<std::string> kSearch = {"--default-seeds", "--max-cubes", "1", "--quiet"};
const std::vector<std::string> kCensus = {"census"};
const std::vector<std::string> kHunt = {"hunt", "--target", "100", "--quiet"};
const std::vector<std::string> kBenchHunt = {"bench", "hunt"};

INSTANTIATE_TEST_SUITE_P(
    Table, OptionLimits,
    ::testing::Values(
        LimitCase{"SearchBound", kSearch, "--bound", "100000001", "100000000"},
        LimitCase{"SearchTimeLimit",
                  kSearch,
                  "--time-limit",
                  "1e10",
                  "1000000000",
                  {"--bound", "45", "--quiet", "--time-limit", "1000000000"}},
        LimitCase{"CheckpointInterval", kSearch, "--checkpoint-interval", "inf", "1000000000"},
        LimitCase{"SearchJobs", kSearch, "--jobs", "1025", "1024"},
        // A census's units must fit a 63-bit count: far below the search's bound.
        LimitCase{"CensusBound",
                  kCensus,
                  "--bound",
                  "1321155",
                  "1321154",
                  {"units", "census", "--bound", "1321154"}},
        LimitCase{"CensusUnitsBound", {"units", "census"}, "--bound", "100000000", "1321154"},
        LimitCase{"CanonicalBound",
                  {"canonical"},
                  "--bound",
                  "1321155",
                  "1321154",
                  {"canonical", "--bound", "1321154", "/dev/null"}},
        LimitCase{"HuntBound", kHunt, "--bound", "100001", "100000"},
        LimitCase{"HuntTimeLimit", kHunt, "--time-limit", "2e9", "1000000000"},
        LimitCase{"HuntJobs", kHunt, "--jobs", "1025", "1024"},
        LimitCase{"BenchJobs", {"bench", "--quick"}, "--jobs", "1025", "1024"},
        LimitCase{"BenchRounds", {"bench"}, "--rounds", "1000", "999"},
        LimitCase{"BenchHuntSeeds", kBenchHunt, "--seeds", "41", "40"},
        LimitCase{"BenchHuntCap", kBenchHunt, "--cap", "1000001", "1000000"},
        LimitCase{"BenchHuntBounds", kBenchHunt, "--bounds", "69,100001", "100000"},
        LimitCase{"BenchHuntThreads", kBenchHunt, "--threads", "1,1025", "1024"},
        LimitCase{"BenchHuntNodeCap", kBenchHunt, "--node-cap", "1000001", "1000000"}),
    [](const auto& info) { return std::string(info.param.name); });

// The codes of the "Exit codes:" block that ends a help text.
std::vector<std::string> ListedExitCodes(const std::string& help) {
  std::vector<std::string> codes;
  const size_t at = help.find("Exit codes:\n");
  if (at == std::string::npos) return codes;
  std::istringstream lines(help.substr(at));
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("  ", 0) == 0 && line[2] != ' ')
      codes.push_back(line.substr(2, line.find(' ', 2) - 2));
  return codes;
}

// Each command's help lists exactly the exit codes it can end with: the
// hunt never fails a line (no 1) and ends with 70 when the checker rejects
// its cube; the tool's own help lists those of every command.
TEST(Options, HelpListsTheCommandsOwnExitCodes) {
  const std::vector<std::string> kRuns = {"0", "1", "2", "3", "4", "128+N"};
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases = {
      {{"--help"}, {"0", "1", "2", "3", "4", "70", "128+N"}},
      {{"verify", "--help"}, kRuns},
      {{"census", "--help"}, kRuns},
      {{"hunt", "--help"}, {"0", "2", "3", "4", "70", "128+N"}},
      {{"audit", "--help"}, {"0", "1", "2", "4", "70", "128+N"}},
      {{"bench", "hunt", "--help"}, {"0", "2", "4", "70", "128+N"}}};
  for (const auto& [args, codes] : cases) {
    const ToolRun help = RunTool(args);
    ASSERT_EQ(help.code, 0) << args[0];
    EXPECT_EQ(ListedExitCodes(help.out), codes) << help.out;
  }
}

}  // namespace
}  // namespace kubalto::cli
