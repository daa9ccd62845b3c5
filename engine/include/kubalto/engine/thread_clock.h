// The CPU time of the calling thread: what a unit, a take or a benchmark's
// workload costs, whatever else the process runs meanwhile.
#pragma once

namespace kubalto {

// Seconds of CPU time the calling thread has used so far.
double ThreadCpuSeconds();

}  // namespace kubalto
