// kubalto-search-mpi: the search and the census on an MPI job, with the
// grammar of kubalto-search (`mpirun -np N kubalto-search-mpi [census]
// [options]`). Rank 0 deals the work units on demand and writes the output
// and checkpoint through the run library, as kubalto-search does; it does
// not search. Ranks 1 … N-1 search the units they are dealt on --jobs
// threads each. How the units travel is run/include/kubalto/run/unit_relay.h.
//
// Every rank reads the same arguments, so bad options are found by all of
// them: rank 0 prints the message, every rank ends with 2 and no message
// passes. Everything else that ends a job (done, the time limit, a signal,
// files that do not fit, a worker that cannot search) is decided by rank 0,
// which sends its exit code to every worker, so that every rank, and
// mpirun, ends with the same code.
#include <mpi.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "kubalto/cli/census_tool.h"
#include "kubalto/cli/exit_codes.h"
#include "kubalto/cli/search_tool.h"
#include "kubalto/cli/tool_messages.h"
#include "kubalto/cli/tool_options.h"
#include "kubalto/results/run_description.h"
#include "kubalto/run/run_config.h"
#include "kubalto/run/run_guard.h"
#include "kubalto/run/run_terms.h"
#include "kubalto/run/stop_signals.h"
#include "kubalto/run/unit_relay.h"
#include "mpi_link.h"

namespace {

namespace cli = kubalto::cli;
namespace run = kubalto::run;

constexpr const char* kProgram = "kubalto-search-mpi";
constexpr const char* kVersion = "kubalto-search-mpi 0.1.0";

constexpr std::string_view kClusterHelp = R"(
Runs under MPI: 'mpirun -np N kubalto-search-mpi [census] [options]', N at
least 2. Rank 0 deals the work units on demand and writes the output and the
checkpoint, as kubalto-search does; it does not search. Ranks 1 ... N-1
search on --jobs threads each (default: one per CPU the rank may use). The
output is byte for byte that of 'kubalto-search --jobs 1' (the summary's
seconds aside), and a checkpointed run resumes with any number of ranks, or
with kubalto-search, and the other way round.

)";

// A worker that cannot search stops the job with 2, its reason printed.
std::atomic<bool>& WorkerCannotSearch() {
  static std::atomic<bool> flag{false};
  return flag;
}

struct Request {
  cli::SearchOptions options;
  bool help = false;
  bool version = false;
};

Request ReadRequest(const std::vector<std::string>& args) {
  Request request;
  const bool census = !args.empty() && args[0] == "census";
  const std::vector<std::string> rest(args.begin() + (census ? 1 : 0), args.end());
  if (args.size() == 1 && args[0] == "--version") {
    request.version = true;
  } else if (cli::HelpRequested(rest)) {
    request.help = true;
  } else if (census) {
    request.options = cli::ParseCensusOptions(cli::kCensusCommand, rest);
  } else {
    request.options = cli::ParseSearchOptions(rest);
  }
  return request;
}

int RunRank(const std::vector<std::string>& args, int rank, int ranks, cli::ToolIo& io) {
  const bool census = !args.empty() && args[0] == "census";
  Request request;
  try {
    request = ReadRequest(args);
    if (!request.help && !request.version && ranks < 2)
      throw cli::UsageError{
          "needs at least 2 ranks (mpirun -np 2 or more): rank 0 deals the "
          "units and the others search them"};
  } catch (const cli::UsageError& error) {
    if (rank == 0) {
      io.err << kProgram << ": " << error.message << "\n";
      io.err << "Try '" << kProgram << " --help'.\n";
      io.err.flush();
    }
    // mpirun ends the job when the first rank ends with a failure: the
    // others wait until rank 0 has printed why.
    MPI_Barrier(MPI_COMM_WORLD);
    return cli::kExitUsage;
  }
  if (request.version || request.help) {
    if (rank != 0) return cli::kExitDone;
    if (request.version) {
      io.out << kVersion << '\n';
    } else {
      // The search's own lines of the synopsis: the other commands of
      // kubalto-search (units, merge, verify, ...) are not the cluster's.
      cli::CommandSpec command = census ? cli::kCensusCommand : cli::kSearchCommand;
      command.synopsis = command.synopsis.substr(0, command.synopsis.find("\nunits "));
      io.out << cli::HelpText(kProgram, command) << kClusterHelp
             << cli::ExitCodesHelp(command.name);
    }
    io.out.flush();
    return io.out.fail() ? cli::kExitWriteFailed : cli::kExitDone;
  }

  kubalto::mpi::MpiLink link(MPI_COMM_WORLD);
  if (rank != 0) {
    // As many threads as fit in this node's memory; when not even one does,
    // the worker's set-up says so and the job stops.
    const run::ThreadChoice threads =
        run::ChooseThreads(request.options.run.threads, request.options.run.bound);
    return run::SearchDealtUnits(request.options.run, std::max(1, threads.threads), link, 0);
  }

  std::vector<int> workers;
  for (int r = 1; r < ranks; ++r) workers.push_back(r);
  run::UnitDealer dealer(link, workers, [](int signal_number) {
    if (signal_number == 0) WorkerCannotSearch().store(true);
    run::RequestStop(signal_number);
  });
  return dealer.Serve([&] {
    try {
      int code = cli::RunDescribedSearch(request.options, io, &dealer);
      if (const std::string failure = dealer.failure(); !failure.empty()) {
        io.err << kProgram << ": " << failure << '\n';
        if (WorkerCannotSearch().load()) code = cli::kExitUsage;
      }
      io.out.flush();
      if (io.out.fail() && code != cli::kExitWriteFailed && code < 128) {
        io.err << kProgram << ": " << cli::StandardOutputError(io) << '\n';
        code = cli::kExitWriteFailed;
      }
      return code;
    } catch (const run::InputError& error) {
      // A usage error, or files that do not fit the run: one line, as the
      // tool words them.
      io.err << kProgram << ": " << cli::InputErrorText(error) << "\n";
      return static_cast<int>(cli::kExitUsage);
    } catch (const std::bad_alloc&) {
      io.err << kProgram << ": out of memory\n";
      return static_cast<int>(cli::kExitUsage);
    } catch (const std::system_error& error) {
      io.err << kProgram << ": " << error.what() << '\n';
      return static_cast<int>(cli::kExitUsage);
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  const int closed = run::HoldStandardDescriptors();
  // Every rank only searches: a stop signal (mpirun and srun forward them)
  // ends the run with its checkpoint on rank 0; a worker tells rank 0,
  // which ends the job the same way, and every rank ends with 128 + it.
  run::InstallStopSignals();
  run::ArmStopSignals();
  std::ios::sync_with_stdio(false);

  // Only the thread that calls main makes MPI calls (the relay's messaging
  // thread), so the funnelled level is all this needs. Debian's Open MPI
  // 4.1 offers MPI_THREAD_MULTIPLE too, but a relay thread per unit
  // blocked in its own receive would spin a core each (Open MPI polls).
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  int rank = 0, ranks = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &ranks);

  cli::ToolIo io{std::cin, std::cout, std::cerr, rank == 0 && isatty(STDERR_FILENO) == 1,
                 (closed & (1 << STDOUT_FILENO)) != 0};
  const int code = RunRank({argv + 1, argv + argc}, rank, ranks, io);
  std::cout.flush();
  MPI_Finalize();
  // A plain exit with 128 + N, not the signal raised again: mpirun reports
  // a rank killed by a signal as a failed job and ends with its own code.
  return code;
}
