// `audit` as the second search behind a census file: it agrees with the
// published censuses, finds a class a file left out or wrote twice and a
// file relabelled to a larger bound (all of which `verify` passes), judges
// a slice by its own units only, refuses what is no finished census, and
// stops at Ctrl-C.
// The units are chosen cheap: a few hundredths of a CPU second each.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <regex>
#include <thread>

#include "kubalto/results/result_reader.h"
#include "kubalto/results/run_description.h"
#include "kubalto/run/run_terms.h"
#include "tool_runner.h"

namespace kubalto::cli {
namespace {

using testing::Lines;
using testing::ReadFile;
using testing::RunTool;
using testing::TempDir;
using testing::ToolRun;
using testing::With;
using testing::WriteFile;

std::string Census(const std::string& name) {
  return std::string(KUBALTO_SOURCE_DIR) + "/docs/census/" + name;
}

// The same audit run twice differs in its CPU seconds only.
std::string WithoutCpu(const std::string& text) {
  return std::regex_replace(text, std::regex("[0-9]+\\.[0-9]+ CPU s"), "<cpu>");
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A census's lines with the classes at `dropped` (0-based) left out and the
// others numbered on, and its summary's counts made what the lines add up
// to, so that `verify` passes it: all classes are of extent 69 and orbit
// 192 here.
std::string WithClassesDropped(const std::string& census, const std::vector<size_t>& dropped,
                               const std::vector<std::string>& added = {}) {
  std::vector<std::string> lines = Lines(census);
  const std::string summary = lines.back();
  lines.pop_back();
  std::vector<std::string> kept;
  for (size_t i = 0; i < lines.size(); ++i)
    if (std::find(dropped.begin(), dropped.end(), i) == dropped.end()) kept.push_back(lines[i]);
  kept.insert(kept.end(), added.begin(), added.end());
  std::string text;
  for (size_t i = 0; i < kept.size(); ++i)
    text += "{\"class\":" + std::to_string(i + 1) + kept[i].substr(kept[i].find(',')) + "\n";
  const auto counts = [](size_t classes) {
    return "\"classes\":" + std::to_string(classes) + ",\"cubes\":" + std::to_string(96 * classes);
  };
  return text + std::regex_replace(summary, std::regex(counts(lines.size())), counts(kept.size())) +
         "\n";
}

// The entries of a class line, as the tool writes them in its messages.
std::string EntriesOf(const std::string& line) {
  return line.substr(line.find("\"entries\":") + 10, line.size() - line.find("\"entries\":") - 11);
}

// The 0-based lines of a census whose classes lie in `unit` of `engine`.
std::vector<size_t> ClassesInUnit(const std::string& census, CensusEngine engine, int64_t bound,
                                  size_t unit) {
  std::vector<size_t> found;
  const std::vector<std::string> lines = Lines(census);
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string problem;
    const std::optional<run::ResultLine> read = run::ReadResultLine(lines[i], problem);
    if (read && CensusUnitOf(engine, bound, read->entries) == unit) found.push_back(i);
  }
  return found;
}

TEST(Audit, AgreesWithThePublishedCensusesOfBothEngines) {
  struct Case {
    std::string file;
    std::vector<std::string> args;
    std::string opening;
    std::string closing;
  };
  const Case cases[] = {
      // Search-order unit 196033 holds four of the 68 classes.
      {"u69-central-orbit-order.jsonl",
       {"--units", "196030:196036"},
       "orbit-order census of bound 69, rule central, units 0:202612 (all), 68 classes; "
       "search-order units 196030:196036 of 202612\n",
       "6 units audited: 4 classes re-found of 4 expected, <cpu>; no difference\n"},
      // Orbit-order units 194935 and 194943 hold one class and four.
      {"u69-central-search-order.jsonl",
       {"--units", "194935:194944"},
       "search-order census of bound 69, rule central, units 0:202612 (all), 68 classes; "
       "orbit-order units 194935:194944 of 202612\n",
       "9 units audited: 5 classes re-found of 5 expected, <cpu>; no difference\n"},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunTool(With({"audit", Census(c.file)}, c.args));
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    const std::vector<std::string> lines = Lines(WithoutCpu(run.out));
    ASSERT_GE(lines.size(), 2u) << run.out;
    EXPECT_TRUE(Contains(lines.front() + "\n", c.opening)) << lines.front();
    EXPECT_EQ(lines.back() + "\n", c.closing);
  }
  const ToolRun unit =
      RunTool({"audit", Census("u69-central-orbit-order.jsonl"), "--units", "196033:196034"});
  EXPECT_TRUE(Contains(WithoutCpu(unit.out),
                       "unit 196033 (entries 8, 12, 13 = 31, 40, 66): 4 of 4 classes re-found, "
                       "<cpu>\n"))
      << unit.out;
}

// A drawn sample is said with its seed, and the seed repeats it.
TEST(Audit, RepeatsASampleFromItsSeed) {
  const std::vector<std::string> audit = {"audit", Census("u69-central-search-order.jsonl"),
                                          "--sample", "12"};
  const ToolRun drawn = RunTool(audit);
  ASSERT_EQ(drawn.code, 0) << drawn.out << drawn.err;
  std::smatch seed;
  ASSERT_TRUE(std::regex_search(drawn.out, seed, std::regex("random seed ([0-9]+)\\)\n")))
      << drawn.out;
  EXPECT_TRUE(Contains(drawn.out, "12 of the 202612 orbit-order units drawn at random (6 of the "))
      << drawn.out;
  const ToolRun again = RunTool(With(audit, {"--random-seed", seed[1].str()}));
  EXPECT_EQ(WithoutCpu(again.out), WithoutCpu(drawn.out));
  EXPECT_EQ(Lines(drawn.out).size(), 14u);
}

// A class left out, and one class on two lines: `verify` passes both.
TEST(Audit, FindsAClassLeftOutOrWrittenTwice) {
  TempDir dir;
  const std::string census = ReadFile(Census("u69-central-orbit-order.jsonl"));
  const std::vector<size_t> in_unit = ClassesInUnit(census, CensusEngine::kSearchOrder, 69, 196033);
  ASSERT_EQ(in_unit.size(), 4u);
  WriteFile(dir / "c.jsonl", WithClassesDropped(census, {in_unit[1]}));
  ASSERT_EQ(RunTool({"verify", dir / "c.jsonl"}).code, 0) << "the test's file should be sound";
  const ToolRun run = RunTool({"audit", dir / "c.jsonl", "--units", "196033:196034"});
  EXPECT_EQ(run.code, 1) << run.out << run.err;
  EXPECT_TRUE(Contains(run.out,
                       "unit 196033: the search finds a class the file lacks: extent 69, "
                       "entries " +
                           EntriesOf(Lines(census)[in_unit[1]]) + "\n"))
      << run.out;
  EXPECT_TRUE(Contains(WithoutCpu(run.out),
                       "\n1 unit audited: 3 classes re-found of 3 expected, <cpu>; 1 difference\n"))
      << run.out;

  WriteFile(dir / "twice.jsonl", WithClassesDropped(census, {}, {Lines(census)[0]}));
  // A class twice is a line verify fails, and the audit refuses it as such.
  const ToolRun twice = RunTool({"audit", dir / "twice.jsonl", "--units", "0:1"});
  EXPECT_EQ(twice.code, 1) << twice.out << twice.err;
  EXPECT_TRUE(Contains(twice.out, "cube 69 (line 69) fails: ")) << twice.out;
}

// `verify` passes a census of U = 69 that calls itself one of U = 70 (all
// its cubes lie within 70); a unit holding a class of extent 70 tells.
TEST(Audit, FindsACensusRelabelledToALargerBound) {
  TempDir dir;
  std::string census = ReadFile(Census("u69-central-orbit-order.jsonl"));
  for (const auto& [from, to] :
       {std::pair<std::string, std::string>{"\"bound\":69,", "\"bound\":70,"},
        {"\"units\":[0,202612],\"unit_count\":202612",
         "\"units\":[0,219488],\"unit_count\":219488"}})
    census.replace(census.find(from), from.size(), to);
  WriteFile(dir / "c.jsonl", census);
  ASSERT_EQ(RunTool({"verify", dir / "c.jsonl"}).code, 0) << "the test's file should be sound";
  const ToolRun run = RunTool({"audit", dir / "c.jsonl", "--units", "201185:201186"});
  EXPECT_EQ(run.code, 1) << run.out << run.err;
  EXPECT_TRUE(Contains(run.out,
                       "unit 201185: the search finds a class the file lacks: extent 70, "
                       "entries ["))
      << run.out;
}

// A slice answers for the classes of its own units only: a class found in
// another is passed over, and a class it holds from another is a fault.
TEST(Audit, JudgesASliceByItsOwnUnits) {
  TempDir dir;
  const ToolRun slice = RunTool({"census", "--engine", "search-order", "--bound", "69", "--units",
                                 "196030:196036", "--format", "jsonl"});
  ASSERT_EQ(slice.code, 0) << slice.err;
  WriteFile(dir / "slice.jsonl", slice.out);
  const std::vector<std::string> audit = {"--units", "194935:194944"};
  const ToolRun run = RunTool(With({"audit", dir / "slice.jsonl"}, audit));
  EXPECT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_TRUE(Contains(WithoutCpu(run.out),
                       "\n9 units audited: 4 classes re-found of 4 expected, 1 outside the file's "
                       "units passed over, <cpu>; no difference\n"))
      << run.out;

  // The class of search-order unit 196051 added to the slice.
  const std::string census = ReadFile(Census("u69-central-orbit-order.jsonl"));
  const std::vector<size_t> other = ClassesInUnit(census, CensusEngine::kSearchOrder, 69, 196051);
  ASSERT_EQ(other.size(), 1u);
  WriteFile(dir / "more.jsonl", WithClassesDropped(slice.out, {}, {Lines(census)[other[0]]}));
  // verify finds it already, from the class's own unit.
  const ToolRun more = RunTool(With({"audit", dir / "more.jsonl"}, audit));
  EXPECT_EQ(more.code, 1) << more.out << more.err;
  EXPECT_TRUE(Contains(more.out, "outside the units 196030:196036 its summary names")) << more.out;
}

// Fill order b cuts its own units: a slice of it is judged by them, not by
// order a's.
TEST(Audit, JudgesASliceByItsFillOrdersUnits) {
  TempDir dir;
  const std::string census = ReadFile(Census("u69-central-orbit-order.jsonl"));
  std::string problem;
  const std::optional<run::ResultLine> first = run::ReadResultLine(Lines(census)[0], problem);
  ASSERT_TRUE(first) << problem;
  const size_t by_b =
      CensusUnitOf(CensusEngine::kOrbitOrder, 69, first->entries, OrbitOrderChoice::kB).value();
  ASSERT_NE(by_b, CensusUnitOf(CensusEngine::kOrbitOrder, 69, first->entries).value());
  const size_t by_search = CensusUnitOf(CensusEngine::kSearchOrder, 69, first->entries).value();
  const ToolRun slice =
      RunTool({"census", "--fill-order", "b", "--bound", "69", "--units",
               std::to_string(by_b) + ":" + std::to_string(by_b + 1), "--format", "jsonl"});
  ASSERT_EQ(slice.code, 0) << slice.err;
  ASSERT_TRUE(Contains(slice.out, EntriesOf(Lines(census)[0]))) << slice.out;
  WriteFile(dir / "slice.jsonl", slice.out);
  const ToolRun run = RunTool({"audit", dir / "slice.jsonl", "--units",
                               std::to_string(by_search) + ":" + std::to_string(by_search + 1)});
  EXPECT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_TRUE(Contains(run.out, "no difference")) << run.out;
  EXPECT_FALSE(Contains(run.out, "outside")) << run.out;
}

// A census of counts is counted again by the other fill order, a value of
// entry 8 at a time, and compared by its subtotals: a slice whose summary
// names other units than it searched (which its counts cannot show) is
// caught; what cannot be compared is refused.
TEST(Audit, CountsACensusOfCountsAgainByTheOtherFillOrder) {
  TempDir dir;
  const auto counts = [&](const std::string& name, std::vector<std::string> args) {
    const ToolRun run = RunTool(
        With({"census", "--counts", "--jobs", "1", "--quiet", "--output", dir / name}, args));
    EXPECT_EQ(run.code, 0) << run.err;
    return ReadFile(dir / name);
  };
  // U = 72, central: the units of entry 8 = 25 hold 5 classes; U = 70,
  // extreme, fill order b: those of entry 8 = 0 hold 2.
  const std::string central = counts("central.json", {"--bound", "72", "--units", "204800:211200"});
  counts("extreme.json",
         {"--bound", "70", "--rule", "extreme", "--fill-order", "b", "--units", "28880:34656"});
  counts("ragged.json", {"--bound", "72", "--units", "204800:204900"});
  const std::string moved =
      std::regex_replace(central, std::regex("\\[204800,211200\\]"), "[198400,204800]");
  ASSERT_NE(moved, central);
  WriteFile(dir / "moved.json", moved);
  struct Case {
    std::vector<std::string> args;  // after "audit"
    int code;
    std::string message;  // in standard output (2: in standard error)
  };
  const Case cases[] = {
      {{dir / "central.json"},
       0,
       "1 value of entry 8 audited: 5 classes found, 5 in the file, <cpu>; counts, fingerprints "
       "and subtotals agree"},
      {{dir / "central.json", "--sample", "1", "--random-seed", "1"}, 0, "subtotals agree"},
      {{dir / "extreme.json"},
       0,
       "counted again by the orbit-order engine in fill order a\nunits 28880:34656 (entry 8 = "
       "0): 2 classes found, <cpu>\n1 value of entry 8 audited: 2 classes found, 2 in the file"},
      {{dir / "moved.json"}, 1, "extent 72, entry 8 = 25: the file has 3 classes, 288 cubes"},
      {{dir / "central.json", "--units", "204800:204801"},
       2,
       "units 204800:204801 are no whole values of entry 8 (6400 units each)"},
      {{dir / "extreme.json", "--sample", "1"}, 2, "is of rule extreme"},
      {{dir / "ragged.json"}, 2, "not of whole values of entry 8"},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunTool(With({"audit"}, c.args));
    EXPECT_EQ(run.code, c.code) << c.message << "\n" << run.out << run.err;
    EXPECT_TRUE(Contains(c.code == 2 ? run.err : WithoutCpu(run.out), c.message))
        << run.out << run.err;
  }
}

TEST(Audit, RefusesWhatIsNoFinishedCensus) {
  TempDir dir;
  const std::string census = ReadFile(Census("u69-central-orbit-order.jsonl"));
  const auto edited = [&](const std::string& from, const std::string& to) {
    std::string text = census;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const std::string search =
      RunTool({"--default-seeds", "--max-cubes", "2", "--format", "jsonl"}).out;
  struct Case {
    std::string input;              // written to FILE
    std::vector<std::string> args;  // after "audit"; "FILE" stands for the input's file
    int code;
    std::string message;  // in standard error (1: in standard output)
  };
  const Case cases[] = {
      {census, {}, 2, "audit needs a census file"},
      {census, {"-"}, 2, "not standard input"},
      {census, {"FILE", "--units", "0:5", "--sample", "3"}, 2, "exclude each other"},
      {census, {"FILE", "--units", "0:5", "--random-seed", "3"}, 2, "goes with --sample"},
      {census, {"FILE", "--sample", "0"}, 2, "bad value '0' for --sample"},
      {census, {"FILE", "--units", "0:202613"}, 2, "reaches beyond the 202612 units"},
      {census, {"DIR"}, 2, "is a directory"},
      {search, {"FILE"}, 2, "is no census (its summary names a search)"},
      {census.substr(0, census.rfind("{\"summary\"")), {"FILE"}, 2, "has no summary line"},
      {edited("\"completed\":true", "\"completed\":false"), {"FILE"}, 2, "stopped before its end"},
      {edited("\"max_cubes\":0", "\"max_cubes\":68"), {"FILE"}, 1, "claims a cube limit"},
      {edited("\"unit_count\":202612", "\"unit_count\":202613"),
       {"FILE"},
       1,
       "\"unit_count\" is 202613, but the census of bound 69 has 202612 units"},
      {census + census, {"FILE"}, 2, "follows the census's summary"},
      // As `verify` would: its faults, exit 1.
      {edited("[31,54,9,", "[31,54,8,"), {"FILE"}, 1, "cube 1 (line 1) fails: "},
  };
  mkdir((dir / "a directory").c_str(), 0755);
  for (const Case& c : cases) {
    WriteFile(dir / "in", c.input);
    std::vector<std::string> args = {"audit"};
    for (const std::string& arg : c.args)
      args.push_back(arg == "FILE" ? dir / "in" : arg == "DIR" ? dir / "a directory" : arg);
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.code, c.code) << c.message << "\n" << run.out << run.err;
    EXPECT_TRUE(Contains(c.code == 1 ? run.out : run.err, c.message)) << run.out << run.err;
  }
}

// Ctrl-C ends the unit under way and the audit with its closing line, and
// the process as killed by SIGINT.
TEST(Audit, StopsAtCtrlC) {
  TempDir dir;
  WriteFile(dir / "out", "");
  testing::SpawnSetup setup;
  const std::string out = dir / "out";
  setup.stdout_path = out.c_str();
  // Search-order units of U = 72 under the central rule take seconds each.
  const pid_t pid = testing::SpawnToolWith(
      {"audit", Census("u72-central-orbit-order.jsonl"), "--units", "250000:256000"}, setup);
  for (int i = 0; i < 2000 && ReadFile(out).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_FALSE(ReadFile(out).empty());
  kill(pid, SIGINT);
  EXPECT_EQ(testing::WaitTool(pid), 128 + SIGINT);
  EXPECT_TRUE(Contains(ReadFile(out), "\nstopped after ")) << ReadFile(out);
}

}  // namespace
}  // namespace kubalto::cli
