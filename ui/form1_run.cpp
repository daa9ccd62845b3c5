// What the window does: input checks, the run, the displays and the questions.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <system_error>

#include "engine/search_driver.h"
#include "run/background_run.h"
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
  if (abandoned_) return;

  search_running_ = true;
  const bool ended = RunSearch();
  search_running_ = false;
  // A run whose process was ended, or whose window went with the session,
  // leaves without its closing message.
  if (abandoned_ || !ended) return;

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
  // The workers search on pools of their own.
  state_.ValuePool = ValueFlags();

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

// Runs the search prepared in state_ on worker threads and shows what they
// report until the run ends (true) or is abandoned or fails to start
// (false). The event loop here serves the window for as long as the run
// lasts, as the search's own event pumps once did.
bool Form1::RunSearch() {
  run::RunDescription description;
  description.bound = state_.UpperLimit - 1;
  description.seeds_on = state_.SeedsConsumed == 0;
  description.seeds = {state_.Seed8,  state_.Seed10, state_.Seed11, state_.Seed12,
                       state_.Seed13, state_.Seed14, state_.Seed15};
  description.reduce = Check3()->isChecked();
  description.threads = thread_count_;
  run_ = std::make_unique<run::BackgroundRun>(description);
  try {
    run_->Start();
  } catch (const std::system_error& error) {
    Inform(QStringLiteral("cannot start the search: ") + QString::fromLocal8Bit(error.what()));
    ResetPanel();
    return false;
  }
  // Not a QEventLoop: a quit of the application (which comes with its own
  // close requests) would end it and every later one at once.
  awaiting_run_ = true;
  display_timer_->start();
  while (awaiting_run_) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  display_timer_->stop();
  StopRun();
  if (abandoned_) return false;
  if (const std::string failure = run_->Failure(); !failure.empty()) {
    Inform(QString::fromStdString(failure));
    ResetPanel();
    return false;
  }
  return true;
}

// What the window shows of a run, at each tick of the display timer: the
// cubes delivered since the last tick, in order, each asked about when
// "stop at next solution" is ticked; then the point the earliest running
// unit has reached. Cubes that go by without a question are counted one by
// one and only the last is drawn. Nothing happens while a question is open.
void Form1::PollRun() {
  if (!run_ || abandoned_ || questions_open_ > 0 || polling_) return;
  polling_ = true;
  // Read before the cubes are taken: every cube of a finished run is queued.
  const bool finished = run_->Finished();
  bool undrawn = false;
  while (std::optional<run::BackgroundRun::Delivered> delivered = run_->NextCube()) {
    state_.SolutionCount = static_cast<int32_t>(delivered->number);
    for (int n = 1; n <= 64; ++n)
      state_.Entry[static_cast<size_t>(n)] =
          static_cast<int32_t>(delivered->cube.entries[static_cast<size_t>(n - 1)]);
    state_.BestUpperBound = delivered->cube.best_upper_bound;
    if (!Check2()->isChecked()) {
      undrawn = true;
      continue;
    }
    // The display as it stood when the search found this cube: the cube's
    // own entries 8, 12, 13 and 10 were the last progress before it.
    ShowProgress({0, state_.Entry[8], state_.Entry[12], state_.Entry[13], state_.Entry[10]});
    StampStopTime();
    ReportSolution();
    undrawn = false;
    if (abandoned_) break;
  }
  if (!abandoned_) {
    if (undrawn) {
      StampStopTime();
      ShowSolution();
    }
    if (const std::optional<run::ProgressPoint> point = run_->LatestStatus().earliest)
      ShowProgress(*point);
    if (finished) awaiting_run_ = false;
  }
  polling_ = false;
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

void Form1::ShowProgress(const run::ProgressPoint& point) {
  Text7(8)->setText(Number(point.entry8));
  Text7(12)->setText(Number(point.entry12));
  Text7(13)->setText(Number(point.entry13));
  Text7(10)->setText(Number(point.entry10));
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

// While a question is open the search does not advance: its workers wait
// at their next check point (within a keep-alive, 50 ms) until the answer.
Answer Form1::Ask(const QString& text, const QString& title, BoxButtons buttons) {
  if (questions_open_++ == 0 && run_) run_->Pause();
  const Answer answer = boxes_.Show(this, {text, title, BoxIcon::kQuestion, buttons});
  if (--questions_open_ == 0 && run_) run_->Resume();
  return answer;
}

// The workers are stopped and joined first, so no thread of the run
// outlives the decision.
void Form1::EndProcess() {
  StopRun();
  process_end_.EndProcess();
  // Reached only when a test stands in for the real ending.
  AbandonRun();
}

void Form1::AbandonRun() {
  abandoned_ = true;
  StopRun();
  awaiting_run_ = false;
}

void Form1::StopRun() {
  if (run_) run_->StopAndJoin();
}

bool Form1::WorkersActive() const { return run_ && run_->Active(); }
bool Form1::RunPaused() const { return run_ && run_->Paused(); }

}  // namespace kubalto::ui
