// Runs the work units of a search on several threads and hands the cubes to
// an observer in the order of the sequential run: exactly the cubes it
// reports, also with the bound reduction.
//
// Threads take units one at a time from a shared counter, each on its own
// SearchState. The unit at the head of the order (the first one not yet
// fully written) streams its cubes at once; a unit ahead of the head keeps
// its cubes until the head reaches it. Workers run at most a window of
// units ahead of the head, and a worker whose buffered cubes would pass a
// budget waits until its unit is the head, so memory stays bounded however
// uneven the units are.
//
// With the bound reduction the cubes a unit yields depend on the bound the
// sequential hunt has when it reaches the unit, which only the units before
// it decide. So each unit searches below the smallest extent the units
// before it have found so far (narrowed as they find more), never below a
// cube of a later unit: it finds every cube the sequential hunt finds in
// it, and perhaps larger ones first, while the bound was still looser. In
// order, a cube goes out only when it beats the bound the cubes written
// before it leave, as in the sequential hunt. A unit that searched under a
// looser bound for a while makes more progress calls than the sequential
// one would in it; that count is the one thing that may differ.
//
// Units whose cost can be told beforehand (a census's last values of entry
// 8) can be dealt first, costliest first, so that no long unit starts last
// and leaves the other threads idle at the end; all but one thread may hold
// them, and that one keeps taking units in order, so the head always moves
// and the order of the output is unchanged. Those units wait, done, until
// the head reaches them; a stop loses them (they run again on a resume).
//
// Its owner (a session, the window's background run) subscribes to a run
// through RunObserver (cubes in order, progress at every tick, units
// finished, the run's end) and steers it through a RunControl (pause,
// resume, stop).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kubalto/engine/cube_checker.h"
#include "kubalto/engine/search_driver.h"
#include "kubalto/engine/search_state.h"
#include "kubalto/engine/thread_clock.h"
#include "kubalto/engine/work_units.h"
#include "kubalto/results/class_counts.h"
#include "kubalto/results/run_types.h"
#include "kubalto/run/run_control.h"
#include "kubalto/run/run_terms.h"

