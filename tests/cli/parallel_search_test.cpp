// The threaded, sliced and resumable search of the tool against the plain
// sequential run: the same bytes, whatever the threads, slices and stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <regex>
#include <thread>

#include "kubalto/cli/search_tool.h"
#include "tool_runner.h"

namespace kubalto::cli {
namespace {

using testing::Lines;
using testing::ReadFile;
using testing::RunTool;
using testing::SpawnTool;
using testing::TempDir;
using testing::ToolRun;
using testing::WaitTool;
using testing::With;
using testing::WithoutProgress;
using testing::WithoutSeconds;
using testing::WriteFile;

// Small runs of every kind: complete ones without cubes (their progress
// counts cover every unit), seeded ones cut by --max-cubes (cubes of the
// seeded start while other threads run later units), slices of units that
// hold cubes, text output, and hunts with the reduction (the seeded one's
// eight cubes lie in units 1, 49, 61, 76, 525, 531, 553 and 593; the
// slice's in each of its units).
const std::vector<std::vector<std::string>> kRuns = {
    {"--bound", "45", "--format", "jsonl"},
    {"--bound", "45", "--seeds", "20,30,40,46,21,22,23", "--format", "jsonl"},
    {"--default-seeds", "--max-cubes", "15", "--format", "jsonl"},
    {"--bound", "100", "--seeds", "-3,48,16,-20,17,6,56", "--max-cubes", "20"},
    {"--bound", "100", "--units", "3990:3996", "--max-cubes", "15", "--format", "jsonl"},
    {"--bound", "100", "--seeds", "-3,48,16,62,17,6,55", "--reduce", "--max-cubes", "3", "--format",
     "jsonl"},
    {"--bound", "100", "--seeds", "-3,48,16,62,17,6,55", "--reduce", "--max-cubes", "8", "--format",
     "jsonl"},
    {"--bound", "100", "--units", "3990:3996", "--reduce", "--max-cubes", "6"},
};

// The number of units of the run that `args` describe.
std::string UnitCount(const std::vector<std::string>& args) {
  std::vector<std::string> units_args = {"units"};
  units_args.insert(units_args.end(), args.begin(), args.end());
  const ToolRun units = RunTool(units_args);
  EXPECT_EQ(units.code, 0) << units.err;
  return units.out.substr(0, units.out.find('\n'));
}

bool Has(const std::vector<std::string>& args, const std::string& arg) {
  return std::find(args.begin(), args.end(), arg) != args.end();
}

// Byte for byte (the time aside) the output of the plain search on the
// calling thread: on two, three and four threads, and as one slice of all
// units; with the reduction the same cubes, the progress count aside.
TEST(ParallelSearch, ThreadsWriteExactlyWhatOneThreadWrites) {
  for (const auto& args : kRuns) {
    const bool reduce = Has(args, "--reduce");
    const ToolRun plain = RunTool(With(args, {"--jobs", "1"}));
    ASSERT_EQ(plain.code, 0) << plain.err;
    std::vector<std::vector<std::string>> variants;
    variants.push_back(With(args, {"--jobs", "2"}));
    variants.push_back(With(args, {"--jobs", reduce ? "4" : "3"}));
    if (!Has(args, "--units"))
      variants.push_back(With(args, {"--jobs", "1", "--units", "0:" + UnitCount(args)}));
    for (const auto& variant : variants) {
      const ToolRun run = RunTool(variant);
      ASSERT_EQ(run.code, 0) << run.err;
      const std::string label = ::testing::PrintToString(variant);
      auto same = [&](const std::string& text) {
        return reduce ? WithoutProgress(WithoutSeconds(text)) : WithoutSeconds(text);
      };
      EXPECT_EQ(same(run.out), same(plain.out)) << label;
      EXPECT_EQ(same(run.err), same(plain.err)) << label;
    }
  }
}

// Threads that hunt with the reduction report sound cubes, each of smaller
// extent than the one before.
TEST(ParallelSearch, ThreadedReductionReportsEverSmallerCubes) {
  const ToolRun run = RunTool({"--bound", "100", "--units", "3990:3996", "--reduce", "--max-cubes",
                               "6", "--jobs", "3", "--format", "jsonl"});
  ASSERT_EQ(run.code, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 7u);
  int64_t previous = 101;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    const std::string prefix = "{\"cube\":" + std::to_string(i + 1) + ",\"extent\":";
    ASSERT_EQ(lines[i].rfind(prefix, 0), 0u) << lines[i];
    const int64_t extent = std::stoll(lines[i].substr(prefix.size()));
    EXPECT_LT(extent, previous);
    previous = extent;
  }
  const ToolRun verify = RunTool({"verify", "--bound", "100"}, run.out);
  EXPECT_EQ(verify.code, 0) << verify.out;
}

// Slices run apart (on any number of threads, listed in any order) merge
// into the output of one run over all units, with and without seeds.
TEST(ParallelSearch, MergedSlicesAreTheWholeRun) {
  TempDir dir;
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> slices;  // in the order given to merge
  } runs[] = {
      {{"--bound", "45"}, {"100:250", "0:100", "250:338"}},
      {{"--bound", "45", "--seeds", "20,30,40,46,21,22,23"}, {"0:1", "1:60", "60:"}},
  };
  for (const auto& run : runs) {
    const ToolRun whole = RunTool(With(run.args, {"--jobs", "1", "--format", "jsonl"}));
    ASSERT_EQ(whole.code, 0) << whole.err;
    std::vector<std::string> merge = {"merge"};
    for (const std::string& slice : run.slices) {
      const std::string units = slice.back() == ':' ? slice + UnitCount(run.args) : slice;
      const std::string path = dir / ("slice-" + units + ".jsonl");
      const ToolRun part =
          RunTool(With(run.args, {"--units", units, "--jobs", "2", "--output", path, "--quiet"}));
      ASSERT_EQ(part.code, 0) << part.err;
      merge.push_back(path);
    }
    const ToolRun merged = RunTool(merge);
    ASSERT_EQ(merged.code, 0) << merged.err;
    EXPECT_EQ(WithoutSeconds(merged.out), WithoutSeconds(whole.out));
  }
}

