// Runs of the window: the cube display, the closing message and the reset,
// the solution prompt, "stop", the close box, and a click during a long
// search. Questions are answered through the scripted message boxes.
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "test_support.h"
#include "window_harness.h"

using namespace kubalto::ui;
using namespace kubalto::ui::testing;
using kubalto::testing::kDefaultSeedsFirstCube;

class TestSearchWindowRun : public QObject {
  Q_OBJECT

 private slots:
  void defaultValuesRunShowsFirstCube_data();
  void defaultValuesRunShowsFirstCube();
  void solutionPrompt_data();
  void solutionPrompt();
  void tickingCheck2DuringRunPromptsAtNextCube();
  void completeRunEndsWithMessageAndReset();
  void closingMessage_data();
  void closingMessage();
  void stopDuringRun_data();
  void stopDuringRun();
  void closeRequest_data();
  void closeRequest();
  void stopAsTheRunEnds_data();
  void stopAsTheRunEnds();
  void stopClickHandledDuringLongSearch();
};

void TestSearchWindowRun::defaultValuesRunShowsFirstCube_data() {
  QTest::addColumn<bool>("reduce");
  QTest::addColumn<QString>("bestBound");
  QTest::newRow("reduce off: no best bound") << false << "";
  QTest::newRow("reduce on: best bound after the cube") << true << "69";
}

void TestSearchWindowRun::defaultValuesRunShowsFirstCube() {
  QFETCH(bool, reduce);
  QFETCH(QString, bestBound);
  Harness h;
  SearchWindow& f = h.form;
  // On two threads, with the reduction as without, the window shows the
  // sequential run's first cube, though the second thread searches a later
  // unit meanwhile.
  f.SetThreadCount(2);
  Tick(f.seeds_option(), true);
  Tick(f.stop_at_solution_option(), true);
  Tick(f.reduce_option(), reduce);
  // Seeds typed into boxes 11, 14 and 15 are replaced at the first progress.
  Click(f.default_values_button());
  const QStringList defaults{"-3", "48", "16", "62", "17", "6", "56"};
  for (size_t i = 0; i < kSeedBoxes.size(); ++i)
    QCOMPARE(f.working_box(kSeedBoxes[i])->text(), defaults[static_cast<qsizetype>(i)]);

  const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
  kubalto::Cube shown{};
  QStringList progress;
  QString counter, best, start_stamp, stop_stamp;
  bool running_panel = false, grey_read_only = true;
  h.boxes.answer = [&](const BoxRequest& r) -> std::optional<Answer> {
    if (r.text != kSolutionPrompt) return r.text == kTerminateQuestion ? Answer::kYes : Answer::kOk;
    for (int n = 1; n <= 64; ++n) shown[size_t(n - 1)] = f.result_cell(n)->text().toLongLong();
    for (int k : {8, 10, 11, 12, 13, 14, 15}) progress << f.working_box(k)->text();
    counter = f.solution_counter()->text();
    best = f.best_bound_box()->text();
    start_stamp = f.start_stamp()->text();
    stop_stamp = f.stop_stamp()->text();
    running_panel = !f.start_button()->isVisible() && !f.default_values_button()->isVisible() &&
                    f.stop_button()->isVisible() && f.stop_button()->isEnabled() &&
                    f.stop_button()->pos() == QPoint(320, 200) && !f.seeds_option()->isEnabled() &&
                    !f.reduce_option()->isEnabled() && f.stop_at_solution_option()->isEnabled();
    for (int j = 1; j <= 16; ++j)
      grey_read_only &=
          f.working_box(j)->isReadOnly() && Colour(f.working_box(j), QPalette::Text) == kGreyRgb;
    SaveScreenshot(f, reduce ? QStringLiteral("cube-reduce") : QStringLiteral("cube"));
    return Answer::kCancel;
  };
  ClickStart(f);
  const QDateTime after = QDateTime::currentDateTime().addSecs(1);

  QCOMPARE(h.boxes.Count(kSolutionPrompt), 1);
  QVERIFY(h.boxes.unplanned.isEmpty());
  for (int i = 0; i < 64; ++i) QCOMPARE(shown[size_t(i)], kDefaultSeedsFirstCube[size_t(i)]);
  QVERIFY(kubalto::CheckCube(shown, 100).ok());
  QCOMPARE(counter, QStringLiteral("1"));
  QCOMPARE(best, bestBound);
  QCOMPARE(progress, (QStringList{"-3", "48", "", "62", "17", "", ""}));
  QVERIFY(running_panel);
  QVERIFY(grey_read_only);
  for (const QString& stamp : {start_stamp, stop_stamp}) {
    QVERIFY2(kStampPattern.match(stamp).hasMatch(), qPrintable(stamp));
    const QDateTime t = QDateTime::fromString(stamp, QStringLiteral("MM-dd-yyyy    hh:mm:ss"));
    QVERIFY(t >= before && t <= after);
  }
  // Cancel, then Yes: the process ends, without the run's closing message.
  QCOMPARE(h.end.calls, 1);
  QVERIFY(h.boxes.Informations().empty());
  QVERIFY(!f.stop_at_solution_option()->isChecked());
}

