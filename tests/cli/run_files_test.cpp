// The run files as a door: a run's output and checkpoint cannot be cut,
// overwritten, half-trusted or lost unnoticed, and every way a run ends
// has its own exit code.
#include "kubalto/run/run_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <thread>

#include "kubalto/run/run_guard.h"
#include "tool_runner.h"

namespace kubalto::cli {

using namespace run;  // the run files, formats and readers under the tool
namespace {

using testing::ReadFile;
using testing::RunTool;
using testing::SpawnSetup;
using testing::SpawnTool;
using testing::SpawnToolWith;
using testing::TempDir;
using testing::ToolRun;
using testing::WaitTool;
using testing::With;
using testing::WithoutSeconds;
using testing::WriteFile;

// U = 45 (no cube, 338 units) and the default seeds' first cubes: two runs
// of a fraction of a second.
const std::vector<std::string> kNoCubes = {"--bound", "45", "--quiet"};
const std::vector<std::string> kCubes = {"--default-seeds", "--max-cubes", "5", "--quiet"};

std::string Uninterrupted(const std::vector<std::string>& args) {
  return WithoutSeconds(RunTool(With(args, {"--jobs", "1", "--format", "jsonl"})).out);
}

bool WaitFor(const std::function<bool()>& ready) {
  for (int i = 0; i < 2000 && !ready(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return ready();
}

// A finished checkpoint of `args` in `dir`, read back.
Checkpoint FinishedRun(const TempDir& dir, const std::vector<std::string>& args) {
  const ToolRun run = RunTool(With(args, {"--output", dir / "out", "--checkpoint", dir / "cp"}));
  EXPECT_EQ(run.code, 0) << run.err;
  return Checkpoint::Parse(ReadFile(dir / "cp"), dir / "cp");
}

struct FileCase {
  const char* name;
  // Prepares the files in the directory; returns the command's arguments.
  std::function<std::vector<std::string>(const TempDir&)> prepare;
  int code;
  const char* message;  // in standard error
};
void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }

class RunFiles : public ::testing::TestWithParam<FileCase> {};

// Every refusal leaves the files as they were, none made or removed, and
// says why in one line.
TEST_P(RunFiles, RefusedWithoutTouchingAFile) {
  const FileCase& c = GetParam();
  TempDir dir;
  const std::vector<std::string> args = c.prepare(dir);
  const bool had_out = PathExists(dir / "out"), had_cp = PathExists(dir / "cp");
  const std::string out = ReadFile(dir / "out"), cp = ReadFile(dir / "cp");
  const ToolRun run = RunTool(args);
  EXPECT_EQ(run.code, c.code) << run.err;
  EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_EQ(PathExists(dir / "out"), had_out);
  EXPECT_EQ(PathExists(dir / "cp"), had_cp);
  EXPECT_EQ(ReadFile(dir / "out"), out);
  EXPECT_EQ(ReadFile(dir / "cp"), cp);
}

// A finished run whose checkpoint is rewritten (with a valid checksum) by
// `edit`: the numbers are checked, not only the checksum.
FileCase Edited(const char* name, std::function<void(Checkpoint&)> edit, const char* message) {
  return {name,
          [edit](const TempDir& dir) {
            Checkpoint checkpoint = FinishedRun(dir, kCubes);
            edit(checkpoint);
            WriteFile(dir / "cp", checkpoint.ToText());
            return With(kCubes, {"--output", dir / "out", "--checkpoint", dir / "cp"});
          },
          2, message};
}

// A finished run whose output is changed by `edit`.
FileCase OutputChanged(const char* name, std::function<std::string(std::string)> edit,
                       const char* message) {
  return {name,
          [edit](const TempDir& dir) {
            FinishedRun(dir, kCubes);
            WriteFile(dir / "out", edit(ReadFile(dir / "out")));
            return With(kCubes, {"--output", dir / "out", "--checkpoint", dir / "cp"});
          },
          2, message};
}

// The unit cost log named so that it is the output or the checkpoint: its
// lines would be woven into the output, or lost when the checkpoint is
// replaced.
FileCase CostLogIsARunFile(const char* name, bool finished_before,
                           std::function<std::string(const TempDir&)> log, const char* message) {
  return {name,
          [finished_before, log](const TempDir& dir) {
            if (finished_before) FinishedRun(dir, kNoCubes);
            return With(kNoCubes, {"--output", dir / "out", "--checkpoint", dir / "cp",
                                   "--unit-costs", log(dir)});
          },
          2, message};
}

// Output and checkpoint named so that they are one file.
FileCase SameFile(const char* name, std::function<std::string(const TempDir&)> checkpoint) {
  return {name,
          [checkpoint](const TempDir& dir) {
            return With(kNoCubes, {"--output", dir / "out", "--checkpoint", checkpoint(dir)});
          },
          2, "name the same file"};
}

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

INSTANTIATE_TEST_SUITE_P(
    Table, RunFiles,
    ::testing::Values(
        // One file, two spellings.
        SameFile("DotSlash", [](const TempDir& dir) { return dir / "./out"; }),
        SameFile("DoubleSlash", [](const TempDir& dir) { return dir / "/out"; }),
        SameFile("SymbolicLink",
                 [](const TempDir& dir) {
                   symlink((dir / "out").c_str(), (dir / "cp-link").c_str());
                   return dir / "cp-link";
                 }),
        SameFile("HardLink",
                 [](const TempDir& dir) {
                   WriteFile(dir / "out", "");
                   link((dir / "out").c_str(), (dir / "cp-link").c_str());
                   return dir / "cp-link";
                 }),
        FileCase{"OutputIsADirectory",
                 [](const TempDir& dir) {
                   mkdir((dir / "d").c_str(), 0755);
                   return With(kNoCubes, {"--output", dir / "d"});
                 },
                 2, "is a directory"},
        FileCase{"CheckpointIsADirectory",
                 [](const TempDir& dir) {
                   mkdir((dir / "d").c_str(), 0755);
                   return With(kNoCubes, {"--output", dir / "out", "--checkpoint", dir / "d"});
                 },
                 2, "checkpoint '/tmp/"},
        CostLogIsARunFile(
            "CostLogIsTheNewOutput", false, [](const TempDir& dir) { return dir / "./out"; },
            "--unit-costs '/tmp/"),
        CostLogIsARunFile(
            "CostLogIsTheOutput", true, [](const TempDir& dir) { return dir / "out"; },
            "and --output '/tmp/"),
        CostLogIsARunFile(
            "CostLogIsTheCheckpoint", true, [](const TempDir& dir) { return dir / "/cp"; },
            "and --checkpoint '/tmp/"),
        CostLogIsARunFile(
            "CostLogLinkedToTheNewOutput", false,
            [](const TempDir& dir) {
              symlink((dir / "out").c_str(), (dir / "log").c_str());
              return dir / "log";
            },
            "and --output '/tmp/"),
        // What a file is, seen before any file is made: a pipe is never read
        // as a checkpoint (the reading would wait for a writer).
        FileCase{"CheckpointIsAPipe",
                 [](const TempDir& dir) {
                   mkfifo((dir / "pipe").c_str(), 0644);
                   return With(kNoCubes, {"--output", dir / "out", "--checkpoint", dir / "pipe"});
                 },
                 2, "pipe' is not a regular file"},
        FileCase{"OutputIsAPipeWithoutAReader",
                 [](const TempDir& dir) {
                   mkfifo((dir / "pipe").c_str(), 0644);
                   return With(kNoCubes, {"--output", dir / "pipe"});
                 },
                 2, "pipe' is a pipe that nothing reads"},
        FileCase{"CheckpointedOutputIsAPipe",
                 [](const TempDir& dir) {
                   mkfifo((dir / "pipe").c_str(), 0644);
                   return With(kNoCubes, {"--output", dir / "pipe", "--checkpoint", dir / "cp"});
                 },
                 2, "a checkpointed run needs one to resume"},
        FileCase{
            "CheckpointInAMissingDirectory",
            [](const TempDir& dir) {
              return With(kNoCubes, {"--output", dir / "out", "--checkpoint", dir / "none/cp"});
            },
            2, "none' of checkpoint '/tmp/"},
        FileCase{
            "OutputInAMissingDirectory",
            [](const TempDir& dir) {
              return With(kNoCubes, {"--output", dir / "none/out", "--checkpoint", dir / "cp"});
            },
            2, "none' of output '/tmp/"},
        FileCase{"CostLogInAMissingDirectory",
                 [](const TempDir& dir) {
                   return With(kNoCubes, {"--output", dir / "out", "--checkpoint", dir / "cp",
                                          "--unit-costs", dir / "none/costs"});
                 },
                 2, "none' of unit cost log '/tmp/"},
        FileCase{
            "CheckpointUnderAFile",
            [](const TempDir& dir) {
              WriteFile(dir / "file", "");
              return With(kNoCubes, {"--output", dir / "out", "--checkpoint", dir / "file/cp"});
            },
            2, "file' of checkpoint '/tmp/"},
        // A finished run's output changed: the whole file is compared.
        OutputChanged(
            "OutputByteChanged",
            [](std::string text) {
              for (char& c : text)
                if (c == '7') {
                  c = '8';
                  break;
                }
              return text;
            },
            "changed since checkpoint"),
        OutputChanged(
            "OutputAppended", [](std::string text) { return text + "\n"; }, "bytes, not the"),
        OutputChanged(
            "OutputCut", [](std::string text) { return text.substr(0, 100); }, "fewer than the"),
        OutputChanged(
            "OutputReplaced",
            [](std::string) {
              return RunTool({"--bound", "99", "--default-seeds", "--max-cubes", "5", "--format",
                              "jsonl"})
                  .out;
            },
            "changed since checkpoint"),
        // A checkpoint edited by hand: the checksum; its numbers, even with
        // a valid checksum.
        FileCase{"CheckpointEdited",
                 [](const TempDir& dir) {
                   FinishedRun(dir, kNoCubes);
                   std::string text = ReadFile(dir / "cp");
                   text.replace(text.find("\"next_unit\":338"), 15, "\"next_unit\":300");
                   WriteFile(dir / "cp", text);
                   return With(kNoCubes, {"--output", dir / "out", "--checkpoint", dir / "cp"});
                 },
                 2, "its checksum does not match its content"},
        FileCase{"CheckpointOfAnOlderVersion",
                 [](const TempDir& dir) {
                   FinishedRun(dir, kNoCubes);
                   std::string text = ReadFile(dir / "cp");
                   text.replace(text.find("\"kubalto_checkpoint\":2"), 22,
                                "\"kubalto_checkpoint\":1");
                   WriteFile(dir / "cp", text.substr(0, text.find(",\"checksum\"")) + "}\n");
                   return With(kNoCubes, {"--output", dir / "out", "--checkpoint", dir / "cp"});
                 },
                 2, "made by an older version"},
        Edited(
            "NextUnitBeyondTheRange", [](Checkpoint& c) { c.next_unit += 1; },
            "\"next_unit\" is not a whole number from 0 to"),
        Edited(
            "FinishedBeforeTheEnd", [](Checkpoint& c) { c.next_unit -= 1; },
            "it is finished but stops at unit"),
        Edited(
            "ProgressNearTwoToThe63", [](Checkpoint& c) { c.totals.progress_updates = kInt64Max; },
            "\"progress_updates\" is not a whole number from 0 to 9007199254740992"),
        Edited(
            "CubesNearTwoToThe63", [](Checkpoint& c) { c.totals.cubes = kInt64Max; },
            "\"cubes\" is not a whole number from 0 to 5"),
        Edited(
            "SecondsOf1e308", [](Checkpoint& c) { c.totals.seconds = 1e308; },
            "\"seconds\" is not a time"),
        Edited(
            "FewerCubesThanTheOutput", [](Checkpoint& c) { c.totals.cubes = 4; },
            "it counts 5 lines of output where"),
        Edited(
            "UnfinishedWithAllCubes", [](Checkpoint& c) { c.finished = false; },
            "counts all the cubes asked for but is not finished"),
        Edited(
            "UnfinishedPrefixChanged",
            [](Checkpoint& c) {
              c.finished = false;
              c.totals.cubes = 2;
              c.output_bytes = 400;
            },
            "its first 400 bytes differ from what the run wrote")),
    [](const auto& info) { return std::string(info.param.name); });

// A checkpoint's temporary file never takes another file's name: the old
// fixed name "<checkpoint>.tmp" was this output.
TEST(RunFiles, TemporaryNamesAreUnique) {
  TempDir dir;
  const std::vector<std::string> command =
      With(kNoCubes, {"--output", dir / "r1.tmp", "--checkpoint", dir / "r1"});
  ASSERT_EQ(RunTool(command).code, 0);
  EXPECT_EQ(WithoutSeconds(ReadFile(dir / "r1.tmp")), Uninterrupted(kNoCubes));
  const ToolRun again = RunTool(With(command, {"--checkpoint-interval", "0.01"}));
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(WithoutSeconds(ReadFile(dir / "r1.tmp")), Uninterrupted(kNoCubes));
}

// A pipe with a reader takes the output as standard output would (the run
// writes to it alone, never reading it back).
TEST(RunFiles, OutputToAPipeWithAReader) {
  TempDir dir;
  const std::string pipe = dir / "pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const ToolRun run = RunTool(With(kNoCubes, {"--jobs", "2", "--output", pipe}));
  EXPECT_EQ(run.code, 0) << run.err;
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = read(reader, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<size_t>(got));
  close(reader);
  EXPECT_EQ(WithoutSeconds(text), Uninterrupted(kNoCubes));
}

// Without --output the cubes go to standard output: a unit cost log there,
// by its own name or as /dev/stdout, is refused before anything is written.
TEST(RunFilesProcess, CostLogIsNeverTheStandardOutput) {
  TempDir dir;
  const std::string out = dir / "stdout", err = dir / "err";
  for (const std::string& log : {out, std::string("/dev/stdout")}) {
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    SpawnSetup setup;
    setup.stdout_fd = fd;
    setup.stderr_path = err.c_str();
    const pid_t pid = SpawnToolWith(
        With(kNoCubes, {"--jobs", "2", "--format", "jsonl", "--unit-costs", log}), setup);
    close(fd);
    EXPECT_EQ(WaitTool(pid), 2) << log;
    EXPECT_EQ(ReadFile(out), "") << log;
    EXPECT_NE(ReadFile(err).find("--unit-costs '" + log + "' is the standard output"),
              std::string::npos)
        << ReadFile(err);
  }
}

// Two runs on one output: the second is refused at once, and the first
// one's lock goes with its process, however it ends.
TEST(RunFilesProcess, OneRunAtATimePerOutput) {
  TempDir dir;
  const std::vector<std::string> command = {"--bound",   "60",           "--jobs",
                                            "1",         "--quiet",      "--output",
                                            dir / "out", "--checkpoint", dir / "cp"};
  const pid_t first = SpawnTool(command);
  ASSERT_TRUE(WaitFor([&] { return !ReadFile(dir / "cp").empty(); }));
  const ToolRun second = RunTool(command);
  EXPECT_EQ(second.code, 2);
  EXPECT_NE(second.err.find("output '" + dir / "out" + "' is in use: another run holds its lock"),
            std::string::npos)
      << second.err;
  kill(first, SIGKILL);
  EXPECT_EQ(WaitTool(first), 128 + SIGKILL);
  const ToolRun third = RunTool(With(command, {"--time-limit", "0.1"}));
  EXPECT_EQ(third.code, 3) << third.err;

  // A lock held by anyone else counts the same.
  const int fd = open((dir / "out").c_str(), O_RDONLY);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  EXPECT_EQ(RunTool(With(command, {"--time-limit", "0.1"})).code, 2);
  close(fd);
}

struct EndCase {
  const char* name;
  std::vector<std::string> args;  // "OUT..." stands for a file in the test's directory
  SpawnSetup setup;
  int code;
  const char* message;  // in standard error
};
void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class RunEnds : public ::testing::TestWithParam<EndCase> {};

// Results that cannot be written are never a success.
TEST_P(RunEnds, ExitCodeAndMessage) {
  const EndCase& c = GetParam();
  TempDir dir;
  std::vector<std::string> args;
  // "OUT.cp" too: no file may land in the directory the test runs in.
  for (const std::string& arg : c.args)
    args.push_back(arg.rfind("OUT", 0) == 0 ? dir / ("out" + arg.substr(3)) : arg);
  SpawnSetup setup = c.setup;
  const std::string err = dir / "err";
  setup.stderr_path = err.c_str();
  EXPECT_EQ(WaitTool(SpawnToolWith(args, setup)), c.code);
  EXPECT_NE(ReadFile(err).find(c.message), std::string::npos) << ReadFile(err);
}

SpawnSetup ToFile(const char* path) { return {path, -1, nullptr, -1}; }
SpawnSetup Closed() { return {nullptr, -1, nullptr, -1}; }
SpawnSetup SizeLimit(long bytes) { return {"/dev/null", -1, nullptr, bytes}; }

INSTANTIATE_TEST_SUITE_P(
    Table, RunEnds,
    ::testing::Values(
        EndCase{"FullStdout",
                {"--default-seeds", "--max-cubes", "3"},
                ToFile("/dev/full"),
                4,
                "cannot write to standard output: No space left on device"},
        EndCase{"FullStdoutJsonl",
                {"--bound", "45", "--format", "jsonl"},
                ToFile("/dev/full"),
                4,
                "No space left on device"},
        EndCase{"FullStdoutThreads",
                {"--default-seeds", "--max-cubes", "3", "--jobs", "2"},
                ToFile("/dev/full"),
                4,
                "No space left on device"},
        EndCase{"ClosedStdout",
                {"--default-seeds", "--max-cubes", "3"},
                Closed(),
                4,
                "cannot write to standard output: it is closed"},
        EndCase{"ClosedStdoutThreads",
                {"--bound", "45", "--jobs", "2", "--format", "jsonl"},
                Closed(),
                4,
                "it is closed"},
        EndCase{"ClosedStdoutHelp", {"verify", "--help"}, Closed(), 4, "it is closed"},
        // With standard output closed, the output file must not become it.
        EndCase{"ClosedStdoutOutputFile", {"--bound", "45", "--output", "OUT"}, Closed(), 0, ""},
        EndCase{"FullOutputFile",
                {"--bound", "45", "--output", "/dev/full"},
                ToFile("/dev/null"),
                4,
                "No space left on device"},
        EndCase{
            "FileSizeLimit",
            {"--default-seeds", "--max-cubes", "30", "--output", "OUT", "--checkpoint", "OUT.cp"},
            SizeLimit(2000),
            4,
            "File too large"},
        // The unit cost log is a result: a full disk there is one too, with
        // a file output and on one thread to standard output alike.
        EndCase{"FullUnitCostLog",
                {"--bound", "45", "--jobs", "2", "--output", "OUT", "--checkpoint", "OUT.cp",
                 "--unit-costs", "/dev/full"},
                ToFile("/dev/null"),
                4,
                "cannot write the unit cost log '/dev/full': No space left on device"},
        EndCase{"FullUnitCostLogOneThread",
                {"--bound", "45", "--jobs", "1", "--unit-costs", "/dev/full"},
                ToFile("/dev/null"),
                4,
                "No space left on device"},
        EndCase{"TimeLimit",
                {"--bound", "60", "--time-limit", "0.1"},
                ToFile("/dev/null"),
                3,
                "search stopped by the time limit\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// `| head`: a reader that goes away ends the run quietly, by SIGPIPE.
TEST(RunEndsProcess, BrokenPipeIsAQuietEnd) {
  TempDir dir;
  int pipe_fds[2];
  // Close-on-exec: the child must not hold the reading end itself.
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  const std::string err = dir / "err";
  const pid_t pid = SpawnToolWith({"--default-seeds", "--format", "jsonl"},
                                  {nullptr, pipe_fds[1], err.c_str(), -1});
  close(pipe_fds[1]);
  char buffer[64];
  ASSERT_GT(read(pipe_fds[0], buffer, sizeof buffer), 0);
  close(pipe_fds[0]);
  EXPECT_EQ(WaitTool(pid), 128 + SIGPIPE);
  EXPECT_EQ(ReadFile(err), "");
}

// SIGTERM (a batch system's time limit) and SIGHUP: the checkpoint is
// written at the stop (not only the one of the start), the program ends as
// by the signal, and the same command goes on to the output of an
// uninterrupted run; for a search and for a census alike.
TEST(RunEndsProcess, StopSignalsWriteTheCheckpointAndEndAsKilled) {
  const std::vector<std::vector<std::string>> runs = {{"--bound", "47", "--quiet"},
                                                      {"census", "--bound", "55", "--quiet"}};
  for (const std::vector<std::string>& args : runs) {
    for (const int signal_number : {SIGTERM, SIGHUP}) {
      TempDir dir;
      const std::vector<std::string> command =
          With(args, {"--jobs", "2", "--output", dir / "out", "--checkpoint", dir / "cp"});
      const pid_t pid = SpawnTool(command);
      ASSERT_TRUE(WaitFor([&] { return !ReadFile(dir / "cp").empty(); }));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      kill(pid, signal_number);
      const int code = WaitTool(pid);
      if (code == 0) continue;  // it finished first: nothing to test this time
      EXPECT_EQ(code, 128 + signal_number) << args[0];
      const std::optional<Checkpoint> stopped = ReadCheckpoint(dir / "cp");
      ASSERT_TRUE(stopped.has_value());
      EXPECT_FALSE(stopped->finished);
      EXPECT_GT(stopped->totals.seconds, 0) << args[0] << ": no checkpoint written at the stop";
      ASSERT_EQ(RunTool(command).code, 0);
      EXPECT_EQ(WithoutSeconds(ReadFile(dir / "out")), Uninterrupted(args)) << args[0];
    }
  }
}

}  // namespace
}  // namespace kubalto::cli
