// The readers of result files (verify, merge, canonical) against a census
// of classes tampered one way at a time: each finds the line that does not
// hold what it claims and says what differs, and none of them takes a
// directory, a read error or an overlong line for a result, or aborts.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "kubalto/engine/cube_symmetry.h"
#include "kubalto/results/result_format.h"
#include "kubalto/results/result_reader.h"
#include "kubalto/run/run_terms.h"
#include "tool_runner.h"

namespace kubalto::cli {
namespace {

using testing::ReadFile;
using testing::RunTool;
using testing::TempDir;
using testing::ToolRun;
using testing::WriteFile;

// A slice of the U = 69 census with four classes of extent 69 (orbit 192,
// 96 cubes each) and its summary; it runs in a fraction of a second. Its
// units are the search-order engine's.
const std::string& Census() {
  static const std::string census =
      RunTool({"census", "--engine", "search-order", "--bound", "69", "--units", "196030:196036",
               "--format", "jsonl", "--jobs", "1"})
          .out;
  return census;
}

// Line n (from 1) of `text`, with its newline.
std::string LineOf(const std::string& text, int n) {
  size_t start = 0;
  for (int i = 1; i < n; ++i) start = text.find('\n', start) + 1;
  return text.substr(start, text.find('\n', start) + 1 - start);
}

// The census with line n replaced by `line`.
std::string WithLine(int n, const std::string& line) {
  std::string text;
  for (int i = 1; i <= 5; ++i) text += i == n ? line : LineOf(Census(), i);
  return text;
}

// The census with `from` replaced by `to` in line n.
std::string Edited(int n, const std::string& from, const std::string& to) {
  std::string line = LineOf(Census(), n);
  const size_t at = line.find(from);
  if (at == std::string::npos) return "'" + from + "' is not in line " + std::to_string(n);
  return WithLine(n, line.replace(at, from.size(), to));
}

// Class 2 as another image of its class: true in every number but one, the
// entries are no longer the canonical member.
std::string NotCanonical() {
  const std::string line = LineOf(Census(), 2);
  std::string problem;
  const std::optional<run::ResultLine> read = run::ReadResultLine(line, problem);
  if (!read) return problem;
  const Cube image = ImageOf(read->entries, 17, true);
  return WithLine(2, line.substr(0, line.find("\"entries\":")) +
                         "\"entries\":" + run::EntryList(image) + "}\n");
}

// Three cubes of a plain search and its summary, for the cube lines' claims.
const std::string& PlainRun() {
  static const std::string run =
      RunTool({"--default-seeds", "--max-cubes", "3", "--format", "jsonl", "--jobs", "1"}).out;
  return run;
}

struct Expected {
  int code;
  const char* message;  // in standard output or error
};
struct TamperCase {
  const char* name;
  std::function<std::string()> file;
  Expected verify;
  Expected merge;
  Expected canonical;
};
void PrintTo(const TamperCase& c, std::ostream* out) { *out << c.name; }

class ReadersOfATamperedCensus : public ::testing::TestWithParam<TamperCase> {};

TEST_P(ReadersOfATamperedCensus, FindTheLineAndWhatDiffers) {
  const TamperCase& c = GetParam();
  ASSERT_EQ(std::count(Census().begin(), Census().end(), '\n'), 5) << Census();
  TempDir dir;
  const std::string path = dir / "census.jsonl";
  WriteFile(path, c.file());
  const struct {
    const char* command;
    const Expected& expected;
  } readers[] = {{"verify", c.verify}, {"merge", c.merge}, {"canonical", c.canonical}};
  for (const auto& reader : readers) {
    const ToolRun run = RunTool({reader.command, path});
    EXPECT_EQ(run.code, reader.expected.code) << reader.command << '\n' << run.out << run.err;
    EXPECT_NE((run.out + run.err).find(reader.expected.message), std::string::npos)
        << reader.command << '\n'
        << run.out << run.err;
    if (reader.expected.code == 2) {
      EXPECT_EQ(run.out, "") << reader.command;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadersOfATamperedCensus,
    ::testing::Values(
        TamperCase{"Untouched",
                   [] { return Census(); },
                   {0,
                    "4 classes checked, all sound (bound 69, from the summary; canonical forms "
                    "under rule central, from the summary)"},
                   {0, "\"by_extent\":{\"69\":{\"classes\":4,\"cubes\":384}}"},
                   {0,
                    "{\"summary\":{\"canonical\":true,\"cubes\":4,\"rule\":\"central\","
                    "\"engine\":\"orbit-order\",\"bound\":69}}"}},
        // What one line claims of its cube.
        TamperCase{"Extent",
                   [] { return Edited(2, "\"extent\":69", "\"extent\":60"); },
                   {1, "cube 2 (line 2) fails: \"extent\" is 60, but the cube's extent is 69"},
                   {2, "line 2 fails: \"extent\" is 60, but the cube's extent is 69"},
                   {1, "line 2 fails: \"extent\" is 60, but the cube's extent is 69"}},
        TamperCase{
            "Orbit",
            [] { return Edited(2, "\"orbit\":192", "\"orbit\":7"); },
            {1, "cube 2 (line 2) fails: \"orbit\" is 7, but the cube has 192 distinct images"},
            {2, "line 2 fails: \"orbit\" is 7, but the cube has 192 distinct images"},
            {1, "line 2 fails: \"orbit\" is 7"}},
        TamperCase{"Cubes",
                   [] { return Edited(3, "\"cubes\":96", "\"cubes\":95"); },
                   {1, "cube 3 (line 3) fails: \"cubes\" is 95, but half of its 192 images is 96"},
                   {2, "line 3 fails: \"cubes\" is 95, but half of its 192 images is 96"},
                   {1, "line 3 fails: \"cubes\" is 95"}},
        TamperCase{"ImageNotCanonical",
                   NotCanonical,
                   {1,
                    "cube 2 (line 2) fails: the entries are not the canonical form of their "
                    "class under rule central"},
                   {2, "line 2 fails: the entries are not the canonical form"},
                   {1, "line 2 fails: the entries are not the canonical form"}},
        TamperCase{"RuleOfTheSummary",
                   [] { return Edited(5, "\"rule\":\"central\"", "\"rule\":\"extreme\""); },
                   {1,
                    "cube 1 (line 1) fails: the entries are not the canonical form of their "
                    "class under rule extreme"},
                   {2,
                    "line 1 fails: the entries are not the canonical form of their class "
                    "under rule extreme"},
                   {1, "line 1 fails: the entries are not the canonical form"}},
        TamperCase{"PlainCubeExtent",
                   [] {
                     std::string line = LineOf(PlainRun(), 2);
                     const size_t at = line.find("\"extent\":") + 9;
                     line.replace(at, line.find(',', at) - at, "65");
                     return LineOf(PlainRun(), 1) + line + LineOf(PlainRun(), 3) +
                            LineOf(PlainRun(), 4);
                   },
                   {1, "cube 2 (line 2) fails: \"extent\" is 65, but the cube's extent is"},
                   {2, "line 2 fails: \"extent\" is 65, but the cube's extent is"},
                   {1, "line 2 fails: \"extent\" is 65"}},
        // The numbering: no gap, no repeat, from 1.
        TamperCase{"ClassDeleted",
                   [] { return WithLine(3, ""); },
                   {1, "cube 3 (line 3) fails: holds class 4 where class 3 belongs"},
                   {2, "line 3 holds cube 4 where cube 3 belongs"},
                   {1, "line 3 fails: holds class 4 where class 3 belongs"}},
        TamperCase{"ClassRepeated",
                   [] { return WithLine(3, LineOf(Census(), 3) + LineOf(Census(), 3)); },
                   {1,
                    "cube 4 (line 4) fails: the same class stands on an earlier line (and 1 "
                    "more fault)"},
                   {2, "line 4 holds cube 3 where cube 4 belongs"},
                   {1, "line 4 fails: the same class stands on an earlier line"}},
        TamperCase{
            "FirstClassDeletedAndCountsToMatch",
            [] {
              std::string summary = LineOf(Census(), 5);
              for (const auto& [from, to] :
                   {std::pair{"\"classes\":4,\"cubes\":384", "\"classes\":3,\"cubes\":288"},
                    std::pair{"{\"classes\":4,\"cubes\":384}", "{\"classes\":3,\"cubes\":288}"}})
                summary.replace(summary.find(from), std::string(from).size(), to);
              return LineOf(Census(), 2) + LineOf(Census(), 3) + LineOf(Census(), 4) + summary;
            },
            {1, "line 4 fails: the lines before the summary begin at class 2, not at class 1"},
            {2, "line 1 holds cube 2 where cube 1 belongs"},
            {1, "line 4 fails: the lines before the summary begin at class 2"}},
        // The summary's counts against the lines.
        TamperCase{
            "SummaryClasses",
            [] { return Edited(5, "\"classes\":4,\"cubes\":384", "\"classes\":5,\"cubes\":384"); },
            {1, "line 5 fails: the summary counts 5 classes, the lines before it hold 4"},
            {2, "holds 4 cubes but its summary counts 5"},
            {1, "line 5 fails: the summary counts 5 classes, the lines before it hold 4"}},
        TamperCase{
            "SummaryCubes",
            [] { return Edited(5, "\"classes\":4,\"cubes\":384", "\"classes\":4,\"cubes\":383"); },
            {1,
             "line 5 fails: the summary counts 383 cubes, the class lines before it "
             "stand for 384"},
            {2, "line 5 fails: the summary counts 383 cubes"},
            {1, "line 5 fails: the summary counts 383 cubes"}},
        TamperCase{"SummaryByExtent",
                   [] { return Edited(5, "{\"69\":{\"classes\":4", "{\"68\":{\"classes\":4"); },
                   {1,
                    "line 5 fails: the summary's by_extent gives extent 68 4 classes and 384 "
                    "cubes, the lines before it 0 and 0"},
                   {2, "line 5 fails: the summary's by_extent gives extent 68"},
                   {1, "line 5 fails: the summary's by_extent gives extent 68"}}),
    [](const auto& info) { return std::string(info.param.name); });

// `canonical` reads the bound from the summary as verify does, and writes a
// file that both read back: the same forms again, all sound.
TEST(CanonicalOutput, ReadsBackThroughVerifyAndCanonical) {
  const ToolRun forms = RunTool({"canonical", "--engine", "search-order"}, Census());
  ASSERT_EQ(forms.code, 0) << forms.err;
  EXPECT_NE(forms.out.find("\"unit\":196033}"), std::string::npos) << forms.out;
  const ToolRun verify = RunTool({"verify"}, forms.out);
  EXPECT_EQ(verify.code, 0) << verify.out;
  EXPECT_NE(verify.out.find("4 cubes checked, all sound (bound 69, from the summary"),
            std::string::npos)
      << verify.out;
  const ToolRun again = RunTool({"canonical", "--engine", "search-order"}, forms.out);
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(again.out, forms.out);

  // The forms of the other rule and engine name them, and read back under
  // them.
  const ToolRun extreme = RunTool({"canonical", "--rule", "extreme"}, Census());
  ASSERT_EQ(extreme.code, 0) << extreme.err;
  EXPECT_NE(extreme.out.find("\"rule\":\"extreme\",\"engine\":\"orbit-order\""), std::string::npos)
      << extreme.out;
  EXPECT_EQ(RunTool({"verify"}, extreme.out).code, 0);
  EXPECT_EQ(RunTool({"canonical", "--rule", "extreme"}, extreme.out).out, extreme.out);

  // A form whose census unit is not the one it names.
  std::string moved = forms.out;
  moved.replace(moved.find("\"unit\":196033"), 13, "\"unit\":196034");
  const ToolRun wrong_unit = RunTool({"verify"}, moved);
  EXPECT_EQ(wrong_unit.code, 1);
  EXPECT_NE(wrong_unit.out.find("\"unit\" is 196034, but search-order census unit 196033 of "
                                "bound 69 holds the form"),
            std::string::npos)
      << wrong_unit.out;

  // Images name the plain unit that holds them.
  const ToolRun own = RunTool({"canonical", "--images", "--bound", "69"}, LineOf(Census(), 1));
  ASSERT_EQ(own.code, 0) << own.err;
  std::string shifted = own.out;
  const size_t unit = shifted.find("\"unit\":") + 7;
  shifted.insert(unit, "1");
  const ToolRun wrong_image = RunTool({"verify"}, shifted);
  EXPECT_EQ(wrong_image.code, 1);
  EXPECT_NE(wrong_image.out.find("but plain unit"), std::string::npos) << wrong_image.out;
}

// A census that was stopped and resumed, and a slice of units, verify as
// they stand: their classes are numbered from 1 and their summaries count
// them.
TEST(CensusOutputs, ResumedRunsAndSlicesVerify) {
  TempDir dir;
  const std::vector<std::string> command = {"census",
                                            "--engine",
                                            "search-order",
                                            "--bound",
                                            "69",
                                            "--units",
                                            "196030:196036",
                                            "--output",
                                            dir / "c.jsonl",
                                            "--checkpoint",
                                            dir / "c.checkpoint",
                                            "--quiet"};
  const int stopped = RunTool(testing::With(command, {"--time-limit", "0.001"})).code;
  ASSERT_TRUE(stopped == 3 || stopped == 0) << stopped;
  ASSERT_EQ(RunTool(command).code, 0);
  const ToolRun resumed = RunTool({"verify", dir / "c.jsonl"});
  EXPECT_EQ(resumed.code, 0) << resumed.out;
  ASSERT_EQ(RunTool({"census", "--engine", "search-order", "--bound", "69", "--units",
                     "196033:196036", "--output", dir / "d.jsonl", "--quiet"})
                .code,
            0);
  const ToolRun slice = RunTool({"verify", dir / "d.jsonl"});
  EXPECT_EQ(slice.code, 0) << slice.out;
  EXPECT_NE(slice.out.find("4 classes checked, all sound"), std::string::npos) << slice.out;
}

struct UnreadableCase {
  const char* name;
  std::vector<std::string> args;  // "DIR": a directory, "LONG": a file of one overlong line
  int code;
  std::string message;  // in standard output or error
};
void PrintTo(const UnreadableCase& c, std::ostream* out) { *out << c.name; }

// The length of the overlong line of "LONG".
const std::string kLongBytes = std::to_string(3 * run::kMaxLineBytes);

class ReadersOfWhatIsNoResult : public ::testing::TestWithParam<UnreadableCase> {};

// A directory, a read error and an overlong line: one line, a non-zero
// exit, nothing written as a result, and no abort.
TEST_P(ReadersOfWhatIsNoResult, OneLineAndANonZeroExit) {
  const UnreadableCase& c = GetParam();
  TempDir dir;
  mkdir((dir / "d").c_str(), 0755);
  WriteFile(dir / "long", std::string(3 * run::kMaxLineBytes, '7') + "\n");
  std::vector<std::string> args;
  for (const std::string& arg : c.args)
    args.push_back(arg == "DIR" ? dir / "d" : arg == "LONG" ? dir / "long" : arg);
  const ToolRun run = RunTool(args);
  EXPECT_EQ(run.code, c.code) << run.out << run.err;
  EXPECT_NE((run.out + run.err).find(c.message), std::string::npos) << run.out << run.err;
  EXPECT_LT(run.out.size() + run.err.size(), 400u) << run.out << run.err;
  if (c.code == 2) {
    EXPECT_EQ(run.out, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadersOfWhatIsNoResult,
    ::testing::Values(
        UnreadableCase{
            "VerifyDirectory", {"verify", "DIR"}, 2, "/d' is a directory, not a result file"},
        UnreadableCase{"CanonicalDirectory", {"canonical", "DIR"}, 2, "/d' is a directory"},
        UnreadableCase{"MergeDirectory", {"merge", "DIR"}, 2, "/d' is a directory"},
        UnreadableCase{"VerifyReadError",
                       {"verify", "/proc/self/mem"},
                       2,
                       "cannot read '/proc/self/mem': Input/output error"},
        UnreadableCase{"CanonicalReadError",
                       {"canonical", "/proc/self/mem"},
                       2,
                       "cannot read '/proc/self/mem': Input/output error"},
        UnreadableCase{"MergeReadError",
                       {"merge", "/proc/self/mem"},
                       2,
                       "cannot read '/proc/self/mem': Input/output error"},
        UnreadableCase{"VerifyOverlongLine",
                       {"verify", "LONG"},
                       1,
                       "line 1 fails: line of " + kLongBytes + " bytes, longer than any result's"},
        UnreadableCase{"CanonicalOverlongLine",
                       {"canonical", "LONG"},
                       1,
                       "line 1 fails: line of " + kLongBytes + " bytes, longer than any result's"},
        UnreadableCase{"MergeOverlongLine",
                       {"merge", "LONG"},
                       2,
                       "line 1 is longer than any result's line (" + kLongBytes + " bytes)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A directory given as standard input fails the first read (EISDIR), which
// the standard library throws as std::ios_base::failure: the real program.
TEST(ReadersOfStandardInput, ADirectoryIsOneLineNotAnAbort) {
  for (const char* command : {"verify", "canonical"}) {
    TempDir dir;
    testing::SpawnSetup setup;
    const std::string err = dir / "err";
    setup.stderr_path = err.c_str();
    setup.stdin_path = "/tmp";
    EXPECT_EQ(testing::WaitTool(testing::SpawnToolWith({command}, setup)), 2) << command;
    EXPECT_EQ(ReadFile(err), "kubalto-search: standard input is a directory, not a result file\n")
        << command;
  }
}

}  // namespace
}  // namespace kubalto::cli
