/*
 * Turns a command line into one run: a two-word command, a one-word command or, when neither
 * matches, the cube search itself. The search runs on the calling thread, where a callouts object
 * writes cubes, draws progress and asks for stops, or is handed on to be run in units. Stops are
 * polled, not forced: the process-wide interrupt flag, the time limit and the cube limit become
 * stop requests, and the exit code is worked out afterwards from what happened. A last flush can
 * still turn a finished run into a write failure.
 */
#include "cli/search_tool.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>
#include <string_view>

#include "cli/bench.h"
#include "cli/census_tool.h"
#include "cli/exit_codes.h"
#include "cli/hunt_command.h"
#include "cli/merge.h"
#include "cli/parallel_search.h"
#include "cli/result_format.h"
#include "cli/run_guard.h"
#include "cli/tool_options.h"
#include "cli/verify.h"
#include "engine/cube_checker.h"
#include "engine/search_driver.h"

namespace kubalto::cli {

// A function-local static gives the process a single flag without depending on the order in which
// source files are initialised. Its constant initialiser needs no work at the first call, even
// when that call comes from a signal handler.
std::atomic<bool>& InterruptRequested() {
  static std::atomic<bool> requested{false};
  return requested;
}

// Zero stands for no signal recorded; StoppedExitCode then falls back to SIGINT.
std::atomic<int>& StopSignal() {
  static std::atomic<int> signal_number{0};
  return signal_number;
}

// RunSearch sets this before it parses its options and does not reset it when it returns, so a
// second run in the same process starts with it true.
std::atomic<bool>& SearchRunning() {
  static std::atomic<bool> running{false};
  return running;
}

// The interrupt flag is looked at first, so an interrupted run reports the signal even if its time
// limit has passed too. The sum follows the shell convention: SIGINT (2) gives 130 and SIGTERM
// (15) gives 143.
int StoppedExitCode() {
  if (!InterruptRequested().load()) return kExitTimeLimit;
  const int signal_number = StopSignal().load();
  return 128 + (signal_number > 0 ? signal_number : SIGINT);
}

// Call this straight after the failed write or flush: the reason is taken from errno, which later
// library calls may overwrite.
std::string StandardOutputError(const ToolIo& io) {
  // Saved before any string is built, since an allocation may change errno.
  const int error = errno;
  if (io.out_closed) return "cannot write to standard output: it is closed";
  return std::string("cannot write to standard output: ") +
         (error != 0 ? std::strerror(error) : "it failed");
}

namespace {

constexpr const char* kVersion = "kubalto-search 0.1.0";

constexpr std::string_view kProgram = "kubalto-search";

// Printed between the search's own help and the exit codes. The text is kept by hand, so a command
// added to the tables in RunSearchTool needs a line here as well.
constexpr std::string_view kCommandsHelp =
    R"(
  units              prints how many work units the search has
  merge              joins the outputs of consecutive --units slices
  verify             checks every cube of a result file with an independent
                     checker
  bench              times fixed workloads with the fast and the literal engine
  census             every cube of the bound once per class of 192 symmetric
                     images, as the class's canonical member
  units census       prints how many work units the census has
  canonical          the canonical form, orbit and census unit of each cube read
  bench census       a complete census against the complete plain search
  hunt               looks for cubes of ever smaller extent with random value
                     orders and restarts; it finds cubes but proves nothing
  bench hunt         times hunts to extent 69 for fixed random seeds

'kubalto-search COMMAND --help' describes a command and its options.

)";

// Connects a search to standard output and a progress line on a terminal.
class ToolCallouts final : public SearchCallouts {
 public:
  using Clock = std::chrono::steady_clock;

  // Options and streams are held by reference and must outlive this object. Progress needs both a
  // terminal and no quiet option, so redirected error output gets no control characters.
  ToolCallouts(const SearchOptions& options, ToolIo& io)
      : options_(options), io_(io), show_progress_(io.err_is_terminal && !options.quiet) {}