void TestSearchWindowRun::solutionPrompt_data() {
  QTest::addColumn<QList<int>>("answers");  // to the questions, in order
  QTest::addColumn<QStringList>("questions");
  QTest::addColumn<bool>("searchGoesOnUnprompted");
  QTest::addColumn<bool>("check2After");

  const int yes = int(Answer::kYes), no = int(Answer::kNo), cancel = int(Answer::kCancel);
  const QString prompt = kSolutionPrompt, terminate = kTerminateQuestion;
  QTest::newRow("Yes asks again at the next cube")
      << QList<int>{yes, cancel, yes} << QStringList{prompt, prompt, terminate} << false << false;
  QTest::newRow("No: no more prompts") << QList<int>{no} << QStringList{prompt} << true << false;
  QTest::newRow("Cancel then No: no more prompts")
      << QList<int>{cancel, no} << QStringList{prompt, terminate} << true << false;
  QTest::newRow("Cancel then Yes: the process ends")
      << QList<int>{cancel, yes} << QStringList{prompt, terminate} << false << false;
}

void TestSearchWindowRun::solutionPrompt() {
  QFETCH(QList<int>, answers);
  QFETCH(QStringList, questions);
  QFETCH(bool, searchGoesOnUnprompted);
  QFETCH(bool, check2After);
  Harness h;
  SearchWindow& f = h.form;
  Click(f.default_values_button());
  Tick(f.seeds_option(), true);
  Tick(f.stop_at_solution_option(), true);

  QStringList asked, titles, counters;
  int32_t count_at_last_answer = 0;
  bool check2_ticked_after_answer = true;
  h.boxes.answer = [&](const BoxRequest& r) -> std::optional<Answer> {
    if (asked.size() >= answers.size()) return std::nullopt;  // the test's own stop
    asked << r.text;
    titles << r.title;
    if (r.text == kSolutionPrompt)
      counters << f.solution_counter()->text();
    else
      check2_ticked_after_answer &= f.stop_at_solution_option()->isChecked();
    const Answer a = Answer(answers[asked.size() - 1]);
    if (asked.size() == answers.size() && searchGoesOnUnprompted) {
      count_at_last_answer = f.model().SolutionCount();
      // Let the search find more cubes, then stop it through "stop".
      WhenTrue(
          &f, [&] { return f.model().SolutionCount() > count_at_last_answer; },
          [&] { Click(f.stop_button()); });
    }
    return a;
  };
  ClickStart(f);

  QCOMPARE(asked, questions);
  QVERIFY(QuestionsWellFormed(h.boxes));
  QCOMPARE(titles, QStringList(questions.size(), kTitle));
  for (qsizetype i = 0; i < counters.size(); ++i) QCOMPARE(counters[i], QString::number(i + 1));
  QCOMPARE(f.stop_at_solution_option()->isChecked(), check2After);
  if (searchGoesOnUnprompted) {
    // Cubes were found after the answer, none of them prompted; the last
    // question is the test's "stop".
    QVERIFY(f.model().SolutionCount() > count_at_last_answer);
    QCOMPARE(h.boxes.shown.back().text, kTerminateQuestion);
    QCOMPARE(h.boxes.Count(kSolutionPrompt), int(questions.count(kSolutionPrompt)));
  } else {
    QCOMPARE(h.boxes.shown.size(), size_t(questions.size()));
  }
  if (questions.contains(kTerminateQuestion) && !searchGoesOnUnprompted)
    QVERIFY(!check2_ticked_after_answer);  // unticked before the termination question
  QCOMPARE(h.end.calls, 1);
  QVERIFY(h.boxes.Informations().empty());
}

