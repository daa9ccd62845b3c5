/*
 * Runs one hunt from the command line and maps its outcome to an exit code. ParseHuntOptions
 * settles the seed and thread count, RunHunt hands them to the threaded runner, and the runner
 * calls back into HuntFront with cube lines, progress snapshots and questions whether to stop.
 * HuntFront remembers whether the reader of standard output has left, and RunHunt asks for that
 * afterwards to tell a lost reader from an ordinary end.
 */
#include "kubalto/cli/hunt_command.h"

#include <chrono>
#include <cstdlib>
#include <iomanip>
#include <locale>
#include <mutex>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>
#include <string_view>

#include "kubalto/cli/tool_options.h"
#include "kubalto/results/number_text.h"
#include "kubalto/run/hunt_run.h"
#include "kubalto/run/run_config.h"
#include "kubalto/run/run_guard.h"
#include "kubalto/run/run_terms.h"
#include "tool_lines.h"

namespace kubalto::cli {
namespace {

struct HuntOptions {
  hunt::HuntSettings settings;
  bool seed_given = false;
  // Zero lasts just while parsing; ParseHuntOptions replaces it with a real thread count before it
  // returns.
  int jobs = 0;  // 0: one per core
  double time_limit = 0;
  Format format = Format::kText;
  bool quiet = false;
};

// Both limits are inclusive, and expected is the end of the error message, so it has to describe
// the same range as low and high.
int64_t ParseWhole(const std::string& option, const std::string& text, int64_t low, int64_t high,
                   const std::string& expected) {
  const std::optional<int64_t> value = ParseInteger(text);
  if (!value || *value < low || *value > high)
    throw UsageError{"bad value " + Quoted(text) + " for " + option + ": " + expected};
  return *value;
}

HuntOptions ParseHuntOptions(const std::vector<std::string>& args) {
  const ParsedArgs parsed = ParseArgs(kHuntCommand, args);
  HuntOptions options;
  if (const std::string* text = parsed.Value("--bound"))
    options.settings.bound = ParseWhole("--bound", *text, hunt::kMinHuntBound, hunt::kMaxHuntBound,
                                        "a hunt needs 64..100000 (no cube has an extent below 64)");
  if (const std::string* text = parsed.Value("--target"))
    options.settings.target = ParseWhole("--target", *text, 64, INT32_MAX,
                                         "an extent of 64 or more (no cube lies below 64)");
  if (const std::string* text = parsed.Value("--random-seed")) {
    options.settings.random_seed = ParseRandomSeed(*text);
    options.seed_given = true;
  }
  if (const std::string* text = parsed.Value("--jobs")) options.jobs = ParseJobs("--jobs", *text);
  if (const std::string* text = parsed.Value("--time-limit"))
    options.time_limit = ParseSeconds("--time-limit", *text);
  if (const std::string* text = parsed.Value("--format")) {
    // Checked before the conversion below, so anything other than text is known to be jsonl there.
    if (*text != "text" && *text != "jsonl")
      throw UsageError{"bad value " + Quoted(*text) + " for --format: text or jsonl"};
    options.format = *text == "text" ? Format::kText : Format::kJsonl;
  }
  options.quiet = parsed.Has("--quiet");
  if (!options.seed_given) {
    std::random_device device;
    // Joins two 32-bit draws into one 64-bit seed: draws of 1 and 2 give 4294967298 or, in the
    // other order, 8589934593. The first must be widened before the shift, since shifting a 32-bit
    // value by 32 is undefined.
    options.settings.random_seed = (uint64_t{device()} << 32) ^ device();
  }
  // Comes last because the number of threads depends on the bound as well as on --jobs.
  options.jobs = run::HuntThreads(options.jobs, options.settings.bound);
  return options;
}

// The tool's side of a hunt: cube lines to standard output, flushed one by
// one, and a progress line on a terminal.
class HuntFront final : public run::HuntObserver {
 public:
  // Keeps references to both arguments, so they must outlive the object. The progress line needs a
  // terminal on standard error and no --quiet.
  HuntFront(const HuntOptions& options, ToolIo& io)
      : options_(options), io_(io), lines_(io, io.err_is_terminal && !options.quiet) {}

  bool WriteLine(std::string_view line) override { return lines_.Write(line); }

