// Runs that are stopped, killed and resumed through --output and
// --checkpoint end with exactly the output of one uninterrupted run.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

#include "kubalto/cli/search_tool.h"
#include "kubalto/results/result_format.h"
#include "kubalto/run/run_files.h"
#include "kubalto/run/run_terms.h"
#include "tool_runner.h"

namespace kubalto::cli {

using namespace run;  // the run files, formats and readers under the tool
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

// The output of one uninterrupted run, as standard output carries it.
std::string Uninterrupted(const std::vector<std::string>& args) {
  const ToolRun run = RunTool(With(args, {"--jobs", "1", "--format", "jsonl"}));
  EXPECT_EQ(run.code, 0) << run.err;
  return WithoutSeconds(run.out);
}

bool Finished(const std::string& checkpoint) {
  return ReadFile(checkpoint).find("\"finished\":true") != std::string::npos;
}

// Sessions cut short by a time limit, each resumed by the same command on
// one or two threads, add up to the uninterrupted run. A unit is the
// smallest part that survives a stop, so the limit grows from session to
// session until the longest unit fits into one.
TEST(Checkpoint, SessionsCutByATimeLimitAddUpToOneRun) {
  const std::vector<std::vector<std::string>> runs = {
      {"--bound", "50"},
      {"--bound", "100", "--units", "3988:4100", "--max-cubes", "60"},
      {"--bound", "100", "--seeds", "-3,48,16,62,17,6,55", "--reduce", "--max-cubes", "8"},
  };
  for (const auto& args : runs) {
    TempDir dir;
    const std::vector<std::string> command =
        With(args, {"--output", dir / "out.jsonl", "--checkpoint", dir / "run.checkpoint",
                    "--checkpoint-interval", "0.02", "--quiet"});
    int sessions = 0;
    for (; sessions < 40 && !Finished(dir / "run.checkpoint"); ++sessions) {
      const std::string limit = std::to_string(0.005 * std::pow(1.5, sessions));
      const std::string jobs = sessions % 2 ? "1" : "2";
      const ToolRun run = RunTool(With(command, {"--time-limit", limit, "--jobs", jobs}));
      // 3: stopped by the time limit, to be resumed; 0 once finished.
      ASSERT_EQ(run.code, Finished(dir / "run.checkpoint") ? 0 : 3) << run.err;
    }
    EXPECT_GT(sessions, 1) << "the run ended in one session: nothing was resumed";
    // With the reduction the sessions on two threads may count more progress.
    const bool reduce = std::find(args.begin(), args.end(), "--reduce") != args.end();
    auto comparable = [&](const std::string& text) {
      return reduce ? WithoutProgress(text) : text;
    };
    EXPECT_EQ(comparable(WithoutSeconds(ReadFile(dir / "out.jsonl"))),
              comparable(Uninterrupted(args)));
    // Once finished, the same command leaves the output alone.
    const std::string done = ReadFile(dir / "out.jsonl");
    const ToolRun again = RunTool(With(command, {"--jobs", "2"}));
    EXPECT_EQ(again.code, 0);
    EXPECT_EQ(ReadFile(dir / "out.jsonl"), done);
  }
}

// A hunt with the reduction resumes below the bound it had reached: the
// cubes before the checkpoint stay, the new ones are numbered on and each
// is smaller than the one before.
TEST(Checkpoint, ResumedHuntSearchesBelowItsBound) {
  TempDir dir;
  std::string before;
  for (int cube = 1; cube <= 3; ++cube) {
    before += "{\"cube\":" + std::to_string(cube) + ",\"extent\":" + std::to_string(99 - cube) +
              ",\"best_upper_bound\":" + std::to_string(99 - cube) + ",\"entries\":[]}\n";
  }
  WriteFile(dir / "out.jsonl", before + "{\"cube\":4,\"ext");  // torn by a kill
  Checkpoint checkpoint;
  checkpoint.identity.description.bound = 100;
  checkpoint.identity.description.reduce = true;
  checkpoint.identity.description.max_cubes = 8;
  checkpoint.identity.description.units = UnitRange{3990, 3992};
  checkpoint.identity.unit_count = 9248;
  checkpoint.next_unit = 3991;
  checkpoint.output_bytes = before.size();
  checkpoint.output_hash = Fnv1a(kFnvOffset, before);
  checkpoint.totals = {3, 7, 96, 1.5};
  WriteFile(dir / "run.checkpoint", checkpoint.ToText());
  const ToolRun run =
      RunTool({"--bound", "100", "--units", "3990:3992", "--reduce", "--max-cubes", "8", "--output",
               dir / "out.jsonl", "--checkpoint", dir / "run.checkpoint"});
  ASSERT_EQ(run.code, 0) << run.err;
  const std::string out = ReadFile(dir / "out.jsonl");
  ASSERT_EQ(out.rfind(before, 0), 0u);
  const std::vector<std::string> lines = Lines(out.substr(before.size()));
  ASSERT_EQ(lines.size(), 6u) << out;
  int64_t previous = 96;
  for (size_t i = 0; i < 5; ++i) {
    const std::string prefix = "{\"cube\":" + std::to_string(i + 4) + ",\"extent\":";
    ASSERT_EQ(lines[i].rfind(prefix, 0), 0u) << lines[i];
    const int64_t extent = std::stoll(lines[i].substr(prefix.size()));
    EXPECT_LT(extent, previous);
    previous = extent;
  }
  // The cubes written after the resume are sound (those before it are
  // placeholders, and the summary counts them all).
  std::string resumed;
  for (size_t i = 0; i < 5; ++i) resumed += lines[i] + "\n";
  EXPECT_EQ(RunTool({"verify"}, resumed).code, 0);
  EXPECT_NE(lines[5].find("\"cubes\":8,"), std::string::npos) << lines[5];
}

// A checkpoint that does not belong to the command, or whose output is not
// the one it describes, is refused: nothing is searched or overwritten.
TEST(Checkpoint, RefusesWhatDoesNotBelongTogether) {
  TempDir dir;
  const std::string out = dir / "out.jsonl";
  const std::string checkpoint = dir / "run.checkpoint";
  const std::vector<std::string> files = {"--output", out, "--checkpoint", checkpoint};
  ASSERT_EQ(RunTool(With({"--bound", "45"}, files)).code, 0);
  const std::string good_checkpoint = ReadFile(checkpoint);
  const std::string good_out = ReadFile(out);
  // Turn the finished checkpoint back into one to resume from, of an
  // output that holds one cube line.
  Checkpoint parsed = Checkpoint::Parse(good_checkpoint, checkpoint);
  const std::string cube_line = "{\"cube\":1}\n";
  parsed.finished = false;
  parsed.next_unit = 300;
  parsed.totals.cubes = 1;
  parsed.output_bytes = cube_line.size();
  parsed.output_hash = Fnv1a(kFnvOffset, cube_line);
  const std::string unfinished = parsed.ToText();
  // Counts that the output contradicts.
  parsed.totals.cubes = 2;
  const std::string two_cubes = parsed.ToText();
  parsed.totals.cubes = 1;
  // A bound that would start the search outside its value pool.
  parsed.totals.best_upper_bound = 1;
  const std::string low_bound = parsed.ToText();
  // An edit by hand, without the checksum.
  std::string edited = good_checkpoint;
  edited.replace(edited.find("\"finished\":true"), 15, "\"finished\":false");

  const struct {
    std::vector<std::string> args;
    std::string checkpoint_text;
    std::string out_text;
    const char* message;
  } cases[] = {
      {{"--bound", "46"}, good_checkpoint, good_out, "(bound 45 there, 46 here)"},
      {{"--bound", "45", "--reduce"}, good_checkpoint, good_out, "(reduction off there, on here)"},
      {{"--bound", "45", "--seeds", "20,30,40,46,21,22,23"},
       good_checkpoint,
       good_out,
       "(seeds none there, 20,30,40,46,21,22,23 here)"},
      {{"--bound", "45", "--units", "0:9"}, good_checkpoint, good_out, "(units 0:338 there, 0:9"},
      {{"--bound", "45"}, "{\"kubalto_checkpoint\":2", good_out, "is not valid JSON"},
      {{"--bound", "45"}, "{\"a\":1}", good_out, "is not a kubalto-search checkpoint"},
      {{"--bound", "45"}, "{\"kubalto_checkpoint\":3}", good_out, "version"},
      {{"--bound", "45"},
       "{\"kubalto_checkpoint\":1,\"bound\":45}",
       good_out,
       "was made by an older version"},
      {{"--bound", "45"}, edited, good_out, "is damaged: its checksum does not match"},
      {{"--bound", "45"}, low_bound, good_out, "\"best_upper_bound\" is not a whole number"},
      {{"--bound", "45"}, unfinished, "x" + cube_line, "bytes differ from what the run wrote"},
      {{"--bound", "45"}, unfinished, "", "fewer than the"},
      {{"--bound", "45"}, two_cubes, cube_line, "is damaged: it counts 2 lines of output"},
  };
  for (const auto& c : cases) {
    WriteFile(checkpoint, c.checkpoint_text);
    WriteFile(out, c.out_text);
    const ToolRun run = RunTool(With(c.args, files));
    EXPECT_EQ(run.code, 2) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(out), c.out_text) << c.message;
  }

