#include "kubalto/cli/hunt_command.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "kubalto/results/number_text.h"
#include "kubalto/run/hunt_run.h"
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
  const char* name;
  std::vector<std::string> args;
  const char* message;
};
void PrintTo(const BadHunt& c, std::ostream* out) {
  *out << c.name << ':';
  for (const std::string& arg : c.args) *out << ' ' << arg;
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
        BadHunt{"TargetBelow64",
                {"--target", "63"},
                "bad value '63' for --target: an extent of 64 or more"},
        BadHunt{"TargetNotANumber", {"--target", "x"}, "bad value 'x' for --target"},
        BadHunt{"TargetWithoutValue", {"--target"}, "--target needs a value"},
        BadHunt{"BoundBelow64",
                {"--bound", "63"},
                "bad value '63' for --bound: a hunt needs 64..100000"},
        BadHunt{"BoundAboveTheLargest", {"--bound", "100001"}, "bad value '100001' for --bound"},
        BadHunt{"NegativeRandomSeed", {"--random-seed", "-1"}, "bad value '-1' for --random-seed"},
        BadHunt{"RandomSeedBeyond64Bits",
                {"--random-seed", "18446744073709551616"},
                "bad value '18446744073709551616'"},
        BadHunt{"JobsZero", {"--jobs", "0"}, "bad value '0' for --jobs"},
        BadHunt{"TimeLimitZero", {"--time-limit", "0"}, "bad value '0' for --time-limit"},
        BadHunt{"UnknownFormat", {"--format", "xml"}, "bad value 'xml' for --format"},
        BadHunt{"FlagWithAValue", {"--quiet=1"}, "--quiet takes no value"},
        BadHunt{"SeedsOfTheSearch", {"--seeds", "1,2,3,4,5,6,7"}, "unknown argument '--seeds'"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HuntTool, BenchHuntRefusesBadArguments) {
  const std::vector<std::vector<std::string>> refused = {
      {"--seeds", "41"},
      {"--bounds", "68"},
      {"--tuning", "order=7"},
      // An empty item is no value, wherever it stands.
      {"--bounds", "69,"},
      {"--bounds", ",69"},
      {"--bounds", "100,,69"},
      {"--threads", "1,"},
      {"--tuning", "unit=5,"},
      // One value where one is asked.
      {"--seeds", "3,4"},
      {"--cap", "5,"},
      {"--node-cap", "1,2"}};
  for (const std::vector<std::string>& args : refused) {
    // Should one be taken, the bench it starts is short.
    std::vector<std::string> command = testing::With({"bench", "hunt"}, args);
    for (const auto& [option, value] : {std::pair{"--seeds", "1"}, std::pair{"--threads", "1"},
                                        std::pair{"--node-cap", "1"}, std::pair{"--bounds", "69"}})
      if (args[0] != option) command = testing::With(command, {option, value});
    const ToolRun run = RunTool(command);
    EXPECT_EQ(run.code, 2) << args[0] << ' ' << args[1];
    EXPECT_NE(run.err.find(args[0]), std::string::npos) << run.err;
  }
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
  // The first cube line comes after the signal handlers are in place; a
  // fixed pause let a loaded machine deliver the signal before them.
  for (int i = 0; i < 1000 && testing::ReadFile(out).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(testing::ReadFile(out).empty()) << "the hunt wrote no cube in 10 s";
  ASSERT_EQ(kill(pid, 0), 0) << "the hunt ended by itself";
  kill(pid, SIGTERM);
  EXPECT_EQ(testing::WaitTool(pid), 128 + SIGTERM);
  const std::vector<std::string> lines = Lines(testing::ReadFile(out));
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("\"stopped_by\":\"signal\""), std::string::npos) << lines.back();
}

}  // namespace
}  // namespace kubalto::cli