namespace kubalto::run {

// The runner's side of units searched elsewhere. A thread of the run takes
// a run of consecutive units (a take) at once, hands it out with BeginTake,
// replays its units one after the other with ReplayUnit, as search_unit
// would search them, and ends it with EndTake. A unit's message round trip
// costs far more than the smallest units (a census's median unit takes
// microseconds), so a take carries as many units as the relay's TakeSize
// says; its units still begin, end and are written one by one here, so
// the order, the checkpoints and the counts are those of single units.
class UnitRelay {
 public:
  virtual ~UnitRelay() = default;
  // Units per take now (at least 1); asked under the run's lock.
  virtual size_t TakeSize() = 0;
  // The most TakeSize ever answers: the run's window widens by it.
  virtual size_t MaxTakeSize() const = 0;
  // Thread `slot` (0 … jobs-1) hands out `take`; a stop here is a
  // RequestStop on `callouts`.
  virtual void BeginTake(int slot, UnitRange take, SearchState& state,
                         SearchCallouts& callouts) = 0;
  // Replays `unit`, the next unit of the slot's take, through `callouts`;
  // a unit that did not run to its end leaves a stop requested. False when
  // the take ended before `unit`: the searcher gave it and the rest of the
  // take back unsearched, and the run deals them again.
  virtual bool ReplayUnit(int slot, SearchState& state, SearchCallouts& callouts, size_t unit) = 0;
  // The take is over: replayed to its end, or abandoned at a stop.
  virtual void EndTake(int slot) = 0;
  // The run stops (under the run's lock): every BeginTake and ReplayUnit
  // waiting for the other side returns at once, with a stop requested.
  virtual void StopTakes() = 0;
};

struct ParallelRunConfig {
  bool seeds_on = false;  // the seeds the plan was made with
  Seeds seeds;
  bool reduce = false;
  UnitRange units;  // the units to run, in order
  int jobs = 1;
  int64_t max_cubes = 0;  // 0: no limit; counts the carried cubes too
  double time_limit = 0;  // seconds of this run; 0: no limit
  // Polled at every tick; set (e.g. by a signal handler) to stop the run.
  const std::atomic<bool>* interrupt = nullptr;
  // The owner's pause, resume and stop; may be null.
  RunControl* control = nullptr;
  // What earlier parts of the run left: cubes are numbered on from
  // carried.cubes; with the reduction, a non-zero carried.best_upper_bound
  // below U + 1 is the bound to search under (cubes of smaller extent only).
  RunTotals carried;
  std::chrono::milliseconds tick{50};
  // Limits on running ahead of the head (0: the defaults, 64 units per job
  // and 32768 cubes); tests make them tight to force every wait.
  size_t window_units = 0;
  size_t max_buffered_cubes = 0;
  // The search of one unit: the engine's, or a scripted one in tests.
  std::function<void(SearchState&, SearchCallouts&, const WorkPlan&, size_t)> search_unit =
      SearchUnit;
  // Set: the units of a range to deal first, in the order given (costliest
  // first); the rest are dealt in order.
  std::function<std::vector<size_t>(UnitRange)> costly_units;
  // Set: the units are searched by other processes (unit_relay.h), and the
  // threads here only replay them: they make no search state of their own
  // and take runs of consecutive units at once (see UnitRelay).
  UnitRelay* relay = nullptr;
  // Set: called with each unit that ran to its end and the CPU time its
  // search took (of its thread, or as the worker that searched it measured).
  std::function<void(size_t unit, double cpu_seconds)> unit_cost;
};

// A cube ready to be written.
// What an observer works out of one census class alone (its check, its
// orbit, what it adds to the counts), on the thread that found it.
struct ExaminedClass {
  std::string fault;  // the cube check's first fault; empty when it is sound
  int orbit = 0;      // under the run's rule
  results::CountedClass counted;
};

// A census class as a session counts it: the cube check against `bound`,
// its orbit under `rule`, and with `counts` what it adds to the counts, by
// its central form.
ExaminedClass ExamineClass(const Cube& entries, int64_t extent, int64_t bound, CanonicalRule rule,
                           bool counts);

struct RunCube {
  Cube entries{};
  int64_t extent = 0;
  int32_t best_upper_bound = 0;
  std::optional<ExaminedClass> examined;  // by RunObserver::Examine
  // Or, from a worker of a relayed census of counts, no cube but the
  // counts of `counted_classes` classes it found and counted itself.
  std::shared_ptr<const results::ClassCounts> counted;
  int64_t counted_classes = 0;
};

// A point up to which the output is final: every unit before next_unit is
// done and written, and these are the totals at that point (with the
// reduction, best_upper_bound is the bound the hunt goes on from).
struct RunBoundary {
  size_t next_unit = 0;
  RunTotals totals;
};

// Where the search of one unit stands: the entries of the four outermost
// levels at its latest progress call (entry 10 claimed a value).
struct ProgressPoint {
  size_t unit = 0;
  int32_t entry8 = 0, entry12 = 0, entry13 = 0, entry10 = 0;
  bool operator==(const ProgressPoint&) const = default;
};

// What a tick reports, for a progress line or a working display.
struct RunStatus {
  size_t units_done = 0;  // in this run
  int64_t cubes = 0;      // the carried ones included
  double seconds = 0;     // of this run
  // Progress calls of this run so far, in every unit begun.
  int64_t progress_updates = 0;
  // The latest point of the earliest unit still running, once it has made
  // a progress call: it moves forward as a sequential run's would.
  std::optional<ProgressPoint> earliest;
};

struct RunOutcome;

// The callouts a run hands each unit's search: a search's own, and for a
// unit relayed from a worker of a census of counts, the classes the worker
// counted itself (`classes` of them, in `counts`), after the cubes it
// reported before them.
class RunCallouts : public SearchCallouts {
 public:
  virtual void ReportCounted(std::shared_ptr<const results::ClassCounts> counts,
                             int64_t classes) = 0;
};

// The owner's side of a run: the runner's own interface, which a session or
// the window's background run implements, not a front end's (those see a
// SessionObserver or a BackgroundRun). WriteCube and ReachedBoundary are
// called one at a time under the run's lock, from any of its threads; Tick
// and RunFinished are called on the thread that called RunParallel, without
// the lock, and do nothing unless overridden. Examine is called for every
// cube on the thread that found it, outside the lock, before the cube takes
// its place in the order; it may be called at once from several threads.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // Work on one cube that needs no other (a census checks, canonicalises
  // and fingerprints every class): done here, the threads do it side by
  // side rather than one at a time under the lock. It may leave its result
  // in the cube for WriteCube.
  virtual void Examine(RunCube& /*cube*/) const {}
  // `number` counts every cube of the run so far. Return false to stop the
  // run (the output cannot be written).
  virtual bool WriteCube(int64_t number, const RunCube& cube) = 0;
  // Classes counted where they were found (cube.counted), numbered from
  // `number` on. Only a census of counts relays them; an observer of
  // anything else refuses them.
  virtual bool WriteCounted(int64_t /*number*/, const RunCube& /*cube*/) { return false; }
  virtual void ReachedBoundary(const RunBoundary& /*boundary*/) {}
  // Return false to stop the run (a checkpoint cannot be written).
  virtual bool Tick(const RunStatus& /*status*/) { return true; }
  // Every thread of the run has ended; RunParallel returns `outcome` next.
  virtual void RunFinished(const RunOutcome& /*outcome*/) {}
};

struct RunOutcome {
  RunTotals totals;           // seconds: of this run only
  bool completed = false;     // every unit of the range ran to its end
  bool cube_limit = false;    // stopped because max_cubes were written
  bool write_failed = false;  // stopped because the observer refused a cube or a tick
  size_t units_done = 0;      // in this run
  SetupError setup_error = SetupError::kNone;  // no search state could be made
};

// Runs the units of `config.units` (a range within `plan`) and returns when
// they are done or the run stopped: the cube limit was reached, the time
// limit passed, the interrupt flag was set or the observer refused a cube.
// The cubes reach the observer exactly as a run of the same units one after
// the other on one state would report them; so do the progress counts,
// except with the reduction on more than one thread (see above).
RunOutcome RunParallel(const WorkPlan& plan, const ParallelRunConfig& config,
                       RunObserver& observer);

}  // namespace kubalto::run

namespace kubalto::run {

// For benchmarks (`bench --jobs N`): runs `config` and signs the cubes in
// the order they were written, with FNV-1a over each entry's four bytes,
// low byte first (the signature bench gives a sequential run). The
// signature equals that of the sequential run.
struct SignedRun {
  RunOutcome outcome;
  uint64_t signature = 0;
};
SignedRun RunParallelSigned(const WorkPlan& plan, const ParallelRunConfig& config);

}  // namespace kubalto::run
