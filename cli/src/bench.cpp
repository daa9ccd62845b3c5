#include "bench.h"

#include <chrono>
#include <iomanip>
#include <ostream>
#include <sstream>

#include "kubalto/cli/tool_options.h"
#include "kubalto/run/parallel_run.h"

namespace kubalto::cli {

using namespace run;  // the threaded runner and its types
namespace {

std::string Hex(uint64_t value) {
  std::ostringstream text;
  text << std::hex << std::setw(16) << std::setfill('0') << value;
  return text.str();
}

// The fast engine on one thread against the threaded runner on `jobs`
// threads, both through the work units: wall time and signature. The two
// alternate for `rounds` rounds and the fastest run of each counts, so that
// a moment of load from elsewhere on a shared machine skews neither side.
int RunScaling(const std::vector<Workload>& workloads, int jobs, int rounds, std::ostream& out) {
  out << "workload  threads  cubes  progress  signature         wall s   scaling"
      << "   (fastest of " << rounds << (rounds == 1 ? " run)\n" : " runs each)\n");
  out.flush();
  bool agree = true;
  for (const Workload& workload : workloads) {
    const WorkPlan plan = WorkPlan::Make(workload.bound, workload.seeds_on, workload.seeds);
    SignedRun best[2];
    const int thread_counts[2] = {1, jobs};
    bool same = true;
    for (int round = 0; round < rounds; ++round) {
      for (int i = 0; i < 2; ++i) {
        ParallelRunConfig config;
        config.seeds_on = workload.seeds_on;
        config.seeds = workload.seeds;
        config.reduce = workload.reduce;
        config.units = {0, plan.unit_count()};
        config.jobs = thread_counts[i];
        config.max_cubes = workload.max_cubes;
        const SignedRun run = RunParallelSigned(plan, config);
        if (round == 0 || run.outcome.totals.seconds < best[i].outcome.totals.seconds)
          best[i] = run;
        // The same cubes on any number of threads; with the reduction a
        // unit searched for a while under a looser bound than one thread
        // had there makes more progress calls, so only the cubes compare.
        const RunTotals& first = best[0].outcome.totals;
        same = same && run.signature == best[0].signature &&
               run.outcome.totals.cubes == first.cubes &&
               (workload.reduce || run.outcome.totals.progress_updates == first.progress_updates);
      }
    }
    for (int i = 0; i < 2; ++i) {
      const RunTotals& t = best[i].outcome.totals;
      out << std::left << std::setw(10) << workload.name << std::right << std::setw(7)
          << thread_counts[i] << std::setw(7) << t.cubes << std::setw(10) << t.progress_updates
          << "  " << Hex(best[i].signature) << std::fixed << std::setprecision(3) << std::setw(9)
          << t.seconds;
      if (i == 1)
        out << std::setprecision(2) << std::setw(9) << best[0].outcome.totals.seconds / t.seconds
            << "x";
      out << '\n';
    }
    agree = agree && same;
    if (!same) out << workload.name << "   THREADED RUN DIFFERS\n";
    // Each row as soon as it is measured: a bench stopped later keeps it.
    out.flush();
  }
  return agree ? 0 : 1;
}

}  // namespace

int RunBench(const std::vector<std::string>& args, std::ostream& out, std::ostream& /*err*/) {
  const ParsedArgs parsed = ParseArgs(kBenchCommand, args);
  const bool quick = parsed.Has("--quick");
  int jobs = 0;
  int rounds = 5;
  if (const std::string* text = parsed.Value("--jobs")) jobs = ParseJobs("--jobs", *text);
  if (const std::string* text = parsed.Value("--rounds")) {
    const int64_t value = ParsePositive("--rounds", *text);
    if (value > 999) throw UsageError{"bad value " + Quoted(*text) + " for --rounds: at most 999"};
    rounds = static_cast<int>(value);
    if (jobs == 0) throw UsageError{"bench --rounds goes with --jobs N"};
  }
  if (jobs > 0) return RunScaling(BenchWorkloads(quick), jobs, rounds, out);
  out << "workload  engine   cubes  progress  signature         cpu s     wall s\n";
  out.flush();
  double literal_total = 0, fast_total = 0;
  bool agree = true;
  for (const Workload& workload : BenchWorkloads(quick)) {
    const WorkloadResult literal = RunWorkload(workload, Engine::kLiteral);
    const WorkloadResult fast = RunWorkload(workload, Engine::kFast);
    for (const auto& [name, r] : {std::pair{"literal", literal}, std::pair{"fast", fast}}) {
      out << std::left << std::setw(10) << workload.name << std::setw(7) << name << std::right
          << std::setw(7) << r.cubes << std::setw(10) << r.progress_updates << "  "
          << Hex(r.signature) << std::fixed << std::setprecision(3) << std::setw(10)
          << r.cpu_seconds << std::setw(11) << r.wall_seconds << '\n';
    }
    const bool same = literal.signature == fast.signature && literal.cubes == fast.cubes &&
                      literal.progress_updates == fast.progress_updates;
    agree = agree && same;
    out << std::left << std::setw(10) << workload.name << "literal/fast: " << std::fixed
        << std::setprecision(1) << literal.cpu_seconds / fast.cpu_seconds << "x cpu, "
        << literal.wall_seconds / fast.wall_seconds << "x wall"
        << (same ? "" : "   ENGINES DISAGREE") << "\n\n";
    out.flush();
    literal_total += literal.cpu_seconds;
    fast_total += fast.cpu_seconds;
  }
  out << "total     literal " << std::setprecision(3) << literal_total << " s cpu, fast "
      << fast_total << " s cpu, literal/fast " << std::setprecision(1) << literal_total / fast_total
      << "x\n";
  return agree ? 0 : 1;
}

}  // namespace kubalto::cli