  // An output without its checkpoint is not overwritten either.
  std::remove(checkpoint.c_str());
  WriteFile(out, good_out);
  const ToolRun orphan = RunTool(With({"--bound", "45"}, files));
  EXPECT_EQ(orphan.code, 2);
  EXPECT_NE(orphan.err.find("already exists but checkpoint"), std::string::npos) << orphan.err;
  EXPECT_EQ(ReadFile(out), good_out);
}

// The real program killed with SIGKILL at random moments, and started
// again with the same command each time, ends with exactly the output of
// an uninterrupted run: no cube lost, none twice. The first workload has
// many short units (progress survives each kill); the second has its cubes
// in one long unit (every resume cuts the torn output back to its start).
// The kills fall within the time an uninterrupted run takes, later ones
// further in, so that a run whose progress never reaches a checkpoint
// still gets to its end.
TEST(CheckpointProcess, SurvivesKillsAtRandomMoments) {
  using Clock = std::chrono::steady_clock;
  const std::vector<std::vector<std::string>> runs = {
      {"--bound", "47", "--jobs", "2"},
      {"--default-seeds", "--max-cubes", "30", "--jobs", "2"},
  };
  std::mt19937 random(20240611);
  for (const auto& args : runs) {
    TempDir dir;
    const Clock::time_point start = Clock::now();
    ASSERT_EQ(WaitTool(SpawnTool(With(args, {"--output", dir / "whole.jsonl"}))), 0);
    const double whole_seconds = std::chrono::duration<double>(Clock::now() - start).count();

    const std::vector<std::string> command =
        With(args, {"--output", dir / "out.jsonl", "--checkpoint", dir / "run.checkpoint",
                    "--checkpoint-interval", "0.01"});
    int kills = 0;
    for (int attempt = 0; attempt < 40; ++attempt) {
      const pid_t pid = SpawnTool(command);
      ASSERT_GT(pid, 0);
      const double fraction = std::uniform_real_distribution<double>(0.1, 0.9)(random);
      std::this_thread::sleep_for(
          std::chrono::duration<double>(whole_seconds * fraction * 0.2 * std::pow(1.4, attempt)));
      kill(pid, SIGKILL);
      const int code = WaitTool(pid);
      if (code == 0) break;
      ASSERT_EQ(code, 128 + SIGKILL);
      ++kills;
    }
    if (!Finished(dir / "run.checkpoint")) {
      ASSERT_EQ(WaitTool(SpawnTool(command)), 0);
    }
    EXPECT_GE(kills, 1);
    EXPECT_EQ(WithoutSeconds(ReadFile(dir / "out.jsonl")),
              WithoutSeconds(ReadFile(dir / "whole.jsonl")));
  }
}

