// The program's one window: the inputs of a run, the buttons that start and
// stop it, and every display. The whole search runs inside Command1_Click on
// the user-interface thread; the window stays alive through the event pumps
// the search makes (at entry 10's progress, after each cube, and at least
// every keep-alive interval in between).
#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>

#include "engine/search_driver.h"
#include "engine/search_state.h"
#include "ui/form1_layout.h"
#include "ui/input_text.h"
#include "ui/message_boxes.h"
#include "ui/process_end.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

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

  const SearchState& State() const { return state_; }
  bool SearchRunning() const { return search_running_; }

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
  class Callouts;

  void CreateControls();
  void CreateResultCells();
  void CreateWorkingDisplay();
  void SetTabOrder();
  void ConnectHandlers();
  void WatchSystemClose();

  // Procedures of a run.
  void ValidateInput();
  bool PrepareSearch();
  void ShowSolution();
  void ShowProgress();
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

  void RestoreWorkingBox(int k);
  void SetBackground(QLineEdit* box, QRgb colour);
  void SetTextColour(QLineEdit* box, QRgb colour);

  QPushButton* Button(Control c) const;
  QCheckBox* CheckBox(Control c) const;
  QLineEdit* TextBox(Control c) const;

  MessageBoxes& boxes_;
  ProcessEnd& process_end_;
  SearchState state_;
  std::unique_ptr<SearchCallouts> callouts_;  // a Callouts, calling back into this window

  std::array<QWidget*, kControlCount> controls_{};
  std::array<QLabel*, 64> result_cells_{};
  std::array<QLineEdit*, 16> working_display_{};

  bool search_running_ = false;
  bool pumping_ = false;
  // Set once the process has been ended (only a test's stand-in returns) or
  // the window has been closed with the session: the run is abandoned and
  // the window shows and asks nothing more.
  bool abandoned_ = false;
  // A quit of the application is being delivered: its close is not the user's.
  bool quit_in_progress_ = false;
  bool session_ending_ = false;
};

}  // namespace kubalto::ui
