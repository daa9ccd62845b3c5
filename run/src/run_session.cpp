#include "kubalto/run/run_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>

#include "kubalto/engine/census_search.h"
#include "kubalto/engine/cube_symmetry.h"
#include "kubalto/engine/search_driver.h"
#include "kubalto/results/input_error.h"
#include "kubalto/results/result_reader.h"
#include "kubalto/run/run_config.h"
#include "kubalto/run/run_files.h"
#include "kubalto/run/run_guard.h"
#include "kubalto/run/stop_signals.h"
#include "kubalto/run/time_left.h"
#include "kubalto/run/unit_relay.h"

namespace kubalto::run {

ExaminedClass ExamineClass(const Cube& entries, int64_t extent, int64_t bound, CanonicalRule rule,
                           bool counts) {
  ExaminedClass examined;
  if (const CubeCheck check = CheckCube(entries, bound); !check.ok()) {
    examined.fault = check.faults.front();
    return examined;
  }
  if (counts && rule != CanonicalRule::kCentral) {
    // Counted by its central form, whatever rule the census ran under, so
    // that any two computations compare; one canonicalisation gives both.
    const CanonicalForm central = Canonicalize(entries, CanonicalRule::kCentral);
    examined.orbit = central.orbit;
    examined.counted = CountOf(central.entries, extent, examined.orbit);
    return examined;
  }
  examined.orbit = Canonicalize(entries, rule).orbit;
  if (counts) examined.counted = CountOf(entries, extent, examined.orbit);
  return examined;
}

namespace {

using Clock = std::chrono::steady_clock;

// The measured cost of each unit, for planning cluster runs: appended, so
// the parts of a resumed run add up to one list. Lines gather here and go
// out at each tick of the run: a log that cannot be written (a full disk)
// stops the run as an output would, within a tick.
class UnitCostLog {
 public:
  UnitCostLog() = default;
  UnitCostLog(const UnitCostLog&) = delete;
  UnitCostLog& operator=(const UnitCostLog&) = delete;
  ~UnitCostLog() {
    if (fd_ >= 0) ::close(fd_);
  }

  void Open(const std::string& path) {
    path_ = path;
    // Not blocking: a pipe without a reader is refused instead of waited for.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd_ < 0) {
      const std::string reason =
          errno == ENXIO ? "it is a pipe that nothing reads" : std::strerror(errno);
      throw InputError{.message = "cannot open the unit cost log " + Quoted(path) + ": " + reason,
                       .kind = InputErrorKind::kUnitCostLogUnopenable,
                       .file = path,
                       .reason = reason};
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  }
  bool is_open() const { return fd_ >= 0; }
  std::optional<FileIdentity> identity() const { return IdentityOfFile(fd_); }

  void Add(size_t unit, double cpu_seconds) {
    char line[64];
    const int length = std::snprintf(line, sizeof line, "%zu\t%.6f\n", unit, cpu_seconds);
    std::lock_guard lock(mutex_);
    pending_.append(line, static_cast<size_t>(length));
  }

  // Writes the lines gathered; false (and error() says why) when they
  // cannot be, now or before.
  bool Flush() {
    std::lock_guard lock(mutex_);
    if (!error_.empty()) return false;
    std::string_view data = pending_;
    while (!data.empty()) {
      const ssize_t written = ::write(fd_, data.data(), data.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        error_ = "cannot write the unit cost log " + Quoted(path_) + ": " +
                 (written < 0 ? std::strerror(errno) : "nothing was written");
        return false;
      }
      data.remove_prefix(static_cast<size_t>(written));
    }
    pending_.clear();
    return true;
  }

  std::string error() const {
    std::lock_guard lock(mutex_);
    return error_;
  }

