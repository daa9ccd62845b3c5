// What the window does: input checks, the run, the displays and the questions.
// Every handler returns to the event loop; a run goes on in the model, whose
// signals bring its cubes, its progress and its end.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <variant>

#include "kubalto/ui/search_window.h"
#include "kubalto/ui/time_stamp.h"

namespace kubalto::ui {
namespace {

static_assert(kSeedBoxes == run::kSeededEntries, "box k holds the seed of entry k");

const QString kBoxTitle = QStringLiteral("Kubalto");
const QString kTerminateQuestion = QStringLiteral("terminate program ?");

QString Number(int32_t value) { return QString::number(value); }

}  // namespace

// ---- Input checks and default seeds ----------------------------------------

// Checks U and, when the seeds are to be used, the seven seeds; reports the
// first fault only, with its box marked light red.
std::optional<run::RunDescription> SearchWindow::CheckInputs() {
  // Repaint first: this removes the red mark of an earlier failed check.
  for (int k : kSeedBoxes) SetBackground(seed_input(k), kLightYellow);
  SetBackground(bound_input_, kWhite);

  RunModel::Inputs inputs;
  inputs.bound = bound_input_->text();
  inputs.seeds_on = seeds_option_->isChecked();
  for (size_t i = 0; i < kSeedBoxes.size(); ++i)
    inputs.seeds[i] = seed_input(kSeedBoxes[i])->text();
  inputs.reduce = reduce_option_->isChecked();
  const std::variant<run::RunDescription, RunModel::Fault> checked = model_.Check(inputs);
  if (const auto* fault = std::get_if<RunModel::Fault>(&checked)) {
    SetBackground(fault->box == 0 ? bound_input_ : seed_input(fault->box), kLightRed);
    Inform(FaultMessage(fault->fault));
    return std::nullopt;
  }
  return std::get<run::RunDescription>(checked);
}

void SearchWindow::OnDefaultValuesClicked() {
  for (size_t i = 0; i < kSeedBoxes.size(); ++i)
    seed_input(kSeedBoxes[i])->setText(Number(run::kDefaultSeedList[i]));
}

// ---- The run ------------------------------------------------------------------

void SearchWindow::OnStartClicked() {
  const std::optional<run::RunDescription> description = CheckInputs();
  if (!description) return;
  StampStartTime();
  SwitchPanelToRunning();
  run_in_progress_ = true;
  if (const QString error = model_.Start(*description); !error.isEmpty()) {
    Inform(QStringLiteral("cannot start the search: ") + error);
    ResetPanel();
    EndRun();
  }
}

// Every cube has been shown; the closing message waits until the window
// has handled what is pending, as the user sees the final count first.
void SearchWindow::OnRunFinished() {
  StampStopTime();
  solution_counter_->setText(Number(model_.SolutionCount()));
  closing_due_ = true;
  QTimer::singleShot(0, this, &SearchWindow::ShowClosingMessage);
}

// Not while a question is open ("stop" clicked as the run ended): the
// answer comes first, and Yes leaves without the closing message.
void SearchWindow::ShowClosingMessage() {
  if (!closing_due_ || abandoned_ || questions_open_ > 0) return;
  closing_due_ = false;
  Inform(RunModel::ClosingMessage(model_.SolutionCount()));
  ResetPanel();
  EndRun();
}

// The run could not run: no search could be set up for its bound (the value
// pool of U cannot be had), or its threads could not start.
void SearchWindow::OnRunFailed(const QString& message, bool bound_at_fault) {
  if (bound_at_fault) SetBackground(bound_input_, kLightRed);
  Inform(message);
  ResetPanel();
  EndRun();
}

void SearchWindow::EndRun() {
  run_in_progress_ = false;
  emit runEnded();
}

void SearchWindow::SwitchPanelToRunning() {
  start_button_->setEnabled(false);
  start_button_->setVisible(false);
  default_values_button_->setEnabled(false);
  default_values_button_->setVisible(false);
  seeds_option_->setEnabled(false);
  reduce_option_->setEnabled(false);
  stop_button_->move(ToPixels(kCommand2RunningAtTwips.x()), ToPixels(kCommand2RunningAtTwips.y()));
  stop_button_->setEnabled(true);
  stop_button_->setVisible(true);
  for (int j = 1; j <= 16; ++j) {
    working_box(j)->setReadOnly(true);
    SetTextColour(working_box(j), kGrey);
  }
}

// Back to idle: nothing of the run stays on screen, the options keep their
// ticks, and the sixteen boxes are as they were when the window opened, so
// seeds can be typed again.
void SearchWindow::ResetPanel() {
  stop_button_->setVisible(false);
  stop_button_->setEnabled(false);
  start_button_->setVisible(true);
  start_button_->setEnabled(true);
  stop_at_solution_option_->setEnabled(true);
  model_.ClearCount();
  solution_counter_->clear();
  start_stamp_->clear();
  stop_stamp_->clear();
  for (int n = 1; n <= 64; ++n) result_cell(n)->clear();
  for (int j = 1; j <= 16; ++j) {
    working_box(j)->clear();
    RestoreWorkingBox(j);
  }
  seeds_option_->setEnabled(true);
  reduce_option_->setEnabled(true);
  best_bound_box_->clear();
  default_values_button_->setVisible(true);
  default_values_button_->setEnabled(true);
}

// A cube the user asked to be asked about: the working display as it stood
// when the search found it, its stop time, the cube and the question.
void SearchWindow::OnCubeToReport() {
  ShowProgress(model_.ProgressAtLastCube());
  StampStopTime();
  ReportSolution();
}

void SearchWindow::OnCubesPassed() {
  StampStopTime();
  ShowSolution();
}

// ---- Displays -------------------------------------------------------------------

void SearchWindow::ShowSolution() {
  solution_counter_->setText(Number(model_.SolutionCount()));
  for (int n = 1; n <= 64; ++n)
    result_cell(n)->setText(Number(model_.LastCube()[static_cast<size_t>(n - 1)]));
  if (reduce_option_->isChecked()) best_bound_box_->setText(Number(model_.BestUpperBound()));
}

void SearchWindow::ShowProgress(const run::ProgressPoint& point) {
  working_box(8)->setText(Number(point.entry8));
  working_box(12)->setText(Number(point.entry12));
  working_box(13)->setText(Number(point.entry13));
  working_box(10)->setText(Number(point.entry10));
  working_box(11)->clear();
  working_box(14)->clear();
  working_box(15)->clear();
}

void SearchWindow::StampStartTime() { start_stamp_->setText(CurrentTimeStamp()); }
void SearchWindow::StampStopTime() { stop_stamp_->setText(CurrentTimeStamp()); }

// ---- Questions and the end of the program ---------------------------------------

void SearchWindow::ReportSolution() {
  ShowSolution();
  if (!stop_at_solution_option_->isChecked()) return;
  switch (Ask(QStringLiteral("continue stop at next solution ?"), kBoxTitle,
              BoxButtons::kYesNoCancel)) {
    case Answer::kYes: return;
    case Answer::kNo: stop_at_solution_option_->setChecked(false); return;
    case Answer::kCancel:
    case Answer::kOk:
      stop_at_solution_option_->setChecked(false);
      if (Ask(kTerminateQuestion, kBoxTitle, BoxButtons::kYesNo) == Answer::kYes) EndProcess();
      return;
  }
}

void SearchWindow::OnStopClicked() {
  StampStopTime();
  if (Ask(kTerminateQuestion, kBoxTitle, BoxButtons::kYesNo) == Answer::kYes) return EndProcess();
  stop_stamp_->clear();
}

bool SearchWindow::QueryClose(CloseReason reason) {
  StampStopTime();
  if (reason != CloseReason::kUser && reason != CloseReason::kProgram) return true;
  if (Ask(kTerminateQuestion, windowTitle(), BoxButtons::kYesNo) == Answer::kYes) {
    EndProcess();
    return true;
  }
  stop_stamp_->clear();
  return false;
}

void SearchWindow::Inform(const QString& text) {
  boxes_.Show(this, {text, kBoxTitle, BoxIcon::kInformation, BoxButtons::kOk});
}

// While a question is open the search does not advance and nothing of it is
// shown. A run that ended meanwhile shows its closing message afterwards.
Answer SearchWindow::Ask(const QString& text, const QString& title, BoxButtons buttons) {
  if (questions_open_++ == 0) model_.Hold();
  const Answer answer = boxes_.Show(this, {text, title, BoxIcon::kQuestion, buttons});
  if (--questions_open_ == 0) {
    model_.Release();
    if (closing_due_) QTimer::singleShot(0, this, &SearchWindow::ShowClosingMessage);
  }
  return answer;
}

// The workers are stopped and joined first, so no thread of the run
// outlives the decision.
void SearchWindow::EndProcess() {
  model_.Abandon();
  process_end_.EndProcess();
  // Reached only when a test stands in for the real ending.
  AbandonRun();
}

void SearchWindow::AbandonRun() {
  abandoned_ = true;
  closing_due_ = false;
  model_.Abandon();
  if (run_in_progress_) EndRun();
}

}  // namespace kubalto::ui
