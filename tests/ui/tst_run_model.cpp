// The window's run model without the window: what it delivers of a real run
// against the run library driven as the tool drives it. Cubes asked about
// come one by one in order, and an answer that turns the asking off takes
// effect at the next cube; cubes that go by unasked are all counted; a held
// model delivers nothing; an abandoned one nothing more; a run that cannot
// be set up is reported as a failure of its bound.
#include <QSignalSpy>
#include <QTest>
#include <vector>

#include "kubalto/ui/run_model.h"
#include "test_support.h"
#include "tool_cubes.h"

using kubalto::Cube;
using kubalto::run::RunDescription;
using kubalto::ui::RunModel;

namespace {

using kubalto::testing::ToolCubes;

// Default seeds at U = 100: cubes come fast, from the first descent on.
RunDescription DefaultSeeds(int64_t max_cubes, int threads) {
  RunDescription d =
      kubalto::run::DescribeWindowRun({100, kubalto::run::kDefaultSeedList, false, threads});
  d.max_cubes = max_cubes;
  return d;
}

Cube Shown(const RunModel& model) {
  Cube cube{};
  for (size_t i = 0; i < cube.size(); ++i) cube[i] = model.LastCube()[i];
  return cube;
}

// Serves events until the model's run is over (or a minute has gone).
bool WaitForEnd(const RunModel& model) {
  return QTest::qWaitFor([&] { return !model.Running(); }, 60000);
}

}  // namespace

class TestRunModel : public QObject {
  Q_OBJECT

 private slots:
  void askedCubesComeOneByOne_data();
  void askedCubesComeOneByOne();
  void heldModelDeliversNothing();
  void abandonedInsideAReportDeliversNothingMore();
  void runThatCannotBeSetUpFails();
};

void TestRunModel::askedCubesComeOneByOne_data() {
  QTest::addColumn<int>("threads");
  QTest::addColumn<int>("asked");  // cubes asked about before the asking is turned off
  QTest::newRow("1 thread, all asked") << 1 << 40;
  QTest::newRow("1 thread, 3 asked") << 1 << 3;
  QTest::newRow("2 threads, 3 asked") << 2 << 3;
  QTest::newRow("2 threads, none asked") << 2 << 0;
}

// Each cube asked about is the tool's next one and the count names it; once
// an answer turns the asking off, the rest of the run (the rest of the same
// look included) goes by unasked, yet every cube is counted and the last
// one shown before the end.
void TestRunModel::askedCubesComeOneByOne() {
  QFETCH(int, threads);
  QFETCH(int, asked);
  const RunDescription d = DefaultSeeds(40, threads);
  const std::vector<Cube> tool = ToolCubes(d);
  QCOMPARE(tool.size(), size_t{40});

  RunModel model;
  model.SetAskAtEachCube(asked > 0);
  std::vector<Cube> reported;
  std::vector<int32_t> counts;
  bool shown_at_end = false, ended_after_last = false;
  connect(&model, &RunModel::cubeToReport, [&] {
    reported.push_back(Shown(model));
    counts.push_back(model.SolutionCount());
    if (int(reported.size()) == asked) model.SetAskAtEachCube(false);
  });
  connect(&model, &RunModel::cubesPassed,
          [&] { shown_at_end = model.SolutionCount() == 40 && Shown(model) == tool.back(); });
  connect(&model, &RunModel::finished, [&] { ended_after_last = model.SolutionCount() == 40; });
  QSignalSpy finished(&model, &RunModel::finished);
  QSignalSpy failed(&model, &RunModel::failed);
  QVERIFY(model.Start(d).isEmpty());
  QVERIFY(WaitForEnd(model));

  QCOMPARE(reported.size(), size_t(asked));
  for (size_t i = 0; i < reported.size(); ++i) {
    QVERIFY2(reported[i] == tool[i], qPrintable(QStringLiteral("cube %1").arg(i + 1)));
    QCOMPARE(counts[i], int32_t(i + 1));
  }
  if (asked < 40) QVERIFY(shown_at_end);
  QCOMPARE(finished.count(), 1);
  QCOMPARE(failed.count(), 0);
  QVERIFY(ended_after_last);
  QVERIFY(!model.WorkersActive());
}

// While a question is open the run waits and nothing reaches the window;
// the cubes come once the hold is released.
void TestRunModel::heldModelDeliversNothing() {
  RunModel model;
  model.SetAskAtEachCube(true);
  int signals_while_held = 0;
  bool held = true;
  auto note = [&] { signals_while_held += held ? 1 : 0; };
  connect(&model, &RunModel::cubeToReport, note);
  connect(&model, &RunModel::cubesPassed, note);
  connect(&model, &RunModel::progressed, note);
  connect(&model, &RunModel::finished, note);
  QVERIFY(model.Start(DefaultSeeds(5, 2)).isEmpty());
  model.Hold();       // a question opens before the model's first look
  QTest::qWait(300);  // many looks of the model, and time for the first cubes
  QVERIFY(model.Paused());
  QCOMPARE(model.SolutionCount(), 0);
  held = false;
  model.Release();
  QVERIFY(WaitForEnd(model));
  QCOMPARE(signals_while_held, 0);
  QCOMPARE(model.SolutionCount(), 5);
}

// The process "ends" at a cube's question (a test's ending returns): the run
// is stopped and joined at once, and nothing of it is delivered after.
void TestRunModel::abandonedInsideAReportDeliversNothingMore() {
  RunModel model;
  model.SetAskAtEachCube(true);
  int reports = 0, after = 0;
  connect(&model, &RunModel::cubeToReport, [&] {
    if (++reports == 2) {
      model.Abandon();
      return;
    }
    if (reports > 2) ++after;
  });
  connect(&model, &RunModel::cubesPassed, [&] { ++after; });
  connect(&model, &RunModel::progressed, [&] { after += reports >= 2 ? 1 : 0; });
  QSignalSpy finished(&model, &RunModel::finished);
  QVERIFY(model.Start(DefaultSeeds(0, 2)).isEmpty());
  QVERIFY(WaitForEnd(model));
  QTest::qWait(100);
  QCOMPARE(reports, 2);
  QCOMPARE(after, 0);
  QCOMPARE(finished.count(), 0);
  QVERIFY(!model.WorkersActive());
  QCOMPARE(model.SolutionCount(), 2);
}

// A bound for which no search can be set up (the window's check refuses it
// first; a value pool that cannot be allocated takes this road): the run
// fails with the set-up's own sentence and names the bound as the fault.
void TestRunModel::runThatCannotBeSetUpFails() {
  RunDescription d;
  d.bound = 31;
  RunModel model;
  QString message;
  bool bound_at_fault = false;
  connect(&model, &RunModel::failed, [&](const QString& m, bool bound) {
    message = m;
    bound_at_fault = bound;
  });
  QSignalSpy finished(&model, &RunModel::finished);
  QVERIFY(model.Start(d).isEmpty());
  QVERIFY(WaitForEnd(model));
  QCOMPARE(message, QStringLiteral("upper bound 31 is too small (at least 32)"));
  QVERIFY(bound_at_fault);
  QCOMPARE(finished.count(), 0);
  QVERIFY(!model.WorkersActive());
}

QTEST_GUILESS_MAIN(TestRunModel)
#include "tst_run_model.moc"