// The first cubes a search with the reduction finds from these seeds, of
// strictly falling extent: 97, 95, 93, 92, 91, 88, 79, 69.
const std::vector<std::string>& FallingCubes() {
  static const std::vector<std::string> lines =
      Lines(RunTool({"--bound", "100", "--seeds", "-3,48,16,62,17,6,55", "--reduce", "--max-cubes",
                     "8", "--format", "jsonl", "--jobs", "1"})
                .out);
  return lines;
}

// A cube line as a slice writes it: the k-th of those cubes, as cube `number`.
std::string CubeLineText(int64_t number, size_t k) {
  const std::string& line = FallingCubes().at(k);
  return "{\"cube\":" + std::to_string(number) + line.substr(line.find(',')) + "\n";
}
// A slice's summary; `best`, the extent of its last cube (93 for most of
// the slices below, which end with the third of those cubes).
std::string SummaryText(int64_t cubes, const std::string& units, bool reduce = true,
                        const std::string& completed = "true", int64_t bound = 100,
                        int64_t best = 93) {
  return "{\"summary\":{\"cubes\":" + std::to_string(cubes) + ",\"completed\":" + completed +
         ",\"best_upper_bound\":" + std::to_string(best) +
         ",\"progress_updates\":5,\"seconds\":1.5,\"bound\":" + std::to_string(bound) +
         ",\"seeds\":null,\"reduce\":" + (reduce ? "true" : "false") +
         ",\"max_cubes\":0,\"units\":[" + units +
         "],\"unit_count\":" + std::to_string((bound - 32) * (2 * bound - 64)) + "}}\n";
}

