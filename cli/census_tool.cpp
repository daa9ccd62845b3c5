/*
 * Serves the census commands. A census becomes an ordinary SearchOptions with its mode and rule
 * filled in, so that the runner shared with the plain search does the work; the unit count comes
 * from the same options without running anything. Canonical forms are passed on to the run
 * library, and the benchmark calls the engines directly, one after the other, with callouts that
 * only count.
 */
#include "cli/census_tool.h"

#include <iomanip>
#include <ostream>
#include <set>

#include "engine/bench_workloads.h"
#include "engine/census_search.h"
#include "engine/cube_checker.h"
#include "engine/fast_search.h"
#include "engine/work_units.h"
#include "run/canonical_forms.h"

namespace kubalto::cli {
namespace {

// Counts what a search reports; nothing else.
class CountingCallouts final : public SearchCallouts {
 public:
  // Without reduction the engines are compared on complete searches, as the printed table claims.
  bool ReduceOption() override { return false; }
  void ShowProgress(const SearchState&) override { ++progress_updates; }
  void StampStopTime() override {}
  void ReportSolution(const SearchState&) override { ++cubes; }
  void ProcessEvents() override {}

  int64_t cubes = 0;
  int64_t progress_updates = 0;
};

// One line of the benchmark's table; the position in the list of rows tells which engine and rule
// it belongs to.
struct BenchRow {
  std::string name;
  int64_t nodes = -1;  // -1: not counted (the fast engine counts none)
  int64_t cubes = 0;
  int64_t progress_updates = 0;
  double cpu_seconds = 0;
};

}  // namespace

// Takes the table of the command as an argument, so `census` and `units census` share every check.
// The search's own reader runs first; what a census cannot use is then refused by name instead of
// being ignored.
SearchOptions ParseCensusOptions(const CommandSpec& command, const std::vector<std::string>& args) {
  const ParsedArgs parsed = ParseArgs(command, args);
  const std::string* rule_text = parsed.Value("--rule");
  const CanonicalRule rule = rule_text ? ParseRule(*rule_text) : CanonicalRule::kCentral;
  SearchOptions options = SearchOptionsFrom(parsed);
  if (options.run.seeds_on)
    throw UsageError{"a census takes no seeds: it searches every cube of its bound"};
  if (options.run.reduce)
    throw UsageError{"a census takes no --reduce: it counts every class of its bound"};
  // Tested here, before either command builds a CensusPlan of this bound, because the unit numbers
  // must fit a signed 64-bit count.
  if (!CensusPlan::Fits(options.run.bound))
    throw UsageError{"a census of bound " + std::to_string(options.run.bound) +
                     " would have more work units than a 63-bit count holds; it takes bounds "
                     "up to about 1300000"};
  options.run.mode = run::RunMode::kCensus;
  options.run.rule = rule;
  return options;
}

int RunCensus(const std::vector<std::string>& args, ToolIo& io) {
  // Set before the arguments are read: from here on the signal handler records a stop signal for
  // the run to act on, instead of ending the process at once.
  SearchRunning().store(true);
  return RunDescribedSearch(ParseCensusOptions(kCensusCommand, args), io);
}

int RunCensusUnits(const std::vector<std::string>& args, ToolIo& io) {
  const SearchOptions options = ParseCensusOptions(kCensusUnitsCommand, args);
  io.out << CensusPlan(options.run.bound).unit_count() << '\n';
  return 0;
}

int RunCanonical(const std::vector<std::string>& args, ToolIo& io) {
  const ParsedArgs parsed = ParseArgs(kCanonicalCommand, args);
  const std::string* rule_text = parsed.Value("--rule");
  const CanonicalRule rule = rule_text ? ParseRule(*rule_text) : CanonicalRule::kCentral;
  const std::string* bound_text = parsed.Value("--bound");
  // Stays empty without --bound, which leaves the choice of a bound to the run library.
  const std::optional<int64_t> bound =
      bound_text ? std::optional<int64_t>(ParseBound(*bound_text)) : std::nullopt;
  const std::optional<std::string> file =
      parsed.operands.empty() ? std::nullopt : std::optional<std::string>(parsed.operands[0]);
  return run::WriteCanonicalForms(file, io.in, bound, rule, parsed.Has("--images"), io.out, io.err)
             ? 0
             : 1;
}

// A complete census against the complete plain search of the same bound,
// in one process, one thread each: nodes (candidates visited; the plain
// search's counted by the census engine without a rule, which walks
// exactly its tree) and CPU time (the plain search's from the fast engine).
int RunCensusBench(const std::vector<std::string>& args, ToolIo& io) {
  std::ostream& out = io.out;
  const ParsedArgs parsed = ParseArgs(kCensusBenchCommand, args);
  const std::string* bound_text = parsed.Value("--bound");
  const int64_t bound = bound_text ? ParseBound(*bound_text) : 56;
  std::vector<BenchRow> rows;
  // Gives each engine a fresh state and fresh counters. The state is set up before the clock is
  // read, so only the search itself is timed, and in CPU time of this thread, which waiting for
  // other processes does not lengthen.
  const auto run = [&](const std::string& name, auto search) {
    SearchState state;
    InitSearchState(state, bound, false, {});
    CountingCallouts callouts;
    BenchRow row;
    row.name = name;
    const double start = ThreadCpuSeconds();
    row.nodes = search(state, callouts);
    row.cpu_seconds = ThreadCpuSeconds() - start;
    row.cubes = callouts.cubes;
    row.progress_updates = callouts.progress_updates;
    rows.push_back(row);
  };
  run("plain (fast engine)", [](SearchState& s, SearchCallouts& c) {
    fast::SearchCubes(s, c);
    return int64_t{-1};
  });
  // The empty rule comes first and gives the node count of the plain search, the base of the
  // ratios below.
  for (const CensusRule rule :
       {CensusRule{}, CensusRule{CanonicalRule::kCentral}, CensusRule{CanonicalRule::kExtreme}}) {
    const std::string name =
        rule ? std::string("census ") + RuleName(*rule) : "plain (census engine)";
    run(name, [rule](SearchState& s, SearchCallouts& c) {
      CensusCounters counters;
      SearchCensus(s, c, rule, &counters);
      return counters.nodes;
    });
  }
  out << "complete runs, U = " << bound << ", one thread each\n";
  out << std::left << std::setw(24) << "run" << std::right << std::setw(14) << "nodes"
      << std::setw(8) << "cubes" << std::setw(11) << "progress" << std::setw(11) << "cpu s" << '\n';
  for (const BenchRow& row : rows) {
    out << std::left << std::setw(24) << row.name << std::right << std::setw(14)
        << (row.nodes < 0 ? std::string("-") : std::to_string(row.nodes)) << std::setw(8)
        << row.cubes << std::setw(11) << row.progress_updates << std::fixed << std::setprecision(3)
        << std::setw(11) << row.cpu_seconds << '\n';
  }
  // Relies on the order of the calls above: row 0 is the fast engine, row 1 the census engine
  // without a rule, and the rows from 2 on are the censuses.
  const BenchRow& fast = rows[0];
  const BenchRow& plain = rows[1];
  for (size_t i = 2; i < rows.size(); ++i) {
    // Nodes are compared with row 1, as the fast engine has no count, but time with row 0. With
    // 1000 plain nodes and 400 in a census this prints 2.5x; the fixed notation set in the table
    // still holds.
    out << rows[i].name << ": " << std::setprecision(1)
        << static_cast<double>(plain.nodes) / static_cast<double>(rows[i].nodes)
        << "x fewer nodes, " << fast.cpu_seconds / rows[i].cpu_seconds
        << "x less cpu time than the plain search\n";
  }
  // Both plain searches walk the same tree, so a different number of progress updates means that
  // the engines disagree, and the command ends with 1.
  return plain.progress_updates == fast.progress_updates ? 0 : 1;
}

}  // namespace kubalto::cli
