// `kubalto-search bench hunt`: how long the hunt takes to reach extent 69,
// from U = 100 and directly at U = 69, for ten fixed random seeds, on one
// thread and on all threads.
#include <algorithm>
#include <iomanip>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>

#include "kubalto/cli/hunt_command.h"
#include "kubalto/cli/tool_options.h"
#include "kubalto/run/run_config.h"

namespace kubalto::cli {
namespace {

// Also the lowest bound --bounds accepts, so no hunt here starts below its own target.
constexpr int64_t kBenchTarget = 69;
constexpr uint64_t kBenchSeeds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
// More seeds for the measurements behind the defaults (--seeds up to 40).
constexpr int64_t kMaxSeeds = 40;
// Caps far beyond any measurement: some 11 days, 10^12 nodes.
constexpr int64_t kMaxCap = 1'000'000;
constexpr int64_t kMaxNodeCap = 1'000'000;

// The items between commas, empty ones included: "69," is two items, the
// second empty, never one.
std::vector<std::string> Items(const std::string& text) {
  // Starting with one empty item means the result holds at least one item, even for an empty text.
  std::vector<std::string> items(1);
  for (const char c : text) {
    if (c == ',') {
      items.emplace_back();
    } else {
      items.back() += c;
    }
  }
  return items;
}

// Reads a comma-separated list whose limits are both inclusive. One bad item rejects the whole
// list, and the message quotes the full text. Order and duplicates are kept, and the result has at
// least one value, which the callers rely on when they take an empty list to mean that the option
// was not given.
std::vector<int64_t> ParseList(const std::string& option, const std::string& text, int64_t low,
                               int64_t high) {
  std::vector<int64_t> values;
  for (const std::string& item : Items(text)) {
    const std::optional<int64_t> value = ParseInteger(item);
    if (!value || *value < low || *value > high)
      throw UsageError{"bad value " + Quoted(text) + " for " + option + ": whole numbers from " +
                       std::to_string(low) + " to " + std::to_string(high) +
                       ", separated by commas"};
    values.push_back(*value);
  }
  return values;
}

// Two decimals below 10 and one from there on: 9.876 gives 9.88 and 12.34 gives 12.3. The choice
// looks at the value before rounding, so 9.999 gives 10.00. Millions of nodes are printed through
// it too.
std::string Seconds(double seconds) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(seconds < 10 ? 2 : 1) << seconds;
  return text.str();
}

// Stops a hunt once it has walked `nodes` (0: never): a cap that does not
// depend on the machine's load. The bench writes no cube lines.
class NodeCap final : public run::HuntObserver {
 public:
  // The count is as fresh as the last snapshot passed to Progress, so a hunt can walk somewhat
  // past its cap before it is asked to stop. The count starts at zero, so each hunt needs an
  // object of its own.
  explicit NodeCap(double nodes) : cap_(nodes) {}
  void Progress(const run::HuntSnapshot& now) override { nodes_ = now.nodes; }
  // Without the first test a cap of 0 would stop the hunt at once, as 0 nodes already reach it.
  bool StopRequested() override { return cap_ > 0 && static_cast<double>(nodes_) >= cap_; }

 private:
  const double cap_;
  int64_t nodes_ = 0;
};

}  // namespace

// The ranges and defaults in these texts are written by hand, while RunHuntBench enforces its own
// constants and initial values; a change to one has to be made in the other.
const CommandSpec kHuntBenchCommand{
    "bench hunt",
    "bench hunt [--seeds N] [--cap S] [--bounds U,V] [--threads A,B]",
    R"(Times hunts to extent 69 for fixed random seeds 1..N, from each bound and on
each thread count; prints each seed's time, the median, the worst and the
extents on the way.
)",
    {{"--seeds", "N", "random seeds 1..N, N at most 40 (default 10)"},
     {"--cap", "S", "whole seconds allowed per seed, 1..1000000 (default 300)"},
     {"--bounds", "U,V", "starting bounds, each 69..100000 (default 100,69)"},
     {"--threads", "A,B", "thread counts, each 1..1024 (default 1 and one per core)"},
     {"--tuning", "unit=N", "the hunt's restart unit in nodes, for measurements"},
     {"--node-cap", "M", "millions of nodes allowed per seed, 1..1000000"}},
    0};

