#include "kubalto/ui/run_model.h"

#include <system_error>

#include "kubalto/results/result_format.h"
#include "kubalto/run/background_run.h"

namespace kubalto::ui {

RunModel::RunModel(QObject* parent) : QObject(parent) {
  // About thirty looks a second: smooth to the eye, and a small cost beside
  // a search that reports a thousand points a second per thread.
  timer_.setInterval(33);
  connect(&timer_, &QTimer::timeout, this, &RunModel::Poll);
}

RunModel::~RunModel() = default;

std::variant<run::RunDescription, RunModel::Fault> RunModel::Check(const Inputs& inputs) const {
  const ReadNumber bound = ReadUpperBound(inputs.bound);
  if (bound.fault != TextFault::kNone) return Fault{0, bound.fault};
  run::WindowRequest request;
  request.bound = bound.value;
  request.reduce = inputs.reduce;
  request.threads = thread_count_;
  if (inputs.seeds_on) {
    const run::SeedRange range = run::SeedRangeOf(bound.value);
    run::SeedList seeds{};
    for (size_t i = 0; i < seeds.size(); ++i) {
      const ReadNumber seed = ReadSeed(inputs.seeds[i], range.lowest, range.highest);
      if (seed.fault != TextFault::kNone) return Fault{run::kSeededEntries[i], seed.fault};
      seeds[i] = seed.value;
    }
    request.seeds = seeds;
  }
  return run::DescribeWindowRun(request);
}

QString RunModel::Start(const run::RunDescription& description) {
  description_ = description;
  solution_count_ = 0;
  last_cube_.fill(0);
  best_upper_bound_ = static_cast<int32_t>(description.bound + 1);
  run_ = std::make_unique<run::BackgroundRun>(description);
  if (holds_ > 0) run_->Pause();
  try {
    run_->Start();
  } catch (const std::system_error& error) {
    return QString::fromLocal8Bit(error.what());
  }
  running_ = true;
  timer_.start();
  return {};
}

void RunModel::Hold() {
  if (holds_++ == 0 && run_) run_->Pause();
}

// The workers wait at their next check point (within a keep-alive, 50 ms)
// while held.
void RunModel::Release() {
  if (--holds_ == 0 && run_) run_->Resume();
}

void RunModel::Abandon() {
  running_ = false;
  timer_.stop();
  if (run_) run_->StopAndJoin();
}

bool RunModel::WorkersActive() const { return run_ && run_->Active(); }
bool RunModel::Paused() const { return run_ && run_->Paused(); }

run::ProgressPoint RunModel::ProgressAtLastCube() const {
  return {0, last_cube_[7], last_cube_[11], last_cube_[12], last_cube_[9]};
}

QString RunModel::ClosingMessage(int32_t count) {
  return QStringLiteral("computation terminated\n") +
         QString::fromStdString(results::SolutionsFoundText(count));
}

// The cubes delivered since the last look, in order, each reported on its
// own while the user asks to be asked (the answer may change that, or end
// the run); cubes that go by unasked are counted one by one and only the
// last is shown. Then the point the earliest running unit has reached, and
// the end once every cube of a finished run has been taken.
void RunModel::Poll() {
  if (!running_ || holds_ > 0 || polling_) return;
  polling_ = true;
  // Read before the cubes are taken: every cube of a finished run is queued.
  const bool finished = run_->Finished();
  bool unshown = false;
  while (running_) {
    const std::optional<run::BackgroundRun::Delivered> delivered = run_->NextCube();
    if (!delivered) break;
    TakeCube(delivered->number, delivered->cube);
    if (!ask_at_each_cube_) {
      unshown = true;
      continue;
    }
    unshown = false;
    emit cubeToReport();
  }
  if (running_ && unshown) emit cubesPassed();
  if (running_) {
    if (const std::optional<run::ProgressPoint> point = run_->LatestStatus().earliest)
      emit progressed(*point);
  }
  if (running_ && finished) End();
  polling_ = false;
}

void RunModel::TakeCube(int64_t number, const run::RunCube& cube) {
  solution_count_ = static_cast<int32_t>(number);
  for (size_t i = 0; i < last_cube_.size(); ++i)
    last_cube_[i] = static_cast<int32_t>(cube.entries[i]);
  best_upper_bound_ = cube.best_upper_bound;
}

void RunModel::End() {
  running_ = false;
  timer_.stop();
  run_->StopAndJoin();
  if (const std::string failure = run_->Failure(); !failure.empty()) {
    emit failed(QString::fromStdString(failure), run_->Outcome().setup_error != SetupError::kNone);
    return;
  }
  emit finished();
}

}  // namespace kubalto::ui
