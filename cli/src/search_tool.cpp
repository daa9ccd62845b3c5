/*
 * Takes the command line of kubalto-search to its exit code. RunSearchTool matches the first one
 * or two words against its command tables, then prints the command's help or runs its function;
 * without a command word it runs the plain search. A search goes through ParseSearchOptions to
 * RunDescribedSearch, which settles the threads and hands the run to run::RunSession with a
 * ToolFront that carries lines, progress and notices to the streams. Finish flushes standard
 * output after a command returns, and the errors caught at the end become a message and
 * kExitUsage.
 */
#include "kubalto/cli/search_tool.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <locale>
#include <new>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>

#include "bench.h"
#include "kubalto/cli/audit_command.h"
#include "kubalto/cli/census_tool.h"
#include "kubalto/cli/exit_codes.h"
#include "kubalto/cli/hunt_command.h"
#include "kubalto/cli/tool_messages.h"
#include "kubalto/cli/tool_options.h"
#include "kubalto/engine/search_driver.h"
#include "kubalto/results/merge.h"
#include "kubalto/results/verify_results.h"
#include "kubalto/run/run_config.h"
#include "kubalto/run/run_guard.h"
#include "kubalto/run/run_session.h"
#include "kubalto/run/run_terms.h"
#include "kubalto/run/stop_signals.h"
#include "tool_lines.h"

namespace kubalto::cli {

using run::AvailableMemory;
using run::MemoryText;

// For a run that ended before it was done. Without a stop request the time limit is taken as the
// cause. With one the code is 128 plus the signal, 143 for signal 15, and SIGINT stands in when no
// number was recorded. main raises the signal again from a code above 128.
int StoppedExitCode() {
  if (!run::StopRequested().load()) return kExitTimeLimit;
  const int signal_number = run::StopSignalNumber().load();
  return 128 + (signal_number > 0 ? signal_number : SIGINT);
}

std::string StandardOutputError(const ToolIo& io) {
  // Read before anything else, since building the strings below may change errno.
  const int error = errno;
  if (io.out_closed) return "cannot write to standard output: it is closed";
  return std::string("cannot write to standard output: ") +
         (error != 0 ? std::strerror(error) : "it failed");
}

namespace {

constexpr const char* kVersion = "kubalto-search " KUBALTO_VERSION;

constexpr std::string_view kProgram = "kubalto-search";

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
  counts             the counts and fingerprints by extent of a census's class
                     file, as a census with --counts writes them
  audit              searches units of a census file again with the other
                     engine and compares class for class
  bench census       a complete census against the complete plain search
  hunt               looks for cubes of ever smaller extent with random value
                     orders and restarts; it finds cubes but proves nothing
  bench hunt         times hunts to extent 69 for fixed random seeds

'kubalto-search COMMAND --help' describes a command and its options.

)";

std::string Duration(double seconds) {
  char text[32];
  if (seconds < 90) {
    std::snprintf(text, sizeof text, "%.0f s", seconds);
  } else if (seconds < 90 * 60) {
    std::snprintf(text, sizeof text, "%.0f min", seconds / 60);
  } else if (seconds < 48 * 3600) {
    std::snprintf(text, sizeof text, "%.1f h", seconds / 3600);
  } else {
    std::snprintf(text, sizeof text, "%.1f days", seconds / 86400);
  }
  return text;
}

// The tool's side of a run: cube lines to standard output, a progress line
// on a terminal, notices on standard error.
class ToolFront final : public run::SessionObserver {
 public:
  ToolFront(const SearchOptions& options, ToolIo& io)
      : options_(options), io_(io), lines_(io, io.err_is_terminal && !options.quiet) {}

  bool WriteLine(std::string_view line) override { return lines_.Write(line); }

  std::string StreamError() override { return StandardOutputError(io_); }