void TestSearchWindowRun::tickingCheck2DuringRunPromptsAtNextCube() {
  Harness h;
  SearchWindow& f = h.form;
  Click(f.default_values_button());
  Tick(f.seeds_option(), true);
  int32_t count_when_ticked = -1;
  QString counter_at_prompt;
  // The user ticks the box once cubes have gone by unprompted.
  WhenTrue(
      &f, [&] { return !f.solution_counter()->text().isEmpty(); },
      [&] {
        count_when_ticked = f.model().SolutionCount();
        Tick(f.stop_at_solution_option(), true);
      });
  h.boxes.answer = [&](const BoxRequest& r) -> std::optional<Answer> {
    if (r.text == kSolutionPrompt) counter_at_prompt = f.solution_counter()->text();
    return std::nullopt;  // Cancel, then Yes: ends the run
  };
  ClickStart(f);
  QVERIFY(count_when_ticked > 0);  // cubes had already gone by unprompted
  QCOMPARE(h.boxes.Count(kSolutionPrompt), 1);
  QCOMPARE(counter_at_prompt, QString::number(count_when_ticked + 1));
  QCOMPARE(h.end.calls, 1);
}

void TestSearchWindowRun::completeRunEndsWithMessageAndReset() {
  Harness h;
  SearchWindow& f = h.form;
  const QPalette start_palette = f.working_box(1)->palette();
  Type(f.bound_input(), "40");
  // Seeds for U = 40 lie in 24..41.
  TypeSeeds(f, {"24", "41", "25", "40", "26", "39", "33"});
  Tick(f.seeds_option(), true);
  Tick(f.stop_at_solution_option(), true);
  Tick(f.reduce_option(), true);

  for (int run = 1; run <= 2; ++run) {
    QString counter, start_stamp, stop_stamp;
    bool still_running_panel = false;
    h.boxes.answer = [&](const BoxRequest& r) -> std::optional<Answer> {
      counter = f.solution_counter()->text();
      start_stamp = f.start_stamp()->text();
      stop_stamp = f.stop_stamp()->text();
      still_running_panel = f.stop_button()->isVisible() && !f.start_button()->isVisible();
      if (r.icon == BoxIcon::kInformation) return Answer::kOk;
      return std::nullopt;
    };
    h.boxes.shown.clear();
    ClickStart(f);

    QCOMPARE(h.boxes.shown.size(), size_t{1});
    const BoxRequest& box = h.boxes.shown[0];
    QCOMPARE(box.text, QStringLiteral("computation terminated\nno solution was found."));
    QCOMPARE(box.title, kTitle);
    QCOMPARE(box.icon, BoxIcon::kInformation);
    QCOMPARE(box.buttons, BoxButtons::kOk);
    QCOMPARE(counter, QStringLiteral("0"));
    QVERIFY(kStampPattern.match(start_stamp).hasMatch());
    QVERIFY(kStampPattern.match(stop_stamp).hasMatch());
    QVERIFY(still_running_panel);

    // Reset: nothing of the run left, idle buttons back, ticks unchanged.
    QVERIFY(f.solution_counter()->text().isEmpty());
    QVERIFY(f.start_stamp()->text().isEmpty());
    QVERIFY(f.stop_stamp()->text().isEmpty());
    QVERIFY(f.best_bound_box()->text().isEmpty());
    for (int n = 1; n <= 64; ++n) QVERIFY(f.result_cell(n)->text().isEmpty());
    QCOMPARE(f.model().SolutionCount(), 0);
    QVERIFY(f.start_button()->isVisible() && f.start_button()->isEnabled());
    QVERIFY(f.default_values_button()->isVisible() && f.default_values_button()->isEnabled());
    QVERIFY(!f.stop_button()->isVisible() && !f.stop_button()->isEnabled());
    for (QCheckBox* c : {f.seeds_option(), f.stop_at_solution_option(), f.reduce_option()}) {
      QVERIFY(c->isEnabled());
      QVERIFY(c->isChecked());
    }
    QCOMPARE(f.bound_input()->text(), QStringLiteral("40"));
    // The sixteen boxes are empty and as they were when the window opened.
    for (int k = 1; k <= 16; ++k) {
      QVERIFY(f.working_box(k)->text().isEmpty());
      QCOMPARE(f.working_box(k)->isReadOnly(), k >= 4 && k <= 7);
      QCOMPARE(Colour(f.working_box(k), QPalette::Text), start_palette.color(QPalette::Text));
    }
    QCOMPARE(Colour(f.working_box(8), QPalette::Base), kLightYellowRgb);
    QCOMPARE(Colour(f.working_box(1), QPalette::Base), kWhiteRgb);
    // Seeds can be typed again for the second run.
    TypeSeeds(f, {"24", "41", "25", "40", "26", "39", "33"});
    QCOMPARE(f.working_box(12)->text(), QStringLiteral("40"));
  }
  QCOMPARE(h.end.calls, 0);
}

