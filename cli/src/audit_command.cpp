/*
 * Audits a census file by searching part of it again and comparing the results. The arguments
 * become a choice of units, the file is read and verified, and a file with a false line ends the
 * run there. Otherwise the path splits: a census of counts is counted again in blocks, one per
 * value of entry 8, while a census of classes has units searched again. Both paths choose their
 * work, arm the stop signals, write an opening line, run with an observer that passes on lines,
 * progress and stop requests, clear the progress line and end through a common exit step.
 */
#include "kubalto/cli/audit_command.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <ostream>
#include <random>

#include "kubalto/cli/exit_codes.h"
#include "kubalto/cli/tool_messages.h"
#include "kubalto/cli/tool_options.h"
#include "kubalto/results/audit.h"
#include "kubalto/results/number_text.h"
#include "kubalto/run/run_terms.h"
#include "kubalto/run/stop_signals.h"
#include "tool_lines.h"

namespace kubalto::cli {
namespace {

// Far more than an audit of minutes needs, and few enough that the units
// drawn always fit in memory.
constexpr int64_t kMaxSample = 1'000'000;

// At most one of choice.units and choice.sample is set from the command line; with neither, the
// choosing functions apply their default. The seed is filled in either way.
struct AuditOptions {
  std::string file;
  run::AuditChoice choice;
  bool quiet = false;
};

// Checks the options against each other before the file is opened, and reports a bad combination
// by throwing UsageError.
AuditOptions ParseAuditOptions(const std::vector<std::string>& args) {
  const ParsedArgs parsed = ParseArgs(kAuditCommand, args);
  AuditOptions options;
  if (parsed.operands.empty()) throw UsageError{"audit needs a census file"};
  options.file = parsed.operands.front();
  if (options.file == "-")
    throw UsageError{"audit reads a census file, not standard input: it reads the file twice"};
  // A null pointer means that the option was not given, which is what the tests below rely on.
  const std::string* units = parsed.Value("--units");
  const std::string* sample = parsed.Value("--sample");
  const std::string* seed = parsed.Value("--random-seed");
  if (units && sample) throw UsageError{"--units and --sample exclude each other"};
  if (units && seed) throw UsageError{"--random-seed goes with --sample: --units names its units"};
  if (units) options.choice.units = ParseUnits(*units);
  if (sample) {
    // Kept in 64 bits until the limit has been checked, then converted to size_t.
    const int64_t count = ParsePositive("--sample", *sample);
    if (count > kMaxSample)
      throw UsageError{"bad value " + Quoted(*sample) + " for --sample: at most " +
                       std::to_string(kMaxSample)};
    options.choice.sample = static_cast<size_t>(count);
  }
  if (seed) {
    options.choice.random_seed = ParseRandomSeed(*seed);
  } else {
    // Without a given seed one is drawn here, so that the opening and closing lines can print it
    // and the same draw can be asked for again.
    std::random_device device;
    // Two 32-bit draws fill the upper and lower halves: 1 and 2 would give 4294967298. The first
    // is widened before the shift, because shifting a 32-bit value by 32 is undefined.
    options.choice.random_seed = (uint64_t{device()} << 32) ^ device();
  }
  options.quiet = parsed.Has("--quiet");
  return options;
}

// Adds "es" after a final s and "s" otherwise: 1 gives "1 class", 2 gives "2 classes", 0 gives "0
// units". The noun must not be empty, since its last character is read.
std::string Plural(int64_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : noun.back() == 's' ? "es" : "s");
}

// What is audited, and how to repeat the draw.
std::string OpeningLine(const AuditOptions& options, const run::CensusUnderAudit& census,
                        const std::vector<size_t>& units) {
  const run::RunDescription& described = census.identity.description;
  // This range counts in units of the engine that wrote the file. The numbers after the semicolon
  // are units of the auditing engine, which divides the work differently, so the two must not be
  // compared.
  const run::UnitRange range = census.identity.units();
  std::string line = "audit of " + Quoted(options.file) + ": " +
                     run::CensusEngineName(described.engine) + " census of bound " +
                     std::to_string(described.bound) + ", rule " + RuleName(described.rule) +
                     ", units " + std::to_string(range.first) + ":" + std::to_string(range.end) +
                     (census.identity.whole_run() ? " (all)" : " (a slice)") + ", " +
                     Plural(census.classes, "class") + "; ";
  const std::string auditor = run::CensusEngineName(census.auditor);
  const std::string of_all = std::to_string(census.auditor_unit_count);
  // Named units need no seed to be repeated, so the line ends here without one.
  if (options.choice.units)
    return line + auditor + " units " + std::to_string(options.choice.units->first) + ":" +
           std::to_string(options.choice.units->end) + " of " + of_all + '\n';
  // Counts the drawn units that hold at least one class of the file. If units 3, 7 and 9 are drawn
  // and the classes lie in 7, 9 and 12, the line says 2 of the 3.
  size_t holding = 0;
  for (const size_t unit : units) holding += census.classes_by_unit.count(unit);
  return line + std::to_string(units.size()) + " of the " + of_all + " " + auditor +
         " units drawn at random (" + std::to_string(holding) + " of the " +
         std::to_string(census.classes_by_unit.size()) + " that hold its classes; random seed " +
         std::to_string(options.choice.random_seed) + ")\n";
}

// Reads census.counts without a test, so it may be called only for a census of counts; RunAudit
// makes sure of that. The fill order is named just for the orbit-order engine.
std::string CountsOpeningLine(const AuditOptions& options, const run::CensusUnderAudit& census,
                              const std::vector<run::UnitRange>& blocks) {
  const run::RunDescription& described = census.identity.description;
  const run::UnitRange range = census.identity.units();
  std::string line = "audit of " + Quoted(options.file) + ": census of counts of bound " +
                     std::to_string(described.bound) + ", " +
                     run::CensusEngineName(described.engine) + " engine, rule " +
                     RuleName(described.rule) +
                     (described.engine == CensusEngine::kOrbitOrder
                          ? std::string(", fill order ") + OrbitOrderName(described.fill_order)
                          : std::string()) +
                     ", units " + std::to_string(range.first) + ":" + std::to_string(range.end) +
                     (census.identity.whole_run() ? " (all)" : " (a slice)") + ", " +
                     Plural(census.counts->Total().classes, "class") + "; " +
                     Plural(static_cast<int64_t>(blocks.size()), "value") +
                     " of entry 8 counted again by the orbit-order engine in fill order " +
                     OrbitOrderName(census.auditor_order);
  // The seed is shown only when a sample was asked for. Without --sample a census of counts is not
  // drawn from, and a seed would suggest that it was.
  if (options.choice.sample && !options.choice.units)
    line += " (drawn at random; random seed " + std::to_string(options.choice.random_seed) + ")";
  return line + '\n';
}

// The value count passed in is used only for a stopped audit, as in "stopped after 3 of 12 values
// of entry 8"; a finished one reports the number audited.
std::string CountsClosingLine(const AuditOptions& options, const run::AuditOutcome& outcome,
                              size_t blocks) {
  std::string line =
      outcome.stopped
          ? "stopped after " + std::to_string(outcome.units_audited) + " of " +
                Plural(static_cast<int64_t>(blocks), "value") + " of entry 8"
          : Plural(static_cast<int64_t>(outcome.units_audited), "value") + " of entry 8 audited";
  line += ": " + std::to_string(outcome.classes_refound) + " classes found, " +
          std::to_string(outcome.classes_expected) + " in the file, " +
          run::FixedText(outcome.cpu_seconds, 3) + " CPU s";
  if (options.choice.sample && !options.choice.units)
    line += " (random seed " + std::to_string(options.choice.random_seed) + ")";
  // Agreement is claimed only after all chosen values have been counted; a stopped audit ends
  // without a verdict.
  if (!outcome.stopped)
    line += outcome.differences == 0 ? "; counts, fingerprints and subtotals agree"
                                     : "; " + Plural(outcome.differences, "difference");
  return line + '\n';
}

// A stopped audit reads "stopped after 7 of 20 units", a finished one "20 units audited". Classes
// re-found and expected are both printed, so that a shortfall shows in the numbers too.
std::string ClosingLine(const AuditOptions& options, const run::AuditOutcome& outcome,
                        size_t units) {
  std::string line = outcome.stopped
                         ? "stopped after " + std::to_string(outcome.units_audited) + " of " +
                               Plural(static_cast<int64_t>(units), "unit")
                         : Plural(static_cast<int64_t>(outcome.units_audited), "unit") + " audited";
  line += ": " + std::to_string(outcome.classes_refound) + " classes re-found of " +
          std::to_string(outcome.classes_expected) + " expected";
  // Left out when zero, so the phrase appears only if the search met classes outside the file's
  // own units.
  if (outcome.passed_over > 0)
    line += ", " + std::to_string(outcome.passed_over) + " outside the file's units passed over";
  line += ", " + run::FixedText(outcome.cpu_seconds, 3) + " CPU s";
  // Printed even without --sample, unlike in the line for counts, because the default here is a
  // random draw as well.
  if (!options.choice.units)
    line += " (random seed " + std::to_string(options.choice.random_seed) + ")";
  // Given for a stopped audit too: it speaks of the units counted at the start of the line.
  line += outcome.differences == 0 ? "; no difference"
                                   : "; " + Plural(outcome.differences, "difference");
  return line + '\n';
}

// Lines to standard output, flushed one by one so that a stopped audit
// keeps what it settled; a progress line on a terminal.
class AuditFront final : public run::AuditObserver {
 public:
  AuditFront(ToolIo& io, bool show_progress) : lines_(io, show_progress) {}