  void Progress(const run::SessionProgress& progress) override {
    // Asked once per call: DrawDue also records the time, so a second question right after it
    // would be answered with no.
    if (!lines_.DrawDue()) return;
    std::ostringstream line;
    // The classic locale keeps the numbers free of digit grouping, whatever the global locale is.
    line.imbue(std::locale::classic());
    if (progress.point) {
      const run::ProgressPoint& at = *progress.point;
      line << "\rentry 8: " << at.entry8 << "  12: " << at.entry12 << "  13: " << at.entry13
           << "  10: " << at.entry10 << "   cubes: " << progress.cubes << "   " << std::fixed
           << std::setprecision(0) << progress.seconds << " s   ";
    } else {
      const size_t total = progress.units_total;
      const size_t done = progress.units_done;
      char share[16];
      // A run without units shows 100.0% rather than dividing by zero; 3 of 8 units show 37.5%.
      std::snprintf(share, sizeof share, "%.1f%%", total > 0 ? 100.0 * done / total : 100.0);
      line << "\runits " << done << '/' << total << " (" << share << ")  "
           << (progress.census ? "classes " : "cubes ") << progress.cubes;
      if (progress.seconds_left) {
        char text[32];
        // From 100 on a whole number, since %.3g would turn 1234 into 1.23e+03; below that three
        // significant digits, such as 12.3.
        std::snprintf(text, sizeof text, progress.units_per_second >= 100 ? "%.0f" : "%.3g",
                      progress.units_per_second);
        line << "  " << text << " units/s  about " << Duration(*progress.seconds_left) << " left";
      }
      // The blanks at the end cover what a slightly longer line left behind, as '\r' moves the
      // cursor back without erasing.
      line << "  (" << Duration(progress.seconds) << " so far)   ";
    }
    lines_.Draw(line.str());
  }

  void Notice(run::NoticeKind kind, const std::string& text) override {
    // Warnings are shown even under --quiet.
    if (kind != run::NoticeKind::kWarning && options_.quiet) return;
    // The notice would otherwise be written onto the end of the progress line.
    lines_.Clear();
    io_.err << kProgram << ": " << text << '\n';
  }

  void ClearProgressLine() { lines_.Clear(); }

 private:
  // Not a copy: the options must outlive the front, as they do in RunDescribedSearch.
  const SearchOptions& options_;
  ToolIo& io_;
  ToolLines lines_;
};

// The threads a run starts (run::ChooseThreads), in the tool's words: a
// refusal is a usage error, fewer threads than the CPUs a warning.
int ChooseJobs(const SearchOptions& options, ToolIo& io) {
  const int64_t bound = options.run.bound;
  const run::ThreadChoice choice = run::ChooseThreads(options.run.threads, bound);
  const int requested = choice.requested;
  if (choice.threads == requested) return choice.threads;
  const uint64_t per_thread = choice.per_thread;
  const std::string need = "about " + MemoryText(per_thread) + " of memory per search thread";
  const std::string left = MemoryText(choice.available.value_or(0)) + " are available";
  // A number given with --jobs is met in full or refused. The default number shrinks to what fits,
  // with a warning, and is refused when not even one thread fits.
  if (choice.asked)
    throw UsageError{"--jobs " + std::to_string(requested) + " needs " +
                     MemoryText(per_thread * static_cast<uint64_t>(requested)) +
                     " of memory for upper bound " + std::to_string(bound) + " (" + need +
                     "), but only " + left + "; give fewer --jobs"};
  if (choice.threads == 0)
    throw UsageError{"upper bound " + std::to_string(bound) + " needs " + need + ", but only " +
                     left};
  io.err << "kubalto-search: " << choice.threads << (choice.threads == 1 ? " thread" : " threads")
         << " instead of " << requested << ": upper bound " << bound << " needs " << need << " and "
         << left << '\n';
  return choice.threads;
}

}  // namespace

