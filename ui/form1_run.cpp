// What the window does: input checks, the run, the displays and the questions.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "engine/search_driver.h"
#include "ui/form1.h"
#include "ui/time_stamp.h"

namespace kubalto::ui {
namespace {

const QString kBoxTitle = QStringLiteral("Kubalto");
const QString kTerminateQuestion = QStringLiteral("terminate program ?");

QString Number(int32_t value) { return QString::number(value); }

}  // namespace

// ---- Input checks and default seeds ----------------------------------------

// Checks U and, when the seeds are to be used, the seven seeds; reports the
// first fault only. Sets the limits as soon as U has passed.
void Form1::ValidateInput() {
  // Repaint first: this removes the red mark of an earlier failed check.
  for (int k : kSeedBoxes) SetBackground(Text7(k), kLightYellow);
  SetBackground(Text2(), kWhite);

  const ReadNumber bound = ReadUpperBound(Text2()->text());
  if (bound.fault != TextFault::kNone) return RefuseInput(Text2(), bound.fault);
  state_.UpperLimit = bound.value + 1;
  state_.LowerLimit = 64 - bound.value;

  if (!Check1()->isChecked()) return;
  for (int k : kSeedBoxes) {
    const ReadNumber seed = ReadSeed(Text7(k)->text(), state_.LowerLimit, state_.UpperLimit);
    if (seed.fault != TextFault::kNone) return RefuseInput(Text7(k), seed.fault);
  }
}

void Form1::RefuseInput(QLineEdit* box, TextFault fault) {
  SetBackground(box, kLightRed);
  Inform(FaultMessage(fault));
  state_.InputError = 1;
}

void Form1::Command3_Click() {
  static constexpr std::array<const char*, 7> kDefaultTexts{"-3", "48", "16", "62",
                                                            "17", "6",  "56"};
  for (size_t i = 0; i < kSeedBoxes.size(); ++i)
    Text7(kSeedBoxes[i])->setText(QString::fromLatin1(kDefaultTexts[i]));
}

// ---- The run ------------------------------------------------------------------

void Form1::Command1_Click() {
  state_.InputError = 0;
  ValidateInput();
  if (state_.InputError != 0) return;
  StampStartTime();
  if (!PrepareSearch()) return;
  PumpEvents();

  search_running_ = true;
  if (!abandoned_) SearchCubes(state_, *callouts_);
  search_running_ = false;
  // A run whose process was ended, or whose window went with the session,
  // leaves without its closing message.
  if (abandoned_) return;

  StampStopTime();
  Label7()->setText(Number(state_.SolutionCount));
  PumpEvents();
  if (abandoned_) return;
  Inform(ClosingMessage(state_.SolutionCount));
  ResetPanel();
}

QString Form1::ClosingMessage(int32_t count) {
  QString message = QStringLiteral("computation terminated");
  if (count == 0) message += QStringLiteral("\nno solution was found.");
  if (count == 1) message += QStringLiteral("\nexactly one solution was found.");
  if (count > 1)
    message += QStringLiteral("\n") + Number(count) + QStringLiteral(" solutions were found.");
  return message;
}

// Sets up the engine from the boxes ValidateInput has just accepted and
// switches the panel to running. False (with a message) when the value pool
// of U cannot be allocated.
bool Form1::PrepareSearch() {
  const int32_t u = ReadUpperBound(Text2()->text()).value;
  const bool seeds_on = Check1()->isChecked();
  Seeds seeds;
  if (seeds_on) {
    auto seed = [&](int k) { return ReadSeed(Text7(k)->text(), 64 - u, u + 1).value; };
    seeds.seed8 = seed(8);
    seeds.seed12 = seed(12);
    seeds.seed13 = seed(13);
    seeds.seed10 = seed(10);
    seeds.seed11 = seed(11);
    seeds.seed14 = seed(14);
    seeds.seed15 = seed(15);
  }
  if (const SetupError error = InitSearchState(state_, u, seeds_on, seeds);
      error != SetupError::kNone) {
    Label10()->clear();
    SetBackground(Text2(), kLightRed);
    Inform(QString::fromStdString(DescribeSetupError(error, u)));
    return false;
  }

  Command1()->setEnabled(false);
  Command1()->setVisible(false);
  Command3()->setEnabled(false);
  Command3()->setVisible(false);
  Check1()->setEnabled(false);
  Check3()->setEnabled(false);
  Command2()->move(ToPixels(kCommand2RunningAtTwips.x()), ToPixels(kCommand2RunningAtTwips.y()));
  Command2()->setEnabled(true);
  Command2()->setVisible(true);
  for (int j = 1; j <= 16; ++j) {
    Text7(j)->setReadOnly(true);
    SetTextColour(Text7(j), kGrey);
  }
  return true;
}

// Back to idle: nothing of the run stays on screen, the options keep their
// ticks, and the sixteen boxes are as they were when the window opened, so
// seeds can be typed again.
void Form1::ResetPanel() {
  Command2()->setVisible(false);
  Command2()->setEnabled(false);
  Command1()->setVisible(true);
  Command1()->setEnabled(true);
  Check2()->setEnabled(true);
  state_.SolutionCount = 0;
  Label7()->clear();
  Label10()->clear();
  Label4()->clear();
  for (int n = 1; n <= 64; ++n) Label11(n)->clear();
  for (int j = 1; j <= 16; ++j) {
    Text7(j)->clear();
    RestoreWorkingBox(j);
  }
  Check1()->setEnabled(true);
  Check3()->setEnabled(true);
  Text1()->clear();
  Command3()->setVisible(true);
  Command3()->setEnabled(true);
}

// Lets the window handle what is pending. A handler that runs inside the
// pump (a question over "stop", say) must not start another pump.
void Form1::PumpEvents() {
  if (pumping_) return;
  pumping_ = true;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  pumping_ = false;
}

// ---- Displays -------------------------------------------------------------------

void Form1::ShowSolution() {
  Label7()->setText(Number(state_.SolutionCount));
  for (int n = 1; n <= 64; ++n) Label11(n)->setText(Number(state_.Entry[static_cast<size_t>(n)]));
  if (Check3()->isChecked()) Text1()->setText(Number(state_.BestUpperBound));
}

void Form1::ShowProgress() {
  Text7(8)->setText(Number(state_.Entry[8]));
  Text7(12)->setText(Number(state_.Entry[12]));
  Text7(13)->setText(Number(state_.Entry[13]));
  Text7(10)->setText(Number(state_.Entry[10]));
  Text7(11)->clear();
  Text7(14)->clear();
  Text7(15)->clear();
}

void Form1::StampStartTime() { Label10()->setText(CurrentTimeStamp()); }
void Form1::StampStopTime() { Label4()->setText(CurrentTimeStamp()); }

// ---- Questions and the end of the program ---------------------------------------

void Form1::ReportSolution() {
  ShowSolution();
  if (!Check2()->isChecked()) return;
  switch (Ask(QStringLiteral("continue stop at next solution ?"), kBoxTitle,
              BoxButtons::kYesNoCancel)) {
    case Answer::kYes: return;
    case Answer::kNo: Check2()->setChecked(false); return;
    case Answer::kCancel:
    case Answer::kOk:
      Check2()->setChecked(false);
      if (Ask(kTerminateQuestion, kBoxTitle, BoxButtons::kYesNo) == Answer::kYes) EndProcess();
      return;
  }
}

void Form1::Command2_Click() {
  StampStopTime();
  if (Ask(kTerminateQuestion, kBoxTitle, BoxButtons::kYesNo) == Answer::kYes) return EndProcess();
  Label4()->clear();
}

void Form1::Form_QueryUnload(int16_t& Cancel, int16_t UnloadMode) {
  StampStopTime();
  if (UnloadMode != kUnloadUser && UnloadMode != kUnloadCode) return;
  if (Ask(kTerminateQuestion, windowTitle(), BoxButtons::kYesNo) == Answer::kYes)
    return EndProcess();
  Cancel = 1;
  Label4()->clear();
}

void Form1::Inform(const QString& text) {
  boxes_.Show(this, {text, kBoxTitle, BoxIcon::kInformation, BoxButtons::kOk});
}

Answer Form1::Ask(const QString& text, const QString& title, BoxButtons buttons) {
  return boxes_.Show(this, {text, title, BoxIcon::kQuestion, buttons});
}

void Form1::EndProcess() {
  process_end_.EndProcess();
  // Reached only when a test stands in for the real ending.
  AbandonRun();
}

void Form1::AbandonRun() {
  abandoned_ = true;
  callouts_->RequestStop();
}

}  // namespace kubalto::ui