  // The result goes back to the audit, which reports a failed write to AuditExit through
  // outcome.write_failed.
  bool WriteLine(std::string_view line) override { return lines_.Write(line); }

  void Progress(const run::AuditProgress& progress) override {
    // Asked first, so that the text is not built when no draw is due.
    if (!lines_.DrawDue()) return;
    // Adds one to units_done to number the unit under way: with 4 done of 20 it shows "5 of 20".
    // The leading return redraws the same line, and the trailing blanks cover a longer one.
    lines_.Draw("\raudit: unit " + std::to_string(progress.unit) + " (" +
                std::to_string(progress.units_done + 1) + " of " +
                std::to_string(progress.units_total) + ")  " +
                run::FixedText(progress.cpu_seconds, 0) + " CPU s   ");
  }

  // Polled by the audit, so a signal takes effect when the audit next asks.
  bool StopRequested() override { return run::StopRequested().load(); }

  // To be called after the audit and before the closing line, which would otherwise land on the
  // progress line when both go to one terminal.
  void ClearProgressLine() { lines_.Clear(); }

 private:
  ToolLines lines_;
};

// Arms the stop signals and writes the opening line; false, said, when it
// cannot be written. From here a stop signal ends the unit under way and
// the audit with its closing line, as a run ends with its checkpoint.
bool StartAudit(ToolIo& io, const std::string& opening) {
  // Armed before the opening line goes out, so that a signal sent by someone who has just read
  // that line is already handled.
  run::ArmStopSignals();
  io.out << opening;
  // Flushed so that an output that cannot be written shows here, before time is spent on the
  // search.
  io.out.flush();
  if (!io.out.fail()) return true;
  io.err << "kubalto-search: " << StandardOutputError(io) << '\n';
  return false;
}

// The end of an audit's run: its exit code, once the closing line is
// written (or what stopped it is said).
int AuditExit(const run::AuditOutcome& outcome, ToolIo& io, const std::string& closing) {
  // The order of these tests matters. After a failed write or an internal error the closing line,
  // though already built by the caller, is dropped, since its totals would look like a settled
  // result.
  if (outcome.write_failed) {
    io.err << "kubalto-search: " << StandardOutputError(io) << '\n';
    return kExitWriteFailed;
  }
  if (!outcome.internal_error.empty()) {
    io.err << "kubalto-search: internal error: " << outcome.internal_error << '\n';
    return kExitInternalError;
  }
  io.out << closing;
  // Comes before the differences: a stopped audit returns the stop's code whatever it had found,
  // and the differences stay visible in its output.
  if (outcome.stopped) return StoppedExitCode();
  return outcome.differences == 0 ? kExitDone : kExitCubeFailed;
}

int AuditCountsFile(const AuditOptions& options, const run::CensusUnderAudit& census, ToolIo& io) {
  // The blocks are unit ranges, one for each chosen value of entry 8. Their number is also the
  // total that a stopped audit is measured against.
  const std::vector<run::UnitRange> blocks = run::ChooseCountsAuditBlocks(census, options.choice);
  if (!StartAudit(io, CountsOpeningLine(options, census, blocks))) return kExitWriteFailed;
  AuditFront front(io, io.err_is_terminal && !options.quiet);
  const run::AuditOutcome outcome = run::AuditCounts(census, blocks, front);
  front.ClearProgressLine();
  return AuditExit(outcome, io, CountsClosingLine(options, outcome, blocks.size()));
}

}  // namespace

