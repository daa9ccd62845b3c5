#include "cli/census_tool.h"

#include <time.h>

#include <fstream>
#include <iomanip>
#include <ostream>
#include <set>

#include "cli/json_lite.h"
#include "cli/parallel_search.h"
#include "cli/verify.h"
#include "engine/census_search.h"
#include "engine/cube_checker.h"
#include "engine/fast_search.h"
#include "engine/work_units.h"

namespace kubalto::cli {
namespace {

CanonicalRule ParseRule(const std::string& text) {
  if (text == "central") return CanonicalRule::kCentral;
  if (text == "extreme") return CanonicalRule::kExtreme;
  throw UsageError{"bad value " + Quoted(text) + " for --rule: central or extreme"};
}

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Counts what a search reports; nothing else.
class CountingCallouts final : public SearchCallouts {
 public:
  bool ReduceOption() override { return false; }
  void ShowProgress(const SearchState&) override { ++progress_updates; }
  void StampStopTime() override {}
  void ReportSolution(const SearchState&) override { ++cubes; }
  void ProcessEvents() override {}

  int64_t cubes = 0;
  int64_t progress_updates = 0;
};

struct BenchRow {
  std::string name;
  int64_t nodes = -1;  // -1: not counted (the fast engine counts none)
  int64_t cubes = 0;
  int64_t progress_updates = 0;
  double cpu_seconds = 0;
};

// The distinct images of a cube that the plain search finds (entry 8 at
// most 32), each with the plain search's work unit (entries 8 and 12) of
// this bound: classes expanded this way can be counted against plain runs
// of a few units.
void WriteImages(const Cube& cube, int64_t bound, std::ostream& out) {
  std::set<Cube> seen;
  for (size_t k = 0; k < Symmetry().group.size(); ++k) {
    for (bool complement : {false, true}) {
      const Cube image = ImageOf(cube, k, complement);
      if (image[7] > 32 || !seen.insert(image).second) continue;
      const int64_t positions = 2 * bound - 64;
      const int64_t unit = (image[7] - (65 - bound)) * positions +
                           OutsideInPosition(bound, static_cast<int32_t>(image[11]));
      out << "{\"image\":" << seen.size() << ",\"unit\":" << unit << ",\"entries\":[";
      for (size_t i = 0; i < image.size(); ++i) out << (i ? "," : "") << image[i];
      out << "]}\n";
    }
  }
}

}  // namespace

SearchOptions ParseCensusOptions(const CommandSpec& command, const std::vector<std::string>& args) {
  const ParsedArgs parsed = ParseArgs(command, args);
  const std::string* rule_text = parsed.Value("--rule");
  const CanonicalRule rule = rule_text ? ParseRule(*rule_text) : CanonicalRule::kCentral;
  SearchOptions options = SearchOptionsFrom(parsed);
  if (options.seeds_on)
    throw UsageError{"a census takes no seeds: it searches every cube of its bound"};
  if (options.reduce)
    throw UsageError{"a census takes no --reduce: it counts every class of its bound"};
  if (!CensusPlan::Fits(options.bound))
    throw UsageError{"a census of bound " + std::to_string(options.bound) +
                     " would have more work units than a 63-bit count holds; it takes bounds "
                     "up to about 1300000"};
  options.census = true;
  options.rule = rule;
  return options;
}

int RunCensus(const std::vector<std::string>& args, ToolIo& io) {
  const SearchOptions options = ParseCensusOptions(kCensusCommand, args);
  // The runner takes the bound and the unseeded shape from this plan; the
  // census's own units come through its search function.
  const WorkPlan plan = WorkPlan::Make(options.bound, false, {});
  return RunUnitSearch(options, plan, io);
}

int RunCensusUnits(const std::vector<std::string>& args, ToolIo& io) {
  const SearchOptions options = ParseCensusOptions(kCensusUnitsCommand, args);
  io.out << CensusPlan(options.bound).unit_count() << '\n';
  return 0;
}

int RunCanonical(const std::vector<std::string>& args, ToolIo& io) {
  const ParsedArgs parsed = ParseArgs(kCanonicalCommand, args);
  const std::string* rule_text = parsed.Value("--rule");
  const CanonicalRule rule = rule_text ? ParseRule(*rule_text) : CanonicalRule::kCentral;
  const std::string* bound_text = parsed.Value("--bound");
  const int64_t bound = bound_text ? ParseBound(*bound_text) : 100;
  const bool images = parsed.Has("--images");
  const std::optional<std::string> file =
      parsed.operands.empty() ? std::nullopt : std::optional<std::string>(parsed.operands[0]);
  std::ifstream stream;
  std::istream* input = &io.in;
  if (file && *file != "-") {
    stream.open(*file);
    if (!stream) throw UsageError{"cannot read " + Quoted(*file)};
    input = &stream;
  }
  if (!CensusPlan::Fits(bound))
    throw UsageError{"the census units of bound " + std::to_string(bound) +
                     " do not fit a 63-bit count; canonical takes bounds up to about 1300000"};
  const CensusPlan plan(bound);
  int64_t cubes = 0, failed = 0;
  std::string line;
  for (int64_t line_number = 1; std::getline(*input, line); ++line_number) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::string problem;
    if (IsSummaryLine(line)) continue;
    const std::vector<int64_t> entries = CubeEntriesOfLine(line, problem);
    ++cubes;
    Cube cube{};
    if (problem.empty()) {
      std::copy(entries.begin(), entries.end(), cube.begin());
      const CubeCheck check = CheckCube(cube, bound);
      if (!check.ok()) problem = check.faults.front();
    }
    if (!problem.empty()) {
      ++failed;
      io.err << "kubalto-search: cube " << cubes << " (line " << line_number
             << ") fails: " << problem << '\n';
      continue;
    }
    if (images) {
      WriteImages(cube, bound, io.out);
      continue;
    }
    const CanonicalForm form = Canonicalize(cube, rule);
    io.out << "{\"canonical\":[";
    for (size_t i = 0; i < form.entries.size(); ++i) io.out << (i ? "," : "") << form.entries[i];
    io.out << "],\"extent\":" << CubeExtent(cube) << ",\"orbit\":" << form.orbit
           << ",\"cubes\":" << form.orbit / 2 << ",\"unit\":" << plan.UnitOf(form.entries).value()
           << "}\n";
  }
  io.out.flush();
  if (failed == 0) return 0;
  io.err << "kubalto-search: " << failed << " of " << cubes << " cubes failed\n";
  return 1;
}

