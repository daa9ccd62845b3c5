// `kubalto` started as a process: without a display it says so in one line
// and exits 1 instead of aborting in Qt; a forced platform (offscreen) still
// opens the window; --help and --version need no display.
#include <QProcess>
#include <QTest>

class TestAppStart : public QObject {
  Q_OBJECT

 private slots:
  void start_data();
  void start();
};

namespace {

const QString kNoDisplay = QStringLiteral(
    "no display found: DISPLAY and WAYLAND_DISPLAY are unset; kubalto-search runs the search "
    "without a window\n");

}  // namespace

void TestAppStart::start_data() {
  QTest::addColumn<QStringList>("environment");  // NAME=value, set after the display's are unset
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<int>("exitCode");  // -1: still running, with the window open
  QTest::addColumn<QString>("out");   // the start of standard output
  QTest::addColumn<QString>("err");   // standard error, exactly (not checked while running)
  QTest::newRow("no display") << QStringList{} << QStringList{} << 1 << "" << kNoDisplay;
  QTest::newRow("display variables empty")
      << QStringList{"DISPLAY=", "WAYLAND_DISPLAY="} << QStringList{} << 1 << "" << kNoDisplay;
  QTest::newRow("QT_QPA_PLATFORM=offscreen")
      << QStringList{"QT_QPA_PLATFORM=offscreen"} << QStringList{} << -1 << ""
      << "";
  QTest::newRow("-platform offscreen")
      << QStringList{} << QStringList{"-platform", "offscreen"} << -1 << ""
      << "";
  QTest::newRow("--platform offscreen")
      << QStringList{} << QStringList{"--platform", "offscreen"} << -1 << ""
      << "";
  QTest::newRow("--help") << QStringList{} << QStringList{"--help"} << 0 << "Usage: kubalto"
                          << "";
  QTest::newRow("--version") << QStringList{} << QStringList{"--version"} << 0
                             << "kubalto " KUBALTO_VERSION "\n"
                             << "";
  QTest::newRow("--version with a display given")
      << QStringList{"DISPLAY=:99"} << QStringList{"--version"} << 0
      << "kubalto " KUBALTO_VERSION "\n"
      << "";
}

void TestAppStart::start() {
  QFETCH(QStringList, environment);
  QFETCH(QStringList, arguments);
  QFETCH(int, exitCode);
  QFETCH(QString, out);
  QFETCH(QString, err);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    env.remove(QString::fromLatin1(name));
  for (const QString& setting : environment)
    env.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
  QProcess app;
  app.setProcessEnvironment(env);
  app.start(QStringLiteral(KUBALTO_BINARY), arguments);
  QVERIFY(app.waitForStarted());
  if (exitCode < 0) {
    // The window is open and waits for the user: the process goes on.
    QVERIFY2(!app.waitForFinished(2000), app.readAllStandardError().constData());
    QVERIFY(!app.readAllStandardError().contains("no display"));
    app.kill();
    app.waitForFinished();
    return;
  }
  QVERIFY(app.waitForFinished(30000));
  QCOMPARE(app.exitStatus(), QProcess::NormalExit);
  QCOMPARE(app.exitCode(), exitCode);
  const QString standard_out = QString::fromUtf8(app.readAllStandardOutput());
  if (out.isEmpty())
    QVERIFY2(standard_out.isEmpty(), qPrintable(standard_out));
  else
    QVERIFY2(standard_out.startsWith(out), qPrintable(standard_out));
  QCOMPARE(QString::fromUtf8(app.readAllStandardError()), err);
}

QTEST_MAIN(TestAppStart)
#include "tst_app_start.moc"
