/*
 * Reads the CPU time used by the calling thread, so time spent blocked is not counted.
 */
#include "kubalto/engine/thread_clock.h"

#include <ctime>

namespace kubalto {

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

}  // namespace kubalto
