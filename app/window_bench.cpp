// kubalto-window-bench: a complete search through the window's run path
// (offscreen, answering its closing message at once) against the run
// library driven as kubalto-search drives it, on the same number of
// threads, in one process. Prints both wall times and their ratio
// window / tool. Not part of `make bench`: kubalto-search stays Qt-free.
//
//   kubalto-window-bench [--bound U] [--jobs N] [--rounds R]
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kubalto/run/run_config.h"
#include "kubalto/ui/search_window.h"

namespace {

using kubalto::ui::Answer;
using kubalto::ui::BoxRequest;

class ToolLikeObserver : public kubalto::run::RunObserver {
 public:
  bool WriteCube(int64_t, const kubalto::run::RunCube&) override { return true; }
};

// Answers every box at once and notes when the closing message came.
class Boxes : public kubalto::ui::MessageBoxes {
 public:
  Answer Show(QWidget*, const BoxRequest& request) override {
    text = request.text;
    return Answer::kOk;
  }
  QString text;
};

class NoEnd : public kubalto::ui::ProcessEnd {
 public:
  void EndProcess() override {}
};

struct Timed {
  double seconds = 0;
  int64_t cubes = 0;
};

Timed ToolRun(int bound, int jobs) {
  kubalto::run::RunDescription d;
  d.bound = bound;
  d.threads = jobs;
  QElapsedTimer clock;
  clock.start();
  const kubalto::WorkPlan plan = kubalto::run::PlanFor(d);
  ToolLikeObserver observer;
  const kubalto::run::RunOutcome outcome =
      kubalto::run::RunParallel(plan, kubalto::run::ConfigFor(d, plan), observer);
  return {clock.nsecsElapsed() / 1e9, outcome.totals.cubes};
}

Timed WindowRun(int bound, int jobs) {
  Boxes boxes;
  NoEnd end;
  kubalto::ui::SearchWindow form(boxes, end);
  form.SetThreadCount(jobs);
  form.show();
  form.bound_input()->setText(QString::number(bound));
  QEventLoop loop;
  QObject::connect(&form, &kubalto::ui::SearchWindow::runEnded, &loop, &QEventLoop::quit);
  QElapsedTimer clock;
  clock.start();
  form.start_button()->click();
  loop.exec();  // until the closing message has been answered
  const double seconds = clock.nsecsElapsed() / 1e9;
  const QString last_line = boxes.text.section(QLatin1Char('\n'), 1);
  return {seconds,
          last_line.startsWith(QStringLiteral("no solution")) ? 0 : last_line.toLongLong()};
}

int Option(int argc, char** argv, const char* name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == name) return std::atoi(argv[i + 1]);
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
      std::printf(
          "usage: kubalto-window-bench [--bound U] [--jobs N] [--rounds R]\n"
          "A complete search of bound U (default 55) through the window's run path,\n"
          "offscreen, against the run library as kubalto-search drives it, on N\n"
          "threads (default: one per CPU); prints both wall times and their ratio.\n");
      return 0;
    }
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int bound = Option(argc, argv, "--bound", 55);
  const int jobs = Option(argc, argv, "--jobs", kubalto::run::DefaultThreadCount());
  const int rounds = Option(argc, argv, "--rounds", 1);
  if (bound < 32 || jobs < 1 || rounds < 1) {
    std::fprintf(stderr, "usage: kubalto-window-bench [--bound U] [--jobs N] [--rounds R]\n");
    return 2;
  }
  double best_tool = 0, best_window = 0;
  for (int round = 1; round <= rounds; ++round) {
    // Alternating, so that a change in the machine's load hits both.
    const Timed tool = ToolRun(bound, jobs);
    const Timed window = WindowRun(bound, jobs);
    if (tool.cubes != window.cubes) {
      std::fprintf(stderr, "the runs disagree: %lld cubes in the tool, %lld in the window\n",
                   static_cast<long long>(tool.cubes), static_cast<long long>(window.cubes));
      return 1;
    }
    std::printf("round %d: U %d, %d threads, %lld cubes: tool %.3f s, window %.3f s, %.3fx\n",
                round, bound, jobs, static_cast<long long>(tool.cubes), tool.seconds,
                window.seconds, window.seconds / tool.seconds);
    if (round == 1 || tool.seconds < best_tool) best_tool = tool.seconds;
    if (round == 1 || window.seconds < best_window) best_window = window.seconds;
  }
  std::printf("best of %d: tool %.3f s, window %.3f s, window / tool %.3fx\n", rounds, best_tool,
              best_window, best_window / best_tool);
  return 0;
}
