// The one option parser, through the tool: every command takes the same
// forms, answers --help anywhere, and refuses what it cannot read.
#include <gtest/gtest.h>

#include "test_support.h"
#include "tool_runner.h"

namespace kubalto::cli {
namespace {

using testing::RunTool;
using testing::ToolRun;

struct OptionCase {
  std::vector<std::string> args;
  int code;
  const char* out;  // in standard output ("" : anything)
  const char* err;  // in standard error ("" : anything)
};
void PrintTo(const OptionCase& c, std::ostream* out) {
  for (const std::string& arg : c.args) *out << arg << ' ';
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
        OptionCase{
            {"--help"}, 0, "kubalto-search verify [--bound U] [--rule central|extreme] [FILE]", ""},
        // The usage block names every command, and what an extent is.
        OptionCase{{"--help"},
                   0,
                   "kubalto-search census [--rule central|extreme] [--engine E] [--bound U]",
                   ""},
        OptionCase{{"--help"},
                   0,
                   "kubalto-search canonical [--rule central|extreme] [--engine E] [--bound U]\n"
                   "                           [--images] [FILE]",
                   ""},
        OptionCase{{"--help"}, 0, "kubalto-search hunt [--bound U] [--target E]", ""},
        OptionCase{{"--help"}, 0, "The extent of a cube is the smallest U that holds it", ""},
        OptionCase{{"-h"}, 0, "Exit codes: 0 done", ""},
        OptionCase{{"--bound", "70", "--help"}, 0, "--checkpoint-interval S", ""},
        OptionCase{{"--bound", "abc", "--help"}, 0, "usage:", ""},
        OptionCase{{"merge", "--help"}, 0, "kubalto-search merge FILE...", ""},
        OptionCase{{"merge", "a.jsonl", "--help"}, 0, "Every slice must be finished", ""},
        OptionCase{{"verify", "--help"}, 0, "else the one the file's summary", ""},
        OptionCase{{"units", "--bound", "40", "-h"}, 0, "work units", ""},
        OptionCase{{"bench", "--help"}, 0, "--rounds N", ""},
        OptionCase{{"bench", "--jobs", "2", "--help"}, 0, "3 stopped by --time-limit", ""},
        // --name=value and --name value alike, for every command.
        OptionCase{{"units", "--bound=40"}, 0, "128\n", ""},
        OptionCase{{"units", "--bound", "40"}, 0, "128\n", ""},
        OptionCase{{"bench", "--quick", "--jobs=2", "--rounds=1"}, 0, "W3q", ""},
        OptionCase{{"verify", "--bound=97", "/nonexistent"}, 2, "", "cannot read '/nonexistent'"},
        // A repeated option, a value where none belongs, a missing value.
        OptionCase{{"--bound", "40", "--bound=41"}, 2, "", "--bound is given twice"},
        OptionCase{{"--quiet", "--quiet"}, 2, "", "--quiet is given twice"},
        OptionCase{{"verify", "--bound", "90", "--bound", "90"}, 2, "", "--bound is given twice"},
        OptionCase{{"bench", "--quick", "--quick"}, 2, "", "--quick is given twice"},
        OptionCase{{"bench", "--quick=yes"}, 2, "", "--quick takes no value"},
        OptionCase{{"units", "--bound"}, 2, "", "--bound needs a value"},
        OptionCase{{"bench", "--jobs"}, 2, "", "--jobs needs a value"},
        OptionCase{{"bench", "--jobs", "0"}, 2, "", "bad value '0' for --jobs"},
        OptionCase{{"bench", "--rounds", "2"}, 2, "", "bench --rounds goes with --jobs N"},
        // -- ends the options: what follows is an operand, --help included.
        OptionCase{{"verify", "--", "--help"}, 2, "", "cannot read '--help'"},
        OptionCase{{"--bound", "40", "--", "--reduce"}, 2, "", "unknown argument '--reduce'"},
        OptionCase{{"merge", "--", "-x.jsonl"}, 2, "", "cannot read '-x.jsonl'"},
        // Unknown options and operands where none belong.
        OptionCase{{"merge", "--jobs", "2"}, 2, "", "unknown argument '--jobs'"},
        OptionCase{{"verify", "--output=x"}, 2, "", "unknown argument '--output'"},
        OptionCase{{"verify", "a", "b"}, 2, "", "verify takes 1 file, got also 'b'"},
        OptionCase{{"units", "extra"}, 2, "", "unknown argument 'extra'"},
        OptionCase{{"--version", "--bound"}, 2, "", "unknown argument '--version'"},
        OptionCase{{"--version"}, 0, "kubalto-search ", ""}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
}  // namespace kubalto::cli
