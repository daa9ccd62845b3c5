// The window's search on worker threads, against the run library driven as
// the tool drives it: the same cubes in the same order and the same counts
// and closing message, on one and on two threads; with the reduction,
// extents that fall strictly; and every question holding the workers.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "test_support.h"
#include "tool_cubes.h"
#include "window_harness.h"

using namespace kubalto::ui;
using namespace kubalto::ui::testing;

namespace {

using kubalto::testing::ToolCubes;

struct Seen {
  std::vector<kubalto::Cube> cubes;
  QStringList counters;     // Label7 at each cube
  QStringList best_bounds;  // Text1 at each cube
  QString closing;          // the run's closing message, if it came
  int32_t count = -1;       // the window's count when the run ended
};

kubalto::run::RunDescription Describe(int bound, const QList<int>& seeds, bool reduce,
                                      int max_cubes, int threads) {
  kubalto::run::RunDescription d;
  d.bound = bound;
  d.seeds_on = !seeds.isEmpty();
  if (d.seeds_on) d.seeds = {seeds[0], seeds[1], seeds[2], seeds[3], seeds[4], seeds[5], seeds[6]};
  d.reduce = reduce;
  d.max_cubes = max_cubes;
  d.threads = threads;
  return d;
}

// Types the run into the window and starts it. With a cube limit every cube
// is asked about (Yes) and the last one ends the program (Cancel, Yes).
Seen RunWindow(Harness& h, const kubalto::run::RunDescription& d) {
  SearchWindow& f = h.form;
  f.SetThreadCount(d.threads);
  Type(f.bound_input(), QString::number(d.bound));
  if (d.seeds_on) {
    const auto& s = d.seeds;
    QStringList texts;
    for (int v : {s.seed8, s.seed10, s.seed11, s.seed12, s.seed13, s.seed14, s.seed15})
      texts << QString::number(v);
    TypeSeeds(f, texts);
  }
  Tick(f.seeds_option(), d.seeds_on);
  Tick(f.reduce_option(), d.reduce);
  Tick(f.stop_at_solution_option(), d.max_cubes > 0);
  Seen seen;
  h.boxes.answer = [&](const BoxRequest& r) -> std::optional<Answer> {
    if (r.icon == BoxIcon::kInformation) {
      seen.closing = r.text;
      seen.count = f.model().SolutionCount();
      return Answer::kOk;
    }
    if (r.text == kTerminateQuestion) return Answer::kYes;
    kubalto::Cube cube;
    for (int n = 1; n <= 64; ++n) cube[size_t(n - 1)] = f.result_cell(n)->text().toLongLong();
    seen.cubes.push_back(cube);
    seen.counters << f.solution_counter()->text();
    seen.best_bounds << f.best_bound_box()->text();
    return int64_t(seen.cubes.size()) < d.max_cubes ? Answer::kYes : Answer::kCancel;
  };
  ClickStart(f);
  if (seen.count < 0) seen.count = f.model().SolutionCount();
  return seen;
}

}  // namespace

class TestSearchWindowThreads : public QObject {
  Q_OBJECT

 private slots:
  void sameRunAsTheTool_data();
  void sameRunAsTheTool();
  void reductionExtentsFallStrictly();
  void questionsHoldTheWorkers();
};

void TestSearchWindowThreads::sameRunAsTheTool_data() {
  QTest::addColumn<int>("threads");
  QTest::addColumn<int>("bound");
  QTest::addColumn<QList<int>>("seeds");
  QTest::addColumn<int>("maxCubes");  // 0: a complete run
  const QList<int> defaults{-3, 48, 16, 62, 17, 6, 56};
  for (int threads : {1, 2}) {
    const QByteArray t = QByteArray::number(threads) + " thread(s): ";
    QTest::newRow(t + "default seeds, U 100, 25 cubes") << threads << 100 << defaults << 25;
    QTest::newRow(t + "other seeds, U 100, 12 cubes")
        << threads << 100 << QList<int>{-3, 48, 16, 62, 17, 6, 55} << 12;
    QTest::newRow(t + "complete, U 40 seeded")
        << threads << 40 << QList<int>{24, 41, 25, 40, 26, 39, 33} << 0;
    QTest::newRow(t + "complete, U 46") << threads << 46 << QList<int>{} << 0;
  }
}

