#include "cli/search_tool.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>
#include <string_view>

#include "cli/bench.h"
#include "cli/census_tool.h"
#include "cli/merge.h"
#include "cli/parallel_search.h"
#include "cli/result_format.h"
#include "cli/tool_options.h"
#include "engine/cube_checker.h"
#include "engine/search_driver.h"

namespace kubalto::cli {

std::atomic<bool>& InterruptRequested() {
  static std::atomic<bool> requested{false};
  return requested;
}

namespace {

constexpr const char* kVersion = "kubalto-search 0.1.0";

constexpr const char* kUsage =
    R"(usage:
  kubalto-search [--bound U] [--seeds S8,S10,S11,S12,S13,S14,S15 | --default-seeds]
                 [--reduce] [--max-cubes N] [--time-limit SECONDS]
                 [--format text|jsonl] [--quiet] [--jobs N] [--units A:B]
                 [--output FILE [--checkpoint FILE [--checkpoint-interval S]]]
  kubalto-search units [--bound U] [--seeds ... | --default-seeds]
  kubalto-search census [--rule central|extreme] [--bound U] [--max-cubes N]
                 [--time-limit S] [--format text|jsonl] [--quiet] [--jobs N]
                 [--units A:B] [--output FILE [--checkpoint FILE [--checkpoint-interval S]]]
  kubalto-search units census [--bound U]
  kubalto-search canonical [--rule central|extreme] [--bound U] [--images] [FILE]
  kubalto-search merge FILE...
  kubalto-search verify [--bound U] [FILE]
  kubalto-search bench [--quick] [--jobs N [--rounds N]]
  kubalto-search --help | --version

Searches 4x4x4 "perfect nearly magic" cubes: 64 distinct integers from 65-U..U
whose rows, columns, pillars, plane diagonals and the space diagonal 1,22,43,64
all sum to 130.

  --bound U          upper bound U (default 100; 32..100000000)
  --seeds ...        seven seeds for entries 8,10,11,12,13,14,15 (each 64-U..U+1)
  --default-seeds    the seeds -3,48,16,62,17,6,56
  --reduce           after each cube, search only for cubes of smaller extent
  --max-cubes N      stop after N cubes
  --time-limit S     stop after S seconds
  --format F         text (default) or jsonl: one cube per line on standard output
  --quiet            no progress line on standard error
  --jobs N           search on N threads (default: one per core); the cubes come
                     in the same order as with one
  --units A:B        search only the work units A..B-1 (see units, merge)
  --output FILE      write the cubes and the summary to FILE (JSON Lines)
  --checkpoint FILE  record in FILE how far the output is final; running the
                     same command again resumes from there
  --checkpoint-interval S
                     seconds between checkpoints (default 5)

  census             every cube of the bound once per class of 192 symmetric
                     images, as the class's canonical member (--rule central,
                     the default, or extreme); one line per class with its
                     orbit and the plain search's cubes it stands for
  canonical          the canonical form, orbit and census unit of each cube read;
                     with --images, its distinct images with entry 8 <= 32
                     instead, each with the plain search's work unit
  units              prints how many work units the search has (units census:
                     the census's)
  merge              joins the outputs of consecutive --units slices into the
                     output of the whole range, on standard output
  verify             checks every cube of a result file (text or jsonl) or of
                     standard input: 73 lines sum to 130, 64 distinct values,
                     all within 65-U..U. Exit 1 when a cube fails.
  bench              times fixed workloads with the fast and the literal engine
                     and prints cubes, progress updates and a signature of the
                     cubes for each; with --jobs N, one thread against N
                     threads of the fast engine and the scaling, the fastest
                     of --rounds alternating runs of each (default 5).
                     bench census [--bound U]: a complete census (both rules)
                     against the complete plain search of U (default 56).

Exit codes: 0 search finished or stopped, 1 a cube failed verify, 2 bad usage
or unusable input (a checkpoint or slice that does not fit, a file that cannot
be written).
)";

// Connects a search to standard output and a progress line on a terminal.
class ToolCallouts final : public SearchCallouts {
 public:
  using Clock = std::chrono::steady_clock;

  ToolCallouts(const SearchOptions& options, ToolIo& io)
      : options_(options), io_(io), show_progress_(io.err_is_terminal && !options.quiet) {}

  bool ReduceOption() override { return options_.reduce; }

  void ShowProgress(const SearchState& s) override {
    ++progress_updates_;
    shown_ = {s.Entry[8], s.Entry[12], s.Entry[13], s.Entry[10]};
  }

  void StampStopTime() override {}

