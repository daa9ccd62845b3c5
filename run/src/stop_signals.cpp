#include "kubalto/run/stop_signals.h"

#include <csignal>

namespace kubalto::run {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGXCPU};

// Namespace-scope, constant-initialized and lock-free: a handler may touch
// them (a function's static would need its guard, which a handler must
// not take).
std::atomic<bool> armed{false};
std::atomic<bool> stop_requested{false};
std::atomic<int> stop_signal{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

extern "C" void OnStopSignal(int signal_number) {
  if (!armed.load()) {
    // Nothing to save: end as the signal would.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    return;
  }
  stop_signal.store(signal_number);
  stop_requested.store(true);
}

}  // namespace

void InstallStopSignals() {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  for (const int signal_number : kStopSignals) {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
  }
  std::signal(SIGXFSZ, SIG_IGN);
}

void ArmStopSignals() { armed.store(true); }

const std::atomic<bool>& StopRequested() { return stop_requested; }

const std::atomic<int>& StopSignalNumber() { return stop_signal; }

void RequestStop(int signal_number) {
  if (signal_number > 0) stop_signal.store(signal_number);
  stop_requested.store(true);
}

}  // namespace kubalto::run
