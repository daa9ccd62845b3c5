// Kubalto: opens the window and runs the event loop until the program ends.
#include <QApplication>

#include "ui/form1.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Kubalto"));
  QApplication::setDesktopFileName(QStringLiteral("kubalto"));
  kubalto::ui::QtMessageBoxes boxes;
  kubalto::ui::QuickExit process_end;
  kubalto::ui::Form1 window(boxes, process_end);
  window.show();
  return app.exec();
}