  void ReportSolution(const SearchState& s) override {
    Cube cube;
    for (int n = 1; n <= 64; ++n)
      cube[static_cast<size_t>(n - 1)] = s.Entry[static_cast<size_t>(n)];
    const int64_t extent = CubeExtent(cube);
    std::ostream& out = io_.out;
    if (options_.format == Format::kJsonl) {
      out << "{\"cube\":" << s.SolutionCount << ",\"extent\":" << extent
          << ",\"best_upper_bound\":" << s.BestUpperBound << ",\"entries\":[";
      for (size_t i = 0; i < cube.size(); ++i) out << (i ? "," : "") << cube[i];
      out << "]}\n";
    } else {
      ClearProgressLine();
      out << "cube " << s.SolutionCount << ": extent " << extent << ", best upper bound "
          << s.BestUpperBound << ":";
      for (int64_t v : cube) out << ' ' << v;
      out << '\n';
    }
    // Flushed at once: whatever stops the run later, this cube is kept.
    out.flush();
    cubes_ = s.SolutionCount;
    if (options_.max_cubes > 0 && cubes_ >= options_.max_cubes) RequestStop();
  }

  void ProcessEvents() override {
    if (InterruptRequested().load()) RequestStop();
    const Clock::time_point now = Clock::now();
    if (options_.time_limit > 0 && Seconds(now) >= options_.time_limit) RequestStop();
    if (show_progress_ && now - last_draw_ >= std::chrono::milliseconds(250)) {
      last_draw_ = now;
      std::ostringstream line;
      line << "\rentry 8: " << shown_[0] << "  12: " << shown_[1] << "  13: " << shown_[2]
           << "  10: " << shown_[3] << "   cubes: " << cubes_ << "   " << std::fixed
           << std::setprecision(0) << Seconds(now) << " s   ";
      io_.err << line.str() << std::flush;
      line_drawn_ = true;
    }
  }

  void ClearProgressLine() {
    if (!line_drawn_) return;
    io_.err << "\r\033[K" << std::flush;
    line_drawn_ = false;
  }

  double Seconds(Clock::time_point now) const {
    return std::chrono::duration<double>(now - start_).count();
  }
  int64_t progress_updates() const { return progress_updates_; }

 private:
  const SearchOptions& options_;
  ToolIo& io_;
  const bool show_progress_;
  const Clock::time_point start_ = Clock::now();
  Clock::time_point last_draw_{};
  bool line_drawn_ = false;
  int64_t progress_updates_ = 0;
  int64_t cubes_ = 0;
  std::array<int32_t, 4> shown_{};
};

// The search on the calling thread, unit by unit in one call: the plain
// path for one job, the reference the threaded runs are compared with.
int RunSequentialSearch(const SearchOptions& options, const WorkPlan& plan, ToolIo& io) {
  SearchState state;
  if (const SetupError error =
          InitSearchState(state, options.bound, options.seeds_on, options.seeds);
      error != SetupError::kNone) {
    throw UsageError{DescribeSetupError(error, options.bound)};
  }
  ToolCallouts callouts(options, io);
  if (InterruptRequested().load()) callouts.RequestStop();
  SearchCubes(state, callouts);
  const bool completed = !callouts.StopRequested();
  RunTotals totals;
  totals.cubes = state.SolutionCount;
  totals.best_upper_bound = state.BestUpperBound;
  totals.progress_updates = callouts.progress_updates();
  totals.seconds = callouts.Seconds(ToolCallouts::Clock::now());
  callouts.ClearProgressLine();
  const RunIdentity identity = IdentityOf(options, plan);
  if (options.format == Format::kJsonl) {
    io.out << SummaryLine(totals, completed, identity);
  } else {
    io.err << ClosingMessage(totals, completed, identity);
  }
  io.out.flush();
  return 0;
}

int RunSearch(const std::vector<std::string>& args, ToolIo& io) {
  const SearchOptions options = ParseSearchOptions(args);
  const WorkPlan plan = WorkPlan::Make(options.bound, options.seeds_on, options.seeds);
  if (options.jobs == 1 && !options.units && options.output.empty())
    return RunSequentialSearch(options, plan, io);
  return RunUnitSearch(options, plan, io);
}

// Prints the number of work units of the search the options describe
// (options that do not change the plan are accepted and ignored, so that a
// script can pass the same options as to the search).
int RunUnits(const std::vector<std::string>& args, ToolIo& io) {
  const SearchOptions options = ParseSearchOptions(args);
  const WorkPlan plan = WorkPlan::Make(options.bound, options.seeds_on, options.seeds);
  io.out << plan.unit_count() << '\n';
  return 0;
}

}  // namespace

