// The window's run, apart from its widgets. It turns what the user typed
// into a run's description (or the first fault in it), starts the run on the
// run library and, some thirty times a second, turns what the run has
// delivered into what the window shows: the cubes in their order (each on
// its own when the user asked to be asked at every cube, else only the
// last of them), where the earliest running unit stands, and the run's end.
// The window reacts to its signals and draws; it keeps no state of the run
// of its own. While the window holds the model (a question is open) the run
// is paused and nothing is delivered.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "kubalto/run/parallel_run.h"
#include "kubalto/run/window_inputs.h"
#include "kubalto/ui/input_text.h"

namespace kubalto::run {
class BackgroundRun;
}  // namespace kubalto::run

namespace kubalto::ui {

class RunModel : public QObject {
  Q_OBJECT

 public:
  // What the user typed and ticked.
  struct Inputs {
    QString bound;
    bool seeds_on = false;
    std::array<QString, 7> seeds;  // by run::kSeededEntries
    bool reduce = false;
  };
  // The first fault of the inputs: the box (0 for the bound, else the
  // seeded entry whose box it is) and what is wrong with it.
  struct Fault {
    int box = 0;
    TextFault fault = TextFault::kNone;
  };

  explicit RunModel(QObject* parent = nullptr);
  ~RunModel() override;  // a run still going is stopped and joined

  // Worker threads of the next runs; 0 (the default): one per core.
  void SetThreadCount(int threads) { thread_count_ = threads; }

  // The bound first, then (only when the seeds are on) the seeds in box
  // order; within a box: empty text, characters, range. The seeds' range
  // follows the bound.
  std::variant<run::RunDescription, Fault> Check(const Inputs& inputs) const;

  // Starts a run; an empty text, or why its thread could not start.
  QString Start(const run::RunDescription& description);
  // Whether the user is to be asked at every cube; read at each cube.
  void SetAskAtEachCube(bool ask) { ask_at_each_cube_ = ask; }
  // A question is open: the run waits and nothing is delivered until the
  // last hold is released.
  void Hold();
  void Release();
  // Stops the run and waits for its threads; nothing more is delivered,
  // neither cubes nor its end.
  void Abandon();
  // Back to the count of a window that has shown no run.
  void ClearCount() { solution_count_ = 0; }

  // From Start until the run's end is delivered or the run is abandoned.
  bool Running() const { return running_; }
  // Whether threads of a run may still be running; whether it is paused.
  bool WorkersActive() const;
  bool Paused() const;
  // The run in progress, or the last one started.
  const std::optional<run::RunDescription>& Description() const { return description_; }

  // What the window shows: the cubes delivered so far, the last of them
  // (entries 1..64 at 0..63) and the best upper bound after it (U + 1
  // before the first cube).
  int32_t SolutionCount() const { return solution_count_; }
  const std::array<int32_t, 64>& LastCube() const { return last_cube_; }
  int32_t BestUpperBound() const { return best_upper_bound_; }
  // The working display as it stood when the last cube was found: the
  // cube's own outer entries were the search's last progress before it.
  run::ProgressPoint ProgressAtLastCube() const;

  // The message that ends a run which found `count` cubes.
  static QString ClosingMessage(int32_t count);

  // Looks at the run now, as the timer does.
  void Poll();

 signals:
  // The last cube is to be reported on its own (the user asked to be
  // asked); delivery goes on when the slot returns.
  void cubeToReport();
  // Cubes went by unasked since the last look; the last one is to be shown.
  void cubesPassed();
  // The earliest running unit stands at `point`.
  void progressed(const kubalto::run::ProgressPoint& point);
  // Every cube has been delivered and the run's threads have ended.
  void finished();
  // The run could not run: `message` says why; `bound_at_fault` when no
  // search could be set up for the bound.
  void failed(const QString& message, bool bound_at_fault);

 private:
  void TakeCube(int64_t number, const run::RunCube& cube);
  void End();

  int thread_count_ = 0;
  bool ask_at_each_cube_ = false;
  std::unique_ptr<run::BackgroundRun> run_;  // the run in progress, or the last one
  std::optional<run::RunDescription> description_;
  QTimer timer_;
  bool running_ = false;
  bool polling_ = false;
  int holds_ = 0;

  int32_t solution_count_ = 0;
  std::array<int32_t, 64> last_cube_{};
  int32_t best_upper_bound_ = 0;
};

}  // namespace kubalto::ui
