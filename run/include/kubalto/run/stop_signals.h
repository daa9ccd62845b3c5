// The signals that stop a run (SIGINT, SIGTERM, SIGHUP, SIGXCPU; mpirun and
// srun forward them): a run the library started stops at its next check
// point, writes what it has and its checkpoint, and its front end ends as
// killed by the same signal. Anything else (option reading, verify, merge,
// bench) has nothing to save and ends at once, as the signal's default does.
//
// A program installs the handlers once, at its start; the library never
// installs them itself, so that a window or a test process keeps its own.
// Every run the library starts (RunSession, RunHuntThreads,
// SearchDealtUnits) arms them itself, so no command can forget to; a front
// end whose every moment belongs to a run (the cluster driver's ranks)
// arms them up front. Once armed they stay armed: a stopped run's front end
// still writes its closing lines.
#pragma once

#include <atomic>

#include "kubalto/run/run_terms.h"

namespace kubalto::run {

// Installs the handlers of the stop signals (once; later calls do nothing)
// and ignores SIGXFSZ, so that a write past the file size limit fails with
// EFBIG and the run says so instead of the process dying.
void InstallStopSignals();

// From now on a stop signal stops the run instead of ending the process.
void ArmStopSignals();

// The process's stop request: set by a stop signal once armed, or by
// RequestStop. The runs the library starts poll it.
const std::atomic<bool>& StopRequested();
// The signal that made the request; 0 for none (a request of the front end).
const std::atomic<int>& StopSignalNumber();

// Stops the process's runs as `signal_number` would (0: no signal, say a
// cluster worker that cannot search).
void RequestStop(int signal_number);

}  // namespace kubalto::run
