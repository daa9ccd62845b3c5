// Closes that come from the system, not from the user or the program: the
// application is told to quit (as at the end of a session). Each test
// delivers a real QEvent::Quit, which also tells the application to leave
// its event loop; that is why these tests live in their own program.
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include "window_harness.h"

using namespace kubalto::ui;
using namespace kubalto::ui::testing;

namespace {

void DeliverQuit() {
  QEvent quit(QEvent::Quit);
  QCoreApplication::sendEvent(qApp, &quit);
}

}  // namespace

class TestSystemClose : public QObject {
  Q_OBJECT

 private slots:
  void quitWhileIdleClosesWithoutQuestion();
  void quitDuringRunStopsTheSearch();
};

void TestSystemClose::quitWhileIdleClosesWithoutQuestion() {
  Harness h;
  QVERIFY(h.ok);
  DeliverQuit();
  QVERIFY(!h.form.isVisible());
  QVERIFY2(kStampPattern.match(h.form.stop_stamp()->text()).hasMatch(),
           qPrintable(h.form.stop_stamp()->text()));
  QVERIFY(h.boxes.shown.empty());
  QCOMPARE(h.end.calls, 0);
}

// The window goes with the quit; the search must not go on without it. It
// stops, and the run ends without its closing message.
void TestSystemClose::quitDuringRunStopsTheSearch() {
  Harness h;
  QVERIFY(h.ok);
  SearchWindow& f = h.form;
  bool running_before = false, visible_after = true;
  QString stamp;
  AfterMs(&f, 200, [&] {
    running_before = f.SearchRunning();
    DeliverQuit();
    visible_after = f.isVisible();
    stamp = f.stop_stamp()->text();
  });
  ClickStart(f);  // U = 100 without seeds: hours, unless stopped

  QVERIFY(running_before);
  QVERIFY(!visible_after);
  QVERIFY(!f.SearchRunning());
  QVERIFY2(kStampPattern.match(stamp).hasMatch(), qPrintable(stamp));
  QVERIFY(h.boxes.shown.empty());
  QCOMPARE(h.end.calls, 0);
  QVERIFY(!f.WorkersActive());  // stopped and joined with the window's going
}

QTEST_MAIN(TestSystemClose)
#include "tst_search_window_system_close.moc"
