// What the window tests share: stand-ins for the message boxes and for the
// ending of the process, a window to drive, and small helpers that act like
// a user (typing, clicking, ticking).
#pragma once

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "ui/form1.h"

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

class RecordingEnd : public ProcessEnd {
 public:
  void EndProcess() override { ++calls; }
  int calls = 0;
};

// A shown window with its stand-ins.
struct Harness {
  Harness() : form(boxes, end) {
    form.show();
    form.activateWindow();
    ok = QTest::qWaitForWindowExposed(&form);
  }
  ScriptedBoxes boxes;
  RecordingEnd end;
  Form1 form;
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

// Runs `action` at the first event pump from now: inside a run, that is the
// pump of Command1_Click just before the search starts.
inline void AtNextPump(std::function<void()> action) { QTimer::singleShot(0, std::move(action)); }
inline void AfterMs(int ms, std::function<void()> action) {
  QTimer::singleShot(ms, std::move(action));
}

// Saves what the window shows as build/screenshots/<name>.png.
inline bool SaveScreenshot(QWidget& widget, const QString& name) {
  const QString dir = QStringLiteral(KUBALTO_SCREENSHOT_DIR);
  QDir().mkpath(dir);
  return widget.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

inline QColor Colour(QWidget* w, QPalette::ColorRole role) { return w->palette().color(role); }

}  // namespace kubalto::ui::testing