// An unusable input is thrown to the caller as run::InputError; a failed write or a stop comes
// back as an exit code.
int RunDescribedSearch(const SearchOptions& asked, ToolIo& io, run::UnitDealer* dealer) {
  // The dealer's workers pick their own threads; this process only relays.
  SearchOptions options = asked;
  if (dealer == nullptr) options.run.threads = ChooseJobs(options, io);
  // Without --output the cubes go to standard output: a unit cost log on
  // the same file or pipe would be woven into them (a terminal takes both).
  if (options.output.empty() && !options.unit_costs.empty() && io.out_fd >= 0) {
    // Files are compared by identity, not by name, so that a second name for the file behind the
    // descriptor is found too. When the descriptor yields no identity the check is skipped.
    const std::optional<run::FileIdentity> out = run::IdentityOfFile(io.out_fd);
    if (out && run::IdentityOfPath(options.unit_costs) == out &&
        run::KindOfPath(options.unit_costs) != run::PathKind::kCharacterDevice)
      throw run::InputError{"--unit-costs " + Quoted(options.unit_costs) +
                            " is the standard output, which the cubes go to; give --output or "
                            "another file"};
  }
  run::SessionOptions session;
  session.format = options.format;
  session.output = options.output;
  session.checkpoint = options.checkpoint;
  session.checkpoint_interval = options.checkpoint_interval;
  session.time_limit = options.time_limit;
  session.dealer = dealer;
  session.unit_costs = options.unit_costs;
  ToolFront front(options, io);
  const run::SessionResult result = run::RunSession(options.run, session, front);
  // The last progress line may still stand on the terminal and would run into the messages below.
  front.ClearProgressLine();
  if (result.end == run::SessionResult::End::kWriteFailed) {
    io.err << kProgram << ": " << result.error << '\n';
    return kExitWriteFailed;
  }
  if (result.nothing_to_do) return kExitDone;
  const bool to_file = !options.output.empty();
  // Text output gets the closing message even under --quiet. JSON Lines on standard output get
  // none here; written to a file they get it unless --quiet is given.
  if (options.format == Format::kText || (to_file && !options.quiet))
    io.err << result.closing_message;
  if (result.resume_unit && !options.quiet)
    io.err << "stopped at unit " << *result.resume_unit
           << "; the same command resumes the run from there\n";
  return result.end == run::SessionResult::End::kDone ? kExitDone : StoppedExitCode();
}

namespace {

int RunSearch(const std::vector<std::string>& args, ToolIo& io) {
  return RunDescribedSearch(ParseSearchOptions(args), io);
}

// Prints the number of work units of the search the options describe
// (options that do not change the plan are accepted and ignored, so that a
// script can pass the same options as to the search).
int RunUnits(const std::vector<std::string>& args, ToolIo& io) {
  const SearchOptions options = ParseSearchOptions(args);
  io.out << run::PlanFor(options.run).unit_count() << '\n';
  return 0;
}

int RunMerge(const std::vector<std::string>& args, ToolIo& io) {
  const ParsedArgs parsed = ParseArgs(kMergeCommand, args);
  run::MergeSlices(parsed.operands, io.out);
  return kExitDone;
}

int RunVerify(const std::vector<std::string>& args, ToolIo& io) {
  const ParsedArgs parsed = ParseArgs(kVerifyCommand, args);
  // Bound and rule stay empty when not given, which leaves the choice to VerifyResults; the
  // outcome reports where each came from, and VerifyClosingLine prints it.
  std::optional<int64_t> bound;
  if (const std::string* text = parsed.Value("--bound")) bound = ParseBound(*text);
  std::optional<CanonicalRule> rule;
  if (const std::string* text = parsed.Value("--rule")) rule = ParseRule(*text);
  std::optional<std::string> path;
  if (!parsed.operands.empty()) path = parsed.operands.front();
  const run::VerifyOutcome outcome = run::VerifyResults(path, io.in, bound, rule, io.out);
  io.out << VerifyClosingLine(outcome);
  return outcome.sound() ? kExitDone : kExitCubeFailed;
}

// The final flush: output that cannot be written is no result.
int Finish(int code, ToolIo& io) {
  // Output may still sit in the stream's buffer, where a full disk has not shown yet.
  // kExitWriteFailed passes through without a second message, since RunDescribedSearch has already
  // printed one.
  io.out.flush();
  if (!io.out.fail() || code == kExitWriteFailed) return code;
  io.err << kProgram << ": " << StandardOutputError(io) << '\n';
  return kExitWriteFailed;
}

}  // namespace