  bool ReduceOption() override { return options_.reduce; }

  // Copies four entries and counts the call; drawing is left to ProcessEvents, which limits its
  // rate. The order 8, 12, 13, 10 must match the labels printed there.
  void ShowProgress(const SearchState& s) override {
    ++progress_updates_;
    shown_ = {s.Entry[8], s.Entry[12], s.Entry[13], s.Entry[10]};
  }

  void StampStopTime() override {}

  void ReportSolution(const SearchState& s) override {
    Cube cube;
    // Entry is used from index 1 and the cube from 0: Entry[1] goes to cube[0], Entry[64] to
    // cube[63].
    for (int n = 1; n <= 64; ++n)
      cube[static_cast<size_t>(n - 1)] = s.Entry[static_cast<size_t>(n)];
    const int64_t extent = CubeExtent(cube);
    std::ostream& out = io_.out;
    if (options_.format == Format::kText) ClearProgressLine();
    // Made as strings (to_string), not by the stream: the same digits
    // whatever locale the stream carries.
    out << CubeLine(options_.format, s.SolutionCount,
                    CubeLineTail(options_.format, cube, extent, s.BestUpperBound));
    // Flushed at once: whatever stops the run later, this cube is kept.
    out.flush();
    // On failure cubes_ keeps its old value, so an unwritten cube cannot satisfy the cube limit,
    // and the saved message makes the run end as a write failure.
    if (out.fail()) {
      write_error_ = StandardOutputError(io_);
      RequestStop();
      return;
    }
    cubes_ = s.SolutionCount;
    // Zero means no limit. With a limit of 3, the stop is requested once the third cube has been
    // written and flushed.
    if (options_.max_cubes > 0 && cubes_ >= options_.max_cubes) RequestStop();
  }

  // Polls the interrupt flag and the clock; the search has to keep calling this for either to take
  // effect.
  void ProcessEvents() override {
    if (InterruptRequested().load()) RequestStop();
    const Clock::time_point now = Clock::now();
    if (options_.time_limit > 0 && Seconds(now) >= options_.time_limit) RequestStop();
    // At most four redraws a second, however often the search calls.
    if (show_progress_ && now - last_draw_ >= std::chrono::milliseconds(250)) {
      last_draw_ = now;
      // A separate stream keeps the fixed format and zero precision from sticking to the error
      // stream. The trailing blanks cover the remains of a slightly longer earlier line.
      std::ostringstream line;
      line << "\rentry 8: " << shown_[0] << "  12: " << shown_[1] << "  13: " << shown_[2]
           << "  10: " << shown_[3] << "   cubes: " << cubes_ << "   " << std::fixed
           << std::setprecision(0) << Seconds(now) << " s   ";
      io_.err << line.str() << std::flush;
      line_drawn_ = true;
    }
  }

  // Does nothing unless a line is on screen, so the erase sequence is sent only where progress was
  // drawn.
  void ClearProgressLine() {
    if (!line_drawn_) return;
    io_.err << "\r\033[K" << std::flush;
    line_drawn_ = false;
  }