void TestSearchWindowThreads::sameRunAsTheTool() {
  QFETCH(int, threads);
  QFETCH(int, bound);
  QFETCH(QList<int>, seeds);
  QFETCH(int, maxCubes);
  const kubalto::run::RunDescription d = Describe(bound, seeds, false, maxCubes, threads);
  const std::vector<kubalto::Cube> tool = ToolCubes(d);
  Harness h;
  const Seen window = RunWindow(h, d);

  QCOMPARE(window.cubes.size(), tool.size());
  for (size_t i = 0; i < tool.size(); ++i) {
    QVERIFY2(window.cubes[i] == tool[i], qPrintable(QStringLiteral("cube %1").arg(i + 1)));
    QCOMPARE(window.counters[qsizetype(i)], QString::number(i + 1));
    QVERIFY(kubalto::CheckCube(window.cubes[i], bound).ok());
  }
  QCOMPARE(window.count, int32_t(tool.size()));
  QVERIFY(h.boxes.unplanned.isEmpty());
  if (maxCubes > 0) {
    QCOMPARE(h.end.calls, 1);  // ended at the last cube asked for
    QVERIFY(!h.end.workers_at_end);
    QVERIFY(window.closing.isEmpty());
  } else {
    QCOMPARE(window.closing, RunModel::ClosingMessage(int32_t(tool.size())));
    QCOMPARE(h.end.calls, 0);
    QVERIFY(!h.form.WorkersActive());
  }
}

// Each cube of a hunt for smaller cubes is smaller than the one before, and
// the best upper bound shown is the cube's extent. On one thread as on two
// the cubes are those of the tool on one thread, the sequential hunt's.
void TestSearchWindowThreads::reductionExtentsFallStrictly() {
  const QList<int> seeds{-3, 48, 16, 62, 17, 6, 55};
  for (int threads : {1, 2}) {
    const kubalto::run::RunDescription d = Describe(100, seeds, true, 5, threads);
    Harness h;
    const Seen seen = RunWindow(h, d);
    QCOMPARE(seen.cubes.size(), size_t{5});
    kubalto::run::RunDescription sequential = d;
    sequential.threads = 1;
    QVERIFY(seen.cubes == ToolCubes(sequential));
    int64_t last = 101;
    for (size_t i = 0; i < seen.cubes.size(); ++i) {
      const int64_t extent = kubalto::CubeExtent(seen.cubes[i]);
      QVERIFY2(extent < last, qPrintable(QStringLiteral("cube %1: %2").arg(i + 1).arg(extent)));
      QVERIFY(kubalto::CheckCube(seen.cubes[i], extent).ok());
      QCOMPARE(seen.best_bounds[qsizetype(i)], QString::number(extent));
      last = extent;
    }
    QVERIFY(!h.end.workers_at_end);
  }
}

// "stop", the close box and a cube's question each hold the workers while
// open, and the run goes on after No.
void TestSearchWindowThreads::questionsHoldTheWorkers() {
  Harness h;
  SearchWindow& f = h.form;
  f.SetThreadCount(2);
  QStringList paused_at;
  QString closing;
  int32_t count_at_no = 0;
  h.boxes.answer = [&](const BoxRequest& r) -> std::optional<Answer> {
    if (r.icon == BoxIcon::kInformation) return Answer::kOk;
    if (f.RunPaused() && f.WorkersActive()) paused_at << r.text;
    if (r.text == kSolutionPrompt) return Answer::kNo;  // no more prompts
    count_at_no = f.model().SolutionCount();
    return paused_at.size() < 3 ? Answer::kNo : Answer::kYes;
  };
  Click(f.default_values_button());
  Tick(f.seeds_option(), true);
  Tick(f.stop_at_solution_option(), true);
  bool running_after_no = false;
  WhenTrue(
      &f, [&] { return paused_at.size() == 1 && !f.RunPaused(); },
      [&] {
        QCloseEvent close;
        QCoreApplication::sendEvent(f.windowHandle(), &close);  // No
        WhenTrue(
            &f, [&] { return f.model().SolutionCount() > count_at_no; },
            [&] {
              running_after_no = !f.RunPaused() && f.WorkersActive();
              Click(f.stop_button());  // Yes
            });
      });
  ClickStart(f);
  QCOMPARE(paused_at, (QStringList{kSolutionPrompt, kTerminateQuestion, kTerminateQuestion}));
  QVERIFY(running_after_no);
  QCOMPARE(h.end.calls, 1);
  QVERIFY(!h.end.workers_at_end);
}

QTEST_MAIN(TestSearchWindowThreads)
#include "tst_search_window_threads.moc"
