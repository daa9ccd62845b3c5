// A run from start to end with its files: the search (or census) of a run
// description on the threaded runner, its cubes written in order to an
// output file or to the front end's stream, checkpoints that let the same
// request resume it, the summary line and the closing message. A front end
// turns its options into a RunDescription and SessionOptions and subscribes
// through a SessionObserver; it owns no threads, files or formats.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kubalto/results/front_observer.h"
#include "kubalto/results/result_format.h"
#include "kubalto/results/run_description.h"
#include "kubalto/results/run_types.h"
#include "kubalto/run/parallel_run.h"
#include "kubalto/run/run_terms.h"

namespace kubalto::run {

class UnitDealer;

// How a run keeps and shows its results; none of it changes the cubes, so
// none of it is part of the run's identity.
struct SessionOptions {
  Format format = Format::kText;
  std::string output;      // empty: the observer's stream
  std::string checkpoint;  // empty: none (needs an output)
  double checkpoint_interval = 5;
  double time_limit = 0;  // seconds, set-up included; 0: no limit
  // Polled while the run goes on; set to stop it. Null: the process's stop
  // request, and the run arms the stop signals (stop_signals.h).
  const std::atomic<bool>* interrupt = nullptr;
  // Set: the units are searched by the dealer's workers (other processes)
  // instead of this process's threads; the files are the same.
  UnitDealer* dealer = nullptr;
  // Set: a line "unit<TAB>CPU seconds" is appended to this file for every
  // unit that ran to its end, in the order they end. It may not be the
  // output or the checkpoint; one that cannot be written ends the run as
  // an output that cannot (kWriteFailed).
  std::string unit_costs;
};

// Where a run stands, a few times a second.
struct SessionProgress {
  bool census = false;
  int64_t cubes = 0;   // classes, of a census; the resumed part included
  double seconds = 0;  // of this session
  // A run on work units: units done (the resumed part included) of all,
  // and, once a unit is done, the rate of the last minute and the estimate
  // of the time left at that rate.
  size_t units_done = 0;
  size_t units_total = 0;
  double units_per_second = 0;
  std::optional<double> seconds_left;
  // A run in one piece on the calling thread: the entries of its four
  // outermost levels at the latest progress call.
  std::optional<ProgressPoint> point;
};

enum class NoticeKind {
  kWarning,      // the run goes on, with less than asked (no file locks)
  kNothingToDo,  // the checkpoint says the output holds the finished run
};

// The front end's side of a session. Calls come one at a time (never two
// at once), from any thread. A session stops on its interrupt
// (SessionOptions), so it polls no StopRequested.
class SessionObserver : public FrontObserver<SessionProgress> {
 public:
  // WriteLine gets a line for the front end's stream, when the run has no
  // output file: cube lines in order, then the summary (JSON Lines). When
  // it returns false, StreamError says why.
  virtual std::string StreamError() { return "the output stream cannot be written"; }
  virtual void Notice(NoticeKind /*kind*/, const std::string& /*text*/) {}
};

struct SessionResult {
  enum class End {
    kDone,         // complete, or the cube limit reached: all asked for is written
    kStopped,      // the time limit or the interrupt; what was found is written
    kWriteFailed,  // the output or the checkpoint could not be written
  };
  End end = End::kDone;
  std::string error;  // kWriteFailed: why
  bool completed = false;
  bool nothing_to_do = false;  // the output already held the finished run
  RunTotals totals;            // the whole run's, resumed parts included
  // What a text run shows when it ends (empty when there was nothing to do).
  std::string closing_message;
  // A stopped run whose checkpoint is written: the unit it resumes at.
  std::optional<size_t> resume_unit;
};

// Runs `description` as `options` say. Throws InputError for a request or
// files that do not fit (the output does not belong to the checkpoint, a
// damaged checkpoint, units beyond the run, threads that cannot start) and
// for paths that cannot hold the files (a missing directory, a checkpoint
// that is no regular file, two files that are one); nothing is made, cut
// or written before the files are known to fit.
SessionResult RunSession(const RunDescription& description, const SessionOptions& options,
                         SessionObserver& observer);

}  // namespace kubalto::run