void TestSearchWindowRun::closingMessage_data() {
  QTest::addColumn<int>("count");
  QTest::addColumn<QString>("message");
  QTest::newRow("none") << 0 << "computation terminated\nno solution was found.";
  QTest::newRow("one") << 1 << "computation terminated\nexactly one solution was found.";
  QTest::newRow("two") << 2 << "computation terminated\n2 solutions were found.";
  QTest::newRow("twelve") << 12 << "computation terminated\n12 solutions were found.";
}

void TestSearchWindowRun::closingMessage() {
  QFETCH(int, count);
  QFETCH(QString, message);
  QCOMPARE(RunModel::ClosingMessage(count), message);
}

void TestSearchWindowRun::stopDuringRun_data() {
  QTest::addColumn<bool>("seedsOn");  // with seeds, cubes (and their stop stamps) come fast
  QTest::newRow("no seeds") << false;
  QTest::newRow("default seeds, after cubes") << true;
}

// "stop" answered No: the stop stamp goes, the search goes on. Then "stop"
// answered Yes: the process ends without the closing message.
void TestSearchWindowRun::stopDuringRun() {
  QFETCH(bool, seedsOn);
  Harness h;
  SearchWindow& f = h.form;
  Click(f.default_values_button());
  Tick(f.seeds_option(), seedsOn);
  QStringList stamps_at_question, titles;
  QString stamp_after_no;
  bool running_after_no = false;
  QList<Answer> answers{Answer::kNo, Answer::kYes};
  h.boxes.answer = [&](const BoxRequest& r) -> std::optional<Answer> {
    if (r.text != kTerminateQuestion) return std::nullopt;
    stamps_at_question << f.stop_stamp()->text();
    titles << r.title;
    return answers.value(stamps_at_question.size() - 1, Answer::kYes);
  };
  AfterMs(&f, 150, [&] {
    Click(f.stop_button());  // No
    stamp_after_no = f.stop_stamp()->text();
    AfterMs(&f, 300, [&] {
      running_after_no = f.SearchRunning();
      Click(f.stop_button());  // Yes
    });
  });
  ClickStart(f);

  QCOMPARE(stamps_at_question.size(), 2);
  for (const QString& stamp : stamps_at_question)
    QVERIFY2(kStampPattern.match(stamp).hasMatch(), qPrintable(stamp));
  QCOMPARE(titles, QStringList(2, kTitle));
  QVERIFY(QuestionsWellFormed(h.boxes));
  QVERIFY(stamp_after_no.isEmpty());
  QVERIFY(running_after_no);
  QCOMPARE(h.end.calls, 1);
  QVERIFY(!h.end.workers_at_end);
  QVERIFY(h.boxes.Informations().empty());
  QVERIFY(h.boxes.unplanned.isEmpty());
}

