// What the window tests share: stand-ins for the message boxes and for the
// ending of the process, a window to drive, and small helpers that act like
// a user (typing, clicking, ticking).
#pragma once

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "kubalto/ui/search_window.h"

namespace kubalto::ui::testing {

inline const QString kSolutionPrompt = QStringLiteral("continue stop at next solution ?");
inline const QString kTerminateQuestion = QStringLiteral("terminate program ?");

// Records every box and answers through `answer`. A question that a test did
// not plan for is noted in `unplanned` and answered so that the run ends
// (Cancel at the solution prompt, Yes to "terminate program ?"), so a test
// that goes wrong fails instead of hanging.
class ScriptedBoxes : public MessageBoxes {
 public:
  Answer Show(QWidget*, const BoxRequest& request) override {
    shown.push_back(request);
    if (answer) {
      if (std::optional<Answer> a = answer(request)) return *a;
    }
    if (request.buttons == BoxButtons::kOk) return Answer::kOk;
    unplanned.push_back(request.text);
    return request.buttons == BoxButtons::kYesNoCancel ? Answer::kCancel : Answer::kYes;
  }

  // The boxes with a given text.
  int Count(const QString& text) const {
    return static_cast<int>(std::count_if(shown.begin(), shown.end(),
                                          [&](const BoxRequest& r) { return r.text == text; }));
  }
  std::vector<const BoxRequest*> Informations() const {
    std::vector<const BoxRequest*> found;
    for (const BoxRequest& r : shown)
      if (r.icon == BoxIcon::kInformation) found.push_back(&r);
    return found;
  }

  std::function<std::optional<Answer>(const BoxRequest&)> answer;
  std::vector<BoxRequest> shown;
  QStringList unplanned;
};

// Counts the endings, and notes whether worker threads of a run were still
// there when the process would have ended.
class RecordingEnd : public ProcessEnd {
 public:
  void EndProcess() override {
    ++calls;
    if (form != nullptr && form->WorkersActive()) workers_at_end = true;
  }
  int calls = 0;
  bool workers_at_end = false;
  const SearchWindow* form = nullptr;
};

// A shown window with its stand-ins.
struct Harness {
  Harness() : form(boxes, end) {
    end.form = &form;
    form.show();
    form.activateWindow();
    ok = QTest::qWaitForWindowExposed(&form);
  }
  ScriptedBoxes boxes;
  RecordingEnd end;
  SearchWindow form;
  bool ok = false;
};

// Types `text` into `box` as a user would, replacing what it held.
inline void Type(QLineEdit* box, const QString& text) {
  box->setFocus();
  QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(box, Qt::Key_Delete);
  for (QChar c : text) {
    if (c.unicode() < 128)
      QTest::keyClick(box, c.toLatin1());
    else  // a character no key of the test keyboard carries
      QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
}

inline void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

inline void Tick(QCheckBox* box, bool ticked) {
  if (box->isChecked() != ticked) Click(box);
}

// Clicks "start" and serves the window's events, as its event loop would,
// until the run is over: its closing message answered, refused, or the
// process ended. A start whose check fails returns at once. The deadline
// keeps a run that never ends from hanging the test; its assertions fail.
inline void ClickStart(SearchWindow& form) {
  Click(form.start_button());
  if (!QTest::qWaitFor([&] { return !form.RunInProgress(); }, 240000))
    qWarning("the run did not end within four minutes");
}

// Runs `action` at the first turn of the event loop from now: after a click
// on "start", that is just after the run has started.
// Both die with `context` (the window), so they cannot outlive their test.
inline void AtNextPump(QObject* context, std::function<void()> action) {
  QTimer::singleShot(0, context, std::move(action));
}
inline void AfterMs(QObject* context, int ms, std::function<void()> action) {
  QTimer::singleShot(ms, context, std::move(action));
}

// Runs `action` at the first turn of the event loop at which `condition` holds, or after
// `deadline_ms` in any case, so that a test waiting for something that never
// comes fails on its assertions instead of hanging. The poll dies with
// `context` (the window), so it cannot outlive the test that set it.
inline void WhenTrue(QObject* context, std::function<bool()> condition,
                     std::function<void()> action, int deadline_ms = 30000) {
  auto* poll = new QTimer(context);
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, [=] {
    if (!condition() && clock->elapsed() < deadline_ms) return;
    poll->stop();
    poll->deleteLater();
    action();
  });
  poll->start();
}

// Saves what the window shows as build/screenshots/<name>.png.
inline bool SaveScreenshot(QWidget& widget, const QString& name) {
  const QString dir = QStringLiteral(KUBALTO_SCREENSHOT_DIR);
  QDir().mkpath(dir);
  return widget.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

inline QColor Colour(QWidget* w, QPalette::ColorRole role) { return w->palette().color(role); }

inline const QColor kLightCyanRgb(192, 255, 255);
inline const QColor kWhiteRgb(255, 255, 255);
inline const QColor kLightYellowRgb(255, 255, 192);
inline const QColor kDarkBlueRgb(0, 0, 192);
inline const QColor kLightBlueRgb(192, 192, 255);
inline const QColor kLightRedRgb(255, 128, 128);
inline const QColor kGreyRgb(128, 128, 128);
inline const QRegularExpression kStampPattern(
    QStringLiteral("^\\d\\d-\\d\\d-\\d\\d\\d\\d    \\d\\d:\\d\\d:\\d\\d$"));
inline const QString kTitle = QStringLiteral("Kubalto");
inline const QString kCaption = QStringLiteral(" \"perfect nearly magic\" 4x4x4 cubes");

inline QString TextOf(QWidget* w) {
  if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
  if (auto* box = qobject_cast<QLineEdit*>(w)) return box->text();
  return QStringLiteral("<no text>");
}

// The eight boxes ValidateInput paints, with their normal colours.
inline std::vector<std::pair<QLineEdit*, QColor>> CheckedBoxes(SearchWindow& form) {
  std::vector<std::pair<QLineEdit*, QColor>> boxes{{form.bound_input(), kWhiteRgb}};
  for (int k : kSeedBoxes) boxes.push_back({form.seed_input(k), kLightYellowRgb});
  return boxes;
}

inline void TypeSeeds(SearchWindow& form, const QStringList& seeds) {
  for (size_t i = 0; i < kSeedBoxes.size(); ++i)
    Type(form.seed_input(kSeedBoxes[i]), seeds.value(static_cast<qsizetype>(i)));
}

// Every question asked has the icon and the buttons of its kind.
inline bool QuestionsWellFormed(const ScriptedBoxes& boxes) {
  for (const BoxRequest& r : boxes.shown) {
    if (r.text == kSolutionPrompt &&
        (r.buttons != BoxButtons::kYesNoCancel || r.icon != BoxIcon::kQuestion))
      return false;
    if (r.text == kTerminateQuestion &&
        (r.buttons != BoxButtons::kYesNo || r.icon != BoxIcon::kQuestion))
      return false;
  }
  return true;
}

// Ends the run through "stop" at the next turn of the event loop, answering Yes.
inline void StopAtNextPump(Harness& h) {
  AtNextPump(&h.form, [&h] { Click(h.form.stop_button()); });
}

}  // namespace kubalto::ui::testing
