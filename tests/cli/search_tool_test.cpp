/*
 * Checks the search tool from the outside: a test hands RunTool an argument list, sometimes with
 * input text, and compares the exit code, standard output and standard error it gets back. The
 * codes expected are 0 for a run that did what was asked, even one stopped by its cube limit, 1
 * when verify finds a bad cube, and 2 for bad usage or an unreadable file. One known cube line is
 * shared as expected output and as input for verify. Only the interrupt test spawns the binary
 * itself, since it needs a process to signal and an exit status to inspect.
 */
#include "kubalto/cli/search_tool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "test_support.h"
#include "tool_runner.h"

namespace kubalto::cli {
namespace {

using testing::Lines;
using testing::RunTool;
using testing::ToolRun;

// Positions count from 1 in the tool's messages, so entry 8 is -3 and entry 38 is 69, the largest,
// which is the extent. The first four, 42+55+13+20, give the line sum 130. Several tests depend on
// these exact positions and values.
const char kFirstCubeJson[] =
    "{\"cube\":1,\"extent\":69,\"best_upper_bound\":101,\"entries\":[42,55,13,20,67,21,45,-3,4,"
    "48,16,62,17,6,56,51,58,30,34,8,18,5,57,50,43,54,14,19,11,41,25,53,-2,44,22,66,38,69,-1,24,"
    "31,2,60,37,63,15,49,3,32,1,61,36,7,35,29,59,52,26,40,12,39,68,0,23]}";

TEST(SearchTool, DefaultSeedsJsonlGivesTheKnownCubeAndASummary) {
  const ToolRun run = RunTool({"--default-seeds", "--max-cubes", "2", "--format", "jsonl"});
  ASSERT_EQ(run.code, 0) << run.err;
  const auto lines = Lines(run.out);
  // Two cube lines and the summary.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], kFirstCubeJson);
  // Searching backwards from position 0 can match only at the start, so a result of 0 means
  // "begins with". The summary is compared the same way and only up to its seconds, whose value
  // differs from run to run.
  EXPECT_EQ(lines[1].rfind("{\"cube\":2,", 0), 0u);
  EXPECT_EQ(lines[2].rfind("{\"summary\":{\"cubes\":2,\"completed\":false,\"best_upper_bound\":101,"
                           "\"progress_updates\":1,\"seconds\":",
                           0),
            0u)
      << lines[2];
}

TEST(SearchTool, CompleteRunReportsProgressAndTheClosingMessage) {
  const ToolRun jsonl = RunTool({"--bound", "40", "--format", "jsonl"});
  ASSERT_EQ(jsonl.code, 0);
  EXPECT_NE(jsonl.out.find("{\"summary\":{\"cubes\":0,\"completed\":true,\"best_upper_bound\":41,"
                           "\"progress_updates\":4240,"),
            std::string::npos)
      << jsonl.out;
  // The same bound in its --bound=40 spelling. In text format the closing message goes to standard
  // error, so standard output stays empty when there are no cubes.
  const ToolRun text = RunTool({"--bound=40"});
  ASSERT_EQ(text.code, 0);
  EXPECT_TRUE(text.out.empty());
  EXPECT_EQ(text.err.rfind("search complete\nno solution was found.\n", 0), 0u) << text.err;
}

// A count of one reads in the singular, in the search's closing message and
// in the census's.
TEST(SearchTool, ClosingMessagesCountOneInTheSingular) {
  const ToolRun search = RunTool({"--default-seeds", "--max-cubes", "1"});
  ASSERT_EQ(search.code, 0) << search.err;
  EXPECT_NE(search.err.find("exactly one solution was found.\n"), std::string::npos) << search.err;
  // The commas on both sides matter: the one after "update" rules out the plural, and the one
  // before rules out a larger count ending in 1.
  EXPECT_NE(search.err.find(", 1 progress update, "), std::string::npos) << search.err;
  // The one class of this unit (0.4 CPU s).
  const ToolRun census =
      RunTool({"census", "--engine", "search-order", "--bound", "69", "--units", "196051:196052"});
  ASSERT_EQ(census.code, 0) << census.err;
  // The leading newline ties the match to the start of a line, and the trailing one rules out
  // further text after the count.
  EXPECT_NE(census.err.find("\nextent 69: 1 class, 96 cubes\n"), std::string::npos) << census.err;
}

TEST(SearchTool, TextLinesAndReductionVerify) {
  // One thread: threads hunting together report the cubes in the order
  // found, which depends on timing.
  const ToolRun run = RunTool({"--bound", "100", "--seeds", "-3,48,16,62,17,6,55", "--reduce",
                               "--max-cubes", "3", "--jobs", "1"});
  ASSERT_EQ(run.code, 0) << run.err;
  const auto lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 3u);
  // With --reduce the best upper bound drops to the extent of the cube found, 97 here. Without it,
  // as in the default-seeds test, it stays at 101 although the cube's extent is 69.
  EXPECT_EQ(lines[0].rfind("cube 1: extent 97, best upper bound 97: 42 ", 0), 0u) << lines[0];
  EXPECT_NE(run.err.find("3 solutions were found."), std::string::npos);
  // The text lines go back in as verify's input. They carry no summary, so the bound must come
  // from --bound, and 97 suffices because the first cube already lowered the bound to that.
  const ToolRun verify = RunTool({"verify", "--bound", "97"}, run.out);
  EXPECT_EQ(verify.code, 0) << verify.out;
  EXPECT_EQ(verify.out, "3 cubes checked, all sound (bound 97, from --bound)\n");
}

TEST(SearchTool, VerifyNamesTheCubeThatFailsAndWhy) {
  std::string broken = kFirstCubeJson;
  broken.replace(broken.find("[42,55"), 6, "[43,55");
  const std::string input =
      std::string(kFirstCubeJson) + "\n" + broken + "\n{\"summary\":{\"bound\":100}}\n";
  const ToolRun run = RunTool({"verify"}, input);
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.out.find("cube 2 (line 2) fails: line 1,2,3,4 sums to 131, not 130"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("1 of 2 cubes failed"), std::string::npos);

  // At bound 68 the allowed entries run from 65-68 = -3 to 68, so the -3 still passes and only the
  // 69 fails.
  const ToolRun range = RunTool({"verify", "--bound", "68"}, kFirstCubeJson);
  EXPECT_EQ(range.code, 1);
  EXPECT_NE(range.out.find("entry 38 = 69 lies outside -3..68"), std::string::npos) << range.out;

  // A text line rather than JSON: the three numbers after the last colon are its entries.
  const ToolRun short_line = RunTool({"verify"}, "cube 1: extent 3, best upper bound 4: 1 2 3\n");
  EXPECT_EQ(short_line.code, 1);
  EXPECT_NE(short_line.out.find("expected 64 entries, found 3"), std::string::npos);

  const ToolRun missing = RunTool({"verify", "/nonexistent/cubes.jsonl"});
  EXPECT_EQ(missing.code, 2);
  EXPECT_NE(missing.err.find("cannot read '/nonexistent/cubes.jsonl'"), std::string::npos);
}

// One rejected command line. The name becomes part of the test's name, so it must be unique and
// hold only letters, digits or underscores; the message need only occur somewhere in standard
// error.
struct BadUsage {
  const char* name;
  std::vector<std::string> args;
  const char* message;
};
// GoogleTest finds this through the argument's namespace, so it must stay beside BadUsage; without
// it a failure would show the struct as raw bytes.
void PrintTo(const BadUsage& c, std::ostream* out) {
  *out << c.name << ':';
  for (const std::string& arg : c.args) *out << ' ' << arg;
}

class SearchToolBadUsage : public ::testing::TestWithParam<BadUsage> {};

TEST_P(SearchToolBadUsage, ExitsWithTwoAndNamesTheValue) {
  const ToolRun run = RunTool(GetParam().args);
  EXPECT_EQ(run.code, 2);
  EXPECT_TRUE(run.out.empty());
  EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
}

// A seed may lie between 65-(bound+1) and bound+1: the default bound of 100 gives -36..101, and
// --bound 66 gives -2..67, which shuts out the default seed -3. The seven seeds stand for entry 8
// and entries 10 to 15, so the last value is reported as entry 15. A trailing comma counts as one
// more, empty value, hence "got 8".
INSTANTIATE_TEST_SUITE_P(
    Inputs, SearchToolBadUsage,
    ::testing::Values(
        BadUsage{"BoundZero", {"--bound", "0"}, "upper bound 0 is too small (at least 32)"},
        BadUsage{"BoundBelow32", {"--bound", "31"}, "upper bound 31 is too small"},
        BadUsage{"BoundOfInt32Max",
                 {"--bound", "2147483647"},
                 "upper bound 2147483647 is too large (at most 100000000)"},
        BadUsage{
            "BoundAboveTheLargest", {"--bound", "100000001"}, "upper bound 100000001 is too large"},
        BadUsage{"BoundBeyond64Bits",
                 {"--bound", "99999999999999999999"},
                 "bad upper bound '99999999999999999999'"},
        BadUsage{"BoundNotANumber",
                 {"--bound", "abc"},
                 "bad upper bound 'abc': a whole number is expected"},
        BadUsage{"BoundDash", {"--bound", "-"}, "bad upper bound '-'"},
        BadUsage{"BoundWithoutValue", {"--bound"}, "--bound needs a value"},
        BadUsage{"SeedAboveItsRange",
                 {"--seeds", "-3,48,16,62,17,6,102"},
                 "bad seed of entry 15: 102 lies outside -36..101"},
        BadUsage{"SeedBelowItsRange",
                 {"--seeds", "-37,48,16,62,17,6,56"},
                 "bad seed of entry 8: -37 lies outside"},
        BadUsage{"SixSeeds", {"--seeds", "-3,48,16,62,17,6"}, "--seeds needs seven values"},
        BadUsage{"EightSeeds", {"--seeds", "-3,48,16,62,17,6,56,"}, "got 8"},
        BadUsage{"SeedNotANumber",
                 {"--seeds", "-3,4-8,16,62,17,6,56"},
                 "bad seed of entry 10: '4-8' is not a whole number"},
        BadUsage{"SeedDash", {"--seeds", "-,48,16,62,17,6,56"}, "bad seed of entry 8: '-'"},
        BadUsage{
            "SeedWithPlusSign", {"--seeds", "-3,48,16,62,17,6,+5"}, "'+5' is not a whole number"},
        BadUsage{"DefaultSeedsAndSeeds",
                 {"--default-seeds", "--seeds", "1,2,3,4,5,6,7"},
                 "exclude each other"},
        BadUsage{"DefaultSeedsOutsideTheBound",
                 {"--default-seeds", "--bound", "66"},
                 "bad seed of entry 8: -3 lies outside -2..67 (the default seeds need --bound 67"},
        BadUsage{"MaxCubesZero", {"--max-cubes", "0"}, "bad value '0' for --max-cubes"},
        BadUsage{"UnknownFormat", {"--format", "xml"}, "bad value 'xml' for --format"},
        BadUsage{
            "TimeLimitNotANumber", {"--time-limit", "soon"}, "bad value 'soon' for --time-limit"},
        BadUsage{"DashAlone", {"-"}, "unknown argument '-'"},
        BadUsage{"FlagWithAValue", {"--reduce=yes"}, "--reduce takes no value"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SearchTool, HelpAndVersion) {
  const ToolRun help = RunTool({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("kubalto-search verify"), std::string::npos);
  // The one version, the project's.
  EXPECT_EQ(RunTool({"--version"}).out, "kubalto-search " KUBALTO_VERSION "\n");
}

// The real program under SIGINT: cubes written so far stay, the summary
// says the search did not complete, and the program ends as by the signal.
TEST(SearchToolProcess, InterruptEndsCleanlyWithWhatWasFound) {
  int out_pipe[2];
  ASSERT_EQ(pipe(out_pipe), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // No cube limit is given, so the search is still running when the signal arrives. The list must
  // end in a null pointer.
  const char* argv[] = {KUBALTO_SEARCH_BINARY, "--default-seeds", "--format", "jsonl", nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its copy of the write end, or the reading loop below would never see end
  // of file after the child ends.
  close(out_pipe[1]);

  FILE* out = fdopen(out_pipe[0], "r");
  std::vector<std::string> lines;
  char buffer[4096];
  // The first cube comes at once; interrupt after it.
  ASSERT_NE(fgets(buffer, sizeof buffer, out), nullptr);
  // The newline is kept by fgets, which is why the comparison below appends one.
  lines.emplace_back(buffer);
  kill(pid, SIGINT);
  while (fgets(buffer, sizeof buffer, out) != nullptr) lines.emplace_back(buffer);
  // Also closes the pipe's read end, which the stream took over in fdopen.
  fclose(out);
  int status = 0;
  // Waits only after reading to end of file, so the child cannot be stuck writing to a full pipe.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The process must die by the signal itself; an ordinary exit with a code would fail here.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_EQ(lines.front(), std::string(kFirstCubeJson) + "\n");
  EXPECT_NE(lines.back().find("\"completed\":false"), std::string::npos) << lines.back();
}

}  // namespace
}  // namespace kubalto::cli