// Runs one hunt for each combination of bound, thread count and seed, and a summary after each
// group of seeds. A seed that hits a cap is a result and not a failure, so the exit code is still
// 0.
int RunHuntBench(const std::vector<std::string>& args, ToolIo& io) {
  int64_t seeds = 10;
  double cap = 300;
  std::vector<int64_t> bounds = {100, kBenchTarget};
  std::vector<int64_t> thread_counts;  // default: 1 and the threads a hunt starts unasked
  hunt::HuntTuning tuning;
  double node_cap = 0;
  const ParsedArgs parsed = ParseArgs(kHuntBenchCommand, args);
  if (const std::string* text = parsed.Value("--seeds"))
    seeds = ParseWholeIn("--seeds", *text, 1, kMaxSeeds);
  if (const std::string* text = parsed.Value("--cap"))
    cap = static_cast<double>(ParseWholeIn("--cap", *text, 1, kMaxCap));
  if (const std::string* text = parsed.Value("--bounds"))
    bounds = ParseList("--bounds", *text, kBenchTarget, hunt::kMaxHuntBound);
  if (const std::string* text = parsed.Value("--tuning")) {
    // unit=N: the knob of the hunt, for the measurements behind its default
    // (the others it once had were measured, rejected and deleted).
    for (const std::string& part : Items(*text)) {
      const size_t eq = part.find('=');
      // -1 stands for both a missing equals sign and a value that is no integer, so unit and
      // unit=x fail the same test below as unit=-5 does.
      const int64_t value =
          eq == std::string::npos ? -1 : ParseInteger(part.substr(eq + 1)).value_or(-1);
      // Without an equals sign this is the whole item, but such an item is refused before the key
      // is looked at.
      const std::string key = part.substr(0, eq);
      hunt::HuntTuning& t = tuning;
      if (value < 0) throw UsageError{"bad --tuning item " + Quoted(part)};
      // unit=0 passes the test for negative values and is refused here. When the key is repeated
      // the last one counts: unit=5,unit=7 leaves 7.
      if (key == "unit" && value > 0) {
        t.restart_unit = value;
      } else {
        throw UsageError{"bad --tuning item " + Quoted(part)};
      }
    }
  }
  if (const std::string* text = parsed.Value("--node-cap"))
    // Millions of nodes: a cap that does not depend on the machine's load.
    node_cap = 1e6 * static_cast<double>(ParseWholeIn("--node-cap", *text, 1, kMaxNodeCap));
  if (const std::string* text = parsed.Value("--threads"))
    thread_counts = ParseList("--threads", *text, 1, kMaxJobs);
  // The thread count for an unasked hunt is taken once, from the largest bound, so that every
  // bound is measured on the same counts and the groups can be compared.
  if (thread_counts.empty())
    thread_counts = {1, run::HuntThreads(0, *std::max_element(bounds.begin(), bounds.end()))};
  std::ostream& out = io.out;
  out << "hunt to extent " << kBenchTarget << ", random seeds 1.." << seeds << ", each capped at "
      << cap << " s (wall seconds; extent@seconds on the way)\n";
  for (const int64_t bound : bounds) {
    for (const int64_t threads : thread_counts) {
      std::vector<double> times;
      double nodes = 0;
      int capped = 0;
      for (int64_t i = 0; i < seeds; ++i) {
        hunt::HuntSettings settings;
        settings.bound = bound;
        settings.target = kBenchTarget;
        // Seeds past the table continue its numbering: i = 10 gives seed 11.
        settings.random_seed = i < 10 ? kBenchSeeds[i] : static_cast<uint64_t>(i + 1);
        settings.tuning = tuning;
        NodeCap stop(node_cap);
        const HuntOutcome outcome =
            run::RunHuntThreads(settings, static_cast<int>(threads), cap, Format::kText, stop);
        std::ostringstream way;
        for (const run::HuntFind& find : outcome.found)
          way << ' ' << find.extent << '@' << Seconds(find.seconds);
        // Ends the whole bench without a summary for this group. The lines of earlier seeds were
        // flushed as they were printed and remain.
        if (outcome.interrupted) return StoppedExitCode();
        if (!outcome.internal_error.empty()) {
          io.err << "kubalto-search: internal error: " << outcome.internal_error << '\n';
          return kExitInternalError;
        }
        const bool reached = outcome.target_reached;
        // Either the time cap or the node cap ended this seed. Its time still enters the list
        // below, printed with a > because the target would have taken longer.
        if (!reached) ++capped;
        nodes += static_cast<double>(outcome.nodes);
        times.push_back(outcome.seconds);
        out << "U " << std::setw(3) << bound << "  threads " << threads << "  seed " << std::setw(2)
            << settings.random_seed << ": " << std::setw(7)
            << (reached ? Seconds(outcome.seconds)
                        : std::string(">").append(Seconds(outcome.seconds)))
            << " s  " << std::setw(8) << outcome.restarts << " restarts " << std::setw(7)
            << Seconds(static_cast<double>(outcome.nodes) / 1e6) << " M nodes "
            << Seconds(static_cast<double>(outcome.nodes) / outcome.seconds / 1e6)
            << " M nodes/s   " << way.str() << '\n'
            << std::flush;
      }
      std::vector<double> sorted = times;
      std::sort(sorted.begin(), sorted.end());
      const size_t n = sorted.size();
      // With ten seeds this is the mean of sorted[4] and sorted[5], with five it is sorted[2]. At
      // least one seed is required, so the list is not empty. Capped seeds count with the time of
      // their stop, which makes the median a lower bound when they reach into the middle.
      const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
      out << "U " << std::setw(3) << bound << "  threads " << threads << "  median "
          << Seconds(median) << " s, worst " << (capped ? ">" : "") << Seconds(sorted.back())
          << " s"
          << (capped ? ", " + std::to_string(capped) + " capped (counted at their stop)" : "")
          << ", mean " << Seconds(nodes / static_cast<double>(seeds) / 1e6) << " M nodes"
          << "\n\n"
          << std::flush;
    }
  }
  return 0;
}

}  // namespace kubalto::cli
