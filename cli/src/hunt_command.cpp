#include "kubalto/cli/hunt_command.h"

#include <chrono>
#include <cstdlib>
#include <iomanip>
#include <mutex>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>

#include "kubalto/cli/tool_options.h"
#include "kubalto/results/number_text.h"
#include "kubalto/run/hunt_run.h"
#include "kubalto/run/run_guard.h"
#include "kubalto/run/run_terms.h"

namespace kubalto::cli {
namespace {

using Clock = std::chrono::steady_clock;

struct HuntOptions {
  hunt::HuntSettings settings;
  bool seed_given = false;
  int jobs = 0;  // 0: one per core
  double time_limit = 0;
  Format format = Format::kText;
  bool quiet = false;
};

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
    if (*text != "text" && *text != "jsonl")
      throw UsageError{"bad value " + Quoted(*text) + " for --format: text or jsonl"};
    options.format = *text == "text" ? Format::kText : Format::kJsonl;
  }
  options.quiet = parsed.Has("--quiet");
  if (!options.seed_given) {
    std::random_device device;
    options.settings.random_seed = (uint64_t{device()} << 32) ^ device();
  }
  if (options.jobs == 0) options.jobs = DefaultJobs();
  return options;
}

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

int RunHunt(const std::vector<std::string>& args, ToolIo& io) {
  const HuntOptions options = ParseHuntOptions(args);
  // Every cube would be lost: refused before the hunt starts.
  if (io.out_closed) {
    io.err << "kubalto-search: " << StandardOutputError(io) << '\n';
    return kExitWriteFailed;
  }
  const bool show_progress = io.err_is_terminal && !options.quiet;
  bool line_drawn = false;
  int64_t cubes = 0;
  const auto clear_line = [&] {
    if (line_drawn) io.err << "\r\033[K" << std::flush;
    line_drawn = false;
  };
  const auto writer = [&](const hunt::HuntCube& found, double seconds) {
    clear_line();
    io.out << run::HuntCubeLine(options.format, ++cubes, found, seconds);
    // Flushed at once: whatever stops the hunt later, this cube is kept.
    io.out.flush();
    return !io.out.fail();
  };
  Clock::time_point last_draw{};
  int64_t last_nodes = 0;
  double last_seconds = 0;
  double rate = 0;
  const auto draw_progress = [&](const run::HuntSnapshot& now) {
    const Clock::time_point clock = Clock::now();
    if (clock - last_draw < std::chrono::milliseconds(250)) return;
    last_draw = clock;
    if (now.seconds > last_seconds + 0.9) {
      rate = static_cast<double>(now.nodes - last_nodes) / (now.seconds - last_seconds);
      last_nodes = now.nodes;
      last_seconds = now.seconds;
    }
    io.err << "\rhunt: best extent "
           << (now.best_extent > options.settings.bound ? std::string("-")
                                                        : std::to_string(now.best_extent))
           << "   restarts: " << now.restarts << "   " << run::FixedText(rate / 1e6, 1)
           << " M nodes/s   random seed " << options.settings.random_seed << "   "
           << run::FixedText(now.seconds, 0) << " s   " << std::flush;
    line_drawn = true;
  };
  // A pipe whose reader left is seen at once, not only at the next cube,
  // which may come after minutes: one byte written there ends the hunt as
  // a write to it would (SIGPIPE, or EPIPE where SIGPIPE is ignored).
  bool reader_gone = false;
  const auto tick = [&](const run::HuntSnapshot& now) {
    if (!reader_gone && io.out_fd >= 0 && run::ReaderGone(io.out_fd)) {
      reader_gone = true;
      io.out << '\n';
      io.out.flush();
    }
    if (show_progress) draw_progress(now);
    return !reader_gone;
  };
  const HuntOutcome outcome =
      run::RunHuntThreads(options.settings, options.jobs, options.time_limit, writer, tick);
  clear_line();
  if (outcome.write_failed || reader_gone) {
    io.err << "kubalto-search: " << StandardOutputError(io) << '\n';
    return kExitWriteFailed;
  }
  const std::string summary =
      run::HuntSummaryLine(options.format, options.settings, options.jobs, outcome, cubes);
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