 private:
  int fd_ = -1;
  std::string path_;
  mutable std::mutex mutex_;  // the lines below and the error
  std::string pending_;
  std::string error_;
};

// Writes the cubes of a run where the options say, keeps the last final
// point of the output, reports progress and writes checkpoints. Every call
// into the front end's observer is made under one lock.
class SessionWriter final : public RunObserver {
 public:
  SessionWriter(const SessionOptions& options, SessionObserver& front, OutputFile* file,
                UnitCostLog* cost_log, const RunIdentity& identity, const RunBoundary& start)
      : options_(options),
        front_(front),
        file_(file),
        cost_log_(cost_log),
        identity_(identity),
        census_(identity.description.census()),
        counts_only_(identity.description.counts),
        units_before_(start.next_unit - identity.units().first),
        carried_seconds_(start.totals.seconds),
        boundary_(start),
        boundary_bytes_(file ? file->bytes() : 0),
        boundary_hash_(file ? file->hash() : kFnvOffset) {}

  bool WriteCube(int64_t number, const RunCube& cube) override {
    if (census_) return WriteClass(number, cube);
    return Write(
        CubeLine(options_.format, number,
                 CubeLineTail(options_.format, cube.entries, cube.extent, cube.best_upper_bound)));
  }

  void Examine(RunCube& cube) const override {
    if (census_) cube.examined = Examined(cube);
  }

  // A census class: checked by the independent checker before it counts,
  // written with its orbit, and tallied by extent.
  ExaminedClass Examined(const RunCube& cube) const {
    return ExamineClass(cube.entries, cube.extent, identity_.description.bound,
                        identity_.description.rule, counts_only_);
  }

  bool WriteCounted(int64_t, const RunCube& cube) override {
    if (!counts_only_ || !cube.counted) return false;
    std::lock_guard lock(mutex_);
    counts_.Add(*cube.counted);
    return true;
  }

  bool WriteClass(int64_t number, const RunCube& cube) {
    const ExaminedClass examined = cube.examined ? *cube.examined : Examined(cube);
    if (!examined.fault.empty()) {
      std::lock_guard lock(mutex_);
      error_ = "class " + std::to_string(number) + " fails the cube check: " + examined.fault;
      return false;
    }
    if (counts_only_) {
      std::lock_guard lock(mutex_);
      counts_.Add(examined.counted);
      return true;
    }
    {
      std::lock_guard lock(mutex_);
      ExtentTally& tally = by_extent_[cube.extent];
      ++tally.classes;
      tally.cubes += examined.orbit / 2;
    }
    return Write(
        ClassLine(options_.format, number,
                  ClassLineTail(options_.format, cube.entries, cube.extent, examined.orbit)));
  }

  // A line to the output file, or to the front end's stream.
  bool Write(const std::string& line) {
    std::lock_guard lock(mutex_);
    if (file_ != nullptr) return file_->Append(line);
    if (front_.WriteLine(line)) return true;
    error_ = front_.StreamError();
    return false;
  }

  void SetCounts(const ClassCounts& counts) {
    std::lock_guard lock(mutex_);
    counts_ = counts;
    boundary_counts_ = counts;
  }
  ClassCounts counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
  }

  void SetByExtent(const ByExtent& by_extent) {
    std::lock_guard lock(mutex_);
    by_extent_ = by_extent;
  }
  ByExtent by_extent() const {
    std::lock_guard lock(mutex_);
    return by_extent_;
  }

  void ReachedBoundary(const RunBoundary& boundary) override {
    std::lock_guard lock(mutex_);
    boundary_ = boundary;
    boundary_counts_ = counts_;
    if (file_ != nullptr) {
      boundary_bytes_ = file_->bytes();
      boundary_hash_ = file_->hash();
    }
    ++boundary_serial_;
  }

  bool Tick(const RunStatus& status) override {
    const Clock::time_point now = Clock::now();
    Report(status);
    if (cost_log_ != nullptr && !cost_log_->Flush()) {
      std::lock_guard lock(mutex_);
      error_ = cost_log_->error();
      return false;
    }
    if (!options_.checkpoint.empty() &&
        now - last_checkpoint_ >= std::chrono::duration<double>(options_.checkpoint_interval)) {
      last_checkpoint_ = now;
      std::string error = SaveCheckpoint(status.seconds);
      if (!error.empty()) {
        std::lock_guard lock(mutex_);
        error_ = std::move(error);
        return false;
      }
    }
    return true;
  }

