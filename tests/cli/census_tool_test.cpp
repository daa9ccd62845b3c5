// The tool's census commands: the same classes for any thread count,
// slices that merge into the whole, a checkpoint that belongs to one census
// only, and canonical forms of cubes read from a file.
#include "kubalto/cli/census_tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "kubalto/engine/cube_symmetry.h"
#include "kubalto/results/class_counts.h"
#include "test_support.h"
#include "tool_runner.h"

namespace kubalto::cli {

using namespace run;  // the run files, formats and readers under the tool
namespace {

using testing::Lines;
using testing::ReadFile;
using testing::RunTool;
using testing::TempDir;
using testing::ToolRun;
using testing::WithoutSeconds;
using testing::WriteFile;

// A slice of the U = 69 census that holds four classes (those of the cubes
// the default seeds find first) and runs in a fraction of a second: units
// of the search-order engine (the orbit-order engine has its own test).
const std::vector<std::string> kSlice = {"census", "--engine", "search-order", "--bound",
                                         "69",     "--units",  "196030:196036"};

std::string JsonLine(const Cube& cube, int number = 1) {
  std::ostringstream line;
  line << "{\"cube\":" << number << ",\"extent\":" << CubeExtent(cube) << ",\"entries\":[";
  for (size_t i = 0; i < cube.size(); ++i) line << (i ? "," : "") << cube[i];
  line << "]}\n";
  return line.str();
}

TEST(CensusTool, ClassesAreTheSameForAnyThreadCount) {
  const ToolRun one = RunTool(testing::With(kSlice, {"--format", "jsonl", "--jobs", "1"}));
  const ToolRun two = RunTool(testing::With(kSlice, {"--format", "jsonl", "--jobs", "2"}));
  ASSERT_EQ(one.code, 0) << one.err;
  ASSERT_EQ(two.code, 0) << two.err;
  EXPECT_EQ(WithoutSeconds(two.out), WithoutSeconds(one.out));
  const auto lines = Lines(one.out);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(
      lines[0].rfind("{\"class\":1,\"extent\":69,\"orbit\":192,\"cubes\":96,\"entries\":[", 0), 0u)
      << lines[0];
  EXPECT_EQ(lines[4].rfind("{\"summary\":{\"classes\":4,\"cubes\":384,\"completed\":true,"
                           "\"by_extent\":{\"69\":{\"classes\":4,\"cubes\":384}},",
                           0),
            0u)
      << lines[4];
  EXPECT_NE(
      lines[4].find(
          "\"mode\":\"census\",\"rule\":\"central\",\"engine\":\"search-order\",\"bound\":69,"),
      std::string::npos);
  const ToolRun verify = RunTool({"verify", "--bound", "69"}, one.out);
  EXPECT_EQ(verify.code, 0) << verify.out;
  EXPECT_EQ(verify.out,
            "4 classes checked, all sound (bound 69, from --bound; canonical forms under rule "
            "central, from the summary)\n");
}

TEST(CensusTool, UnitsSlicesAndResumeMakeTheWholeCensus) {
  EXPECT_EQ(RunTool({"units", "census", "--bound", "68"}).out, "186624\n");  // 36 * 72 * 72
  TempDir dir;
  const ToolRun whole = RunTool(testing::With(kSlice, {"--format", "jsonl", "--jobs", "2"}));
  // Two slices, the first stopped at once and resumed by the same command.
  const std::vector<std::string> first = {"census",
                                          "--engine",
                                          "search-order",
                                          "--bound",
                                          "69",
                                          "--units",
                                          "196030:196033",
                                          "--output",
                                          dir / "a.jsonl",
                                          "--checkpoint",
                                          dir / "a.checkpoint",
                                          "--quiet"};
  // Stopped by the time limit (exit 3), or done first on a fast machine (0).
  const int stopped = RunTool(testing::With(first, {"--time-limit", "0.001"})).code;
  ASSERT_TRUE(stopped == 3 || stopped == 0) << stopped;
  ASSERT_EQ(RunTool(first).code, 0);
  ASSERT_EQ(RunTool({"census", "--engine", "search-order", "--bound", "69", "--units",
                     "196033:196036", "--output", dir / "b.jsonl", "--quiet"})
                .code,
            0);
  const ToolRun merged = RunTool({"merge", dir / "b.jsonl", dir / "a.jsonl"});
  ASSERT_EQ(merged.code, 0) << merged.err;
  EXPECT_EQ(WithoutSeconds(merged.out), WithoutSeconds(whole.out));

  // A slice of the other rule is another census.
  ASSERT_EQ(RunTool({"census", "--engine", "search-order", "--rule", "extreme", "--bound", "69",
                     "--units", "196033:196036", "--output", dir / "c.jsonl", "--quiet"})
                .code,
            0);
  const ToolRun mixed = RunTool({"merge", dir / "a.jsonl", dir / "c.jsonl"});
  EXPECT_EQ(mixed.code, 2);
  EXPECT_NE(mixed.err.find("rule central"), std::string::npos) << mixed.err;
}

// The orbit-order engine, the default, cuts its own units: its slice that
// holds the default seeds' classes finds the same four classes as the
// search-order slice, in its own order; its summary and canonical name its
// units, and its files do not merge with the other engine's.
TEST(CensusTool, TheOrbitOrderEngineFindsTheSameClassesInItsOwnUnits) {
  TempDir dir;
  const ToolRun orbit = RunTool({"census", "--bound", "69", "--units", "194940:194946", "--format",
                                 "jsonl", "--output", dir / "orbit.jsonl", "--quiet"});
  ASSERT_EQ(orbit.code, 0) << orbit.err;
  const ToolRun search =
      RunTool(testing::With(kSlice, {"--output", dir / "search.jsonl", "--quiet"}));
  ASSERT_EQ(search.code, 0) << search.err;
  const auto entries_of = [](const std::string& text) {
    std::vector<std::string> entries;
    for (const std::string& line : Lines(text))
      if (line.find("\"entries\"") != std::string::npos)
        entries.push_back(line.substr(line.find("\"entries\"")));
    std::sort(entries.begin(), entries.end());
    return entries;
  };
  const std::string orbit_text = ReadFile(dir / "orbit.jsonl");
  EXPECT_EQ(entries_of(orbit_text).size(), 4u);
  EXPECT_EQ(entries_of(orbit_text), entries_of(ReadFile(dir / "search.jsonl")));
  EXPECT_NE(orbit_text.find("\"rule\":\"central\",\"engine\":\"orbit-order\",\"bound\":69,"),
            std::string::npos);
  EXPECT_EQ(RunTool({"verify", dir / "orbit.jsonl"}).code, 0);

  const std::string cube = JsonLine(kubalto::testing::kDefaultSeedsFirstCube);
  const ToolRun canonical = RunTool({"canonical", "--bound", "69"}, cube);
  ASSERT_EQ(canonical.code, 0) << canonical.err;
  EXPECT_NE(canonical.out.find("\"unit\":194943}"), std::string::npos) << canonical.out;
  EXPECT_EQ(RunTool({"canonical", "--engine", "orbit-order", "--bound", "69"}, cube).out,
            canonical.out);
  EXPECT_EQ(RunTool({"units", "census", "--engine", "orbit-order", "--bound", "68"}).out,
            "186624\n");

  const ToolRun mixed = RunTool({"merge", dir / "orbit.jsonl", dir / "search.jsonl"});
  EXPECT_EQ(mixed.code, 2);
  EXPECT_NE(mixed.err.find("engine"), std::string::npos) << mixed.err;
  const ToolRun bad = RunTool({"census", "--engine", "fast-order", "--bound", "40"});
  EXPECT_EQ(bad.code, 2);
  EXPECT_NE(bad.err.find("orbit-order or search-order"), std::string::npos) << bad.err;
}

TEST(CensusTool, CheckpointResumesOnlyTheSameCensus) {
  TempDir dir;
  const std::string out = dir / "run.jsonl", checkpoint = dir / "run.checkpoint";
  ASSERT_EQ(RunTool({"--bound", "40", "--output", out, "--checkpoint", checkpoint, "--quiet"}).code,
            0);
  const ToolRun census =
      RunTool({"census", "--bound", "40", "--output", out, "--checkpoint", checkpoint});
  EXPECT_EQ(census.code, 2);
  EXPECT_NE(census.err.find("mode search there, census here"), std::string::npos) << census.err;

  const std::string census_out = dir / "census.jsonl", census_checkpoint = dir / "census.ck";
  ASSERT_EQ(RunTool({"census", "--bound", "40", "--output", census_out, "--checkpoint",
                     census_checkpoint, "--quiet"})
                .code,
            0);
  const ToolRun other = RunTool({"census", "--rule", "extreme", "--bound", "40", "--output",
                                 census_out, "--checkpoint", census_checkpoint});
  EXPECT_EQ(other.code, 2);
  EXPECT_NE(other.err.find("rule central there, extreme here"), std::string::npos) << other.err;
  EXPECT_EQ(RunTool({"census", "--default-seeds"}).code, 2);
  EXPECT_EQ(RunTool({"census", "--rule", "middle"}).code, 2);
  EXPECT_EQ(RunTool({"units", "census", "--bound", "1320000"}).out, "9199202934620028928\n");
  const ToolRun huge = RunTool({"units", "census", "--bound", "100000000"});
  EXPECT_EQ(huge.code, 2);
  EXPECT_NE(huge.err.find("63-bit"), std::string::npos) << huge.err;
}

// Images of one class give its form, written once.
TEST(CensusTool, CanonicalGivesOneFormForAllImages) {
  const Cube& cube = kubalto::testing::kDefaultSeedsFirstCube;
  const std::string input =
      JsonLine(cube) + JsonLine(ImageOf(cube, 17, true), 2) + JsonLine(ImageOf(cube, 95, false), 3);
  const ToolRun run = RunTool({"canonical", "--engine", "search-order", "--bound", "69"}, input);
  ASSERT_EQ(run.code, 0) << run.err;
  const auto lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("\"orbit\":192"), std::string::npos);
  // A last line that names rule and bound, so the forms read back.
  EXPECT_EQ(lines[1],
            "{\"summary\":{\"canonical\":true,\"cubes\":1,\"rule\":\"central\",\"engine\":"
            "\"search-order\",\"bound\":69}}");
  const CanonicalForm form = Canonicalize(cube, CanonicalRule::kCentral);
  std::string entries;
  for (int64_t v : form.entries) {
    if (!entries.empty()) entries += ',';
    entries += std::to_string(v);
  }
  EXPECT_EQ(lines[0], "{\"canonical\":[" + entries +
                          "],\"extent\":69,\"orbit\":192,\"cubes\":96,\"unit\":196033}");
  // The census slice that holds unit 196033 writes this very form.
  const ToolRun slice = RunTool(testing::With(kSlice, {"--format", "jsonl"}));
  EXPECT_NE(slice.out.find("\"entries\":[" + entries + "]"), std::string::npos);

