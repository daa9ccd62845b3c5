// Threads and memory through the tool, set-up that answers a stop, and run
// files that read the same in every locale.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <locale>
#include <thread>

#include "kubalto/cli/tool_options.h"
#include "kubalto/engine/search_driver.h"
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
using testing::WithoutSeconds;
using Clock = std::chrono::steady_clock;

// A deadline for the answer to a stop during the set-up of U = 10^8, whose
// uncancelled set-up takes several seconds per thread here. Under
// AddressSanitizer the pools' shadow memory alone takes seconds to map and
// release, so the deadline there only guards against a hang.
#ifdef __SANITIZE_ADDRESS__
constexpr double kAnswerSeconds = 15;
#else
constexpr double kAnswerSeconds = 3;
#endif

// glibc keeps (and never frees) the path list of LOCPATH when setlocale
// reads it, which the locale test below sets; nothing of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }

TEST(Threads, ExplicitJobsBeyondTheMemoryAreRefusedUpFront) {
  const ToolRun run = RunTool({"--bound", "100000000", "--jobs", "1024", "--format", "jsonl"});
  EXPECT_EQ(run.code, 2);
  EXPECT_TRUE(run.out.empty());
  EXPECT_NE(run.err.find("--jobs 1024 needs "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(" of memory for upper bound 100000000 (about "), std::string::npos)
      << run.err;
}

// The pools of the largest bound take seconds to fill; the time limit
// counts from the start and cancels them. (A deadline on the answer, well
// above what a cancelled set-up takes, not a speed measurement.)
TEST(Threads, TimeLimitCoversTheSetUp) {
  for (const std::vector<std::string>& jobs : {std::vector<std::string>{"--jobs", "1"}, {}}) {
    const Clock::time_point start = Clock::now();
    const ToolRun run =
        RunTool(With({"--bound", "100000000", "--time-limit", "0.2", "--format", "jsonl"}, jobs));
    if (run.code == 2 && run.err.find("of memory") != std::string::npos)
      GTEST_SKIP() << "not enough memory for one pool of U = 10^8: " << run.err;
    EXPECT_EQ(run.code, 3) << run.err;
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), kAnswerSeconds);
    EXPECT_NE(run.out.find("{\"summary\":{\"cubes\":0,\"completed\":false,"), std::string::npos)
        << run.out;
  }
}

// Ctrl-C during the set-up: answered at once, with the checkpoint written.
TEST(ThreadsProcess, InterruptDuringTheSetUp) {
  TempDir dir;
  const pid_t pid = SpawnTool(
      {"--bound", "100000000", "--jobs", "1", "--output", dir / "out", "--checkpoint", dir / "cp"});
  // The first checkpoint is written just before the pools are filled.
  for (int i = 0; i < 1000 && ReadFile(dir / "cp").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const Clock::time_point signalled = Clock::now();
  kill(pid, SIGINT);
  const int code = WaitTool(pid);
  if (ReadFile(dir / "cp").empty()) GTEST_SKIP() << "the run did not start (memory?)";
  EXPECT_EQ(code, 128 + SIGINT);
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - signalled).count(), kAnswerSeconds);
  const std::string checkpoint = ReadFile(dir / "cp");
  EXPECT_NE(checkpoint.find("\"next_unit\":0,"), std::string::npos) << checkpoint;
  EXPECT_NE(checkpoint.find("\"finished\":false"), std::string::npos) << checkpoint;
}

// Makes a decimal-comma locale the process's (as a window's toolkit does
// with the environment's): the installed de_DE.UTF-8, or one made with
// localedef into `dir`. Returns false when neither can be had.
bool UseDecimalCommaLocale(const TempDir& dir) {
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
    const std::string command =
        "localedef -i de_DE -f UTF-8 '" + dir / "de_DE.UTF-8" + "' > /dev/null 2>&1";
    if (std::system(command.c_str()) != 0 && ReadFile(dir / "de_DE.UTF-8/LC_NUMERIC").empty())
      return false;
    setenv("LOCPATH", (dir / "").c_str(), 1);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) return false;
  }
  try {
    std::locale::global(std::locale("de_DE.UTF-8"));
  } catch (const std::runtime_error&) {
    std::locale::global(std::locale(""));
  }
  return true;
}

TEST(RunFilesLocale, DecimalCommaChangesNoFile) {
  const std::vector<std::string> args = {"--bound", "47", "--quiet"};
  const std::string plain = WithoutSeconds(RunTool(With(args, {"--format", "jsonl"})).out);
  TempDir dir;
  if (!UseDecimalCommaLocale(dir)) {
    GTEST_SKIP() << "no decimal-comma locale: de_DE.UTF-8 is not installed and localedef "
                    "could not make one (install the 'locales' package)";
  }
  char text[16];
  std::snprintf(text, sizeof text, "%.1f", 1.5);
  const bool comma = std::string(text) == "1,5";
  const std::vector<std::string> command =
      With(args, {"--output", dir / "out", "--checkpoint", dir / "cp", "--checkpoint-interval",
                  "0.01", "--jobs", "2"});
  int code = 3;
  std::string err;
  for (int session = 1; session <= 40 && code == 3; ++session) {
    // Not std::to_string: it would write "0,02" here.
    const std::string limit = "0.0" + std::to_string(session);
    const ToolRun run = RunTool(With(command, {"--time-limit", session < 10 ? limit : "5"}));
    code = run.code;
    err = run.err;
  }
  const std::string checkpoint = ReadFile(dir / "cp");
  const ToolRun verify = RunTool({"verify", dir / "out"});
  std::setlocale(LC_ALL, "C");
  std::locale::global(std::locale::classic());
  unsetenv("LOCPATH");
  ASSERT_TRUE(comma) << "the locale writes " << text;
  EXPECT_EQ(code, 0) << err;
  EXPECT_EQ(WithoutSeconds(ReadFile(dir / "out")), plain);
  // The seconds, with a decimal point, as the JSON that holds them needs.
  const size_t seconds = checkpoint.find("\"seconds\":");
  ASSERT_NE(seconds, std::string::npos) << checkpoint;
  const std::string number =
      checkpoint.substr(seconds + 10, checkpoint.find(',', seconds) - seconds - 10);
  EXPECT_EQ(number.find_first_not_of("0123456789."), std::string::npos) << checkpoint;
  EXPECT_EQ(number.size() - number.find('.'), 4u) << checkpoint;
  // U = 47 holds no cube, which the complete run's summary certifies.
  EXPECT_EQ(verify.code, 0) << verify.out;
  EXPECT_NE(
      verify.out.find("no cube lies within the bound, all sound (bound 47, from the summary)"),
      std::string::npos)
      << verify.out;
}

}  // namespace
}  // namespace kubalto::cli