// ParseArgs checks the arguments against this table, so an option read in ParseAuditOptions must
// be listed here. The sample limit appears in the option text as a plain number and has to be
// changed together with kMaxSample.
const CommandSpec kAuditCommand{
    "audit",
    "audit FILE [--units A:B | --sample N [--random-seed S]] [--quiet]",
    R"(Searches units of a census file again with the other census engine (an
orbit-order census with search-order units, a search-order census with
orbit-order units), which shares no search code with the engine that wrote
it, and compares class for class: every class the search finds must be in
the file, and every class of the file in those units must be found; each
cube found passes the independent checker first. verify certifies that
every line is true; only a second search shows that nothing was left out
(or that the bound was not relabelled), and an audit shows it for the
units it searches. By default 20 units are drawn at random, half among the
units that hold the file's classes; the seed is printed so the draw can be
repeated. The file must pass verify (else its faults are listed, exit 1)
and hold one finished census; of a slice, classes found in other units are
passed over. Exit 1 names the unit and the class of each difference.

A census of counts (--counts, a ledger's slice or their merge) has no class
to compare: its units are counted again, one value of entry 8 at a time, by
the orbit-order engine in the other fill order under the file's rule, and
the classes, cubes and fingerprints by extent and entry 8 must be the
file's (exit 1 names each that differs). By default all of the file's
units; --units and --sample choose whole values of entry 8 (of the central
rule only, whose subtotals follow them).
)",
    {{"--units", "A:B", "audit the auditing engine's units A..B-1 (see units census)"},
     {"--sample", "N",
      "audit N units (of counts: values of entry 8) drawn at random (default 20 units; "
      "at most 1000000)"},
     {"--random-seed", "S", "the seed of the draw (default: drawn at start, printed)"},
     {"--quiet", "", "no progress line on standard error"}},
    1};