  // Records the last final point of the output, after syncing the output
  // up to (at least) that point. Returns an error message, empty on success.
  std::string SaveCheckpoint(double session_seconds) {
    Checkpoint checkpoint;
    {
      std::lock_guard lock(mutex_);
      if (boundary_serial_ == saved_serial_) return {};
      saved_serial_ = boundary_serial_;
      checkpoint.next_unit = boundary_.next_unit;
      checkpoint.totals = boundary_.totals;
      checkpoint.output_bytes = boundary_bytes_;
      checkpoint.output_hash = boundary_hash_;
      checkpoint.counts = boundary_counts_;
    }
    checkpoint.identity = identity_;
    checkpoint.totals.seconds = carried_seconds_ + session_seconds;
    if (!file_->Sync()) return file_->error();
    return WriteFileAtomically(options_.checkpoint, checkpoint.ToText());
  }

  // Forces the next SaveCheckpoint to write, also without a new boundary.
  void MarkUnsaved() {
    std::lock_guard lock(mutex_);
    saved_serial_ = boundary_serial_ - 1;
  }

  size_t next_unit() const {
    std::lock_guard lock(mutex_);
    return boundary_.next_unit;
  }

  std::string error() const {
    std::lock_guard lock(mutex_);
    if (!error_.empty()) return error_;
    return file_ != nullptr ? file_->error() : std::string();
  }

 private:
  void Report(const RunStatus& status) {
    SessionProgress progress;
    progress.census = census_;
    progress.cubes = status.cubes;
    progress.seconds = status.seconds;
    progress.units_total = identity_.units().end - identity_.units().first;
    progress.units_done = units_before_ + status.units_done;
    // The rate of this session alone: a resumed run's earlier units say
    // nothing of this machine's speed. Ticks come from one thread only.
    time_left_.Add(status.seconds, status.units_done);
    progress.units_per_second = time_left_.Rate();
    progress.seconds_left = time_left_.SecondsLeft(progress.units_total - units_before_);
    std::lock_guard lock(mutex_);
    front_.Progress(progress);
  }

  const SessionOptions& options_;
  SessionObserver& front_;
  OutputFile* const file_;
  UnitCostLog* const cost_log_;
  const RunIdentity& identity_;
  const bool census_;
  const bool counts_only_;  // a census of counts: no line per class
  const size_t units_before_;
  const double carried_seconds_;
  Clock::time_point last_checkpoint_ = Clock::now();
  TimeLeft time_left_;

