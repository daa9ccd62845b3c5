#include <unistd.h>

#include <csignal>
#include <iostream>

#include "cli/exit_codes.h"
#include "cli/search_tool.h"
#include "run/run_guard.h"

namespace {

// The signals that stop a run: it writes what it has and its checkpoint,
// then ends as killed by the same signal.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGXCPU};

extern "C" void OnStopSignal(int signal_number) {
  if (!kubalto::cli::SearchRunning().load()) {
    // verify, merge, bench: nothing to save, end as the signal would.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    return;
  }
  kubalto::cli::StopSignal().store(signal_number);
  kubalto::cli::InterruptRequested().store(true);
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened: a file the run opens must never become its
  // standard output. A closed standard output cannot take results.
  const int closed = kubalto::run::HoldStandardDescriptors();
  for (const int signal_number : kStopSignals) {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
  }
  // Past the file size limit, write fails with EFBIG and the run says so.
  std::signal(SIGXFSZ, SIG_IGN);
  std::ios::sync_with_stdio(false);
  kubalto::cli::ToolIo io{std::cin,
                          std::cout,
                          std::cerr,
                          isatty(STDERR_FILENO) == 1,
                          (closed & (1 << STDOUT_FILENO)) != 0,
                          STDOUT_FILENO};
  int code = kubalto::cli::RunSearchTool({argv + 1, argv + argc}, io);
  std::cout.flush();
  if (std::cout.fail() && code != kubalto::cli::kExitWriteFailed && code < 128)
    code = kubalto::cli::kExitWriteFailed;
  if (code > 128) {
    // As killed by the signal, so that a shell or batch system sees it.
    const int signal_number = code - 128;
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    _exit(code);
  }
  return code;
}
