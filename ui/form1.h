// The program's one window: the inputs of a run, the buttons that start and
// stop it, and every display. Command1_Click lasts as long as the run, but
// the search runs on worker threads (run/BackgroundRun, one per core): the
// window only keeps its event loop going and, some thirty times a second,
// shows the cubes the run has delivered in order and where its earliest unit
// stands. While the window asks a question the run is paused.
#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "engine/search_driver.h"
#include "engine/search_state.h"
#include "ui/form1_layout.h"
#include "ui/input_text.h"
#include "ui/message_boxes.h"
#include "ui/process_end.h"

class QCheckBox;
class QTimer;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kubalto::run {
class BackgroundRun;
struct ProgressPoint;
}  // namespace kubalto::run

namespace kubalto::ui {

// Why the window is asked to close.
enum UnloadMode : int16_t {
  kUnloadUser = 0,     // the close box, the system menu or the close shortcut
  kUnloadCode = 1,     // close() from the program (nothing in it does so)
  kUnloadSession = 2,  // the session ends (log-off, shut-down)
  kUnloadAppQuit = 3,  // the application is told to quit
};

class Form1 : public QWidget {
  Q_OBJECT

 public:
  Form1(MessageBoxes& boxes, ProcessEnd& process_end, QWidget* parent = nullptr);
  ~Form1() override;

  // Controls by their design names; the two arrays count from 1.
  QPushButton* Command1() const { return Button(Control::Command1); }
  QPushButton* Command2() const { return Button(Control::Command2); }
  QPushButton* Command3() const { return Button(Control::Command3); }
  QCheckBox* Check1() const { return CheckBox(Control::Check1); }
  QCheckBox* Check2() const { return CheckBox(Control::Check2); }
  QCheckBox* Check3() const { return CheckBox(Control::Check3); }
  QLineEdit* Text1() const { return TextBox(Control::Text1); }
  QLineEdit* Text2() const { return TextBox(Control::Text2); }
  QLineEdit* Text7(int k) const;   // k = 1..16
  QLabel* Label11(int n) const;    // n = 1..64
  QLabel* Label(Control c) const;  // Label1..Label17
  QLabel* Label4() const { return Label(Control::Label4); }
  QLabel* Label7() const { return Label(Control::Label7); }
  QLabel* Label10() const { return Label(Control::Label10); }
  QWidget* Line1() const { return Widget(Control::Line1); }
  QWidget* Line2() const { return Widget(Control::Line2); }
  QWidget* Widget(Control c) const { return controls_[static_cast<size_t>(c)]; }

  // The engine's fields as the window shows them: SolutionCount counts the
  // cubes shown so far, Entry holds the last one.
  const SearchState& State() const { return state_; }
  bool SearchRunning() const { return search_running_; }
  // Worker threads of the next runs; 0 (the default): one per core.
  void SetThreadCount(int threads) { thread_count_ = threads; }
  // Whether worker threads of a run may still be running, and whether the
  // run is paused (while a question is open).
  bool WorkersActive() const;
  bool RunPaused() const;

  // Event handlers of the design.
  void Command1_Click();
  void Command2_Click();
  void Command3_Click();
  void Form_QueryUnload(int16_t& Cancel, int16_t UnloadMode);

  // The text of the message that ends a run which found `count` cubes.
  static QString ClosingMessage(int32_t count);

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

  // Procedures of a run.
  void ValidateInput();
  bool PrepareSearch();
  bool RunSearch();
  void PollRun();
  void ShowSolution();
  void ShowProgress(const run::ProgressPoint& point);
  void StampStartTime();
  void StampStopTime();
  void ReportSolution();
  void ResetPanel();
  void PumpEvents();

  void RefuseInput(QLineEdit* box, TextFault fault);
  void Inform(const QString& text);
  Answer Ask(const QString& text, const QString& title, BoxButtons buttons);
  void EndProcess();
  void AbandonRun();
  void StopRun();

  void RestoreWorkingBox(int k);
  void SetBackground(QLineEdit* box, QRgb colour);
  void SetTextColour(QLineEdit* box, QRgb colour);

  QPushButton* Button(Control c) const;
  QCheckBox* CheckBox(Control c) const;
  QLineEdit* TextBox(Control c) const;

  MessageBoxes& boxes_;
  ProcessEnd& process_end_;
  SearchState state_;
  int thread_count_ = 0;
  std::unique_ptr<run::BackgroundRun> run_;  // the run in progress, or the last one
  QTimer* display_timer_ = nullptr;          // shows what the run reports
  bool awaiting_run_ = false;                // Command1_Click serves events till the end
  int questions_open_ = 0;

  std::array<QWidget*, kControlCount> controls_{};
  std::array<QLabel*, 64> result_cells_{};
  std::array<QLineEdit*, 16> working_display_{};

  bool search_running_ = false;
  bool pumping_ = false;
  bool polling_ = false;
  // Set once the process has been ended (only a test's stand-in returns) or
  // the window has been closed with the session: the run is abandoned and
  // the window shows and asks nothing more.
  bool abandoned_ = false;
  // A quit of the application is being delivered: its close is not the user's.
  bool quit_in_progress_ = false;
  bool session_ending_ = false;
};

}  // namespace kubalto::ui