  mutable std::mutex mutex_;  // the front end, the file and the boundary below
  RunBoundary boundary_;
  uint64_t boundary_bytes_;
  uint64_t boundary_hash_;
  uint64_t boundary_serial_ = 1;
  uint64_t saved_serial_ = 0;
  std::string error_;
  ByExtent by_extent_;           // census: the classes written so far
  ClassCounts counts_;           // a census of counts: the classes counted so far
  ClassCounts boundary_counts_;  // of them, those up to the last boundary
};

// A file of the run to be made where its directory does not let it: a
// directory that is missing, is no directory, or cannot be written.
void CheckDirectoryOf(const char* what, const std::string& path) {
  const std::string directory = DirectoryOfPath(path);
  const PathKind kind = KindOfPath(directory);
  const std::string of = " of " + std::string(what) + " " + Quoted(path);
  if (kind == PathKind::kMissing)
    throw InputError{"directory " + Quoted(directory) + of + " does not exist"};
  if (kind != PathKind::kDirectory)
    throw InputError{Quoted(directory) + of + " is not a directory"};
  if (::access(directory.c_str(), W_OK | X_OK) != 0)
    throw InputError{"cannot make files in directory " + Quoted(directory) + of + ": " +
                     std::strerror(errno)};
}

// The run's files as their paths show them, before any is opened: a run
// refused halfway would leave an empty output behind, and a checkpoint on
// a pipe would block its reading.
void CheckPaths(const SessionOptions& options) {
  const bool to_file = !options.output.empty();
  const bool checkpointing = !options.checkpoint.empty();
  if (to_file && KindOfPath(options.output) == PathKind::kMissing)
    CheckDirectoryOf("output", options.output);
  if (checkpointing) {
    // Always: the checkpoint is replaced by a new file made beside it.
    CheckDirectoryOf("checkpoint", options.checkpoint);
    switch (KindOfPath(options.checkpoint)) {
      case PathKind::kMissing:
      case PathKind::kRegular: break;
      case PathKind::kDirectory:
        throw InputError{"checkpoint " + Quoted(options.checkpoint) + " is a directory"};
      default:
        throw InputError{"checkpoint " + Quoted(options.checkpoint) +
                         " is not a regular file: a checkpoint is rewritten whole"};
    }
    const PathKind output = KindOfPath(options.output);
    if (output != PathKind::kMissing && output != PathKind::kRegular &&
        output != PathKind::kDirectory)
      throw InputError{"output " + Quoted(options.output) +
                       " is not a regular file: a checkpointed run needs one to resume"};
  }
  if (options.unit_costs.empty()) return;
  const PathKind log = KindOfPath(options.unit_costs);
  if (log == PathKind::kMissing) CheckDirectoryOf("unit cost log", options.unit_costs);
  // A device takes any number of writers (two lines on a terminal);
  // a file or a pipe shared with the output or the checkpoint is spoilt.
  if (log == PathKind::kCharacterDevice) return;
  for (const auto& [field, path] :
       {std::pair{"output", &options.output}, std::pair{"checkpoint", &options.checkpoint}}) {
    if (!path->empty() && SameFile(options.unit_costs, *path))
      throw InputError{.message = "the unit cost log " + Quoted(options.unit_costs) + " and the " +
                                  field + " " + Quoted(*path) + " are one file",
                       .kind = InputErrorKind::kUnitCostLogIsRunFile,
                       .file = options.unit_costs,
                       .other_file = *path,
                       .field = field};
  }
}

// Opens (and locks) the output and the checkpoint, and finds where the run
// starts: afresh, or where the checkpoint says. Nothing is cut or written
// before the lock is held and the two files are known to fit together.
// Returns false when the checkpoint says the run is finished (its output
// checked whole).
bool PrepareFiles(const SessionOptions& options, const RunIdentity& identity, OutputFile& file,
                  RunBoundary& start, ClassCounts& start_counts, SessionObserver& front) {
  std::string warning;
  if (const std::string error = file.Open(options.output, warning); !error.empty())
    throw InputError{error};
  if (!warning.empty()) front.Notice(NoticeKind::kWarning, warning);
  if (options.checkpoint.empty()) {
    if (const std::string error = file.Empty(); !error.empty()) throw InputError{error};
    return true;
  }
  // One file under two names (./r1 and r1, a link) would be overwritten by
  // the other.
  const std::optional<FileIdentity> output_identity = file.identity();
  if (output_identity && IdentityOfPath(options.checkpoint) == output_identity)
    throw InputError{.message = "output " + Quoted(options.output) + " and checkpoint " +
                                Quoted(options.checkpoint) + " name the same file",
                     .kind = InputErrorKind::kOutputIsCheckpoint,
                     .file = options.output,
                     .other_file = options.checkpoint};
  if (!file.is_regular())
    throw InputError{"output " + Quoted(options.output) +
                     " is not a regular file: a checkpointed run needs one to resume"};
  const std::optional<Checkpoint> checkpoint = ReadCheckpoint(options.checkpoint);
  if (!checkpoint) {
    if (const std::optional<uint64_t> size = FileSize(options.output); size != uint64_t{0})
      throw InputError{"output " + Quoted(options.output) + " already exists but checkpoint " +
                       Quoted(options.checkpoint) +
                       " does not: remove the output, or name the checkpoint it was written with"};
    if (const std::string error = file.Empty(); !error.empty()) throw InputError{error};
    return true;
  }
  if (const std::optional<IdentityDifference> difference =
          checkpoint->identity.FirstDifference(identity))
    throw InputError{
        .message = "checkpoint " + Quoted(options.checkpoint) + " belongs to another run (" +
                   *checkpoint->identity.DifferenceFrom(identity) + "); remove it to start afresh",
        .kind = InputErrorKind::kCheckpointOfOtherRun,
        .file = options.checkpoint,
        .difference = difference};
  if (const std::string error =
          file.Continue(checkpoint->output_bytes, checkpoint->output_hash,
                        checkpoint->output_lines(), checkpoint->finished, options.checkpoint);
      !error.empty())
    throw InputError{error};
  if (checkpoint->finished) {
    front.Notice(NoticeKind::kNothingToDo, Quoted(options.output) +
                                               " already holds the finished run (checkpoint " +
                                               Quoted(options.checkpoint) + "); nothing to do");
    return false;
  }
  start.next_unit = checkpoint->next_unit;
  start.totals = checkpoint->totals;
  start_counts = checkpoint->counts;
  return true;
}

// How a run that wrote all it had ended: the interrupt says it was
// stopped (by a stop signal when it is the process's stop request), the
// clock that the time limit ended it; anything else stopped it as well.
RunEnding EndingOf(bool completed, bool cube_limit, const SessionOptions& options, double seconds) {
  if (completed) return {RunEnding::Kind::kComplete};
  if (cube_limit) return {RunEnding::Kind::kCubeLimit};
  if (options.interrupt != nullptr && options.interrupt->load())
    return {RunEnding::Kind::kStopped,
            options.interrupt == &StopRequested() ? StopSignalNumber().load() : 0};
  if (options.time_limit > 0 && seconds >= options.time_limit) return {RunEnding::Kind::kTimeLimit};
  return {RunEnding::Kind::kStopped};
}

SessionResult WriteFailed(std::string error) {
  SessionResult result;
  result.end = SessionResult::End::kWriteFailed;
  result.error = std::move(error);
  return result;
}

// Connects a search on the calling thread to the front end: the plain run
// of one thread over the whole plan, with the same lines as the runner's.
class SequentialCallouts final : public SearchCallouts {
 public:
  SequentialCallouts(const RunDescription& description, const SessionOptions& options,
                     SessionObserver& front)
      : description_(description), options_(options), front_(front) {
    reduce = description.reduce;
  }

