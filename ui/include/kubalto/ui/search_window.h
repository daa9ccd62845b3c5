// The program's one window: the inputs of a run, the buttons that start and
// stop it, and every display. The run itself is the model's (RunModel, on
// the run library's worker threads): "start" checks the inputs, starts the
// run and returns to the event loop; the window then answers the model's
// signals (cubes, progress, the end) and the user's clicks, and asks its
// questions, as they come. While the window asks a question the run is
// paused.
//
// Controls are reached by their role; each keeps the name it has in the
// design as its Qt object name (Command1, Text7(8), Label11(64), ...), which
// is how the tests find the ones they name.
#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <optional>

#include "kubalto/results/run_description.h"
#include "kubalto/run/run_terms.h"
#include "kubalto/ui/input_text.h"
#include "kubalto/ui/message_boxes.h"
#include "kubalto/ui/process_end.h"
#include "kubalto/ui/run_model.h"
#include "kubalto/ui/window_layout.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kubalto::ui {

// Why the window is asked to close.
enum class CloseReason {
  kUser = 0,     // the close box, the system menu or the close shortcut
  kProgram = 1,  // close() from the program (nothing in it does so)
  kSession = 2,  // the session ends (log-off, shut-down)
  kAppQuit = 3,  // the application is told to quit
};

// The program's one window: the inputs of a search, its working display and
// the cubes it finds. Its Qt object name stays "Form1", the name its
// controls' names (Label13, Text7(8), ...) belong with.
class SearchWindow : public QWidget {
  Q_OBJECT

 public:
  SearchWindow(MessageBoxes& boxes, ProcessEnd& process_end, QWidget* parent = nullptr);
  ~SearchWindow() override;

  // Controls by their role (design names in brackets).
  QPushButton* start_button() const { return start_button_; }                      // Command1
  QPushButton* stop_button() const { return stop_button_; }                        // Command2
  QPushButton* default_values_button() const { return default_values_button_; }    // Command3
  QCheckBox* seeds_option() const { return seeds_option_; }                        // Check1
  QCheckBox* stop_at_solution_option() const { return stop_at_solution_option_; }  // Check2
  QCheckBox* reduce_option() const { return reduce_option_; }                      // Check3
  QLineEdit* best_bound_box() const { return best_bound_box_; }                    // Text1
  QLineEdit* bound_input() const { return bound_input_; }                          // Text2
  QLabel* solution_counter() const { return solution_counter_; }                   // Label7
  QLabel* start_stamp() const { return start_stamp_; }                             // Label10
  QLabel* stop_stamp() const { return stop_stamp_; }                               // Label4
  QLineEdit* working_box(int k) const;  // k = 1..16 (Text7(k))
  QLineEdit* seed_input(int k) const;   // k in kSeedBoxes: the seed of entry k (Text7(k))
  QLabel* result_cell(int n) const;     // n = 1..64, entry n (Label11(n))
  // Any single control of the layout table (captions, lines).
  QWidget* control(Control c) const { return controls_[static_cast<size_t>(c)]; }
  QLabel* label(Control c) const;

  // The run behind the window: its count, last cube, description.
  const RunModel& model() const { return model_; }
  // Worker threads of the next runs; 0 (the default): one per core.
  void SetThreadCount(int threads) { model_.SetThreadCount(threads); }
  // From a start that passed its checks until the panel is idle again after
  // the closing message, or the run is abandoned.
  bool RunInProgress() const { return run_in_progress_; }
  // The search itself is live (its end not yet delivered).
  bool SearchRunning() const { return model_.Running(); }
  bool WorkersActive() const { return model_.WorkersActive(); }
  bool RunPaused() const { return model_.Paused(); }

 signals:
  // A run is over: its closing message was dismissed and the panel reset,
  // it could not run, or it was abandoned.
  void runEnded();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void CreateControls();
  void CreateResultCells();
  void CreateWorkingDisplay();
  void SetTabOrder();
  void ConnectHandlers();
  void WatchSystemClose();

  // The user's actions.
  void OnStartClicked();
  void OnStopClicked();
  void OnDefaultValuesClicked();
  // Whether the window may close; asks the user when the close is theirs.
  bool QueryClose(CloseReason reason);

  // The run, as the model reports it.
  void OnCubeToReport();
  void OnCubesPassed();
  void OnRunFinished();
  void OnRunFailed(const QString& message, bool bound_at_fault);
  void ShowClosingMessage();
  void EndRun();

  std::optional<run::RunDescription> CheckInputs();
  void SwitchPanelToRunning();
  void ResetPanel();
  void ShowSolution();
  void ShowProgress(const run::ProgressPoint& point);
  void StampStartTime();
  void StampStopTime();
  void ReportSolution();

  void Inform(const QString& text);
  Answer Ask(const QString& text, const QString& title, BoxButtons buttons);
  void EndProcess();
  void AbandonRun();

  void RestoreWorkingBox(int k);
  void SetBackground(QLineEdit* box, QRgb colour);
  void SetTextColour(QLineEdit* box, QRgb colour);

  MessageBoxes& boxes_;
  ProcessEnd& process_end_;
  RunModel model_;

  std::array<QWidget*, kControlCount> controls_{};
  QPushButton* start_button_ = nullptr;
  QPushButton* stop_button_ = nullptr;
  QPushButton* default_values_button_ = nullptr;
  QCheckBox* seeds_option_ = nullptr;
  QCheckBox* stop_at_solution_option_ = nullptr;
  QCheckBox* reduce_option_ = nullptr;
  QLineEdit* best_bound_box_ = nullptr;
  QLineEdit* bound_input_ = nullptr;
  QLabel* solution_counter_ = nullptr;
  QLabel* start_stamp_ = nullptr;
  QLabel* stop_stamp_ = nullptr;
  std::array<QLabel*, 64> result_cells_{};
  std::array<QLineEdit*, 16> working_boxes_{};

  bool run_in_progress_ = false;
  // The run has ended and its closing message waits for the event loop
  // (and for an open question to be answered).
  bool closing_due_ = false;
  int questions_open_ = 0;
  // Set once the process has been ended (only a test's stand-in returns) or
  // the window has been closed with the session: the run is abandoned and
  // the window shows and asks nothing more.
  bool abandoned_ = false;
  // A quit of the application is being delivered: its close is not the user's.
  bool quit_in_progress_ = false;
  bool session_ending_ = false;
};

}  // namespace kubalto::ui