int RunSearchTool(const std::vector<std::string>& args, ToolIo& io) {
  // The subcommands: each a table of options (in tool_options.cpp) and the
  // function that runs it on the arguments after its name.
  struct Subcommand {
    const CommandSpec& options;
    // A plain function pointer, so the lambda for bench below fits here because it captures
    // nothing.
    int (*run)(const std::vector<std::string>& args, ToolIo& io);
  };
  static const Subcommand kSubcommands[] = {
      {kUnitsCommand, RunUnits},
      {kMergeCommand, RunMerge},
      {kVerifyCommand, RunVerify},
      {kHuntCommand, RunHunt},
      {kCensusCommand, RunCensus},
      {kCanonicalCommand, RunCanonical},
      {kCountsCommand, RunCounts},
      {kAuditCommand, RunAudit},
      {kBenchCommand, [](const std::vector<std::string>& rest,
                         ToolIo& tool_io) { return RunBench(rest, tool_io.out, tool_io.err); }},
  };
  try {
    // Counts when it stands alone: "--version --quiet" goes on to the search's parser, which
    // refuses --version as an unknown argument.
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
    // Tried before the one-word commands: "units census" would otherwise reach RunUnits, whose
    // parser takes no operand and refuses "census".
    for (const Subcommand& subcommand : kTwoWordCommands) {
      if (args.size() < 2 || args[0] + ' ' + args[1] != subcommand.options.name) continue;
      const std::vector<std::string> rest(args.begin() + 2, args.end());
      // Help is looked for before the options are parsed, so a faulty command line still gets it.
      if (HelpRequested(rest)) {
        io.out << HelpText(kProgram, subcommand.options) << '\n'
               << ExitCodesHelp(subcommand.options.name);
        return Finish(kExitDone, io);
      }
      return Finish(subcommand.run(rest, io), io);
    }
    // A command word counts in first place only. In "--bound 80 units" no row matches, and the
    // search refuses "units" as an unknown argument.
    for (const Subcommand& subcommand : kSubcommands) {
      if (args.empty() || args[0] != subcommand.options.name) continue;
      const std::vector<std::string> rest(args.begin() + 1, args.end());
      if (HelpRequested(rest)) {
        io.out << HelpText(kProgram, subcommand.options) << '\n'
               << ExitCodesHelp(subcommand.options.name);
        return Finish(kExitDone, io);
      }
      return Finish(subcommand.run(rest, io), io);
    }
    // Reached when no command word matched, so this is the help of the whole tool. An unknown word
    // followed by --help ends here too.
    if (HelpRequested(args)) {
      io.out << HelpText(kProgram, kSearchCommand) << kCommandsHelp << AllExitCodesHelp();
      return Finish(kExitDone, io);
    }
    return Finish(RunSearch(args, io), io);
  } catch (const UsageError& error) {
    // Bad usage gets the pointer to --help; the errors below do not, as their cause lies in the
    // input or the machine.
    io.err << kProgram << ": " << error.message << "\n";
    io.err << "Try '" << kProgram << " --help'.\n";
    return kExitUsage;
  } catch (const run::InputError& error) {
    io.err << kProgram << ": " << InputErrorText(error) << "\n";
    return kExitUsage;
  } catch (const std::bad_alloc&) {
    // Whatever was asked, it cannot be done in the memory this process may take.
    io.err << kProgram << ": out of memory\n";
    return kExitUsage;
  } catch (const std::system_error& error) {
    // A thread or another resource the system refused.
    io.err << kProgram << ": " << error.what() << '\n';
    return kExitUsage;
  }
}

}  // namespace kubalto::cli