// Leaves by one of three ways: a file that fails verify, a census of counts, or a search for
// single classes. Bad options throw before any of them.
int RunAudit(const std::vector<std::string>& args, ToolIo& io) {
  const AuditOptions options = ParseAuditOptions(args);
  const run::CensusUnderAudit census = run::ReadCensusForAudit(options.file, io.in, io.out);
  // Comparing against a file with false lines would blame the search for the file's faults, so
  // this ends before the signals are armed. The exit code is the one used for differences.
  if (!census.lines_sound()) {
    io.out << VerifyClosingLine(census.verified);
    io.err << "kubalto-search: " << Quoted(options.file)
           << " fails verify: only a census whose every line is true is audited\n";
    return kExitCubeFailed;
  }
  // A census of counts holds totals instead of classes, so it cannot go through the class
  // comparison below.
  if (census.counts) return AuditCountsFile(options, census, io);
  const std::vector<size_t> units = run::ChooseAuditUnits(census, options.choice);
  if (!StartAudit(io, OpeningLine(options, census, units))) return kExitWriteFailed;
  AuditFront front(io, io.err_is_terminal && !options.quiet);
  const run::AuditOutcome outcome = run::AuditUnits(census, units, front);
  front.ClearProgressLine();
  // The number of chosen units is passed on for the "of N units" of a stopped audit.
  return AuditExit(outcome, io, ClosingLine(options, outcome, units.size()));
}

}  // namespace kubalto::cli