  // The images the plain search finds: half the orbit, each in its unit;
  // the cube itself lies in plain unit 89 (entry 8 = -3, entry 12 = 62).
  const ToolRun images = RunTool({"canonical", "--images", "--bound", "69"}, JsonLine(cube));
  ASSERT_EQ(images.code, 0) << images.err;
  const auto image_lines = Lines(images.out);
  EXPECT_EQ(image_lines.size(), 97u);
  EXPECT_EQ(image_lines.back(), "{\"summary\":{\"images\":true,\"cubes\":96,\"bound\":69}}");
  std::string cube_entries;
  for (int64_t v : cube) {
    if (!cube_entries.empty()) cube_entries += ',';
    cube_entries += std::to_string(v);
  }
  EXPECT_EQ(std::count_if(image_lines.begin(), image_lines.end(),
                          [&](const std::string& line) {
                            return line.find("\"unit\":89,\"entries\":[" + cube_entries + "]") !=
                                   std::string::npos;
                          }),
            1);
  EXPECT_EQ(RunTool({"verify", "--bound", "69"}, images.out).code, 0);

  const ToolRun beyond = RunTool({"canonical", "--bound", "68"}, input);
  EXPECT_EQ(beyond.code, 1);
  EXPECT_TRUE(beyond.out.empty());
  const ToolRun broken = RunTool({"canonical"}, "1 2 3\n");
  EXPECT_EQ(broken.code, 1);
  EXPECT_NE(broken.err.find("expected 64 entries"), std::string::npos) << broken.err;
}

}  // namespace
}  // namespace kubalto::cli