ByExtent TallyClassLines(const std::string& path) {
  ByExtent by_extent;
  std::ifstream stream(path, std::ios::binary);
  std::string line;
  while (std::getline(stream, line)) {
    if (line.rfind("{\"class\":", 0) != 0) continue;
    std::string error;
    const std::optional<JsonValue> json = ParseJson(line, error);
    if (!json) throw UsageError{Quoted(path) + " holds a damaged class line (" + error + ")"};
    try {
      ExtentTally& tally = by_extent[IntegerField(*json, "extent", 0, INT64_MAX)];
      ++tally.classes;
      tally.cubes += IntegerField(*json, "cubes", 0, INT64_MAX);
    } catch (const JsonFieldError& field) {
      throw UsageError{Quoted(path) + " holds a damaged class line (" + field.message + ")"};
    }
  }
  return by_extent;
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
  const BenchRow& fast = rows[0];
  const BenchRow& plain = rows[1];
  for (size_t i = 2; i < rows.size(); ++i) {
    out << rows[i].name << ": " << std::setprecision(1)
        << static_cast<double>(plain.nodes) / static_cast<double>(rows[i].nodes)
        << "x fewer nodes, " << fast.cpu_seconds / rows[i].cpu_seconds
        << "x less cpu time than the plain search\n";
  }
  return plain.progress_updates == fast.progress_updates ? 0 : 1;
}

}  // namespace kubalto::cli