namespace kubalto::cli {
namespace {

struct HuntEndCase {
  const char* name;
  std::vector<std::string> args;
  testing::SpawnSetup setup;  // stdout_fd -2: a pipe whose reader has left
  int code;
  const char* message;  // standard error: one line that begins so, or nothing
};
void PrintTo(const HuntEndCase& c, std::ostream* out) { *out << c.name; }

class HuntEnds : public ::testing::TestWithParam<HuntEndCase> {};

// Output that fails ends the hunt at once, never after minutes of lost
// cubes; threads or memory it cannot get end it with one line.
TEST_P(HuntEnds, ExitCodeAndMessage) {
  const HuntEndCase& c = GetParam();
#if defined(__SANITIZE_ADDRESS__)
  if (c.setup.address_space_limit >= 0) GTEST_SKIP() << "AddressSanitizer needs more address space";
#endif
  testing::TempDir dir;
  testing::SpawnSetup setup = c.setup;
  const std::string err = dir / "err";
  setup.stderr_path = err.c_str();
  int pipe_fds[2] = {-1, -1};
  if (setup.stdout_fd == -2) {
    // Close-on-exec: the child must not hold the reading end itself.
    ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
    setup.stdout_fd = pipe_fds[1];
  }
  const pid_t pid = testing::SpawnToolWith(c.args, setup);
  if (pipe_fds[0] >= 0) {
    close(pipe_fds[1]);
    close(pipe_fds[0]);
  }
  EXPECT_EQ(testing::WaitTool(pid), c.code);
  const std::string message = testing::ReadFile(err);
  if (std::string(c.message).empty()) {
    EXPECT_EQ(message, "");
  } else {
    EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
  }
}

testing::SpawnSetup Output(const char* path) { return {path, -1, "/dev/null", -1}; }
testing::SpawnSetup ReaderGone(bool ignore_sigpipe) {
  testing::SpawnSetup setup{nullptr, -2, "/dev/null", -1};
  setup.ignore_sigpipe = ignore_sigpipe;
  return setup;
}
testing::SpawnSetup AddressSpace(long bytes) {
  testing::SpawnSetup setup = Output("/dev/null");
  setup.address_space_limit = bytes;
  return setup;
}

// No cube lies below 69: a hunt at U = 68 writes nothing until its time
// limit, so only a reader seen gone ends it first.
const std::vector<std::string> kHuntWithoutCubes = {
    "hunt", "--bound", "68", "--jobs", "1", "--random-seed", "1", "--time-limit", "60"};

INSTANTIATE_TEST_SUITE_P(
    Table, HuntEnds,
    ::testing::Values(
        HuntEndCase{"FullOutput",
                    {"hunt", "--jobs", "1", "--random-seed", "1"},
                    Output("/dev/full"),
                    4,
                    "kubalto-search: cannot write to standard output: No space left on device\n"},
        HuntEndCase{"ClosedOutput",
                    {"hunt", "--jobs", "1", "--random-seed", "1"},
                    Output(nullptr),
                    4,
                    "kubalto-search: cannot write to standard output: it is closed\n"},
        HuntEndCase{"ReaderGoneSigpipeIgnored", kHuntWithoutCubes, ReaderGone(true), 4,
                    "kubalto-search: cannot write to standard output: Broken pipe\n"},
        HuntEndCase{"ReaderGone", kHuntWithoutCubes, ReaderGone(false), 128 + SIGPIPE, ""},
        HuntEndCase{"NoMemoryForThreads",
                    {"hunt", "--jobs", "2", "--time-limit", "5"},
                    AddressSpace(10'000'000),
                    2,
                    // "cannot start 2 hunt threads: ..." or "out of memory", as the
                    // system's limits fall
                    "kubalto-search: "}),
    [](const auto& info) { return std::string(info.param.name); });

// A hunt's observer that keeps every line and snapshot, and refuses the
// line numbered `refuse_line` or asks to stop once `stop_at_nodes` are
// walked (0: never).
class HuntRecorder final : public run::HuntObserver {
 public:
  bool WriteLine(std::string_view line) override {
    lines.emplace_back(line);
    return static_cast<int64_t>(lines.size()) != refuse_line;
  }
  void Progress(const run::HuntSnapshot& now) override { seen.push_back(now); }
  bool StopRequested() override {
    ++stop_asked;
    return stop_at_nodes > 0 && !seen.empty() && seen.back().nodes >= stop_at_nodes;
  }

