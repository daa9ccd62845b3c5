// Building the window: every control from the layout table, the two control
// arrays from their grid formulas, the tab order and the handlers.
#include "ui/form1.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSessionManager>
#include <QTimer>

#include "engine/search_driver.h"
#include "run/background_run.h"
#include "ui/fonts.h"
#include "ui/window_palette.h"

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

Form1::Form1(MessageBoxes& boxes, ProcessEnd& process_end, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      boxes_(boxes),
      process_end_(process_end),
      display_timer_(new QTimer(this)) {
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
  Check2()->setFocus();
}

Form1::~Form1() = default;  // a run still going is stopped and joined with run_

void Form1::CreateControls() {
  for (size_t i = 0; i < kControls.size(); ++i) controls_[i] = MakeControl(kControls[i], this);
  // Each check box sits on the end of its caption label and must stay visible.
  for (Control c : {Control::Check1, Control::Check2, Control::Check3}) Widget(c)->raise();
  Command2()->setVisible(false);
  Command2()->setEnabled(false);
}

void Form1::CreateResultCells() {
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

void Form1::CreateWorkingDisplay() {
  for (int k = 1; k <= 16; ++k) {
    auto* box = new QLineEdit(this);
    box->setObjectName(QStringLiteral("Text7(%1)").arg(k));
    box->setGeometry(ToPixels(WorkingBoxTwips(k)));
    box->setAlignment(Qt::AlignCenter);
    box->setFont(WorkingDisplayFont());
    working_display_[static_cast<size_t>(k - 1)] = box;
    RestoreWorkingBox(k);
  }
}

void Form1::SetTabOrder() {
  std::vector<QWidget*> order{Check2(), Command2(), Command1()};
  for (int k = 1; k <= 16; ++k) order.push_back(Text7(k));
  for (QWidget* w : {static_cast<QWidget*>(Text2()), static_cast<QWidget*>(Check1()),
                     static_cast<QWidget*>(Command3()), static_cast<QWidget*>(Text1()),
                     static_cast<QWidget*>(Check3())})
    order.push_back(w);
  for (size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

void Form1::ConnectHandlers() {
  connect(Command1(), &QPushButton::clicked, this, &Form1::Command1_Click);
  connect(Command2(), &QPushButton::clicked, this, &Form1::Command2_Click);
  connect(Command3(), &QPushButton::clicked, this, &Form1::Command3_Click);
  // About thirty refreshes a second: smooth to the eye, and a small cost
  // beside a search that reports a thousand points a second per thread.
  display_timer_->setInterval(33);
  connect(display_timer_, &QTimer::timeout, this, &Form1::PollRun);
}

// A close that comes with the end of the session or a quit of the
// application is the system's, not the user's; QCloseEvent does not say so.
void Form1::WatchSystemClose() {
  qApp->installEventFilter(this);
  connect(qApp, &QGuiApplication::commitDataRequest, this,
          [this](QSessionManager&) { session_ending_ = true; });
  connect(qApp, &QCoreApplication::aboutToQuit, this, &Form1::AbandonRun);
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == qApp && event->type() == QEvent::Quit) {
    // The application closes its windows while this event is delivered; the
    // flag is dropped afterwards in case something refuses the quit.
    quit_in_progress_ = true;
    QTimer::singleShot(0, this, [this] { quit_in_progress_ = false; });
  }
  return QWidget::eventFilter(watched, event);
}

void Form1::paintEvent(QPaintEvent*) {
  QPainter(this).fillRect(rect(), QColor::fromRgb(kLightCyan));
}

void Form1::closeEvent(QCloseEvent* event) {
  if (abandoned_) {
    event->accept();
    return;
  }
  const int16_t mode = session_ending_        ? kUnloadSession
                       : quit_in_progress_    ? kUnloadAppQuit
                       : event->spontaneous() ? kUnloadUser
                                              : kUnloadCode;
  int16_t cancel = 0;
  Form_QueryUnload(cancel, mode);
  if (cancel != 0 && !abandoned_) {
    event->ignore();
    return;
  }
  // The window goes: a search in progress must not go on without it.
  if (mode != kUnloadUser && mode != kUnloadCode) AbandonRun();
  event->accept();
}

QLineEdit* Form1::Text7(int k) const {
  Q_ASSERT(k >= 1 && k <= 16);
  return working_display_[static_cast<size_t>(k - 1)];
}

QLabel* Form1::Label11(int n) const {
  Q_ASSERT(n >= 1 && n <= 64);
  return result_cells_[static_cast<size_t>(n - 1)];
}

QLabel* Form1::Label(Control c) const {
  Q_ASSERT(SpecOf(c).kind == Kind::kLabel);
  return static_cast<QLabel*>(Widget(c));
}
QPushButton* Form1::Button(Control c) const {
  Q_ASSERT(SpecOf(c).kind == Kind::kButton);
  return static_cast<QPushButton*>(Widget(c));
}
QCheckBox* Form1::CheckBox(Control c) const {
  Q_ASSERT(SpecOf(c).kind == Kind::kCheckBox);
  return static_cast<QCheckBox*>(Widget(c));
}
QLineEdit* Form1::TextBox(Control c) const {
  Q_ASSERT(SpecOf(c).kind == Kind::kTextBox);
  return static_cast<QLineEdit*>(Widget(c));
}

// The colours and the read-only flag that box k has when the window opens.
void Form1::RestoreWorkingBox(int k) {
  QLineEdit* box = Text7(k);
  const WorkingBoxStart start = WorkingBoxStartState(k);
  box->setPalette(QPalette());
  if (start.has_background) SetBackground(box, start.background);
  box->setReadOnly(start.read_only);
}

void Form1::SetBackground(QLineEdit* box, QRgb colour) { Paint(box, QPalette::Base, colour); }
void Form1::SetTextColour(QLineEdit* box, QRgb colour) { Paint(box, QPalette::Text, colour); }

}  // namespace kubalto::ui
