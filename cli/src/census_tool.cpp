/*
 * Turns the arguments of the census commands into calls of the engines and the results code, and
 * what comes back into exit codes. RunCensus and RunCensusUnits share ParseCensusOptions, so an
 * option pair refused for a census is refused for its unit count too. RunCanonical uses the same
 * defaults for rule and engine but checks a bound just when one is given. RunCensusBench times its
 * searches itself and files them as rows of a table; the comparisons afterwards find those rows by
 * position, so the order of the runs and the row arithmetic must change together.
 */
#include "kubalto/cli/census_tool.h"

#include <iomanip>
#include <ostream>
#include <set>

#include "kubalto/engine/bench_workloads.h"
#include "kubalto/engine/census_search.h"
#include "kubalto/engine/cube_checker.h"
#include "kubalto/engine/fast_search.h"
#include "kubalto/engine/orbit_census.h"
#include "kubalto/engine/work_units.h"
#include "kubalto/results/canonical_forms.h"
#include "kubalto/results/counts_of_file.h"
#include "kubalto/results/run_description.h"
#include "kubalto/run/run_terms.h"

namespace kubalto::cli {
namespace {

// The census engine of --engine; the orbit-order engine when not given (it
// takes about half the CPU time of the search-order engine).
CensusEngine ParseEngine(const ParsedArgs& parsed) {
  // A null pointer means the option was not given, which selects the default; a name that is given
  // but unknown is an error and does not fall back to it.
  const std::string* text = parsed.Value("--engine");
  if (text == nullptr) return CensusEngine::kOrbitOrder;
  const std::optional<CensusEngine> engine = run::CensusEngineNamed(*text);
  if (!engine)
    throw UsageError{"bad value " + Quoted(*text) + " for --engine: orbit-order or search-order"};
  return *engine;
}

// Counts what a search reports; nothing else.
class CountingCallouts final : public SearchCallouts {
 public:
  void ShowProgress(const SearchState&) override { ++progress_updates; }
  void ReportSolution(const SearchState&) override { ++cubes; }
  void KeepAlive() override {}