  void ShowProgress(const SearchState& s) override {
    ++progress_updates_;
    point_ = {0, s.entry[8], s.entry[12], s.entry[13], s.entry[10]};
  }

  void ReportSolution(const SearchState& s) override {
    const Cube cube = CubeOfEntries(s.entry);
    const std::string line =
        CubeLine(options_.format, s.solution_count,
                 CubeLineTail(options_.format, cube, CubeExtent(cube), s.best_upper_bound));
    if (!front_.WriteLine(line)) {
      write_error_ = front_.StreamError();
      RequestStop();
      return;
    }
    cubes_ = s.solution_count;
    if (cube_limit()) RequestStop();
  }

  void KeepAlive() override {
    if (Stopping()) RequestStop();
    const Clock::time_point now = Clock::now();
    if (now - last_report_ >= std::chrono::milliseconds(50)) {
      last_report_ = now;
      SessionProgress progress;
      progress.cubes = cubes_;
      progress.seconds = Seconds();
      progress.point = point_;
      front_.Progress(progress);
    }
  }

  // The interrupt or the time limit.
  bool Stopping() const {
    return (options_.interrupt != nullptr && options_.interrupt->load()) ||
           (options_.time_limit > 0 && Seconds() >= options_.time_limit);
  }
  double Seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }
  int64_t progress_updates() const { return progress_updates_; }
  const std::string& write_error() const { return write_error_; }
  bool cube_limit() const { return description_.max_cubes > 0 && cubes_ >= description_.max_cubes; }

 private:
  const RunDescription& description_;
  const SessionOptions& options_;
  SessionObserver& front_;
  const Clock::time_point start_ = Clock::now();
  Clock::time_point last_report_{};
  ProgressPoint point_;
  int64_t progress_updates_ = 0;
  int64_t cubes_ = 0;
  std::string write_error_;
};

