// The real message boxes: what they show and how each key or button answers.
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "kubalto/ui/message_boxes.h"

using namespace kubalto::ui;

namespace {

// Opens each real box through QtMessageBoxes().Show, once per row of a table, and compares what
// was on screen and what came back with that row. Show does not return until the box is answered,
// so a timer started beforehand has to find the box, record it in a Seen and carry out the row's
// Action. A box that survives the action is answered by its first button, which lets Show return.
// The comparisons run only after that.
enum class Action { kEnter, kEscape, kCloseButton, kClickNo };

struct Seen {
  bool found = false;
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton default_button = QMessageBox::NoButton;
  bool open_after_action = false;
};

}  // namespace

// These stand at global scope because the macro specialises a template of Qt's own. Without them
// the enums could not travel through the test table as columns.
Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(BoxButtons)
Q_DECLARE_METATYPE(Answer)

class TestMessageBoxes : public QObject {
  Q_OBJECT

 private slots:
  void answers_data();
  void answers();
};

void TestMessageBoxes::answers_data() {
  QTest::addColumn<BoxButtons>("buttons");
  QTest::addColumn<Action>("action");
  QTest::addColumn<bool>("staysOpen");  // the action does not answer the box
  QTest::addColumn<Answer>("answer");
  using B = BoxButtons;
  QTest::newRow("OK: Enter") << B::kOk << Action::kEnter << false << Answer::kOk;
  QTest::newRow("OK: Escape") << B::kOk << Action::kEscape << false << Answer::kOk;
  QTest::newRow("Yes/No: Enter takes Yes") << B::kYesNo << Action::kEnter << false << Answer::kYes;
  QTest::newRow("Yes/No: No") << B::kYesNo << Action::kClickNo << false << Answer::kNo;
  // A Yes/No box can be left only through Yes or No: the test then clicks Yes.
  QTest::newRow("Yes/No: Escape does nothing")
      << B::kYesNo << Action::kEscape << true << Answer::kYes;
  QTest::newRow("Yes/No: close button does nothing")
      << B::kYesNo << Action::kCloseButton << true << Answer::kYes;
  QTest::newRow("Yes/No/Cancel: Enter takes Yes")
      << B::kYesNoCancel << Action::kEnter << false << Answer::kYes;
  QTest::newRow("Yes/No/Cancel: No") << B::kYesNoCancel << Action::kClickNo << false << Answer::kNo;
  QTest::newRow("Yes/No/Cancel: Escape is Cancel")
      << B::kYesNoCancel << Action::kEscape << false << Answer::kCancel;
  QTest::newRow("Yes/No/Cancel: close button is Cancel")
      << B::kYesNoCancel << Action::kCloseButton << false << Answer::kCancel;
}

void TestMessageBoxes::answers() {
  QFETCH(BoxButtons, buttons);
  QFETCH(Action, action);
  QFETCH(bool, staysOpen);
  QFETCH(Answer, answer);
  QWidget parent;
  parent.show();
  QVERIFY(QTest::qWaitForWindowExposed(&parent));
  // The icon is not a column: it follows from the buttons, information for OK alone and a question
  // mark for the rest. The check of seen.icon below repeats the same rule.
  const BoxIcon icon = buttons == BoxButtons::kOk ? BoxIcon::kInformation : BoxIcon::kQuestion;
  const BoxRequest request{QStringLiteral("terminate program ?"), QStringLiteral("Kubalto"), icon,
                           buttons};

  // Polls for the modal box, looks at it and acts on it; gives up after 10 s
  // by clicking its first button, so that a wrong box cannot hang the test.
  Seen seen;
  QTimer poll;
  int polls = 0;
  poll.setInterval(10);
  connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) {
      if (++polls > 1000) poll.stop();
      return;
    }
    // Stopped before the box is touched: processEvents below serves timers too, and another
    // timeout would enter this lambda again.
    poll.stop();
    seen.found = true;
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.icon = box->icon();
    seen.buttons = box->standardButtons();
    seen.default_button = box->standardButton(box->defaultButton());
    switch (action) {
      case Action::kEnter: QTest::keyClick(box, Qt::Key_Return); break;
      case Action::kEscape: QTest::keyClick(box, Qt::Key_Escape); break;
      case Action::kCloseButton: box->close(); break;
      // An OK box has no No button and button() would return null, so kClickNo belongs only in
      // rows whose box offers No.
      case Action::kClickNo: box->button(QMessageBox::No)->click(); break;
    }
    QCoreApplication::processEvents();
    seen.open_after_action = box->isVisible();
    // In the two staysOpen rows the expected Yes comes from this click, not from the row's action.
    if (seen.open_after_action) box->buttons().first()->click();
  });
  poll.start();
  // The timer must already be running here, since its timeouts are served by the event loop that
  // runs while the box is open.
  const Answer got = QtMessageBoxes().Show(&parent, request);

  // Checked first: if no box was seen, the other fields still hold their defaults and comparing
  // them would mislead.
  QVERIFY(seen.found);
  QCOMPARE(seen.title, request.title);
  QCOMPARE(seen.text, request.text);
  QCOMPARE(seen.icon,
           buttons == BoxButtons::kOk ? QMessageBox::Information : QMessageBox::Question);
  const QMessageBox::StandardButtons expected_buttons =
      buttons == BoxButtons::kOk      ? QMessageBox::StandardButtons(QMessageBox::Ok)
      : buttons == BoxButtons::kYesNo ? QMessageBox::Yes | QMessageBox::No
                                      : QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
  QCOMPARE(seen.buttons, expected_buttons);
  QCOMPARE(seen.default_button, buttons == BoxButtons::kOk ? QMessageBox::Ok : QMessageBox::Yes);
  QCOMPARE(seen.open_after_action, staysOpen);
  QCOMPARE(got, answer);
}

QTEST_MAIN(TestMessageBoxes)
#include "tst_message_boxes.moc"
