// `verify` as a door: whatever the input, a cube counts only when the
// independent checker passes it, the bound used is said, and nothing read
// is trusted (size, bytes, numbers, damaged lines).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "kubalto/results/result_reader.h"
#include "kubalto/run/run_terms.h"
#include "tool_runner.h"

namespace kubalto::cli {

using namespace run;  // the run files, formats and readers under the tool
namespace {

using testing::RunTool;
using testing::TempDir;
using testing::ToolRun;
using testing::WriteFile;

// Three cubes of a run with U = 200 and its summary: sound for 200, not for
// the default 100 (the seeds reach past it).
const std::string& Bound200Run() {
  // The tool runs once, on the first call, and every later case reuses the text. Callers get a
  // reference to that shared string, so a case that wants damaged input must change a copy.
  static const std::string run =
      RunTool({"--bound", "200", "--default-seeds", "--max-cubes", "3", "--format", "jsonl"}).out;
  return run;
}
// Gives line n of the run, counted from 1 and with its newline, so that lines can be joined again
// as they are. The loop steps past n - 1 newlines: for n = 1 it does not run and start stays 0. n
// must stay within the lines of the run.
std::string Line(int n) {
  std::string text = Bound200Run();
  size_t start = 0;
  for (int i = 1; i < n; ++i) start = text.find('\n', start) + 1;
  return text.substr(start, text.find('\n', start) + 1 - start);
}
std::string Summary() { return Line(4); }
// The same cubes without their summary, so the bound has to come from --bound or the default.
std::string Cubes() { return Line(1) + Line(2) + Line(3); }
// A plain text line of 64 numbers: `first`, then 2 to 64. It has the right count of entries to get
// past that check, so a case can aim at how one huge value is read or summed.
std::string SixtyFour(const std::string& first) {
  std::string text = first;
  for (int i = 2; i <= 64; ++i) text.append(" ").append(std::to_string(i));
  return text + "\n";
}

// One row of the table: an input, the arguments, and what the tool must answer. The input is a
// function, so the tool run behind it happens inside a test and not while the list of cases is
// built.
struct VerifyCase {
  const char* name;
  std::function<std::string()> input;  // written to FILE, or given on standard input
  std::vector<std::string> args;       // "FILE" stands for the input's file
  // The expected exit code: 0 when every cube is sound, 1 when a line fails or no cube is found, 2
  // when the check cannot be carried out, as with a directory or two summaries that disagree.
  int code;
  std::string message;  // in standard output (2: in standard error)
};
// GoogleTest finds this overload by argument lookup and prints the case's name in place of the raw
// bytes of the struct.
void PrintTo(const VerifyCase& c, std::ostream* out) { *out << c.name; }

class Verify : public ::testing::TestWithParam<VerifyCase> {};

// Runs one row: writes the input to a file, puts real paths in place of FILE and DIR, runs the
// tool, then compares exit code, message and output size.
TEST_P(Verify, Table) {
  const VerifyCase& c = GetParam();
  TempDir dir;
  const std::string input = c.input();
  WriteFile(dir / "in", input);
  // The name holds a space, so the path must pass through the arguments and the message in one
  // piece.
  mkdir((dir / "a directory").c_str(), 0755);
  std::vector<std::string> args = {"verify"};
  // Decides where the input goes. A row that names FILE gets empty standard input, so a tool that
  // read the wrong source would find no cubes; rows with no file or with "-" get the input on
  // standard input.
  bool reads_file = false;
  for (const std::string& arg : c.args) {
    reads_file = reads_file || arg == "FILE";
    args.push_back(arg == "FILE" ? dir / "in" : arg == "DIR" ? dir / "a directory" : arg);
  }
  const ToolRun run = RunTool(args, reads_file ? "" : input);
  EXPECT_EQ(run.code, c.code) << run.out << run.err;
  // The message is looked for as a part of the output, so a row may pin just the telling words.
  // Rows that must pin a whole line put "\n" at both ends of their message.
  EXPECT_NE((c.code == 2 ? run.err : run.out).find(c.message), std::string::npos)
      << run.out << run.err;
  // Messages stay short whatever the input holds.
  EXPECT_LT(run.out.size() + run.err.size(), 2000u);
}

// The last argument names each test after its row, so names must be unique and hold only
// characters that GoogleTest allows in a test name.
INSTANTIATE_TEST_SUITE_P(
    Inputs, Verify,
    ::testing::Values(
        // The bound: from --bound, else the summary, else 100.
        VerifyCase{"SummaryBound",
                   [] { return Bound200Run(); },
                   {"FILE"},
                   0,
                   "3 cubes checked, all sound (bound 200, from the summary)"},
        VerifyCase{"SummaryBoundOnStandardInput",
                   [] { return Bound200Run(); },
                   {"-"},
                   0,
                   "(bound 200, from the summary)"},
        VerifyCase{"GivenBoundWins",
                   [] { return Bound200Run(); },
                   {"--bound", "100", "FILE"},
                   1,
                   "3 of 3 cubes failed (bound 100, from --bound)"},
        VerifyCase{"DefaultBound",
                   [] { return Cubes(); },
                   {"FILE"},
                   1,
                   "entry 18 = -99 lies outside -35..100"},
        VerifyCase{"DefaultBoundIsSaid",
                   [] { return Cubes(); },
                   {"FILE"},
                   1,
                   "\n3 of 3 cubes failed (bound 100, the default: no --bound and no summary)\n"},
        VerifyCase{"SummariesDisagree",
                   [] {
                     std::string other = Summary();
                     // The searched text is 11 characters long, quotes included, and so is its
                     // replacement. The changed summary comes after the run's own, which is why
                     // the message names 200 before 199.
                     other.replace(other.find("\"bound\":200"), 11, "\"bound\":199");
                     return Bound200Run() + other;
                   },
                   {"FILE"},
                   2,
                   "name different bounds (200 and 199); give --bound"},
        // No cube at all is no success.
        VerifyCase{"EmptyFile", [] { return std::string(); }, {"FILE"}, 1, "no cube found in '"},
        VerifyCase{
            "EmptyInput", [] { return std::string(); }, {}, 1, "no cube found in standard input"},
        VerifyCase{"OnlyASummary",
                   [] { return Summary(); },
                   {},
                   1,
                   "the summary counts 3 cubes, the lines before it hold 0"},
        VerifyCase{"Directory",
                   [] { return std::string(); },
                   {"DIR"},
                   2,
                   "a directory' is a directory, not a result file"},
        // Lines in bounded memory, reported by their start only.
        VerifyCase{"OverlongLine",
                   [] { return std::string(kMaxLineBytes + 100, '7') + "\n" + Bound200Run(); },
                   {"FILE"},
                   1,
                   "line 1 fails: line of " + std::to_string(kMaxLineBytes + 100) +
                       " bytes, longer than any result's (" + std::to_string(kMaxLineBytes) +
                       " at most), starting '7777"},
        VerifyCase{"OverlongLineIsCountedApart",
                   [] { return std::string(kMaxLineBytes + 100, '7') + "\n" + Bound200Run(); },
                   {"FILE"},
                   1,
                   "\n0 of 3 cubes failed, 1 other line failed (bound 200, from the summary)\n"},
        VerifyCase{"OverlongLastLine",
                   [] { return Bound200Run() + std::string(3 * kMaxLineBytes, '{'); },
                   {},
                   1,
                   "line 5 fails: line of " + std::to_string(3 * kMaxLineBytes) + " bytes"},
        // Bytes that are not printable are escaped.
        VerifyCase{"BinaryBytes",
                   [] { return std::string("\x01\x1b[2J\xff\n", 7); },
                   {},
                   1,
                   "not a cube line: '\\x01\\x1b[2J\\xff'"},
        // Each line is what it is: damaged lines are faults, never skipped.
        VerifyCase{"DamagedCubeLine",
                   [] {
                     std::string line = Line(2);
                     line.replace(line.find(",4,"), 3, ",4x,");
                     return Line(1) + line + Line(3) + Summary();
                   },
                   {"FILE"},
                   1,
                   "cube 2 (line 2) fails: damaged line, not valid JSON"},
        VerifyCase{"CutCubeLine",
                   [] { return Line(1) + Line(2).substr(0, 60); },
                   {},
                   1,
                   "cube 2 (line 2) fails: damaged line"},
        VerifyCase{"DamagedSummaryLine",
                   [] { return Cubes() + Summary().substr(0, 30) + "\n"; },
                   {"--bound", "200", "FILE"},
                   1,
                   "line 4 fails: damaged summary line"},
        VerifyCase{"SummaryWithoutBound",
                   [] { return Cubes() + "{\"summary\":{\"cubes\":3}}\n"; },
                   {"--bound", "200"},
                   1,
                   "damaged summary line (\"bound\" is missing)"},
        VerifyCase{"JsonWithoutEntries",
                   [] { return std::string("{\"cube\":1}\n"); },
                   {},
                   1,
                   "not a cube line (no \"cube\", \"class\" or \"image\" with \"entries\", nor a "
                   "\"canonical\" list)"},
        VerifyCase{"ShortTextLine",
                   [] { return std::string("cube 1: extent 3, best upper bound 4: 1 2 3\n"); },
                   {},
                   1,
                   "expected 64 entries, found 3"},
        VerifyCase{"Prose",
                   [] { return std::string("computation terminated\n"); },
                   {},
                   1,
                   "not a cube line: 'computation terminated'"},
        // Values of any size: refused or checked without overflow.
        VerifyCase{"BeyondSixtyFourBits",
                   [] { return SixtyFour("99999999999999999999"); },
                   {},
                   1,
                   "'99999999999999999999' is not a whole number within 64 bits"},
        VerifyCase{"SumsBeyondSixtyFourBits",
                   [] {
                     std::string line = SixtyFour("9223372036854775807");
                     // Entries 1 and 2 both become 2^63 - 1. Each fits in 64 bits and is read
                     // without complaint, but with 3 and 4 the line sums to 2^64 + 5, which
                     // wrapped arithmetic would show as 5.
                     return line.replace(line.find(" 2 "), 3, " 9223372036854775807 ");
                   },
                   {},
                   1,
                   "line 1,2,3,4 sums to beyond 64 bits, not 130"},
        VerifyCase{"MostNegative",
                   [] { return SixtyFour("-9223372036854775807"); },
                   {},
                   1,
                   "fails: line 1,2,3,4 sums to"},
        // Numbers of any size: the one after the largest is none.
        VerifyCase{"NumberAfterTheLargest",
                   [] {
                     std::string first = Line(1);
                     // The nine characters replaced are {"cube":1, so only the number of the first
                     // cube changes, to 2^63 - 1. Adding one to find the next number would
                     // overflow, so the cube 2 that follows must be refused without that sum.
                     first.replace(0, 9, "{\"cube\":9223372036854775807");
                     return first + Line(2);
                   },
                   {"--bound", "200"},
                   1,
                   "cube 2 (line 2) fails: holds cube 2 where none can follow cube "
                   "9223372036854775807"},
        VerifyCase{"JsonFraction",
                   [] {
                     std::string line = Line(1);
                     // Needs the entries of cube 1 to open with 42. The fraction leaves the line
                     // valid JSON, so the fault has to come from reading the number and not from
                     // the syntax.
                     return line.replace(line.find("[42,"), 4, "[42.5,");
                   },
                   {"--bound", "200"},
                   1,
                   "'42.5' is not a whole number"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kubalto::cli
