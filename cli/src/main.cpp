#include <unistd.h>

#include <csignal>
#include <iostream>

#include "kubalto/cli/exit_codes.h"
#include "kubalto/cli/search_tool.h"
#include "kubalto/run/run_guard.h"
#include "kubalto/run/stop_signals.h"

int main(int argc, char** argv) {
  // Before anything is opened: a file the run opens must never become its
  // standard output. A closed standard output cannot take results.
  const int closed = kubalto::run::HoldStandardDescriptors();
  kubalto::run::InstallStopSignals();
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