// Slices that hunted with the reduction each on their own merge into what
// one hunt over all of them reports: only the cubes that beat every one
// before them, renumbered.
TEST(ParallelSearch, MergeOfReductionSlicesKeepsOnlyNewBests) {
  TempDir dir;
  // Extents 97, 93 in the first; 95, 92, 88 in the second.
  WriteFile(dir / "a", CubeLineText(1, 0) + CubeLineText(2, 2) + SummaryText(2, "0,2"));
  WriteFile(dir / "b", CubeLineText(1, 1) + CubeLineText(2, 3) + CubeLineText(3, 5) +
                           SummaryText(3, "2,4", true, "true", 100, 88));
  const ToolRun merged = RunTool({"merge", dir / "a", dir / "b"});
  ASSERT_EQ(merged.code, 0) << merged.err;
  EXPECT_EQ(merged.out, CubeLineText(1, 0) + CubeLineText(2, 2) + CubeLineText(3, 3) +
                            CubeLineText(4, 5) +
                            "{\"summary\":{\"cubes\":4,\"completed\":true,\"best_upper_bound\":88,"
                            "\"progress_updates\":10,\"seconds\":3.000,\"bound\":100,\"seeds\":"
                            "null,\"reduce\":true,\"max_cubes\":0,\"units\":[0,4],"
                            "\"unit_count\":9248}}\n");
}

// Slices that do not make one run are refused with a message that names
// the file and the fault, and nothing is written.
TEST(ParallelSearch, MergeRefusesSlicesThatDoNotFit) {
  TempDir dir;
  const std::string good = CubeLineText(1, 0) + SummaryText(1, "0,2", true, "true", 100, 97);
  // The same cube as a search without the reduction writes it.
  const std::string plain_line = std::regex_replace(
      CubeLineText(1, 2), std::regex("\"best_upper_bound\":[0-9]+"), "\"best_upper_bound\":101");
  WriteFile(dir / "good", good);
  const struct {
    std::string second;  // the slice merged after "good"
    const char* message;
  } cases[] = {
      {CubeLineText(1, 2) + SummaryText(1, "3,5"), "units 2:3 are missing between"},
      {CubeLineText(1, 2) + SummaryText(1, "1,5"), "overlap"},
      {plain_line + SummaryText(1, "2,5", false, "true", 100, 101), "belongs to another search"},
      {CubeLineText(1, 2) + SummaryText(1, "2,5", true, "true", 99), "(bound 100 in '"},
      {CubeLineText(1, 2) + SummaryText(1, "2,5", true, "false"), "incomplete slice"},
      {CubeLineText(1, 2), "has no summary line"},
      {CubeLineText(1, 2) + SummaryText(1, "2,5").substr(0, 40), "is cut off"},
      {CubeLineText(2, 2) + SummaryText(1, "2,5"), "holds cube 2 where cube 1 belongs"},
      {CubeLineText(1, 2) + SummaryText(2, "2,5"), "summary counts 2"},
      {"cube 1: extent 80, best upper bound 80: 1 2 3\n", "neither a JSON cube line"},
      // Lines that are not what they claim, as verify finds them.
      {[] {
         std::string line = CubeLineText(1, 2);
         return line.replace(line.find("\"extent\":93"), 11, "\"extent\":65");
       }() +
           SummaryText(1, "2,5"),
       "line 1 fails: \"extent\" is 65, but the cube's extent is 93"},
      {[] {
         std::string line = CubeLineText(1, 2);
         return line.replace(line.find("[42,"), 4, "[43,");
       }() +
           SummaryText(1, "2,5"),
       "line 1 fails: line 1,2,3,4 sums to 131, not 130"},
      {SummaryText(0, "2,5") + CubeLineText(1, 2), "nothing may follow the summary"},
      {"{\"summary\":{\"cubes\":0}}\n", "damaged summary: \"bound\" is missing"},
      {"{\"summary\":[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]}\n", "not valid JSON"},
  };
  for (const auto& c : cases) {
    WriteFile(dir / "second", c.second);
    const ToolRun run = RunTool({"merge", dir / "good", dir / "second"});
    EXPECT_EQ(run.code, 2) << c.message;
    EXPECT_TRUE(run.out.empty()) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  const ToolRun missing = RunTool({"merge", dir / "good", dir / "nonexistent"});
  EXPECT_EQ(missing.code, 2);
  EXPECT_NE(missing.err.find("cannot read"), std::string::npos) << missing.err;
  EXPECT_EQ(RunTool({"merge"}).code, 2);
}

}  // namespace
}  // namespace kubalto::cli
