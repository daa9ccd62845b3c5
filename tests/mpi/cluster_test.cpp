// kubalto-search-mpi under `mpirun --oversubscribe -np 3`, as CI runs it:
// its output against kubalto-search --jobs 1, a job killed at random moments
// and resumed with other rank counts and by kubalto-search, bad options, and
// the exit status mpirun passes on in each way a job ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tool_runner.h"

namespace kubalto::cli {
namespace {

using namespace testing;
using Clock = std::chrono::steady_clock;

// As root (as CI runs) Open MPI starts only when told twice that it may;
// an ASan build's leak report would count Open MPI's own allocations.
[[maybe_unused]] const bool kEnvironmentSet = [] {
  setenv("OMPI_ALLOW_RUN_AS_ROOT", "1", 0);
  setenv("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1", 0);
  setenv("ASAN_OPTIONS", "detect_leaks=0", 0);
  return true;
}();

// Starts `argv` with its standard output and error in files; returns its pid.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& out, const std::string& err) {
  std::vector<std::string> copies = argv;
  std::vector<char*> pointers;
  for (std::string& arg : copies) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
  dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
  execv(pointers[0], pointers.data());
  _exit(127);
}

// mpirun with `ranks` ranks of kubalto-search-mpi.
std::vector<std::string> Mpi(int ranks, const std::vector<std::string>& args) {
  return With(
      {KUBALTO_MPIEXEC, "--oversubscribe", "-np", std::to_string(ranks), KUBALTO_SEARCH_MPI_BINARY},
      args);
}

std::vector<std::string> Tool(const std::vector<std::string>& args) {
  return With({KUBALTO_SEARCH_BINARY}, args);
}

struct Ended {
  int code;
  std::string out;
  std::string err;
};

Ended RunToEnd(const std::vector<std::string>& argv, const TempDir& dir) {
  const int code = WaitTool(Spawn(argv, dir / "stdout", dir / "stderr"));
  return {code, ReadFile(dir / "stdout"), ReadFile(dir / "stderr")};
}

// The pid of rank `rank` among mpirun's children (they name their rank in
// their environment); -1 when none does yet.
pid_t RankPid(pid_t mpirun, int rank) {
  const std::string wanted = "OMPI_COMM_WORLD_RANK=" + std::to_string(rank);
  for (int attempt = 0; attempt < 500; ++attempt) {
    FILE* children = popen(("pgrep -P " + std::to_string(mpirun)).c_str(), "r");
    for (int pid = 0; children != nullptr && fscanf(children, "%d", &pid) == 1;) {
      const std::string environment = ReadFile("/proc/" + std::to_string(pid) + "/environ");
      for (size_t start = 0; start < environment.size();) {
        const size_t end = environment.find('\0', start);
        if (environment.compare(start, end - start, wanted) == 0) {
          pclose(children);
          return pid;
        }
        start = end == std::string::npos ? environment.size() : end + 1;
      }
    }
    if (children != nullptr) pclose(children);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

// Waits until `path` holds something else than `before` (at most 30 s).
void AwaitChange(const std::string& path, const std::string& before) {
  const Clock::time_point give_up = Clock::now() + std::chrono::seconds(30);
  while (ReadFile(path) == before && Clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

bool Finished(const std::string& checkpoint) {
  return ReadFile(checkpoint).find("\"finished\":true") != std::string::npos;
}

// Byte for byte the output of kubalto-search --jobs 1, the seconds aside:
// a seeded run cut by --max-cubes (its cubes in one unit), a complete
// search, a complete census, censuses of counts, and in text as in JSON
// Lines.
TEST(ClusterRun, WritesTheOutputOfOneThread) {
  const std::vector<std::vector<std::string>> cases = {
      {"--default-seeds", "--max-cubes", "25", "--format", "jsonl"},
      {"--default-seeds", "--max-cubes", "8"},
      {"--bound", "50", "--format", "jsonl"},
      {"census", "--bound", "58", "--format", "jsonl"},
      // The workers count the classes themselves and send their tallies.
      {"census", "--bound", "70", "--counts"},
      {"census", "--bound", "70", "--counts", "--rule", "extreme", "--fill-order", "b"},
  };
  for (const auto& args : cases) {
    TempDir dir;
    const Ended alone = RunToEnd(Tool(With(args, {"--jobs", "1"})), dir);
    ASSERT_EQ(alone.code, 0) << alone.err;
    const Ended cluster = RunToEnd(Mpi(3, With(args, {"--jobs", "1"})), dir);
    ASSERT_EQ(cluster.code, 0) << cluster.err;
    EXPECT_EQ(WithoutSeconds(cluster.out), WithoutSeconds(alone.out)) << args[0];
    // A text run ends with the same closing message.
    if (args.back() != "jsonl") {
      EXPECT_EQ(WithoutSeconds(cluster.err), WithoutSeconds(alone.err));
    }
  }
}

// With the reduction the cluster writes the cubes of one thread too (the
// progress count may be larger: a unit may search under a looser bound for
// a while): from the seeds of the bench's W3, eight cubes from extent 97
// in unit 1 down to 69 in unit 593; and a run cut by --max-cubes stops at
// the same cube.
TEST(ClusterRun, ReductionWritesTheCubesOfOneThread) {
  const std::vector<std::string> hunt = {"--bound",  "100",     "--seeds", "-3,48,16,62,17,6,55",
                                         "--reduce", "--units", "0:600",   "--format",
                                         "jsonl"};
  for (const auto& args : {hunt, With(hunt, {"--max-cubes", "2"})}) {
    TempDir dir;
    const Ended alone = RunToEnd(Tool(With(args, {"--jobs", "1"})), dir);
    ASSERT_EQ(alone.code, 0) << alone.err;
    ASSERT_EQ(Lines(alone.out).size(), args.size() == hunt.size() ? 9u : 3u) << alone.out;
    const Ended cluster = RunToEnd(Mpi(3, With(args, {"--jobs", "2"})), dir);
    ASSERT_EQ(cluster.code, 0) << cluster.err;
    EXPECT_EQ(WithoutProgress(WithoutSeconds(cluster.out)),
              WithoutProgress(WithoutSeconds(alone.out)));
  }
}

// The whole job, killed at random moments (SIGTERM to mpirun, which ends
// every rank; SIGKILL to rank 0 or to a worker, after which mpirun ends the
// rest) and started again each time with another launcher: three ranks,
// two ranks, kubalto-search alone. Whatever the mix, the output ends as
// that of an uninterrupted run.
TEST(ClusterRun, KilledJobsResumeWithAnyLauncher) {
  const std::vector<std::vector<std::string>> runs = {
      // The search-order engine's units are large enough that most kills
      // land before the end (the orbit-order census of U = 56 ends under
      // mpirun within a tenth of a second of its start).
      {"census", "--engine", "search-order", "--bound", "56", "--jobs", "1"},
      {"--default-seeds", "--max-cubes", "200", "--jobs", "1"},
      // Counts relayed as tallies, in the checkpoint at every boundary.
      {"census", "--counts", "--bound", "70", "--jobs", "1"},
  };
  std::mt19937 random(20261214);
  for (const auto& args : runs) {
    TempDir dir;
    const Clock::time_point start = Clock::now();
    const Ended whole = RunToEnd(Tool(With(args, {"--output", dir / "whole.jsonl"})), dir);
    ASSERT_EQ(whole.code, 0) << whole.err;
    const double whole_seconds = std::chrono::duration<double>(Clock::now() - start).count();

    const std::vector<std::string> files = {"--output",
                                            dir / "out.jsonl",
                                            "--checkpoint",
                                            dir / "run.checkpoint",
                                            "--checkpoint-interval",
                                            "0.05"};
    const std::vector<std::vector<std::string>> launchers = {
        Mpi(3, With(args, files)), Mpi(2, With(args, files)), Tool(With(args, files))};
    int stops = 0;
    for (int attempt = 0; attempt < 12 && !Finished(dir / "run.checkpoint"); ++attempt) {
      const size_t launcher = static_cast<size_t>(attempt) % 3;
      const std::string before = ReadFile(dir / "run.checkpoint");
      const pid_t pid = Spawn(launchers[launcher], dir / "stdout", dir / "stderr");
      ASSERT_GT(pid, 0);
      // mpirun takes most of a second to start its ranks, and a loaded
      // machine longer: the run has begun once it wrote a checkpoint.
      AwaitChange(dir / "run.checkpoint", before);
      const double fraction = std::uniform_real_distribution<double>(0.1, 0.5)(random);
      std::this_thread::sleep_for(std::chrono::duration<double>(whole_seconds * fraction));
      int expected = 128 + SIGKILL;
      // mpirun ends every rank with SIGTERM and itself with 1; a SIGTERM
      // that comes before mpirun has set up its handlers (a loaded machine
      // can take longer than the wait above to start it) ends it as killed.
      int also_expected = expected;
      if (launcher == 2) {
        kill(pid, SIGKILL);
      } else if (attempt % 2 == 0) {
        kill(pid, SIGTERM);
        expected = 1;
        also_expected = 128 + SIGTERM;
      } else if (const pid_t rank = RankPid(pid, attempt % 4 == 1 ? 0 : 1); rank > 0) {
        kill(rank, SIGKILL);  // rank 0 or a worker: mpirun ends the others
      }
      const int code = WaitTool(pid);
      if (code == 0) continue;  // it ended before the kill
      ++stops;
      EXPECT_TRUE(code == expected || code == also_expected)
          << "attempt " << attempt << ": exit " << code << ", " << ReadFile(dir / "stderr");
    }
    if (!Finished(dir / "run.checkpoint")) {
      const Ended last = RunToEnd(Mpi(3, With(args, files)), dir);
      ASSERT_EQ(last.code, 0) << last.err;
    }
    EXPECT_GE(stops, 1);
    EXPECT_EQ(WithoutSeconds(ReadFile(dir / "out.jsonl")),
              WithoutSeconds(ReadFile(dir / "whole.jsonl")));
  }
}

// Bad options, and files that do not fit: rank 0 says why in one line
// (and the hint), no other rank adds its own, and every rank ends with 2,
// which mpirun passes on.
TEST(ClusterRun, RefusesBadRequestsWithTwo) {
  TempDir dir;
  WriteFile(dir / "other.checkpoint", "");
  const Ended made = RunToEnd(Tool({"--bound", "47", "--output", dir / "o.jsonl", "--checkpoint",
                                    dir / "o.checkpoint", "--jobs", "1"}),
                              dir);
  ASSERT_EQ(made.code, 0) << made.err;
  struct Case {
    std::vector<std::string> argv;
    std::string message;
  };
  const std::vector<Case> cases = {
      {Mpi(3, {"--bound", "10"}), "upper bound 10 is too small"},
      {Mpi(3, {"census", "--reduce"}), "--reduce"},
      {Mpi(3, {"--jobs", "0"}), "--jobs"},
      {Mpi(3, {"--frobnicate"}), "--frobnicate"},
      {Mpi(1, {"--bound", "50"}), "needs at least 2 ranks"},
      // Found by rank 0 alone, from the files.
      {Mpi(3, {"--bound", "48", "--output", dir / "o.jsonl", "--checkpoint", dir / "o.checkpoint"}),
       "was made for other options"},
  };
  for (const Case& c : cases) {
    const Ended ended = RunToEnd(c.argv, dir);
    EXPECT_EQ(ended.code, 2) << c.message << ": " << ended.err;
    EXPECT_TRUE(ended.out.empty()) << ended.out;
    int ours = 0;
    for (const std::string& line : Lines(ended.err)) {
      if (line.rfind("kubalto-search-mpi: ", 0) != 0) continue;
      ++ours;
      EXPECT_NE(line.find(c.message), std::string::npos) << line;
    }
    EXPECT_EQ(ours, 1) << ended.err;
  }
}

// What mpirun passes on when the job ends by the time limit (3) or by a
// signal to one of its ranks (128 + the signal: rank 0 writes the
// checkpoint and ends every rank with that code), and that the checkpoint
// written then resumes.
TEST(ClusterRun, PassesOnTheToolsExitCodes) {
  // Tens of seconds to its end: none of the runs below gets there.
  const std::vector<std::string> args = {"census", "--engine", "search-order", "--bound", "62",
                                         "--jobs", "1"};
  TempDir dir;
  const std::vector<std::string> files = {"--output",
                                          dir / "out.jsonl",
                                          "--checkpoint",
                                          dir / "run.checkpoint",
                                          "--checkpoint-interval",
                                          "1000"};
  const Ended limited = RunToEnd(Mpi(3, With(args, With(files, {"--time-limit", "0.5"}))), dir);
  EXPECT_EQ(limited.code, 3) << limited.err;
  EXPECT_NE(limited.err.find("the same command resumes the run"), std::string::npos) << limited.err;

  for (const int rank : {0, 2}) {
    const std::string before = ReadFile(dir / "run.checkpoint");
    const pid_t pid = Spawn(Mpi(3, With(args, files)), dir / "stdout", dir / "stderr");
    const pid_t target = RankPid(pid, rank);
    ASSERT_GT(target, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    kill(target, SIGTERM);
    EXPECT_EQ(WaitTool(pid), 128 + SIGTERM) << ReadFile(dir / "stderr");
    // The final checkpoint is written: it moved on from the last one.
    EXPECT_NE(ReadFile(dir / "run.checkpoint"), before);
    if (rank != 0) {
      EXPECT_NE(ReadFile(dir / "stderr").find("worker rank 2 received signal 15"),
                std::string::npos);
    }
  }
}

}  // namespace
}  // namespace kubalto::cli