SessionResult RunSequential(const RunDescription& description, const SessionOptions& options,
                            const RunIdentity& identity, SessionObserver& front) {
  SequentialCallouts callouts(description, options, front);
  // The largest pools take seconds to fill: the interrupt and the time
  // limit count from the start and cancel the set-up.
  SearchState state;
  const SetupError error = InitSearchState(state, description.bound, description.seeds_on,
                                           description.seeds, [&] { return callouts.Stopping(); });
  if (error == SetupError::kCancelled) {
    // Nothing searched: the summary of an empty, stopped run.
    state.best_upper_bound = static_cast<int32_t>(description.bound + 1);
    callouts.RequestStop();
  } else if (error != SetupError::kNone) {
    throw InputError{DescribeSetupError(error, description.bound)};
  } else {
    if (callouts.Stopping()) callouts.RequestStop();
    SearchCubes(state, callouts);
  }
  if (!callouts.write_error().empty()) return WriteFailed(callouts.write_error());
  SessionResult result;
  result.completed = !callouts.StopRequested();
  result.totals.cubes = state.solution_count;
  result.totals.best_upper_bound = state.best_upper_bound;
  result.totals.progress_updates = callouts.progress_updates();
  result.totals.seconds = callouts.Seconds();
  if (options.format == Format::kJsonl &&
      !front.WriteLine(SummaryLine(result.totals, result.completed, identity)))
    return WriteFailed(front.StreamError());
  result.closing_message = ClosingMessage(
      result.totals, EndingOf(result.completed, callouts.cube_limit(), options, callouts.Seconds()),
      identity);
  result.end = result.completed || callouts.cube_limit() ? SessionResult::End::kDone
                                                         : SessionResult::End::kStopped;
  return result;
}

}  // namespace