// The 64 entries of one result line: a jsonl cube, a text cube line or a
// bare list of 64 numbers. Returns nullopt for a summary line.
std::optional<std::vector<int64_t>> EntriesOfLine(const std::string& line, std::string& problem) {
  std::string_view numbers = line;
  if (!line.empty() && line[0] == '{') {
    if (line.find("\"summary\"") != std::string::npos) return std::nullopt;
    const size_t key = line.find("\"entries\":[");
    const size_t close = key == std::string::npos ? key : line.find(']', key);
    if (close == std::string::npos) {
      problem = "no \"entries\" list";
      return std::vector<int64_t>{};
    }
    numbers = std::string_view(line).substr(key + 11, close - key - 11);
  } else if (const size_t colon = line.rfind(':'); colon != std::string::npos) {
    numbers = std::string_view(line).substr(colon + 1);
  }
  std::vector<int64_t> entries;
  std::string token;
  auto flush = [&]() {
    if (token.empty()) return;
    const std::optional<int64_t> value = ParseInteger(token);
    if (!value) problem = Quoted(token) + " is not a whole number";
    entries.push_back(value.value_or(0));
    token.clear();
  };
  for (char c : numbers) {
    if (c == ' ' || c == ',' || c == '\t' || c == '\r') {
      flush();
    } else {
      token += c;
    }
  }
  flush();
  if (problem.empty() && entries.size() != 64)
    problem = "expected 64 entries, found " + std::to_string(entries.size());
  return entries;
}

namespace {

int RunVerify(const std::vector<std::string>& args, ToolIo& io) {
  int64_t bound = 100;
  std::optional<std::string> file;
  ArgReader reader(args);
  while (!reader.Done()) {
    const std::string arg = reader.Next();
    if (arg == "--bound") {
      bound = ParseBound(reader.Value(arg));
    } else if (arg.size() > 1 && arg[0] == '-') {
      throw UsageError{"unknown argument " + Quoted(arg)};
    } else if (file) {
      throw UsageError{"verify takes one file, got " + Quoted(*file) + " and " + Quoted(arg)};
    } else {
      file = arg;
    }
  }
  std::ifstream stream;
  std::istream* input = &io.in;
  if (file && *file != "-") {
    stream.open(*file);
    if (!stream) throw UsageError{"cannot read " + Quoted(*file)};
    input = &stream;
  }
  int64_t cubes = 0;
  int64_t failed = 0;
  std::string line;
  for (int64_t line_number = 1; std::getline(*input, line); ++line_number) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::string problem;
    const std::optional<std::vector<int64_t>> entries = EntriesOfLine(line, problem);
    if (!entries) continue;
    ++cubes;
    std::vector<std::string> faults;
    if (!problem.empty()) {
      faults.push_back(problem);
    } else {
      Cube cube;
      std::copy(entries->begin(), entries->end(), cube.begin());
      faults = CheckCube(cube, bound).faults;
    }
    if (!faults.empty()) {
      ++failed;
      io.out << "cube " << cubes << " (line " << line_number << ") fails: " << faults.front();
      if (faults.size() > 1) io.out << " (and " << faults.size() - 1 << " more faults)";
      io.out << '\n';
    }
  }
  if (failed == 0) {
    io.out << cubes << (cubes == 1 ? " cube" : " cubes") << " checked, all sound (bound " << bound
           << ")\n";
    return 0;
  }
  io.out << failed << " of " << cubes << " cubes failed\n";
  return 1;
}

}  // namespace

int RunSearchTool(const std::vector<std::string>& args, ToolIo& io) {
  try {
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
      io.out << kUsage;
      return 0;
    }
    if (!args.empty() && args[0] == "--version") {
      io.out << kVersion << '\n';
      return 0;
    }
    if (!args.empty() && args[0] == "verify") return RunVerify({args.begin() + 1, args.end()}, io);
    if (args.size() >= 2 && args[0] == "units" && args[1] == "census")
      return RunCensusUnits({args.begin() + 2, args.end()}, io);
    if (!args.empty() && args[0] == "units") return RunUnits({args.begin() + 1, args.end()}, io);
    if (!args.empty() && args[0] == "census") return RunCensus({args.begin() + 1, args.end()}, io);
    if (!args.empty() && args[0] == "canonical")
      return RunCanonical({args.begin() + 1, args.end()}, io);
    if (args.size() >= 2 && args[0] == "bench" && args[1] == "census")
      return RunCensusBench({args.begin() + 2, args.end()}, io.out, io.err);
    if (!args.empty() && args[0] == "merge") return RunMerge({args.begin() + 1, args.end()}, io);
    if (!args.empty() && args[0] == "bench")
      return RunBench({args.begin() + 1, args.end()}, io.out, io.err);
    return RunSearch(args, io);
  } catch (const UsageError& error) {
    io.err << "kubalto-search: " << error.message << "\n";
    io.err << "Try 'kubalto-search --help'.\n";
    return 2;
  }
}

}  // namespace kubalto::cli
