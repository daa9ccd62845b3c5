// Kubalto: opens the window and runs the event loop until the program ends.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "kubalto/ui/search_window.h"
#include "start_checks.h"

int main(int argc, char* argv[]) {
  // Before QApplication: it would abort without a display.
  const kubalto::app::StartDecision start =
      kubalto::app::DecideStart(argc, argv, std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"),
                                std::getenv("QT_QPA_PLATFORM"));
  if (start.leave) {
    std::fputs(start.out.c_str(), stdout);
    std::fputs(start.err.c_str(), stderr);
    const bool written = std::fflush(stdout) == 0 && !std::ferror(stdout);
    return start.exit_code != 0 ? start.exit_code : written ? 0 : 1;
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Kubalto"));
  QApplication::setApplicationVersion(QStringLiteral(KUBALTO_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("kubalto"));
  kubalto::ui::QtMessageBoxes boxes;
  kubalto::ui::QuickExit process_end;
  kubalto::ui::SearchWindow window(boxes, process_end);
  window.show();
  return app.exec();
}
