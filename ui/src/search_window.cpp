// Building the window: every control from the layout table, the two control
// arrays from their grid formulas, the tab order and the handlers.
#include "kubalto/ui/search_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSessionManager>
#include <QTimer>
#include <algorithm>

#include "fonts.h"
#include "window_palette.h"

namespace kubalto::ui {
namespace {

// A straight line one pixel wide in the window-text colour.
class LineWidget : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(rect(), palette().color(QPalette::WindowText));
  }
};

void Paint(QWidget* widget, QPalette::ColorRole role, QRgb colour) {
  QPalette palette = widget->palette();
  palette.setColor(role, QColor::fromRgb(colour));
  widget->setPalette(palette);
}

// A label, check box or the like on the window's light cyan.
void OnPanel(QWidget* widget) {
  widget->setAutoFillBackground(true);
  Paint(widget, QPalette::Window, kLightCyan);
}

QWidget* MakeControl(const ControlSpec& control, QWidget* parent) {
  const QString caption = QString::fromLatin1(control.caption);
  QWidget* widget = nullptr;
  switch (control.kind) {
    case Kind::kLabel: {
      auto* label = new QLabel(caption, parent);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      label->setWordWrap(true);
      label->setTextFormat(Qt::PlainText);
      widget = label;
      break;
    }
    case Kind::kTextBox: widget = new QLineEdit(caption, parent); break;
    case Kind::kCheckBox: widget = new QCheckBox(parent); break;
    case Kind::kButton: {
      auto* button = new QPushButton(caption, parent);
      button->setAutoDefault(false);
      widget = button;
      break;
    }
    case Kind::kLine: widget = new LineWidget(parent); break;
  }
  widget->setObjectName(QString::fromLatin1(control.name));
  widget->setGeometry(ToPixels(control.at));
  switch (control.look) {
    case Look::kPanelLabel: OnPanel(widget); break;
    case Look::kStopStamp:
      OnPanel(widget);
      Paint(widget, QPalette::WindowText, kBlack);
      break;
    case Look::kCreditLabel:
      OnPanel(widget);
      Paint(widget, QPalette::WindowText, kLightBlue);
      break;
    case Look::kOption: OnPanel(widget); break;
    case Look::kBigButton: widget->setFont(BigButtonFont()); break;
    case Look::kPlainButton: break;
    case Look::kSystemBox: static_cast<QLineEdit*>(widget)->setReadOnly(true); break;
    case Look::kWhiteBox: Paint(widget, QPalette::Base, kWhite); break;
    case Look::kLine: break;
  }
  return widget;
}

}  // namespace

SearchWindow::SearchWindow(MessageBoxes& boxes, ProcessEnd& process_end, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      boxes_(boxes),
      process_end_(process_end) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral(" \"perfect nearly magic\" 4x4x4 cubes"));
  setFixedSize(ToPixels(kClientWidthTwips), ToPixels(kClientHeightTwips));
  setFont(WindowFont());
  // Before the controls are made, so that every one of them inherits it.
  setPalette(WindowPalette());
  CreateControls();
  CreateResultCells();
  CreateWorkingDisplay();
  SetTabOrder();
  ConnectHandlers();
  WatchSystemClose();
  stop_at_solution_option_->setFocus();
}

SearchWindow::~SearchWindow() = default;  // a run still going is stopped and joined with the model

void SearchWindow::CreateControls() {
  for (size_t i = 0; i < kControls.size(); ++i) controls_[i] = MakeControl(kControls[i], this);
  auto as = [this]<typename T>(Control c, T*& member) {
    member = qobject_cast<T*>(control(c));
    Q_ASSERT(member != nullptr);
  };
  as(Control::Command1, start_button_);
  as(Control::Command2, stop_button_);
  as(Control::Command3, default_values_button_);
  as(Control::Check1, seeds_option_);
  as(Control::Check2, stop_at_solution_option_);
  as(Control::Check3, reduce_option_);
  as(Control::Text1, best_bound_box_);
  as(Control::Text2, bound_input_);
  as(Control::Label7, solution_counter_);
  as(Control::Label10, start_stamp_);
  as(Control::Label4, stop_stamp_);
  // Each check box sits on the end of its caption label and must stay visible.
  for (QCheckBox* option : {seeds_option_, stop_at_solution_option_, reduce_option_})
    option->raise();
  stop_button_->setVisible(false);
  stop_button_->setEnabled(false);
}

void SearchWindow::CreateResultCells() {
  for (int n = 1; n <= 64; ++n) {
    auto* cell = new QLabel(this);
    cell->setObjectName(QStringLiteral("Label11(%1)").arg(n));
    cell->setGeometry(ToPixels(ResultCellTwips(n)));
    cell->setAlignment(Qt::AlignCenter);
    cell->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    cell->setLineWidth(1);
    cell->setFont(ResultCellFont());
    cell->setAutoFillBackground(true);
    Paint(cell, QPalette::Window, kWhite);
    Paint(cell, QPalette::WindowText, kDarkBlue);
    result_cells_[static_cast<size_t>(n - 1)] = cell;
  }
}