void TestSearchWindowRun::closeRequest_data() {
  QTest::addColumn<bool>("byUser");  // the close box, else close() from code
  QTest::addColumn<bool>("duringRun");
  QTest::addColumn<int>("answer");
  QTest::newRow("close box, running, No") << true << true << int(Answer::kNo);
  QTest::newRow("close box, running, Yes") << true << true << int(Answer::kYes);
  QTest::newRow("close box, idle, No") << true << false << int(Answer::kNo);
  QTest::newRow("close box, idle, Yes") << true << false << int(Answer::kYes);
  QTest::newRow("close() from code, idle, No") << false << false << int(Answer::kNo);
}

void TestSearchWindowRun::closeRequest() {
  QFETCH(bool, byUser);
  QFETCH(bool, duringRun);
  QFETCH(int, answer);
  Harness h;
  SearchWindow& f = h.form;
  auto request_close = [&] {
    if (byUser) {
      // What the window system delivers for the close box.
      QCloseEvent event;
      QCoreApplication::sendEvent(f.windowHandle(), &event);
    } else {
      f.close();
    }
  };
  QStringList titles;
  QString stamp_at_question;
  int32_t count_at_question = 0;
  h.boxes.answer = [&](const BoxRequest& r) -> std::optional<Answer> {
    if (!titles.isEmpty()) return std::nullopt;  // the test's own stop
    titles << r.title;
    stamp_at_question = f.stop_stamp()->text();
    count_at_question = f.model().SolutionCount();
    return Answer(answer);
  };
  bool visible_after = false, running_after = false;
  QString stamp_after;
  int32_t count_later = 0;
  if (duringRun) {
    Click(f.default_values_button());
    Tick(f.seeds_option(), true);
    AfterMs(&f, 100, [&] {
      request_close();
      visible_after = f.isVisible();
      stamp_after = f.stop_stamp()->text();
      if (answer == int(Answer::kNo)) {
        WhenTrue(
            &f, [&] { return f.model().SolutionCount() > count_at_question; },
            [&] {
              running_after = f.SearchRunning();
              count_later = f.model().SolutionCount();
              Click(f.stop_button());
            });
      }
    });
    ClickStart(f);
  } else {
    request_close();
    visible_after = f.isVisible();
    stamp_after = f.stop_stamp()->text();
  }

  QCOMPARE(titles, QStringList{kCaption});
  QCOMPARE(h.boxes.shown[0].text, kTerminateQuestion);
  QVERIFY(QuestionsWellFormed(h.boxes));
  QVERIFY2(kStampPattern.match(stamp_at_question).hasMatch(), qPrintable(stamp_at_question));
  if (answer == int(Answer::kNo)) {
    QVERIFY(visible_after);
    QVERIFY(stamp_after.isEmpty());
    QCOMPARE(h.end.calls, duringRun ? 1 : 0);  // the test's "stop" ends a run
    if (duringRun) {
      QVERIFY(running_after);
      QVERIFY(count_later > count_at_question);
    }
  } else {
    QCOMPARE(h.end.calls, 1);
    QVERIFY(!h.end.workers_at_end);
    // One question only: ending the program raises no second close request.
    QCOMPARE(h.boxes.shown.size(), size_t{1});
  }
  QVERIFY(h.boxes.Informations().empty());
}

void TestSearchWindowRun::stopAsTheRunEnds_data() {
  QTest::addColumn<int>("answer");
  QTest::newRow("No: the closing message follows") << int(Answer::kNo);
  QTest::newRow("Yes: no closing message") << int(Answer::kYes);
}

