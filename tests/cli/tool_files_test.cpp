// The files the tool writes are read back by the run library the window
// runs on: its checkpoint names the same run as the window's description,
// and its cubes are the ones the window's run delivers, in the same order.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "kubalto/results/result_reader.h"
#include "kubalto/results/run_description.h"
#include "kubalto/run/background_run.h"
#include "kubalto/run/run_files.h"
#include "kubalto/run/run_terms.h"
#include "tool_runner.h"

namespace kubalto::cli {
namespace {

using testing::Lines;
using testing::ReadFile;
using testing::SpawnTool;
using testing::TempDir;
using testing::WaitTool;

struct FilesCase {
  const char* name;
  std::vector<std::string> args;  // the run, as the tool is asked for it
  run::RunDescription description;
};
void PrintTo(const FilesCase& c, std::ostream* out) { *out << c.name; }

run::RunDescription Seeded(int64_t max_cubes) {
  run::RunDescription description;
  description.seeds_on = true;
  description.seeds = kDefaultSeeds;
  description.max_cubes = max_cubes;
  return description;
}

run::RunDescription Complete(int64_t bound) {
  run::RunDescription description;
  description.bound = bound;
  return description;
}

class ToolFiles : public ::testing::TestWithParam<FilesCase> {};

TEST_P(ToolFiles, ReadBackByTheWindowsRunLibrary) {
  const FilesCase& c = GetParam();
  TempDir dir;
  const std::string out = dir / "out.jsonl";
  const std::string checkpoint = dir / "run.checkpoint";
  std::vector<std::string> args = c.args;
  args.insert(args.end(), {"--jobs", "2", "--quiet", "--output", out, "--checkpoint", checkpoint});
  ASSERT_EQ(WaitTool(SpawnTool(args)), 0);

  // The checkpoint: finished, of the run the window describes, whatever
  // its thread count.
  const std::optional<run::Checkpoint> read = run::ReadCheckpoint(checkpoint);
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(read->finished);
  run::RunDescription window = c.description;
  window.threads = 1;
  const run::RunIdentity identity = run::IdentityOf(window, run::PlanFor(window));
  EXPECT_EQ(read->identity.DifferenceFrom(identity), std::nullopt);

  // The output: the window's cubes, in its order, then the summary.
  std::vector<Cube> written;
  const std::vector<std::string> lines = Lines(ReadFile(out));
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(run::IsSummaryLine(lines.back()));
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    std::string problem;
    const std::vector<int64_t> entries = run::CubeEntriesOfLine(lines[i], problem);
    ASSERT_TRUE(problem.empty()) << problem;
    Cube cube;
    std::copy(entries.begin(), entries.end(), cube.begin());
    written.push_back(cube);
  }
  EXPECT_EQ(static_cast<int64_t>(written.size()), read->totals.cubes);

  window.threads = 2;
  run::BackgroundRun background(window);
  background.Start();
  std::vector<Cube> delivered;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    while (std::optional<run::BackgroundRun::Delivered> next = background.NextCube())
      delivered.push_back(next->cube.entries);
    if (background.Finished() && !background.NextCube()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(background.Finished());
  EXPECT_EQ(delivered, written);
  EXPECT_EQ(background.Outcome().totals.progress_updates, read->totals.progress_updates);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ToolFiles,
    ::testing::Values(
        FilesCase{"SeededWithACubeLimit",
                  {"--default-seeds", "--max-cubes", "25", "--format", "jsonl"},
                  Seeded(25)},
        FilesCase{"CompleteSmallRun", {"--bound", "46", "--format", "jsonl"}, Complete(46)}),
    [](const ::testing::TestParamInfo<FilesCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kubalto::cli