  double Seconds(Clock::time_point now) const {
    return std::chrono::duration<double>(now - start_).count();
  }
  int64_t progress_updates() const { return progress_updates_; }
  const std::string& write_error() const { return write_error_; }
  bool cube_limit() const { return options_.max_cubes > 0 && cubes_ >= options_.max_cubes; }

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
  std::string write_error_;
};

// The search on the calling thread, unit by unit in one call: the plain
// path for one job, the reference the threaded runs are compared with.
int RunSequentialSearch(const SearchOptions& options, const WorkPlan& plan, ToolIo& io) {
  ToolCallouts callouts(options, io);
  // The largest pools take seconds to fill: the interrupt and the time
  // limit count from the start and cancel the set-up.
  SearchState state;
  // The callback is the way to break off the set-up: it returns true on an interrupt or once a
  // positive time limit is used up.
  const SetupError error =
      InitSearchState(state, options.bound, options.seeds_on, options.seeds, [&] {
        return InterruptRequested().load() ||
               (options.time_limit > 0 &&
                callouts.Seconds(ToolCallouts::Clock::now()) >= options.time_limit);
      });
  if (error == SetupError::kCancelled) {
    // Nothing searched: the summary of an empty, stopped run.
    state.BestUpperBound = static_cast<int32_t>(options.bound + 1);
    // Makes the run count as incomplete below, although SearchCubes was not called.
    callouts.RequestStop();
  } else if (error != SetupError::kNone) {
    // RunSearchTool catches this and ends with the usage exit code.
    throw UsageError{DescribeSetupError(error, options.bound)};
  } else {
    // Catches an interrupt that came after the set-up last asked, before the search begins.
    if (InterruptRequested().load()) callouts.RequestStop();
    SearchCubes(state, callouts);
  }
  // Checked before the totals, so that no summary follows an output that lost a cube.
  if (!callouts.write_error().empty()) {
    io.err << "kubalto-search: " << callouts.write_error() << '\n';
    return kExitWriteFailed;
  }
  // Also false when the cube limit ended the search: the summary must not claim that everything
  // was searched.
  const bool completed = !callouts.StopRequested();
  RunTotals totals;
  totals.cubes = state.SolutionCount;
  totals.best_upper_bound = state.BestUpperBound;
  totals.progress_updates = callouts.progress_updates();
  totals.seconds = callouts.Seconds(ToolCallouts::Clock::now());
  callouts.ClearProgressLine();
  const RunIdentity identity = IdentityOf(options, plan);
  // In jsonl the summary is part of the result; in text it goes to the error stream, leaving the
  // cube lines alone on standard output.
  if (options.format == Format::kJsonl) {
    io.out << SummaryLine(totals, completed, identity);
  } else {
    io.err << ClosingMessage(totals, completed, identity);
  }
  io.out.flush();
  if (io.out.fail()) {
    io.err << "kubalto-search: " << StandardOutputError(io) << '\n';
    return kExitWriteFailed;
  }
  // Reaching the cube limit is success although the search is incomplete. Other stops get the code
  // of their cause.
  return completed || callouts.cube_limit() ? kExitDone : StoppedExitCode();
}

// The threads a run starts: as asked, or one per CPU it may use; refused,
// or fewer, when their pools do not fit in the memory left.
int ChooseJobs(const SearchOptions& options, ToolIo& io) {
  const int requested = options.jobs > 0 ? options.jobs : DefaultJobs();
  const uint64_t per_thread = SearchMemoryPerThread(options.bound);
  const std::optional<uint64_t> available = AvailableMemory();
  // The second argument tells whether the user named the count. A result below the request is an
  // error for a named count, but a default may shrink as long as one thread fits.
  const int jobs = ThreadsThatFit(requested, options.jobs > 0, per_thread, available);
  if (jobs == requested) return jobs;
  const std::string need = "about " + MemoryText(per_thread) + " of memory per search thread";
  const std::string left = MemoryText(available.value_or(0)) + " are available";
  if (options.jobs > 0)
    throw UsageError{"--jobs " + std::to_string(requested) + " needs " +
                     MemoryText(per_thread * static_cast<uint64_t>(requested)) +
                     " of memory for upper bound " + std::to_string(options.bound) + " (" + need +
                     "), but only " + left + "; give fewer --jobs"};
  if (jobs == 0)
    throw UsageError{"upper bound " + std::to_string(options.bound) + " needs " + need +
                     ", but only " + left};
  io.err << "kubalto-search: " << jobs << (jobs == 1 ? " thread" : " threads") << " instead of "
         << requested << ": upper bound " << options.bound << " needs " << need << " and " << left
         << '\n';
  return jobs;
}

int RunSearch(const std::vector<std::string>& args, ToolIo& io) {
  SearchRunning().store(true);
  SearchOptions options = ParseSearchOptions(args);
  // Decided before ChooseJobs replaces options.jobs. A default count (0) that memory reduces to 1
  // therefore still takes the unit search; only an explicit single job without units or an output
  // file runs sequentially.
  const bool sequential = options.jobs == 1 && !options.units && options.output.empty();
  options.jobs = ChooseJobs(options, io);
  const WorkPlan plan = WorkPlan::Make(options.bound, options.seeds_on, options.seeds);
  if (sequential) return RunSequentialSearch(options, plan, io);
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

// The final flush: output that cannot be written is no result.
int Finish(int code, ToolIo& io) {
  io.out.flush();
  // A run that already failed to write has given its message, so its code passes through without a
  // second one.
  if (!io.out.fail() || code == kExitWriteFailed) return code;
  io.err << kProgram << ": " << StandardOutputError(io) << '\n';
  return kExitWriteFailed;
}

}  // namespace

// Any first word that matches no command is left to the search's option parser. UsageError from
// whichever command runs is caught here; other exceptions pass to the caller.
int RunSearchTool(const std::vector<std::string>& args, ToolIo& io) {
  // The subcommands: each a table of options (in tool_options.cpp) and the
  // function that runs it on the arguments after its name.
  struct Subcommand {
    const CommandSpec& options;
    int (*run)(const std::vector<std::string>& args, ToolIo& io);
  };
  // RunBench takes two streams instead of a ToolIo, so a captureless lambda, which converts to the
  // plain function pointer, adapts it.
  static const Subcommand kSubcommands[] = {
      {kUnitsCommand, RunUnits},
      {kMergeCommand, RunMerge},
      {kVerifyCommand, RunVerify},
      {kHuntCommand, RunHunt},
      {kCensusCommand, RunCensus},
      {kCanonicalCommand, RunCanonical},
      {kBenchCommand, [](const std::vector<std::string>& rest,
                         ToolIo& tool_io) { return RunBench(rest, tool_io.out, tool_io.err); }},
  };
  try {
    if (!args.empty() && args[0] == "--version" && args.size() == 1) {
      io.out << kVersion << '\n';
      return Finish(kExitDone, io);
    }
    // Commands named by two words: `units census`, `bench census`, `bench hunt`.
    static const Subcommand kTwoWordCommands[] = {
        {kCensusUnitsCommand, RunCensusUnits},
        {kCensusBenchCommand, RunCensusBench},
        {kHuntBenchCommand, RunHuntBench},
    };
    // Tried before the one-word commands: `units census` would otherwise match `units` with
    // `census` as its argument.
    for (const Subcommand& subcommand : kTwoWordCommands) {
      // The size test comes first and guards args[1].
      if (args.size() < 2 || args[0] + ' ' + args[1] != subcommand.options.name) continue;
      const std::vector<std::string> rest(args.begin() + 2, args.end());
      if (HelpRequested(rest)) {
        io.out << HelpText(kProgram, subcommand.options) << '\n' << kExitCodesHelp;
        return Finish(kExitDone, io);
      }
      return Finish(subcommand.run(rest, io), io);
    }
    for (const Subcommand& subcommand : kSubcommands) {
      if (args.empty() || args[0] != subcommand.options.name) continue;
      const std::vector<std::string> rest(args.begin() + 1, args.end());
      if (HelpRequested(rest)) {
        io.out << HelpText(kProgram, subcommand.options) << '\n' << kExitCodesHelp;
        return Finish(kExitDone, io);
      }
      return Finish(subcommand.run(rest, io), io);
    }
    if (HelpRequested(args)) {
      io.out << HelpText(kProgram, kSearchCommand) << kCommandsHelp << kExitCodesHelp;
      return Finish(kExitDone, io);
    }
    return Finish(RunSearch(args, io), io);
  } catch (const UsageError& error) {
    io.err << kProgram << ": " << error.message << "\n";
    io.err << "Try '" << kProgram << " --help'.\n";
    return kExitUsage;
  }
}

}  // namespace kubalto::cli