namespace kubalto::cli {
namespace {

// The counts, fingerprints and subtotals of a census: the same from a run
// of counts, from `counts` of its class file, and from slices merged; a
// stopped run of counts resumes from its checkpoint. (Under the other rule
// the same units hold other classes: whole censuses compare, see the docs.)
TEST(CensusCounts, AgreeHoweverTheyAreComputed) {
  const auto counted = [](const std::string& summary) {
    const size_t from = summary.find("\"by_extent\"");
    return summary.substr(from, summary.find(",\"progress_updates\"") - from);
  };
  const std::vector<std::string> slice = {"census", "--bound", "69", "--units", "171000:175000"};
  const ToolRun classes = RunTool(testing::With(slice, {"--format", "jsonl", "--jobs", "1"}));
  ASSERT_EQ(classes.code, 0) << classes.err;
  const ToolRun of_file = RunTool({"counts"}, classes.out);
  ASSERT_EQ(of_file.code, 0) << of_file.err;
  // The published fingerprint of the 8 classes of extent 69 (entry 8 of
  // these units).
  EXPECT_NE(
      of_file.out.find("\"69\":{\"classes\":8,\"cubes\":768,\"fingerprint\":\"e3c057c3152b5874\""),
      std::string::npos)
      << of_file.out;
  const ToolRun central = RunTool(testing::With(slice, {"--counts", "--jobs", "2"}));
  EXPECT_EQ(counted(central.out), counted(of_file.out));
  EXPECT_EQ(RunTool({"verify"}, central.out).code, 0);

  TempDir dir;
  const auto part = [&](const std::string& units, const std::string& name) {
    return RunTool({"census", "--bound", "69", "--counts", "--units", units, "--output", dir / name,
                    "--checkpoint", dir / (name + ".checkpoint")});
  };
  ASSERT_EQ(part("171000:173000", "a").code, 0);
  // Stopped at once, then resumed: the counts so far live in the checkpoint.
  const ToolRun stopped =
      RunTool({"census", "--bound", "69", "--counts", "--units", "173000:175000", "--output",
               dir / "b", "--checkpoint", dir / "b.checkpoint", "--time-limit", "0.001"});
  ASSERT_TRUE(stopped.code == 3 || stopped.code == 0) << stopped.err;
  ASSERT_EQ(part("173000:175000", "b").code, 0);
  const ToolRun merged = RunTool({"merge", dir / "b", dir / "a"});
  ASSERT_EQ(merged.code, 0) << merged.err;
  EXPECT_EQ(counted(merged.out), counted(of_file.out));
}

// The summary of a whole census of counts holds a subtotal for every
// extent and entry 8: some 70 KB at U = 100, longer than any cube line.
// The tool's own readers take it back (verify, and merge of two halves),
// as they take a summary of a few lines.
TEST(CensusCounts, TheSummaryOfAWholeHighBoundIsRead) {
  results::ClassCounts whole, low_half, high_half;
  for (int64_t extent = 69; extent <= 100; ++extent) {
    for (int64_t entry8 = -35; entry8 <= 32; ++entry8) {
      const results::ClassTally tally{extent, 96 * extent,
                                      static_cast<uint64_t>(extent * 1000003 + entry8)};
      whole.Add(extent, entry8, tally);
      (entry8 < 0 ? low_half : high_half).Add(extent, entry8, tally);
    }
  }
  TempDir dir;
  const ToolRun empty = RunTool({"census", "--bound", "100", "--counts", "--units", "0:2"});
  ASSERT_EQ(empty.code, 0) << empty.err;
  const std::string nothing =
      "\"classes\":0,\"cubes\":0,\"completed\":true,\"by_extent\":{},\"subtotals\":{}";
  ASSERT_NE(empty.out.find(nothing), std::string::npos) << empty.out;
  const auto summary = [&](const results::ClassCounts& counts, const std::string& units) {
    std::string line = empty.out;
    line.replace(line.find(nothing), nothing.size(),
                 "\"classes\":" + std::to_string(counts.Total().classes) +
                     ",\"cubes\":" + std::to_string(counts.Total().cubes) + ",\"completed\":true," +
                     counts.JsonMembers());
    const std::string all_units = "\"units\":[0,2]";
    line.replace(line.find(all_units), all_units.size(), "\"units\":" + units);
    return line;
  };
  const std::string line = summary(whole, "[0,2]");
  ASSERT_GT(line.size(), 64u * 1024);
  WriteFile(dir / "whole", line);
  const ToolRun verified = RunTool({"verify", dir / "whole"});
  EXPECT_EQ(verified.code, 0) << verified.out << verified.err;

  WriteFile(dir / "low", summary(low_half, "[0,1]"));
  WriteFile(dir / "high", summary(high_half, "[1,2]"));
  const ToolRun merged = RunTool({"merge", dir / "high", dir / "low"});
  ASSERT_EQ(merged.code, 0) << merged.err;
  EXPECT_NE(merged.out.find(whole.JsonMembers()), std::string::npos);
}

}  // namespace
}  // namespace kubalto::cli