// "stop" clicked as the search ends, before the closing message: the
// question comes first and, while it is open, the window serves its events
// (as a real box does) without the closing message appearing over it. After
// No the closing message comes and the panel is reset; after Yes it never
// comes.
void TestSearchWindowRun::stopAsTheRunEnds() {
  QFETCH(int, answer);
  Harness h;
  SearchWindow& f = h.form;
  Type(f.bound_input(), "40");  // no seeds: a complete search of moments, no cube
  int questions = 0;
  bool closing_while_open = true;
  h.boxes.answer = [&](const BoxRequest& r) -> std::optional<Answer> {
    if (r.text != kTerminateQuestion) return std::nullopt;
    ++questions;
    QTest::qWait(100);  // the box's own event loop
    closing_while_open = !h.boxes.Informations().empty();
    return Answer(answer);
  };
  // After the window has taken the end (stop stamp, final count).
  connect(&f.model(), &RunModel::finished, &f, [&] { Click(f.stop_button()); });
  Click(f.start_button());
  QVERIFY(QTest::qWaitFor([&] { return !f.RunInProgress(); }, 30000));

  QCOMPARE(questions, 1);
  QVERIFY(!closing_while_open);
  if (answer == int(Answer::kNo)) {
    QCOMPARE(h.boxes.Informations().size(), size_t{1});
    QCOMPARE(h.boxes.shown.back().text, RunModel::ClosingMessage(0));
    QVERIFY(f.start_button()->isVisible() && !f.stop_button()->isVisible());
    QCOMPARE(h.end.calls, 0);
  } else {
    QVERIFY(h.boxes.Informations().empty());
    QCOMPARE(h.end.calls, 1);
  }
}

// A click on "stop" posted from outside while the search runs between the
// window's own event points (progress and cubes) is handled while the search
// still runs. From this start (U = 500, entry 8 = 191, 10 = 340) the search
// takes many seconds under its first value of entry 10 before the next
// progress call or cube: only the keep-alive lets the click through.
void TestSearchWindowRun::stopClickHandledDuringLongSearch() {
  Harness h;
  SearchWindow& f = h.form;
  QPushButton* stop = f.stop_button();
  Type(f.bound_input(), "500");
  TypeSeeds(f, {"191", "340", "389", "501", "-204", "501", "-436"});
  Tick(f.seeds_option(), true);
  QString entry10_when_handled, counter_when_handled;
  QElapsedTimer clock;
  clock.start();
  std::atomic<qint64> posted_at{-1};
  qint64 handled_at = -1;
  bool running_when_handled = false;
  std::thread poster;
  h.boxes.answer = [&](const BoxRequest& r) -> std::optional<Answer> {
    if (r.text != kTerminateQuestion) return std::nullopt;
    handled_at = clock.elapsed();
    running_when_handled = f.SearchRunning();
    entry10_when_handled = f.working_box(10)->text();
    counter_when_handled = f.solution_counter()->text();
    return Answer::kYes;
  };
  AtNextPump(&f, [&] {
    const QPoint at = stop->rect().center();
    auto* press = new QMouseEvent(QEvent::MouseButtonPress, at, stop->mapToGlobal(at),
                                  Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    auto* release = new QMouseEvent(QEvent::MouseButtonRelease, at, stop->mapToGlobal(at),
                                    Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    poster = std::thread([&, press, release] {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      posted_at = clock.elapsed();
      QCoreApplication::postEvent(stop, press);
      QCoreApplication::postEvent(stop, release);
    });
  });
  ClickStart(f);
  poster.join();

  QVERIFY(posted_at >= 0);
  QVERIFY(handled_at >= posted_at);
  QVERIFY(running_when_handled);
  // Still under the first value of entry 10, no cube yet: no event point of
  // the design's own had come.
  QCOMPARE(entry10_when_handled, QStringLiteral("340"));
  QVERIFY(counter_when_handled.isEmpty());
  QVERIFY2(handled_at - posted_at < 2000,
           qPrintable(QStringLiteral("handled after %1 ms").arg(handled_at - posted_at)));
  QCOMPARE(h.end.calls, 1);
  QVERIFY(h.boxes.Informations().empty());
}

QTEST_MAIN(TestSearchWindowRun)
#include "tst_search_window_run.moc"
