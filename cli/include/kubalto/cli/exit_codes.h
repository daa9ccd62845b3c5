// How the tool ends, for scripts to act on. A stop by a signal ends with
// 128 + the signal's number, as a shell shows it.
#pragma once

namespace kubalto::cli {

enum ExitCode : int {
  kExitDone = 0,         // everything asked for is written: completed or --max-cubes reached
  kExitCubeFailed = 1,   // a cube failed verify, or the input held no cube
  kExitUsage = 2,        // bad usage or unusable input
  kExitTimeLimit = 3,    // stopped by --time-limit; the same command resumes
  kExitWriteFailed = 4,  // results could not be written
  // A hunt's cube rejected by the independent checker: a fault of the
  // search, never of the input (the BSD code for an internal software error).
  kExitInternalError = 70,
};

}  // namespace kubalto::cli
