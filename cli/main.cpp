#include <unistd.h>

#include <csignal>
#include <iostream>

#include "cli/search_tool.h"

namespace {
extern "C" void OnInterrupt(int) { kubalto::cli::InterruptRequested().store(true); }
}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  std::ios::sync_with_stdio(false);
  kubalto::cli::ToolIo io{std::cin, std::cout, std::cerr, isatty(STDERR_FILENO) == 1};
  const int code = kubalto::cli::RunSearchTool({argv + 1, argv + argc}, io);
  std::cout.flush();
  return code;
}
