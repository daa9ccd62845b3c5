// The run library refuses in its own words; the tool says each refusal in
// its own terms, naming its options and its name, one line each, exit 2.
#include "kubalto/cli/tool_messages.h"

#include <gtest/gtest.h>

#include <functional>

#include "tool_runner.h"

namespace kubalto::cli {
namespace {

using testing::RunTool;
using testing::TempDir;
using testing::ToolRun;
using testing::With;
using testing::WriteFile;

// U = 45: no cube in 338 units, a fraction of a second.
const std::vector<std::string> kNoCubes = {"--bound", "45", "--quiet"};

// One refused command line and the message expected for it. Both parts are functions of the
// directory because its path is known only once the test runs; the setup is called first, so the
// message may depend on files it left there.
struct RefusalCase {
  const char* name;
  // Makes the files in `dir` and returns the arguments.
  std::function<std::vector<std::string>(const TempDir& dir)> setup;
  std::function<std::string(const TempDir& dir)> line;  // the whole of standard error
};
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class ToolWordsRefusals : public ::testing::TestWithParam<RefusalCase> {};

// Compares standard error for equality, so one extra line, such as a progress report or a second
// message, fails the case. The program's name and the final newline are added here and must not
// appear in a case's line.
TEST_P(ToolWordsRefusals, InItsOwnTerms) {
  const RefusalCase& c = GetParam();
  TempDir dir;
  const ToolRun run = RunTool(c.setup(dir));
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.err, "kubalto-search: " + c.line(dir) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, ToolWordsRefusals,
    ::testing::Values(
        RefusalCase{"UnitsBeyondTheRun",
                    [](const TempDir&) {
                      // The range starts inside the 338 units and ends past them, so it is the end
                      // that is refused.
                      return With(kNoCubes, {"--units", "300:400"});
                    },
                    [](const TempDir&) {
                      return std::string(
                          "--units 300:400 reaches beyond the 338 units of this run");
                    }},
        RefusalCase{"UnitCostLogUnopenable",
                    [](const TempDir& dir) {
                      // Joining an empty name gives the path of the directory itself, which exists
                      // but cannot be opened for writing.
                      return With(kNoCubes, {"--output", dir / "out", "--unit-costs", dir / ""});
                    },
                    [](const TempDir& dir) {
                      return "cannot open --unit-costs '" + dir / "" + "': Is a directory";
                    }},
        RefusalCase{"CheckpointWithAnotherCubeLimit",
                    [](const TempDir& dir) {
                      const std::vector<std::string> files = {"--output", dir / "out",
                                                              "--checkpoint", dir / "cp"};
                      // The first run has to succeed so that it leaves a checkpoint behind; the
                      // run under test then differs from it only in --max-cubes. EXPECT is used in
                      // these setups because ASSERT returns without a value, which does not
                      // compile in a function that returns one.
                      EXPECT_EQ(RunTool(With(kNoCubes, files)).code, 0);
                      return With(With(kNoCubes, files), {"--max-cubes", "3"});
                    },
                    [](const TempDir& dir) {
                      // The 0 is how a checkpoint made without --max-cubes reports its limit.
                      return "checkpoint '" + dir / "cp" +
                             "' was made for other options (--max-cubes 0 there, 3 here); rerun "
                             "with the options it was made with, or remove it to start afresh";
                    }},
        RefusalCase{"NoCheckpointAtAll",
                    [](const TempDir& dir) {
                      // Well-formed JSON, so the refusal rests on the content not being a
                      // checkpoint rather than on a parse error.
                      WriteFile(dir / "cp", "{\"a\":1}\n");
                      return With(kNoCubes, {"--output", dir / "out", "--checkpoint", dir / "cp"});
                    },
                    [](const TempDir& dir) {
                      return "checkpoint '" + dir / "cp" + "' is not a kubalto-search checkpoint";
                    }},
        RefusalCase{"SliceInText",
                    [](const TempDir& dir) {
                      WriteFile(dir / "slice", RunTool({"--default-seeds", "--max-cubes", "1",
                                                        "--format", "text", "--quiet"})
                                                   .out);
                      return std::vector<std::string>{"merge", dir / "slice"};
                    },
                    [](const TempDir& dir) {
                      // The reader's own reason, between the line and the hint.
                      const std::string err = RunTool({"merge", dir / "slice"}).err;
                      // The reason in brackets is taken from a second merge of the same file, so
                      // its wording is not fixed here while the text around it is. For "summary
                      // (X); merge" the cut starts at the space before the bracket and ends after
                      // the closing one, giving " (X)". If no bracket were there, substr would
                      // throw.
                      const size_t reason = err.find(" (");
                      return "'" + dir / "slice" +
                             "' line 1 is neither a JSON cube line nor a summary" +
                             err.substr(reason, err.find(");") + 1 - reason) +
                             "; merge reads the JSON Lines of --output or --format jsonl";
                    }},
        RefusalCase{"SliceWithACubeLimit",
                    [](const TempDir& dir) {
                      // Bound 45 holds no cube, so the limit of 5 is never reached and the run
                      // completes with 0. The slice is refused all the same: having been given the
                      // option is enough.
                      EXPECT_EQ(RunTool(With(kNoCubes, {"--max-cubes", "5", "--format", "jsonl",
                                                        "--output", dir / "slice"}))
                                    .code,
                                0);
                      return std::vector<std::string>{"merge", dir / "slice"};
                    },
                    [](const TempDir& dir) {
                      return "'" + dir / "slice" +
                             "' was run with --max-cubes: only whole slices can be merged";
                    }},
        // The bound of the file's summary (a --bound that large is bad usage).
        RefusalCase{"CanonicalBeyondTheCensusUnits",
                    [](const TempDir& dir) {
                      std::string summary = RunTool(With(kNoCubes, {"--format", "jsonl"})).out;
                      // The text replaced, "bound":45 with its quotes, is exactly 10 characters.
                      // The output holds no cubes, so the edited summary is all that canonical has
                      // to read, and 2000000 is above the 1321154 it takes.
                      summary.replace(summary.find("\"bound\":45"), 10, "\"bound\":2000000");
                      WriteFile(dir / "big", summary);
                      return std::vector<std::string>{"canonical", dir / "big"};
                    },
                    [](const TempDir&) {
                      return std::string(
                          "the census units of bound 2000000 do not fit a 63-bit count; "
                          "canonical takes bounds up to 1321154");
                    }},
        // The unit cost log on a file of the run, by another name.
        RefusalCase{"UnitCostLogIsTheCheckpoint",
                    [](const TempDir& dir) {
                      // The two spellings differ as text but lead to one file, so comparing the
                      // strings would not catch it. The setup creates neither, so the clash must
                      // be noticed before the file exists.
                      return With(kNoCubes, {"--output", dir / "out", "--checkpoint", dir / "cp",
                                             "--unit-costs", dir / "./cp"});
                    },
                    [](const TempDir& dir) {
                      // Each option is quoted with the path as it was typed, not in a common form.
                      return "--unit-costs '" + dir / "./cp" + "' and --checkpoint '" + dir / "cp" +
                             "' name the same file";
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kubalto::cli