SessionResult RunSession(const RunDescription& description, const SessionOptions& asked,
                         SessionObserver& front) {
  SessionOptions options = asked;
  if (options.interrupt == nullptr) {
    ArmStopSignals();
    options.interrupt = &StopRequested();
  }
  const WorkPlan plan = PlanFor(description);
  const RunIdentity identity = IdentityOf(description, plan);
  const UnitRange units = identity.units();
  if (units.end > identity.unit_count)
    throw InputError{.message = "units " + std::to_string(units.first) + ":" +
                                std::to_string(units.end) + " reach beyond the " +
                                std::to_string(identity.unit_count) + " units of this run",
                     .kind = InputErrorKind::kUnitsBeyondRun,
                     .units = units,
                     .unit_count = identity.unit_count};
  // One thread over the whole search, to the stream: the plain search in
  // one piece, the reference the threaded runs are compared with. It has
  // no units, so a run that logs their costs takes the runner.
  if (description.threads == 1 && !description.census() && !description.units &&
      options.output.empty() && options.dealer == nullptr && options.unit_costs.empty())
    return RunSequential(description, options, identity, front);

  RunBoundary start;
  ClassCounts start_counts;
  start.next_unit = units.first;
  start.totals.best_upper_bound = static_cast<int32_t>(description.bound + 1);
  CheckPaths(options);
  OutputFile file;
  UnitCostLog cost_log;
  const bool to_file = !options.output.empty();
  const bool checkpointing = !options.checkpoint.empty();
  try {
    if (to_file && !PrepareFiles(options, identity, file, start, start_counts, front)) {
      SessionResult result;
      result.completed = true;
      result.nothing_to_do = true;
      return result;
    }
    if (!options.unit_costs.empty()) {
      cost_log.Open(options.unit_costs);
      // The same file through a name the paths did not show (a link to
      // the output that did not exist yet).
      if (to_file && file.identity() == cost_log.identity() &&
          KindOfPath(options.unit_costs) != PathKind::kCharacterDevice)
        throw InputError{.message = "the unit cost log " + Quoted(options.unit_costs) +
                                    " and the output " + Quoted(options.output) + " are one file",
                         .kind = InputErrorKind::kUnitCostLogIsRunFile,
                         .file = options.unit_costs,
                         .other_file = options.output,
                         .field = "output"};
    }
  } catch (const InputError&) {
    file.DiscardIfCreated();
    throw;
  }
  const bool fresh = start.next_unit == units.first && start.totals.cubes == 0 &&
                     start.totals.progress_updates == 0;

  SessionWriter writer(options, front, to_file ? &file : nullptr,
                       cost_log.is_open() ? &cost_log : nullptr, identity, start);
  if (description.counts) writer.SetCounts(start_counts);
  if (description.census() && !description.counts && !fresh)
    writer.SetByExtent(TallyClassLines(options.output));
  if (checkpointing && fresh) {
    // A checkpoint from the start on: a later run never mistakes this
    // output for a stranger's.
    writer.MarkUnsaved();
    if (std::string error = writer.SaveCheckpoint(0); !error.empty())
      return WriteFailed(std::move(error));
  }

  ParallelRunConfig config = ConfigFor(description, plan);
  config.units = {start.next_unit, units.end};
  config.time_limit = options.time_limit;
  config.interrupt = options.interrupt;
  config.carried = start.totals;
  if (cost_log.is_open()) {
    config.unit_cost = [&cost_log](size_t unit, double cpu_seconds) {
      cost_log.Add(unit, cpu_seconds);
    };
  }
  if (options.dealer != nullptr) options.dealer->Configure(config);
  RunOutcome outcome;
  try {
    outcome = RunParallel(plan, config, writer);
  } catch (const std::system_error& error) {
    throw InputError{"cannot start " + std::to_string(config.jobs) +
                     " search threads: " + error.what()};
  }
  if (outcome.setup_error != SetupError::kNone && outcome.setup_error != SetupError::kCancelled)
    throw InputError{DescribeSetupError(outcome.setup_error, description.bound)};
  if (outcome.write_failed) return WriteFailed(writer.error());
  // The last units' costs, before the summary and the checkpoint call the
  // run done.
  if (cost_log.is_open() && !cost_log.Flush()) return WriteFailed(cost_log.error());

  SessionResult result;
  result.completed = outcome.completed;
  result.totals = outcome.totals;
  result.totals.seconds += start.totals.seconds;
  ByExtent by_extent = writer.by_extent();
  const ClassCounts counts = writer.counts();
  if (description.counts)
    for (const auto& [extent, tally] : counts.by_extent)
      by_extent[extent] = {tally.classes, tally.cubes};
  // A census of counts has no lines: its summary is its result, in either format.
  if (options.format == Format::kJsonl || description.counts) {
    const std::string summary =
        description.counts
            ? CensusCountsSummaryLine(result.totals, result.completed, identity, counts)
        : description.census()
            ? CensusSummaryLine(result.totals, result.completed, identity, by_extent)
            : SummaryLine(result.totals, result.completed, identity);
    if (!writer.Write(summary)) return WriteFailed(writer.error());
  }
  const RunEnding ending =
      EndingOf(outcome.completed, outcome.cube_limit, options, outcome.totals.seconds);
  result.closing_message = description.census()
                               ? CensusClosingMessage(result.totals, ending, identity, by_extent)
                               : ClosingMessage(result.totals, ending, identity);

  const bool done = outcome.completed || outcome.cube_limit;
  result.end = done ? SessionResult::End::kDone : SessionResult::End::kStopped;
  if (checkpointing) {
    std::string error;
    if (done) {
      Checkpoint checkpoint;
      checkpoint.identity = identity;
      checkpoint.counts = counts;
      checkpoint.next_unit = units.end;
      checkpoint.totals = result.totals;
      checkpoint.finished = true;
      if (!file.Sync()) {
        error = file.error();
      } else {
        checkpoint.output_bytes = file.bytes();
        checkpoint.output_hash = file.hash();
        error = WriteFileAtomically(options.checkpoint, checkpoint.ToText());
      }
    } else {
      writer.MarkUnsaved();
      error = writer.SaveCheckpoint(outcome.totals.seconds);
      if (error.empty()) result.resume_unit = writer.next_unit();
    }
    if (!error.empty()) return WriteFailed(std::move(error));
  } else if (to_file && !file.Sync()) {
    return WriteFailed(file.error());
  }
  return result;
}

}  // namespace kubalto::run