void SearchWindow::CreateWorkingDisplay() {
  for (int k = 1; k <= 16; ++k) {
    auto* box = new QLineEdit(this);
    box->setObjectName(QStringLiteral("Text7(%1)").arg(k));
    box->setGeometry(ToPixels(WorkingBoxTwips(k)));
    box->setAlignment(Qt::AlignCenter);
    box->setFont(WorkingDisplayFont());
    working_boxes_[static_cast<size_t>(k - 1)] = box;
    RestoreWorkingBox(k);
  }
}

void SearchWindow::SetTabOrder() {
  std::vector<QWidget*> order{stop_at_solution_option_, stop_button_, start_button_};
  for (int k = 1; k <= 16; ++k) order.push_back(working_box(k));
  for (QWidget* w : std::initializer_list<QWidget*>{
           bound_input_, seeds_option_, default_values_button_, best_bound_box_, reduce_option_})
    order.push_back(w);
  for (size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

void SearchWindow::ConnectHandlers() {
  connect(start_button_, &QPushButton::clicked, this, &SearchWindow::OnStartClicked);
  connect(stop_button_, &QPushButton::clicked, this, &SearchWindow::OnStopClicked);
  connect(default_values_button_, &QPushButton::clicked, this,
          &SearchWindow::OnDefaultValuesClicked);
  // The model reads the option at each cube; the user may tick it at any time.
  connect(stop_at_solution_option_, &QCheckBox::toggled, &model_, &RunModel::SetAskAtEachCube);
  model_.SetAskAtEachCube(stop_at_solution_option_->isChecked());
  connect(&model_, &RunModel::cubeToReport, this, &SearchWindow::OnCubeToReport);
  connect(&model_, &RunModel::cubesPassed, this, &SearchWindow::OnCubesPassed);
  connect(&model_, &RunModel::progressed, this, &SearchWindow::ShowProgress);
  connect(&model_, &RunModel::finished, this, &SearchWindow::OnRunFinished);
  connect(&model_, &RunModel::failed, this, &SearchWindow::OnRunFailed);
}

// A close that comes with the end of the session or a quit of the
// application is the system's, not the user's; QCloseEvent does not say so.
void SearchWindow::WatchSystemClose() {
  qApp->installEventFilter(this);
  connect(qApp, &QGuiApplication::commitDataRequest, this,
          [this](QSessionManager&) { session_ending_ = true; });
  connect(qApp, &QCoreApplication::aboutToQuit, this, &SearchWindow::AbandonRun);
}

bool SearchWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == qApp && event->type() == QEvent::Quit) {
    // The application closes its windows while this event is delivered; the
    // flag is dropped afterwards in case something refuses the quit.
    quit_in_progress_ = true;
    QTimer::singleShot(0, this, [this] { quit_in_progress_ = false; });
  }
  return QWidget::eventFilter(watched, event);
}

void SearchWindow::paintEvent(QPaintEvent*) {
  QPainter(this).fillRect(rect(), QColor::fromRgb(kLightCyan));
}

void SearchWindow::closeEvent(QCloseEvent* event) {
  if (abandoned_) {
    event->accept();
    return;
  }
  const CloseReason reason = session_ending_        ? CloseReason::kSession
                             : quit_in_progress_    ? CloseReason::kAppQuit
                             : event->spontaneous() ? CloseReason::kUser
                                                    : CloseReason::kProgram;
  if (!QueryClose(reason) && !abandoned_) {
    event->ignore();
    return;
  }
  // The window goes: a search in progress must not go on without it.
  if (reason != CloseReason::kUser && reason != CloseReason::kProgram) AbandonRun();
  event->accept();
}

QLineEdit* SearchWindow::working_box(int k) const {
  Q_ASSERT(k >= 1 && k <= 16);
  return working_boxes_[static_cast<size_t>(k - 1)];
}

QLineEdit* SearchWindow::seed_input(int k) const {
  Q_ASSERT(std::find(kSeedBoxes.begin(), kSeedBoxes.end(), k) != kSeedBoxes.end());
  return working_box(k);
}

QLabel* SearchWindow::result_cell(int n) const {
  Q_ASSERT(n >= 1 && n <= 64);
  return result_cells_[static_cast<size_t>(n - 1)];
}

QLabel* SearchWindow::label(Control c) const {
  Q_ASSERT(SpecOf(c).kind == Kind::kLabel);
  return static_cast<QLabel*>(control(c));
}

// The colours and the read-only flag that box k has when the window opens.
void SearchWindow::RestoreWorkingBox(int k) {
  QLineEdit* box = working_box(k);
  const WorkingBoxStart start = WorkingBoxStartState(k);
  box->setPalette(QPalette());
  if (start.has_background) SetBackground(box, start.background);
  box->setReadOnly(start.read_only);
}

void SearchWindow::SetBackground(QLineEdit* box, QRgb colour) {
  Paint(box, QPalette::Base, colour);
}
void SearchWindow::SetTextColour(QLineEdit* box, QRgb colour) {
  Paint(box, QPalette::Text, colour);
}

}  // namespace kubalto::ui
