/*
 * Carries one search or census from its options to its exit code. RunUnitSearch fixes the run's
 * identity, has PrepareFiles find the starting unit, and hands RunParallel a ToolObserver that
 * takes in cubes, boundaries and ticks; the summary, closing message and last checkpoint follow
 * once the threads are done. A checkpoint pairs a boundary with the size and hash the output had
 * at that moment, which is what lets a later run continue the file. One mutex in the observer
 * keeps streams, output and boundary consistent.
 */
#include "cli/parallel_search.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <string>
#include <system_error>

#include "cli/census_tool.h"
#include "cli/exit_codes.h"
#include "cli/run_files.h"
#include "engine/census_search.h"
#include "engine/search_driver.h"
#include "run/parallel_run.h"

namespace kubalto::cli {

using namespace run;  // the threaded runner and its types
namespace {

using Clock = std::chrono::steady_clock;

// Each unit is used somewhat beyond its own size, so that rounding does not hide too much: 89
// seconds print as "89 s", 100 as "2 min", 5400 as "1.5 h" and 172800 as "2.0 days".
std::string Duration(double seconds) {
  char text[32];
  if (seconds < 90) {
    std::snprintf(text, sizeof text, "%.0f s", seconds);
  } else if (seconds < 90 * 60) {
    std::snprintf(text, sizeof text, "%.0f min", seconds / 60);
  } else if (seconds < 48 * 3600) {
    std::snprintf(text, sizeof text, "%.1f h", seconds / 3600);
  } else {
    std::snprintf(text, sizeof text, "%.1f days", seconds / 86400);
  }
  return text;
}

// Writes the cubes of a run where the options say, keeps the last final
// point of the output, draws the progress line and writes checkpoints.
class ToolObserver final : public RunObserver {
 public:
  // `options`, `identity` and `io` are kept by reference and must outlive the observer. The file
  // must already be emptied or continued, because its present size and hash are taken as those of
  // `start`. A run over units 100:500 resumed at 250 begins with 150 units before it.
  ToolObserver(const SearchOptions& options, ToolIo& io, OutputFile* file,
               const RunIdentity& identity, const RunBoundary& start)
      : options_(options),
        io_(io),
        file_(file),
        identity_(identity),
        show_progress_(io.err_is_terminal && !options.quiet),
        units_before_(start.next_unit - identity.units.first),
        carried_seconds_(start.totals.seconds),
        boundary_(start),
        boundary_bytes_(file ? file->bytes() : 0),
        boundary_hash_(file ? file->hash() : kFnvOffset) {}

  bool WriteCube(int64_t number, const RunCube& cube) override {
    if (options_.census) return WriteClass(number, cube);
    const std::string line =
        CubeLine(options_.format, number,
                 CubeLineTail(options_.format, cube.entries, cube.extent, cube.best_upper_bound));
    // The line is built before the lock is taken, so formatting in one thread does not hold up the
    // others.
    std::lock_guard lock(io_mutex_);
    // No flush here: the file is synced by SaveCheckpoint or at the end of the run. When Append
    // fails, error() finds the reason in the file itself.
    if (file_ != nullptr) return file_->Append(line);
    ClearProgressLineLocked();
    io_.out << line;
    // Flushed at once: whatever stops the run later, this cube is kept.
    io_.out.flush();
    if (io_.out.fail()) {
      error_ = StandardOutputError(io_);
      return false;
    }
    return true;
  }

  // A census class: checked by the independent checker before it counts,
  // written with its orbit, and tallied by extent.
  bool WriteClass(int64_t number, const RunCube& cube) {
    // This lock lives only inside the failing branch. The mutex is not recursive, so it must not
    // still be held when the lock below is taken.
    if (const CubeCheck check = CheckCube(cube.entries, options_.bound); !check.ok()) {
      std::lock_guard lock(io_mutex_);
      error_ = "class " + std::to_string(number) + " fails the cube check: " + check.faults.front();
      return false;
    }
    const int orbit = Canonicalize(cube.entries, options_.rule).orbit;
    const std::string line = ClassLine(
        options_.format, number, ClassLineTail(options_.format, cube.entries, cube.extent, orbit));
    std::lock_guard lock(io_mutex_);
    ExtentTally& tally = by_extent_[cube.extent];
    ++tally.classes;
    // Half the orbit is added: a class with an orbit of 96 counts as 48 cubes.
    tally.cubes += orbit / 2;
    if (file_ != nullptr) return file_->Append(line);
    ClearProgressLineLocked();
    io_.out << line;
    io_.out.flush();
    return true;
  }