// Ctrl-C ends a run cleanly with a final checkpoint that keeps the units
// done so far, and the same command goes on from there. Units 0 to 2 of
// U = 100 take milliseconds, unit 3 minutes: the run is stopped long
// before its end, with three units behind it.
TEST(CheckpointProcess, InterruptWritesAFinalCheckpoint) {
  TempDir dir;
  const std::vector<std::string> command = {"--bound",
                                            "100",
                                            "--units",
                                            "0:10",
                                            "--jobs",
                                            "2",
                                            "--output",
                                            dir / "out.jsonl",
                                            "--checkpoint",
                                            dir / "run.checkpoint",
                                            "--checkpoint-interval",
                                            "1000"};
  const pid_t pid = SpawnTool(command);
  ASSERT_GT(pid, 0);
  // Only the checkpoints at the start and at the end are due.
  for (int i = 0; i < 1000 && ReadFile(dir / "run.checkpoint").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(pid, SIGINT);
  // Ended as by the signal, after the checkpoint was written.
  ASSERT_EQ(WaitTool(pid), 128 + SIGINT);
  const std::string checkpoint = ReadFile(dir / "run.checkpoint");
  EXPECT_NE(checkpoint.find("\"next_unit\":3,"), std::string::npos) << checkpoint;
  EXPECT_NE(checkpoint.find("\"finished\":false"), std::string::npos) << checkpoint;
  const std::vector<std::string> lines = Lines(ReadFile(dir / "out.jsonl"));
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("\"completed\":false"), std::string::npos) << lines.back();

  const ToolRun resumed = RunTool(With(command, {"--time-limit", "0.2"}));
  ASSERT_EQ(resumed.code, 3) << resumed.err;
  EXPECT_NE(resumed.err.find("stopped at unit 3;"), std::string::npos) << resumed.err;
}

}  // namespace
}  // namespace kubalto::cli
