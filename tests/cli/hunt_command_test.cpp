#include "cli/hunt_command.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "tool_runner.h"

namespace kubalto::cli {
namespace {

using testing::Lines;
using testing::RunTool;
using testing::ToolRun;
using testing::WithoutSeconds;

// The number after `"key":` in a JSON line; -1 when absent.
int64_t Number(const std::string& line, const std::string& key) {
  const size_t at = line.find("\"" + key + "\":");
  if (at == std::string::npos) return -1;
  return std::stoll(line.substr(at + key.size() + 3));
}

// A hunt's JSON Lines: cubes of strictly falling extent that `verify`
// passes, ending at the first cube at or below the target, and a summary
// that names the run and says it proved nothing.
TEST(HuntTool, CubesFallToTheTargetAndVerify) {
  const ToolRun run = RunTool({"hunt", "--bound", "100", "--target", "82", "--random-seed", "11",
                               "--jobs", "2", "--format", "jsonl"});
  ASSERT_EQ(run.code, 0) << run.err;
  const auto lines = Lines(run.out);
  ASSERT_GE(lines.size(), 2u);
  int64_t last = 101;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_EQ(Number(lines[i], "cube"), static_cast<int64_t>(i + 1));
    const int64_t extent = Number(lines[i], "extent");
    EXPECT_LT(extent, last) << lines[i];
    EXPECT_GT(last, 82) << "a cube after the target";
    last = extent;
  }
  EXPECT_LE(last, 82);
  const std::string& summary = lines.back();
  EXPECT_EQ(
      summary.rfind("{\"summary\":{\"hunt\":true,\"cubes\":" + std::to_string(lines.size() - 1) +
                        ",\"completed\":false," + "\"best_extent\":" + std::to_string(last) +
                        ",\"stopped_by\":\"target\",\"bound\":100,\"target\":82," +
                        "\"random_seed\":11,\"jobs\":2,\"restarts\":",
                    0),
      0u)
      << summary;
  const ToolRun verify = RunTool({"verify", "--bound", "100"}, run.out);
  EXPECT_EQ(verify.code, 0) << verify.out;
}

// A one-thread hunt repeats its cubes for the same random seed, also one
// that was drawn at start and read back from the summary.
TEST(HuntTool, RandomSeedRepeatsAOneThreadHunt) {
  const std::vector<std::string> args = {"hunt", "--target", "88",   "--jobs",
                                         "1",    "--format", "jsonl"};
  const ToolRun drawn = RunTool(args);
  ASSERT_EQ(drawn.code, 0) << drawn.err;
  const auto cubes_of = [](const std::string& out) {
    std::string cubes = WithoutSeconds(out);
    return cubes.substr(0, cubes.find("{\"summary\""));
  };
  // The summary shows the seed in full; read it as text, not as a number.
  const std::string summary = Lines(drawn.out).back();
  const size_t at = summary.find("\"random_seed\":") + 14;
  const std::string seed_text = summary.substr(at, summary.find(',', at) - at);
  ASSERT_FALSE(seed_text.empty());
  ASSERT_EQ(seed_text.find_first_not_of("0123456789"), std::string::npos) << summary;
  const ToolRun again = RunTool(testing::With(args, {"--random-seed", seed_text}));
  ASSERT_EQ(again.code, 0);
  EXPECT_EQ(cubes_of(again.out), cubes_of(drawn.out));

  const ToolRun text = RunTool({"hunt", "--target", "84", "--jobs", "1", "--random-seed", "3"});
  ASSERT_EQ(text.code, 0);
  EXPECT_EQ(text.out.rfind("cube 1: extent ", 0), 0u) << text.out;
  EXPECT_NE(text.err.find("hunt stopped by target: best extent "), std::string::npos) << text.err;
  EXPECT_NE(text.err.find("random seed 3, 1 thread, "), std::string::npos) << text.err;
  EXPECT_EQ(RunTool({"verify"}, text.out).code, 0);
}

// --time-limit that ends the hunt before its target exits 3; what was found
// is written and the summary says why it stopped.
TEST(HuntTool, TimeLimitBeforeTheTargetExitsThree) {
  const ToolRun run = RunTool({"hunt", "--bound", "80", "--target", "64", "--time-limit", "0.3",
                               "--random-seed", "1", "--format", "jsonl"});
  EXPECT_EQ(run.code, 3) << run.err;
  EXPECT_NE(Lines(run.out).back().find("\"stopped_by\":\"time limit\""), std::string::npos)
      << run.out;
  // A slow build may find no cube in that time; whatever it found is sound.
  if (Lines(run.out).size() > 1) {
    EXPECT_EQ(RunTool({"verify", "--bound", "80"}, run.out).code, 0);
  }
}

struct BadHunt {
  std::vector<std::string> args;
  const char* message;
};
void PrintTo(const BadHunt& c, std::ostream* out) {
  for (const std::string& arg : c.args) *out << arg << ' ';
}

class HuntToolBadUsage : public ::testing::TestWithParam<BadHunt> {};

TEST_P(HuntToolBadUsage, ExitsWithTwoAndNamesTheValue) {
  const ToolRun run = RunTool(testing::With({"hunt"}, GetParam().args));
  EXPECT_EQ(run.code, 2);
  EXPECT_TRUE(run.out.empty());
  EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, HuntToolBadUsage,
    ::testing::Values(
        BadHunt{{"--target", "63"}, "bad value '63' for --target: an extent of 64 or more"},
        BadHunt{{"--target", "x"}, "bad value 'x' for --target"},
        BadHunt{{"--target"}, "--target needs a value"},
        BadHunt{{"--bound", "63"}, "bad value '63' for --bound: a hunt needs 64..100000"},
        BadHunt{{"--bound", "100001"}, "bad value '100001' for --bound"},
        BadHunt{{"--random-seed", "-1"}, "bad value '-1' for --random-seed"},
        BadHunt{{"--random-seed", "18446744073709551616"}, "bad value '18446744073709551616'"},
        BadHunt{{"--jobs", "0"}, "bad value '0' for --jobs"},
        BadHunt{{"--time-limit", "0"}, "bad value '0' for --time-limit"},
        BadHunt{{"--format", "xml"}, "bad value 'xml' for --format"},
        BadHunt{{"--quiet=1"}, "--quiet takes no value"},
        BadHunt{{"--seeds", "1,2,3,4,5,6,7"}, "unknown argument '--seeds'"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(HuntTool, BenchHuntRefusesBadArguments) {
  EXPECT_EQ(RunTool({"bench", "hunt", "--seeds", "41"}).code, 2);
  EXPECT_EQ(RunTool({"bench", "hunt", "--bounds", "68"}).code, 2);
  EXPECT_EQ(RunTool({"bench", "hunt", "--tuning", "order=7"}).code, 2);
}

// Without a target or a time limit the hunt runs until a signal, then ends
// with what it wrote, its summary, and the status a shell shows for the
// signal.
TEST(HuntToolProcess, RunsUntilSignalled) {
  testing::TempDir dir;
  const std::string out = dir / "out.jsonl";
  testing::WriteFile(out, "");
  testing::SpawnSetup setup;
  setup.stdout_path = out.c_str();
  const pid_t pid = testing::SpawnToolWith({"hunt", "--jobs", "1", "--format", "jsonl"}, setup);
  ASSERT_GT(pid, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(kill(pid, 0), 0) << "the hunt ended by itself";
  kill(pid, SIGTERM);
  EXPECT_EQ(testing::WaitTool(pid), 128 + SIGTERM);
  const std::vector<std::string> lines = Lines(testing::ReadFile(out));
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("\"stopped_by\":\"signal\""), std::string::npos) << lines.back();
}

}  // namespace
}  // namespace kubalto::cli