  // For a resumed census, before the threads start: replaces the tally with that of the classes
  // already in the output.
  void SetByExtent(const ByExtent& by_extent) {
    std::lock_guard lock(io_mutex_);
    by_extent_ = by_extent;
  }
  ByExtent by_extent() const {
    std::lock_guard lock(io_mutex_);
    return by_extent_;
  }

  void ReachedBoundary(const RunBoundary& boundary) override {
    std::lock_guard lock(io_mutex_);
    // Boundary, size and hash change under one lock, so no line can be appended between them and
    // SaveCheckpoint never sees a mixture. The serial number tells it that there is something new
    // to save.
    boundary_ = boundary;
    if (file_ != nullptr) {
      boundary_bytes_ = file_->bytes();
      boundary_hash_ = file_->hash();
    }
    ++boundary_serial_;
  }

  bool Tick(const RunStatus& status) override {
    const Clock::time_point now = Clock::now();
    if (show_progress_ && now - last_draw_ >= std::chrono::milliseconds(250)) {
      last_draw_ = now;
      DrawProgress(status);
    }
    if (!options_.checkpoint.empty() &&
        now - last_checkpoint_ >= std::chrono::duration<double>(options_.checkpoint_interval)) {
      last_checkpoint_ = now;
      // Called without the lock, since SaveCheckpoint takes it itself; locking around this call
      // would deadlock. The lock below only guards the error text.
      std::string error = SaveCheckpoint(status.seconds);
      if (!error.empty()) {
        std::lock_guard lock(io_mutex_);
        error_ = std::move(error);
        return false;
      }
    }
    return true;
  }

  // Records the last final point of the output, after syncing the output
  // up to (at least) that point. Returns an error message, empty on success.
  std::string SaveCheckpoint(double session_seconds) {
    // Needs an output file: `file_` is used below without a test for null.
    Checkpoint checkpoint;
    {
      // Held only while the boundary is copied. The slow sync and write happen outside it, so
      // cubes can still be appended; the file may then be longer than the recorded size, which
      // stays that of the boundary.
      std::lock_guard lock(io_mutex_);
      if (boundary_serial_ == saved_serial_) return {};
      saved_serial_ = boundary_serial_;
      checkpoint.next_unit = boundary_.next_unit;
      checkpoint.totals = boundary_.totals;
      checkpoint.output_bytes = boundary_bytes_;
      checkpoint.output_hash = boundary_hash_;
    }
    checkpoint.identity = identity_;
    // The checkpoint carries the time of all sessions: 600 seconds from earlier ones and 45 in
    // this one are saved as 645. The caller must therefore pass the seconds of this session alone.
    checkpoint.totals.seconds = carried_seconds_ + session_seconds;
    // The output goes first: a checkpoint must not describe bytes that a crash could still lose.
    if (!file_->Sync()) return file_->error();
    return WriteFileAtomically(options_.checkpoint, checkpoint.ToText());
  }

  // Forces the next SaveCheckpoint to write, also without a new boundary.
  void MarkUnsaved() {
    std::lock_guard lock(io_mutex_);
    // Any value other than the current serial would do. The last save of a stopped run needs this,
    // as its running time has grown even if no unit was finished since.
    saved_serial_ = boundary_serial_ - 1;
  }

  void ClearProgressLine() {
    std::lock_guard lock(io_mutex_);
    ClearProgressLineLocked();
  }

  size_t next_unit() const {
    std::lock_guard lock(io_mutex_);
    return boundary_.next_unit;
  }

  std::string error() const {
    std::lock_guard lock(io_mutex_);
    // An error noted by the observer comes before the file's own, which is asked only when nothing
    // was noted.
    if (!error_.empty()) return error_;
    return file_ != nullptr ? file_->error() : std::string();
  }