  void Progress(const run::HuntSnapshot& now) override {
    if (!lines_.DrawDue()) return;
    // The rate covers a window of more than 0.9 s, so it does not jump with every snapshot and the
    // division is never by zero. From 4 million nodes at 2 s to 10 million at 4 s it is 3.0 M
    // nodes/s. Between windows the last rate is shown again.
    if (now.seconds > last_seconds_ + 0.9) {
      rate_ = static_cast<double>(now.nodes - last_nodes_) / (now.seconds - last_seconds_);
      last_nodes_ = now.nodes;
      last_seconds_ = now.seconds;
    }
    std::ostringstream line;
    line.imbue(std::locale::classic());
    // The carriage return draws over the previous line, and the spaces at the end cover what a
    // slightly longer one left behind. A best extent above the bound means that no cube has been
    // found yet and shows as a dash.
    line << "\rhunt: best extent "
         << (now.best_extent > options_.settings.bound ? std::string("-")
                                                       : std::to_string(now.best_extent))
         << "   restarts: " << now.restarts << "   " << run::FixedText(rate_ / 1e6, 1)
         << " M nodes/s   random seed " << options_.settings.random_seed << "   "
         << run::FixedText(now.seconds, 0) << " s   ";
    lines_.Draw(line.str());
  }

  // A pipe whose reader left is seen at once, not only at the next cube,
  // which may come after minutes: one byte written there ends the hunt as
  // a write to it would (SIGPIPE, or EPIPE where SIGPIPE is ignored).
  bool StopRequested() override {
    // Once set, the flag keeps the probe byte from being written again on later calls. A negative
    // descriptor means there is none to ask about.
    if (!reader_gone_ && io_.out_fd >= 0 && run::ReaderGone(io_.out_fd)) {
      reader_gone_ = true;
      io_.out << '\n';
      // Without the flush the byte could stay in the stream's buffer and the pipe would not notice
      // the write.
      io_.out.flush();
    }
    return reader_gone_;
  }

  bool reader_gone() const { return reader_gone_; }

  void ClearProgressLine() { lines_.Clear(); }

 private:
  const HuntOptions& options_;
  ToolIo& io_;
  ToolLines lines_;
  bool reader_gone_ = false;
  // Node count and time at the start of the current rate window.
  int64_t last_nodes_ = 0;
  double last_seconds_ = 0;
  double rate_ = 0;
};

}  // namespace

const CommandSpec kHuntCommand{
    "hunt",
    "hunt [--bound U] [--target E] [--random-seed S] [--jobs N] [--time-limit S]\n"
    "     [--format text|jsonl] [--quiet]",
    R"(Looks for cubes of ever smaller extent with random value orders and restarts,
writing each new best cube at once; it finds cubes but proves nothing. Runs
until --target E (the first cube of extent <= E), --time-limit or a signal.
--random-seed repeats a one-thread hunt.
)",
    {{"--bound", "U", "start from this upper bound (default 100; 64..100000)"},
     {"--target", "E", "stop at the first cube of extent E or less (E >= 64)"},
     {"--random-seed", "S", "the random seed (default: drawn at start, printed)"},
     {"--jobs", "N", "hunt on N threads, at most 1024 (default: one per core)"},
     {"--time-limit", "S", "stop after S seconds, at most 1000000000 (exit 3)"},
     {"--format", "F", "text (default) or jsonl"},
     {"--quiet", "", "no progress line on standard error"}},
    0};

// Arguments are parsed first, so a usage error is reported even when standard output is closed.
// After the hunt a failed write outranks the other results and suppresses the summary; then come
// an internal error, an interruption and the time limit, in that order.
int RunHunt(const std::vector<std::string>& args, ToolIo& io) {
  const HuntOptions options = ParseHuntOptions(args);
  // Every cube would be lost: refused before the hunt starts.
  if (io.out_closed) {
    io.err << "kubalto-search: " << StandardOutputError(io) << '\n';
    return kExitWriteFailed;
  }
  HuntFront front(options, io);
  const HuntOutcome outcome = run::RunHuntThreads(options.settings, options.jobs,
                                                  options.time_limit, options.format, front);
  // Has to precede the messages below, which would otherwise be appended to the progress line on
  // the same terminal.
  front.ClearProgressLine();
  if (outcome.write_failed || front.reader_gone()) {
    io.err << "kubalto-search: " << StandardOutputError(io) << '\n';
    return kExitWriteFailed;
  }
  const std::string summary =
      run::HuntSummaryLine(options.format, options.settings, options.jobs, outcome);
  // In jsonl the summary joins the records on standard output. In text it goes to standard error,
  // which leaves the cube lines by themselves.
  if (options.format == Format::kJsonl) {
    io.out << summary;
  } else {
    io.err << summary;
  }
  io.out.flush();
  if (!outcome.internal_error.empty()) {
    io.err << "kubalto-search: internal error: " << outcome.internal_error << '\n';
    return kExitInternalError;
  }
  if (outcome.interrupted) return StoppedExitCode();
  return outcome.time_limited ? kExitTimeLimit : kExitDone;
}

}  // namespace kubalto::cli