  int64_t refuse_line = 0;
  int64_t stop_at_nodes = 0;
  std::vector<std::string> lines;
  std::vector<run::HuntSnapshot> seen;
  int stop_asked = 0;
};

// A front end sees a running hunt only through snapshots: their counts and
// clock never fall, the best extent is one a line was written for, and an
// observer that asks to stop ends the hunt as a stop of its own (no target,
// time limit or signal). The time limit only keeps a fault from hanging
// the test.
TEST(HuntRun, ProgressSeesSnapshotsAndStopRequestedEndsTheHunt) {
  hunt::HuntSettings settings;
  settings.random_seed = 1;
  HuntRecorder observer;
  observer.stop_at_nodes = 2'000'000;
  const std::atomic<bool> interrupt{false};
  const run::HuntOutcome outcome =
      run::RunHuntThreads(settings, 1, 60, run::Format::kText, observer, &interrupt);
  EXPECT_FALSE(outcome.target_reached || outcome.time_limited || outcome.interrupted ||
               outcome.exhausted || outcome.write_failed);
  ASSERT_GE(observer.seen.size(), 2u);
  EXPECT_EQ(observer.stop_asked, static_cast<int>(observer.seen.size()));
  EXPECT_GE(observer.seen.back().nodes, 2'000'000);
  std::vector<int32_t> written;
  for (const run::HuntFind& find : outcome.found) written.push_back(find.extent);
  for (size_t i = 0; i < observer.seen.size(); ++i) {
    const run::HuntSnapshot& now = observer.seen[i];
    EXPECT_TRUE(now.best_extent == settings.bound + 1 ||
                std::find(written.begin(), written.end(), now.best_extent) != written.end())
        << "snapshot " << i << ": best extent " << now.best_extent;
    if (i == 0) continue;
    const run::HuntSnapshot& before = observer.seen[i - 1];
    EXPECT_GE(now.seconds, before.seconds);
    EXPECT_GE(now.nodes, before.nodes);
    EXPECT_GE(now.restarts, before.restarts);
    EXPECT_LE(now.best_extent, before.best_extent);
  }
  EXPECT_GE(outcome.nodes, observer.seen.back().nodes);
  EXPECT_LE(outcome.best_extent, observer.seen.back().best_extent);
}

// The run formats its own cube lines: numbered from 1, each the line of
// the find the outcome records, in either format.
TEST(HuntRun, HandsTheObserverFinishedNumberedLines) {
  for (const run::Format format : {run::Format::kText, run::Format::kJsonl}) {
    hunt::HuntSettings settings;
    settings.random_seed = 3;
    settings.target = 82;
    HuntRecorder observer;
    const std::atomic<bool> interrupt{false};
    const run::HuntOutcome outcome =
        run::RunHuntThreads(settings, 1, 60, format, observer, &interrupt);
    ASSERT_TRUE(outcome.target_reached);
    ASSERT_EQ(observer.lines.size(), outcome.found.size());
    EXPECT_EQ(outcome.cubes, static_cast<int64_t>(observer.lines.size()));
    for (size_t i = 0; i < observer.lines.size(); ++i) {
      const std::string& line = observer.lines[i];
      EXPECT_EQ(line.back(), '\n');
      const std::string head = format == run::Format::kText
                                   ? "cube " + std::to_string(i + 1) + ": extent " +
                                         std::to_string(outcome.found[i].extent) + ", after " +
                                         run::FixedText(outcome.found[i].seconds, 3) + " s:"
                                   : "{\"cube\":" + std::to_string(i + 1) +
                                         ",\"extent\":" + std::to_string(outcome.found[i].extent);
      EXPECT_EQ(line.rfind(head, 0), 0u) << line;
    }
  }
}

// A line the observer cannot write ends the hunt at once: no further line
// is offered, and the outcome says why it stopped.
TEST(HuntRun, ARefusedLineStopsTheHunt) {
  hunt::HuntSettings settings;
  settings.random_seed = 1;
  HuntRecorder observer;
  observer.refuse_line = 1;
  const std::atomic<bool> interrupt{false};
  const run::HuntOutcome outcome =
      run::RunHuntThreads(settings, 2, 60, run::Format::kText, observer, &interrupt);
  EXPECT_TRUE(outcome.write_failed);
  EXPECT_FALSE(outcome.target_reached || outcome.time_limited || outcome.interrupted);
  EXPECT_EQ(observer.lines.size(), 1u);
  EXPECT_EQ(outcome.cubes, 1);
}

// An observer that overrides nothing takes every line and never stops the
// hunt: it runs to its target.
TEST(HuntRun, AnObserverOfDefaultsRunsToTheTarget) {
  hunt::HuntSettings settings;
  settings.random_seed = 2;
  settings.target = 90;
  run::HuntObserver observer;
  const std::atomic<bool> interrupt{false};
  const run::HuntOutcome outcome =
      run::RunHuntThreads(settings, 1, 60, run::Format::kJsonl, observer, &interrupt);
  EXPECT_TRUE(outcome.target_reached);
  EXPECT_FALSE(outcome.write_failed);
  EXPECT_GE(outcome.cubes, 1);
  EXPECT_LE(outcome.best_extent, 90);
}

}  // namespace
}  // namespace kubalto::cli