 private:
  void DrawProgress(const RunStatus& status) {
    const size_t total = identity_.units.end - identity_.units.first;
    // The share counts the units of earlier sessions, the rate only those of this one. With 400 of
    // 1000 units done before and 100 more in 50 seconds, the line shows 50.0%, 2 units/s and, for
    // the 500 left, about 4 min.
    const size_t done = units_before_ + status.units_done;
    std::ostringstream line;
    char share[16];
    // An empty range counts as complete, which avoids a division by zero.
    std::snprintf(share, sizeof share, "%.1f%%", total > 0 ? 100.0 * done / total : 100.0);
    line << "\runits " << done << '/' << total << " (" << share << ")  "
         << (identity_.census ? "classes " : "cubes ") << status.cubes;
    if (status.units_done > 0 && status.seconds > 0) {
      const double rate = static_cast<double>(status.units_done) / status.seconds;
      char text[32];
      // From 100 up the rate is printed whole, because "%.3g" would turn 1234 into 1.23e+03.
      std::snprintf(text, sizeof text, rate >= 100 ? "%.0f" : "%.3g", rate);
      line << "  " << text << " units/s  about "
           << Duration(static_cast<double>(total - done) / rate) << " left";
    }
    // The trailing blanks cover what a longer line drawn before may have left behind.
    line << "  (" << Duration(status.seconds) << " so far)   ";
    std::lock_guard lock(io_mutex_);
    io_.err << line.str() << std::flush;
    line_drawn_ = true;
  }

  // The caller must hold `io_mutex_`. The escape sequence is sent only after a line was drawn, so
  // a standard error that is no terminal never receives it.
  void ClearProgressLineLocked() {
    if (!line_drawn_) return;
    io_.err << "\r\033[K" << std::flush;
    line_drawn_ = false;
  }

  const SearchOptions& options_;
  ToolIo& io_;
  OutputFile* const file_;
  const RunIdentity& identity_;
  const bool show_progress_;
  const size_t units_before_;
  const double carried_seconds_;
  Clock::time_point last_draw_{};
  // Starts at the present time, so the first periodic checkpoint waits a full interval.
  Clock::time_point last_checkpoint_ = Clock::now();