  int64_t cubes = 0;
  int64_t progress_updates = 0;
};

// A census's work units must fit a 63-bit count, which takes bounds far
// below the search's.
void CheckCensusBound(CensusEngine engine, int64_t bound) {
  // The limit depends on the engine as well as the bound, so callers settle the engine first.
  if (!CensusFits(engine, bound))
    throw UsageError{"upper bound " + std::to_string(bound) +
                     " is too large for a census (at most " +
                     std::to_string(run::MaxCensusBound(engine)) +
                     ": its work units would outgrow a 63-bit count)"};
}

// One line of the bench table. The counts come from the first run filed under the row; later
// rounds can only lower cpu_seconds.
struct BenchRow {
  std::string name;
  int64_t nodes = -1;  // -1: not counted (the fast engine counts none)
  int64_t cubes = 0;
  int64_t progress_updates = 0;
  double cpu_seconds = 0;
};

}  // namespace

// Builds the options of a census on top of the general search options, and throws UsageError
// before any search starts when they do not fit together. The seeds and --reduce are read by the
// shared parser first and refused here, since both would leave part of the bound uncounted.
SearchOptions ParseCensusOptions(const CommandSpec& command, const std::vector<std::string>& args) {
  const ParsedArgs parsed = ParseArgs(command, args);
  const std::string* rule_text = parsed.Value("--rule");
  const CanonicalRule rule = rule_text ? ParseRule(*rule_text) : CanonicalRule::kCentral;
  SearchOptions options = SearchOptionsFrom(parsed);
  if (options.run.seeds_on)
    throw UsageError{"a census takes no seeds: it searches every cube of its bound"};
  if (options.run.reduce)
    throw UsageError{"a census takes no --reduce: it counts every class of its bound"};
  const CensusEngine engine = ParseEngine(parsed);
  // Must come after ParseEngine: the same bound can fit one engine and be too large for the other.
  CheckCensusBound(engine, options.run.bound);
  options.run.mode = run::RunMode::kCensus;
  options.run.counts = parsed.Has("--counts");
  if (const std::string* text = parsed.Value("--fill-order")) {
    // An unknown name is reported before a mismatch with the engine. Without the option,
    // run.fill_order keeps the value SearchOptionsFrom gave it.
    const std::optional<OrbitOrderChoice> order = OrbitOrderNamed(*text);
    if (!order) throw UsageError{"--fill-order '" + *text + "' is no fill order: a or b"};
    // The orbit-order engine is the default, so --fill-order a works alone and fails just when
    // --engine search-order is given beside it.
    if (engine != CensusEngine::kOrbitOrder)
      throw UsageError{"--fill-order is the orbit-order engine's choice"};
    options.run.fill_order = *order;
  }
  options.run.rule = rule;
  options.run.engine = engine;
  return options;
}

int RunCensus(const std::vector<std::string>& args, ToolIo& io) {
  return RunDescribedSearch(ParseCensusOptions(kCensusCommand, args), io);
}

int RunCensusUnits(const std::vector<std::string>& args, ToolIo& io) {
  const SearchOptions options = ParseCensusOptions(kCensusUnitsCommand, args);
  // Engine and bound alone decide the number printed. A rule or a fill order is still parsed and
  // checked, but does not change it.
  io.out << CensusUnitCount(options.run.engine, options.run.bound) << '\n';
  return 0;
}

int RunCounts(const std::vector<std::string>& args, ToolIo& io) {
  const ParsedArgs parsed = ParseArgs(kCountsCommand, args);
  // Without an operand the callee gets no file name, and io.in goes along for that case.
  const std::optional<std::string> file =
      parsed.operands.empty() ? std::nullopt : std::optional<std::string>(parsed.operands[0]);
  return run::WriteCountsOfFile(file, io.in, io.out, io.err) ? 0 : 1;
}

int RunCanonical(const std::vector<std::string>& args, ToolIo& io) {
  const ParsedArgs parsed = ParseArgs(kCanonicalCommand, args);
  const std::string* rule_text = parsed.Value("--rule");
  const CanonicalRule rule = rule_text ? ParseRule(*rule_text) : CanonicalRule::kCentral;
  const CensusEngine engine = ParseEngine(parsed);
  const std::string* bound_text = parsed.Value("--bound");
  const std::optional<int64_t> bound =
      bound_text ? std::optional<int64_t>(ParseBound(*bound_text)) : std::nullopt;
  // Without --bound there is nothing to check here, and the missing bound is passed on as nullopt.
  if (bound) CheckCensusBound(engine, *bound);
  const std::optional<std::string> file =
      parsed.operands.empty() ? std::nullopt : std::optional<std::string>(parsed.operands[0]);
  return run::WriteCanonicalForms(file, io.in, bound, rule, engine, parsed.Has("--images"), io.out,
                                  io.err)
             ? 0
             : 1;
}

// Complete censuses of both engines against the complete plain search of
// the same bound, in one process, one thread each: nodes (candidates
// visited; the plain search's counted by the search-order engine without a
// rule, which walks exactly its tree) and CPU time (the plain search's from
// the fast engine). The orbit-order engine also against its plain walk,
// which visits the tree the engine walked before it grouped its steps.
// Each census runs --rounds times, alternating, and its fastest round
// counts: on a shared machine single runs vary by 10-20%.
int RunCensusBench(const std::vector<std::string>& args, ToolIo& io) {
  std::ostream& out = io.out;
  const ParsedArgs parsed = ParseArgs(kCensusBenchCommand, args);
  const std::string* bound_text = parsed.Value("--bound");
  const int64_t bound = bound_text ? ParseBound(*bound_text) : 56;
  const std::string* rounds_text = parsed.Value("--rounds");
  const int64_t rounds = rounds_text ? ParsePositive("--rounds", *rounds_text) : 1;
  const bool orbit_only = parsed.Has("--orbit-order-only");
  // --orbit-order-only switches the plain runs off too, whether or not --censuses-only is given
  // with it.
  const bool plain_runs = !parsed.Has("--censuses-only") && !orbit_only;
  std::vector<BenchRow> rows;
  // Runs one search from a fresh state and files it under index. An index equal to the number of
  // rows appends a row and a smaller one updates it, so the first round must use the indexes in
  // rising order without gaps.
  const auto run = [&](size_t index, const std::string& name, auto search) {
    SearchState state;
    InitSearchState(state, bound, false, {});
    CountingCallouts callouts;
    BenchRow row;
    row.name = name;
    // The clock counts the CPU time of this thread, so the search has to run on it. Setting up the
    // state stays outside the measured span.
    const double start = ThreadCpuSeconds();
    row.nodes = search(state, callouts);
    row.cpu_seconds = ThreadCpuSeconds() - start;
    row.cubes = callouts.cubes;
    row.progress_updates = callouts.progress_updates;
    if (index == rows.size()) {
      rows.push_back(row);
    } else {
      // A repeat keeps the faster time: 4.0 s followed by 3.5 s leaves 3.5 s, and a later 3.8 s
      // changes nothing.
      rows[index].cpu_seconds = std::min(rows[index].cpu_seconds, row.cpu_seconds);
    }
  };
  if (plain_runs) {
    run(0, "plain (fast engine)", [](SearchState& s, SearchCallouts& c) {
      fast::SearchCubes(s, c);
      // The marker for nodes not counted; the table prints it as a dash.
      return int64_t{-1};
    });
    run(1, "plain (search-order)", [](SearchState& s, SearchCallouts& c) {
      CensusCounters counters;
      SearchCensus(s, c, std::nullopt, &counters);
      return counters.nodes;
    });
  }
  // 2 after the plain runs and 0 without them; the census rows start here.
  const size_t first_census = rows.size();
  constexpr CanonicalRule kRules[] = {CanonicalRule::kCentral, CanonicalRule::kExtreme};
  // Per rule: the search-order engine (unless left out), the orbit-order
  // engine and its plain walk.
  const size_t rows_per_rule = orbit_only ? 2 : 3;
  // Rounds are the outer loop, so the engines take turns. With plain runs, round 0 appends rows 2
  // to 7; each later round starts again at index 2 and updates the same six rows.
  for (int64_t round = 0; round < rounds; ++round) {
    size_t index = first_census;
    for (const CanonicalRule rule : kRules) {
      if (!orbit_only) {
        run(index++, std::string("search-order ") + RuleName(rule),
            [rule](SearchState& s, SearchCallouts& c) {
              CensusCounters counters;
              SearchCensus(s, c, rule, &counters);
              return counters.nodes;
            });
      }
      run(index++, std::string("orbit-order ") + RuleName(rule),
          [rule](SearchState& s, SearchCallouts& c) {
            OrbitCensusCounters counters;
            SearchOrbitCensus(s, c, rule, &counters);
            return counters.nodes;
          });
      run(index++, std::string("orbit-order plain ") + RuleName(rule),
          [rule](SearchState& s, SearchCallouts& c) {
            OrbitCensusCounters counters;
            SearchOrbitCensusPrefix(s, c, OrbitFillOrder(), {}, rule, &counters, OrbitWalk::kPlain);
            return counters.nodes;
          });
    }
  }
  out << "complete runs, U = " << bound << ", one thread each";
  if (rounds > 1) out << ", censuses best of " << rounds;
  out << '\n';
  out << std::left << std::setw(26) << "run" << std::right << std::setw(14) << "nodes"
      << std::setw(8) << "cubes" << std::setw(11) << "progress" << std::setw(11) << "cpu s" << '\n';
  for (const BenchRow& row : rows) {
    // The fixed notation set here stays on the stream, and the ratios printed below rely on it:
    // they set just their precision. Widths last for one item and are set anew each time.
    out << std::left << std::setw(26) << row.name << std::right << std::setw(14)
        << (row.nodes < 0 ? std::string("-") : std::to_string(row.nodes)) << std::setw(8)
        << row.cubes << std::setw(11) << row.progress_updates << std::fixed << std::setprecision(3)
        << std::setw(11) << row.cpu_seconds << '\n';
  }
  // Divides the other run by this one, so a figure above 1 favours row: 6.0 s against 2.0 s prints
  // 3.00x. The nodes are converted first because whole-number division would drop the fraction.
  const auto compare = [&](const BenchRow& row, const BenchRow& against, const char* what) {
    out << row.name << ": " << std::setprecision(2) << against.cpu_seconds / row.cpu_seconds
        << "x less cpu time, "
        << static_cast<double>(against.nodes) / static_cast<double>(row.nodes)
        << "x fewer nodes than " << what << '\n';
  };
  bool same_classes = true;
  // Steps through one group of rows per rule. The orbit-order engine and its plain walk are the
  // last two rows of a group in both layouts: i + 1 and i + 2 of three, or i and i + 1 of two.
  for (size_t i = first_census; i + rows_per_rule <= rows.size(); i += rows_per_rule) {
    const BenchRow& orbit_order = rows[i + rows_per_rule - 2];
    const BenchRow& orbit_plain = rows[i + rows_per_rule - 1];
    if (!orbit_only) {
      const BenchRow& search_order = rows[i];
      for (const BenchRow* row : {&search_order, &orbit_order}) {
        if (!plain_runs) continue;
        // The baseline takes its nodes from row 1 and its time from row 0, because the fast engine
        // in row 0 counts no nodes.
        out << row->name << ": " << std::setprecision(1)
            << static_cast<double>(rows[1].nodes) / static_cast<double>(row->nodes)
            << "x fewer nodes, " << rows[0].cpu_seconds / row->cpu_seconds
            << "x less cpu time than the plain search\n";
      }
      compare(orbit_order, search_order, "search-order");
      // Between the two engines just the cubes are compared. The orbit-order engine and its plain
      // walk must agree in progress calls as well.
      same_classes = same_classes && search_order.cubes == orbit_order.cubes;
    }
    compare(orbit_order, orbit_plain, "its plain walk");
    same_classes = same_classes && orbit_plain.cubes == orbit_order.cubes &&
                   orbit_plain.progress_updates == orbit_order.progress_updates;
  }
  // The test of plain_runs comes first because without those runs rows 0 and 1 hold censuses,
  // which this comparison is not about.
  const bool plain_agrees = !plain_runs || rows[0].progress_updates == rows[1].progress_updates;
  return plain_agrees && same_classes ? 0 : 1;
}

}  // namespace kubalto::cli