  mutable std::mutex io_mutex_;  // the streams, the file and the boundary below
  bool line_drawn_ = false;
  RunBoundary boundary_;
  uint64_t boundary_bytes_;
  uint64_t boundary_hash_;
  // Starts one ahead of `saved_serial_`, so the starting point itself counts as not yet saved.
  uint64_t boundary_serial_ = 1;
  uint64_t saved_serial_ = 0;
  std::string error_;
  ByExtent by_extent_;  // census: the classes written so far
};

}  // namespace

RunIdentity IdentityOf(const SearchOptions& options, const WorkPlan& plan) {
  RunIdentity identity;
  identity.bound = options.bound;
  identity.seeds_on = options.seeds_on;
  identity.seeds = options.seeds;
  identity.reduce = options.reduce;
  identity.max_cubes = options.max_cubes;
  identity.unit_count = plan.unit_count();
  // A census divides its work by its own plan. Its unit count must be in place before the default
  // range below is taken from it.
  if (options.census) {
    identity.census = true;
    identity.rule = options.rule;
    identity.unit_count = CensusPlan(options.bound).unit_count();
  }
  identity.units = options.units.value_or(UnitRange{0, identity.unit_count});
  return identity;
}

namespace {

// Opens (and locks) the output and the checkpoint, and finds where the run
// starts: afresh, or where the checkpoint says. Nothing is cut or written
// before the lock is held and the two files are known to fit together.
// Returns false when the checkpoint says the run is finished (its output
// checked whole).
bool PrepareFiles(const SearchOptions& options, const RunIdentity& identity, OutputFile& file,
                  RunBoundary& start, ToolIo& io) {
  std::string warning;
  if (const std::string error = file.Open(options.output, warning); !error.empty())
    throw UsageError{error};
  if (!warning.empty()) io.err << "kubalto-search: " << warning << '\n';
  // With no checkpoint there is nothing to resume, so an existing output is emptied and written
  // anew.
  if (options.checkpoint.empty()) {
    if (const std::string error = file.Empty(); !error.empty()) throw UsageError{error};
    return true;
  }
  if (IsDirectory(options.checkpoint))
    throw UsageError{"checkpoint " + Quoted(options.checkpoint) + " is a directory"};
  // One file under two names (./r1 and r1, a link) would be overwritten by
  // the other.
  const std::optional<FileIdentity> output_identity = file.identity();
  if (output_identity && IdentityOfPath(options.checkpoint) == output_identity)
    throw UsageError{"--output " + Quoted(options.output) + " and --checkpoint " +
                     Quoted(options.checkpoint) + " name the same file"};
  if (!file.is_regular())
    throw UsageError{"output " + Quoted(options.output) +
                     " is not a regular file: a checkpointed run needs one to resume"};
  const std::optional<Checkpoint> checkpoint = ReadCheckpoint(options.checkpoint);
  if (!checkpoint) {
    // Opening the output may just have created it, so a size of 0 is the normal fresh start. An
    // unknown size compares unequal to 0 and is refused too.
    if (const std::optional<uint64_t> size = FileSize(options.output); size != uint64_t{0})
      throw UsageError{"output " + Quoted(options.output) + " already exists but checkpoint " +
                       Quoted(options.checkpoint) +
                       " does not: remove the output, or name the checkpoint it was written with"};
    if (const std::string error = file.Empty(); !error.empty()) throw UsageError{error};
    return true;
  }
  if (const std::optional<std::string> difference = checkpoint->identity.DifferenceFrom(identity))
    throw UsageError{"checkpoint " + Quoted(options.checkpoint) + " was made for other options (" +
                     *difference +
                     "); rerun with the options it was made with, or remove it to start afresh"};
  // Comes after the comparison of options, so the output is touched only for a run it belongs to,
  // and before the test for a finished run, so that a damaged output is not reported as complete.
  if (const std::string error =
          file.Continue(checkpoint->output_bytes, checkpoint->output_hash,
                        checkpoint->output_lines(), checkpoint->finished, options.checkpoint);
      !error.empty())
    throw UsageError{error};
  if (checkpoint->finished) {
    if (!options.quiet)
      io.err << "kubalto-search: " << Quoted(options.output)
             << " already holds the finished run (checkpoint " << Quoted(options.checkpoint)
             << "); nothing to do\n";
    return false;
  }
  start.next_unit = checkpoint->next_unit;
  start.totals = checkpoint->totals;
  return true;
}

int WriteFailed(ToolIo& io, const std::string& error) {
  io.err << "kubalto-search: " << error << '\n';
  return kExitWriteFailed;
}

}  // namespace

int RunUnitSearch(const SearchOptions& options, const WorkPlan& plan, ToolIo& io) {
  const RunIdentity identity = IdentityOf(options, plan);
  // Reading the option only ensured that the range is in order; the number of units is known only
  // here. A range of 0:50 in a run of 40 units is refused before any file is opened.
  if (identity.units.end > identity.unit_count)
    throw UsageError{"--units " + std::to_string(identity.units.first) + ":" +
                     std::to_string(identity.units.end) + " reaches beyond the " +
                     std::to_string(identity.unit_count) + " units of this run"};

  RunBoundary start;
  start.next_unit = identity.units.first;
  // One above the bound, 56 for a bound of 55. On a resumed run PrepareFiles replaces all the
  // totals with those of the checkpoint.
  start.totals.best_upper_bound = static_cast<int32_t>(options.bound + 1);
  OutputFile file;
  const bool to_file = !options.output.empty();
  const bool checkpointing = !options.checkpoint.empty();
  if (to_file) {
    bool go_on = false;
    try {
      go_on = PrepareFiles(options, identity, file, start, io);
    } catch (const UsageError&) {
      // A refused run should not leave behind an output that it created itself, which the next
      // attempt would come upon.
      file.DiscardIfCreated();
      throw;
    }
    if (!go_on) return kExitDone;
  }
  // A run resumed at its first unit with nothing counted passes as fresh too; its earlier seconds
  // are still kept by the observer.
  const bool fresh = start.next_unit == identity.units.first && start.totals.cubes == 0 &&
                     start.totals.progress_updates == 0;

  ToolObserver observer(options, io, to_file ? &file : nullptr, identity, start);
  // The tally is rebuilt from the class lines of the output, which PrepareFiles has by now brought
  // back to the checkpoint.
  if (options.census && !fresh) observer.SetByExtent(TallyClassLines(options.output));
  if (checkpointing && fresh) {
    // A checkpoint from the start on: a later run never mistakes this
    // output for a stranger's.
    observer.MarkUnsaved();
    if (const std::string error = observer.SaveCheckpoint(0); !error.empty())
      return WriteFailed(io, error);
  }

  ParallelRunConfig config;
  config.seeds_on = options.seeds_on;
  config.seeds = options.seeds;
  config.reduce = options.reduce;
  // Starts at the resumed unit, while the identity keeps the whole range the run was asked for.
  config.units = {start.next_unit, identity.units.end};
  config.jobs = options.jobs > 0 ? options.jobs : DefaultJobs();
  config.max_cubes = options.max_cubes;
  config.time_limit = options.time_limit;
  config.interrupt = &InterruptRequested();
  config.carried = start.totals;
  if (options.census) {
    const CensusPlan census(options.bound);
    const CanonicalRule rule = options.rule;
    // The plan and the rule are captured by value, so the function does not depend on this block.
    // The WorkPlan it is handed goes unused: in a census the unit numbers refer to the CensusPlan.
    config.search_unit = [census, rule](SearchState& state, SearchCallouts& callouts,
                                        const WorkPlan&, size_t unit) {
      SearchCensusUnit(state, callouts, census, unit, rule);
    };
  }
  RunOutcome outcome;
  try {
    // Starting a thread can fail with std::system_error, which is reported as unusable input with
    // the number of threads asked for.
    outcome = RunParallel(plan, config, observer);
  } catch (const std::system_error& error) {
    throw UsageError{"cannot start " + std::to_string(config.jobs) +
                     " search threads: " + error.what()};
  }
  observer.ClearProgressLine();
  // A cancelled setup is no error: it falls through to the code for a stopped run, which still
  // reports and saves its checkpoint.
  if (outcome.setup_error != SetupError::kNone && outcome.setup_error != SetupError::kCancelled)
    throw UsageError{DescribeSetupError(outcome.setup_error, options.bound)};
  if (outcome.write_failed) return WriteFailed(io, observer.error());

  RunTotals totals = outcome.totals;
  // Only the time is added up here, since the run was already given the earlier totals to carry on
  // from.
  totals.seconds += start.totals.seconds;
  if (options.format == Format::kJsonl) {
    const std::string summary = options.census ? CensusSummaryLine(totals, outcome.completed,
                                                                   identity, observer.by_extent())
                                               : SummaryLine(totals, outcome.completed, identity);
    // Appended before the last checkpoint is made, so that of a finished run covers the summary.
    // That of a stopped run records the last boundary instead, and the summary lies beyond it.
    if (to_file) {
      if (!file.Append(summary)) return WriteFailed(io, file.error());
    } else {
      io.out << summary;
      io.out.flush();
      if (io.out.fail()) return WriteFailed(io, StandardOutputError(io));
    }
  }
  if (options.format == Format::kText || (to_file && !options.quiet))
    io.err << (options.census
                   ? CensusClosingMessage(totals, outcome.completed, identity, observer.by_extent())
                   : ClosingMessage(totals, outcome.completed, identity));

  // Reaching --max-cubes is an end like any other: the checkpoint is marked finished and the exit
  // code is 0.
  const bool done = outcome.completed || outcome.cube_limit;
  if (checkpointing) {
    std::string error;
    if (done) {
      // Built here and not by SaveCheckpoint, because it must cover the whole file and name the
      // end of the range, even when the cube limit was reached units earlier.
      Checkpoint checkpoint;
      checkpoint.identity = identity;
      checkpoint.next_unit = identity.units.end;
      checkpoint.totals = totals;
      checkpoint.finished = true;
      if (!file.Sync()) {
        error = file.error();
      } else {
        checkpoint.output_bytes = file.bytes();
        checkpoint.output_hash = file.hash();
        error = WriteFileAtomically(options.checkpoint, checkpoint.ToText());
      }
    } else {
      observer.MarkUnsaved();
      // Passes the seconds of this session, not `totals.seconds`: the observer adds the earlier
      // ones itself, and they would count twice.
      error = observer.SaveCheckpoint(outcome.totals.seconds);
      if (error.empty() && !options.quiet)
        io.err << "stopped at unit " << observer.next_unit()
               << "; the same command resumes the run from there\n";
    }
    if (!error.empty()) return WriteFailed(io, error);
  } else if (to_file && !file.Sync()) {
    return WriteFailed(io, file.error());
  }
  // A run that is not done was stopped by a signal or the time limit, and the exit code tells
  // which.
  return done ? kExitDone : StoppedExitCode();
}

}  // namespace kubalto::cli
