// The window as it opens and its input checks, driven like a user drives it:
// typing into the boxes, clicking the buttons, ticking the options.
#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include "kubalto/ui/time_stamp.h"
#include "window_harness.h"

using namespace kubalto::ui;
using namespace kubalto::ui::testing;

// Drives the search window from its idle state through refused and accepted starts, and checks
// texts, places, colours, focus and the run it asks for. A test that needs a window builds its own
// Harness, whose form is the window and whose boxes record each message and take their answers
// from a callback. A method ending in _data fills the table for the test of the same name, which
// then runs once per row. ClickStart returns only when the fault message or the run is over, so
// callbacks must be installed before it and must capture whatever is to be seen meanwhile.
class TestSearchWindow : public QObject {
  Q_OBJECT

 private slots:
  void windowAtStart();
  void controlTexts_data();
  void controlTexts();
  void controlGeometry_data();
  void controlGeometry();
  void controlColours_data();
  void controlColours();
  void darkDesktopChangesNoColour();
  void tabOrder();
  void validationFault_data();
  void validationFault();
  void validationAccepts_data();
  void validationAccepts();
  void faultMarkClearedByNextStart();
  void timeStampText_data();
  void timeStampText();
};

void TestSearchWindow::windowAtStart() {
  Harness h;
  QVERIFY(h.ok);
  SearchWindow& f = h.form;
  QCOMPARE(f.objectName(), QStringLiteral("Form1"));
  QCOMPARE(f.windowTitle(), kCaption);
  // Pins the length of kCaption itself, which the comparison with the constant above cannot do.
  QCOMPARE(f.windowTitle().size(), 35);
  QCOMPARE(f.size(), QSize(552, 344));
  // Equal minimum and maximum sizes are what keep the user from resizing the window.
  QCOMPARE(f.minimumSize(), f.maximumSize());
  QVERIFY(!(f.windowFlags() & Qt::WindowMaximizeButtonHint));
  QVERIFY(f.windowFlags() & Qt::WindowMinimizeButtonHint);
  QVERIFY(f.windowFlags() & Qt::WindowCloseButtonHint);

  // Options unticked, "stop" away, inputs as designed.
  for (QCheckBox* box : {f.seeds_option(), f.stop_at_solution_option(), f.reduce_option()}) {
    QVERIFY(!box->isChecked());
    QVERIFY(box->isEnabled());
    QVERIFY(box->text().isEmpty());
  }
  QVERIFY(f.start_button()->isVisible() && f.start_button()->isEnabled());
  QVERIFY(f.default_values_button()->isVisible() && f.default_values_button()->isEnabled());
  QVERIFY(!f.stop_button()->isVisible() && !f.stop_button()->isEnabled());
  QVERIFY(!f.start_button()->isDefault() && !f.start_button()->autoDefault());
  QVERIFY(f.best_bound_box()->isReadOnly());
  QVERIFY(!f.bound_input()->isReadOnly());
  for (int k = 1; k <= 16; ++k) {
    QVERIFY(f.working_box(k)->text().isEmpty());
    // The expected value is the range test itself: boxes 4 to 7 are read-only, while their
    // neighbours 3 and 8 take input.
    QCOMPARE(f.working_box(k)->isReadOnly(), k >= 4 && k <= 7);
    QCOMPARE(f.working_box(k)->alignment(), Qt::AlignCenter);
  }
  for (int n = 1; n <= 64; ++n) {
    QVERIFY(f.result_cell(n)->text().isEmpty());
    QVERIFY(f.result_cell(n)->alignment() & Qt::AlignHCenter);
    QVERIFY(f.result_cell(n)->frameShape() != QFrame::NoFrame);
  }
  // Asks the form, not the application, for its focus widget, so the window need not be active.
  // The cast gives QCOMPARE the same type on both sides.
  QCOMPARE(f.focusWidget(), static_cast<QWidget*>(f.stop_at_solution_option()));

  // The fonts of the design, through the pinned substitutes.
  for (QWidget* w :
       {static_cast<QWidget*>(f.result_cell(1)), static_cast<QWidget*>(f.working_box(8)),
        static_cast<QWidget*>(f.start_button()), static_cast<QWidget*>(f.stop_button())}) {
    QCOMPARE(w->font().pointSizeF(), 9.75);
    // font() tells only what was asked for; QFontInfo tells which family was really matched on
    // this machine.
    QVERIFY2(
        QStringList({"Liberation Sans", "DejaVu Sans"}).contains(QFontInfo(w->font()).family()),
        qPrintable(QFontInfo(w->font()).family()));
  }
  QVERIFY(f.result_cell(64)->font().bold());
  QVERIFY(!f.working_box(16)->font().bold());
  QVERIFY(f.start_button()->font().bold());
  QVERIFY(!f.default_values_button()->font().bold());

  // What is really drawn: window, a result cell, a seed box, a plain box.
  QVERIFY(SaveScreenshot(f, QStringLiteral("idle-window")));
  // grab() renders the window into a picture, so the checks below cover real painting and not just
  // palette entries. Coordinates count from the window's top left corner.
  const QImage image = f.grab().toImage();
  QCOMPARE(image.pixelColor(3, 170), kLightCyanRgb);  // between the grids and the divider
  // The centre shows plain background only because the cells and boxes are empty, as checked
  // above.
  QCOMPARE(image.pixelColor(f.result_cell(1)->geometry().center()), kWhiteRgb);
  QCOMPARE(image.pixelColor(f.working_box(12)->geometry().center()), kLightYellowRgb);
  QCOMPARE(image.pixelColor(f.working_box(9)->geometry().center()), kWhiteRgb);
  // A label may carry text, so its corner is sampled and not its centre.
  QCOMPARE(image.pixelColor(f.label(Control::Label5)->geometry().topLeft() + QPoint(1, 1)),
           kLightCyanRgb);
  // Line1 covers x 0 to 392 at y 184 and Line2 covers y 184 to 343 at x 392, so each sample lies
  // on one line only.
  QCOMPARE(image.pixelColor(200, 184), QColor(Qt::black));  // Line1
  QCOMPARE(image.pixelColor(392, 300), QColor(Qt::black));  // Line2
}

void TestSearchWindow::controlTexts_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("text");
  // What the window fills in itself: the stamps, the count and the best
  // bound are empty until a run, and the bound starts at the run's default.
  const QList<std::pair<const char*, const char*>> rows{
      {"Label10", ""},
      {"Label4", ""},
      {"Label7", ""},
      {"Text1", ""},
  };
  for (const auto& [name, text] : rows) QTest::newRow(name) << name << text;
  // Taken from a default RunDescription and not written as a number, so the box and the run cannot
  // drift apart unnoticed.
  QTest::newRow("Text2 default bound")
      << "Text2" << QString::number(kubalto::run::RunDescription{}.bound);
}

void TestSearchWindow::controlTexts() {
  QFETCH(QString, name);
  QFETCH(QString, text);
  Harness h;
  // Controls are found by object name, index included, as in "Label11(7)". A renamed control gives
  // null, which the next check reports before it is used.
  QWidget* w = h.form.findChild<QWidget*>(name);
  QVERIFY2(w, qPrintable(name));
  QCOMPARE(TextOf(w), text);
}

void TestSearchWindow::controlGeometry_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QRect>("pixels");
  // Twips / 15, written out by hand: the rounding, the lines drawn
  // between two points, and the grids laid out by their cells' numbers.
  QTest::newRow("Label12 (top 3140 twips)") << "Label12" << QRect(416, 209, 97, 17);
  // Both end points are drawn, so a line from x 0 to x 392 is 393 pixels wide.
  QTest::newRow("Line1") << "Line1" << QRect(0, 184, 393, 1);
  QTest::newRow("Line2") << "Line2" << QRect(392, 184, 1, 160);
  // The 64 cells stand in four blocks of 4 by 4, 136 pixels apart, with cells of 32. Cell 38 has
  // index 37: block 2, column 1, row 1, which gives x = 8 + 272 + 32 = 312 and y = 24 + 32 = 56.
  QTest::newRow("Label11(1)") << "Label11(1)" << QRect(8, 24, 32, 32);
  QTest::newRow("Label11(20)") << "Label11(20)" << QRect(240, 24, 32, 32);
  QTest::newRow("Label11(38)") << "Label11(38)" << QRect(312, 56, 32, 32);
  QTest::newRow("Label11(64)") << "Label11(64)" << QRect(512, 120, 32, 32);
  // One 4 by 4 block starting at (8, 208). Box 7 has index 6: column 2, row 1, which gives x = 8 +
  // 64 = 72 and y = 208 + 32 = 240.
  QTest::newRow("Text7(1)") << "Text7(1)" << QRect(8, 208, 32, 32);
  QTest::newRow("Text7(7)") << "Text7(7)" << QRect(72, 240, 32, 32);
  QTest::newRow("Text7(16)") << "Text7(16)" << QRect(104, 304, 32, 32);
}

void TestSearchWindow::controlGeometry() {
  QFETCH(QString, name);
  QFETCH(QRect, pixels);
  Harness h;
  QWidget* w = h.form.findChild<QWidget*>(name);
  QVERIFY2(w, qPrintable(name));
  QCOMPARE(w->geometry(), pixels);
}

void TestSearchWindow::controlColours_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<int>("role");
  QTest::addColumn<QColor>("colour");
  // One control of each look, and the boxes the grids colour by number.
  QTest::newRow("Label13 on cyan") << "Label13" << int(QPalette::Window) << kLightCyanRgb;
  QTest::newRow("Check2 on cyan") << "Check2" << int(QPalette::Window) << kLightCyanRgb;
  QTest::newRow("Label4 black text") << "Label4" << int(QPalette::WindowText) << QColor(0, 0, 0);
  QTest::newRow("Label8 light blue text") << "Label8" << int(QPalette::WindowText) << kLightBlueRgb;
  QTest::newRow("Label11(7) white") << "Label11(7)" << int(QPalette::Window) << kWhiteRgb;
  QTest::newRow("Label11(7) dark blue text")
      << "Label11(7)" << int(QPalette::WindowText) << kDarkBlueRgb;
  QTest::newRow("Text2 white") << "Text2" << int(QPalette::Base) << kWhiteRgb;
  // The yellow boxes are 8 and 10 to 15. Rows 8 and 15 test the outer ends, and row 9 the white
  // gap between them.
  QTest::newRow("Text7(8) yellow") << "Text7(8)" << int(QPalette::Base) << kLightYellowRgb;
  QTest::newRow("Text7(15) yellow") << "Text7(15)" << int(QPalette::Base) << kLightYellowRgb;
  QTest::newRow("Text7(9) white") << "Text7(9)" << int(QPalette::Base) << kWhiteRgb;
  QTest::newRow("Text7(5) white") << "Text7(5)" << int(QPalette::Base) << kWhiteRgb;
}

void TestSearchWindow::controlColours() {
  QFETCH(QString, name);
  QFETCH(int, role);
  QFETCH(QColor, colour);
  Harness h;
  QWidget* w = h.form.findChild<QWidget*>(name);
  QVERIFY2(w, qPrintable(name));
  QCOMPARE(Colour(w, QPalette::ColorRole(role)), colour);
  // A child widget paints its Window colour only with this flag set; without it the palette could
  // be right and the parent's background still show.
  if (role == QPalette::Window) QVERIFY(w->autoFillBackground());
}

namespace {

// A dark desktop theme: light text on dark backgrounds in every role.
QPalette DarkDesktopPalette() {
  // This constructor derives the remaining roles from a button and a window colour. The calls
  // below then override single roles, each for the active, inactive and disabled groups at once.
  QPalette dark(QColor(53, 53, 53), QColor(45, 45, 45));
  dark.setColor(QPalette::WindowText, Qt::white);
  dark.setColor(QPalette::Text, Qt::white);
  dark.setColor(QPalette::ButtonText, Qt::white);
  dark.setColor(QPalette::Base, QColor(30, 30, 30));
  dark.setColor(QPalette::AlternateBase, QColor(40, 40, 40));
  dark.setColor(QPalette::Highlight, QColor(200, 120, 0));
  dark.setColor(QPalette::HighlightedText, Qt::black);
  dark.setColor(QPalette::PlaceholderText, QColor(160, 160, 160));
  return dark;
}

// Every colour of every control (the window included), in every group.
QList<QColor> AllColours(SearchWindow& form) {
  // findChildren returns descendants only, so the window itself is put in first.
  QList<QWidget*> widgets{&form};
  widgets += form.findChildren<QWidget*>();
  // One flat list in a fixed order of widget, group and role, so the lists of two equally built
  // windows can be compared entry by entry.
  QList<QColor> colours;
  for (QWidget* w : widgets)
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
      for (int role = 0; role < QPalette::NColorRoles; ++role)
        if (role != QPalette::NoRole)
          colours << w->palette().color(group, QPalette::ColorRole(role));
  return colours;
}

// A window with the panel of a run: seeds filled, inputs grey, "stop" shown.
struct Snapshot {
  QList<QColor> idle, running;
  QImage image;
};
// The idle colours and the picture are taken before the first click, since filling the seeds
// changes what is drawn. The running colours can be read only inside the answer callback, because
// the run is over when ClickStart returns.
Snapshot Take(const QString& screenshot) {
  Harness h;
  Snapshot shot;
  shot.idle = AllColours(h.form);
  shot.image = h.form.grab().toImage();
  SaveScreenshot(h.form, screenshot);
  Click(h.form.default_values_button());
  Tick(h.form.seeds_option(), true);
  h.boxes.answer = [&](const BoxRequest& r) -> std::optional<Answer> {
    if (r.text == kSolutionPrompt) return std::nullopt;
    shot.running = AllColours(h.form);
    return Answer::kYes;
  };
  Tick(h.form.stop_at_solution_option(), true);
  ClickStart(h.form);  // asks at the first cube, then ends
  return shot;
}

}  // namespace

// The window sets every colour it shows: a dark desktop theme, in force
// when the window opens or chosen while it is open, changes none of them,
// idle or during a run, and the window looks the same pixel for pixel.
void TestSearchWindow::darkDesktopChangesNoColour() {
  // The application palette is shared by the whole process, so it is kept here and put back for
  // the tests that follow.
  const QPalette desktop = QApplication::palette();
  const Snapshot light = Take(QStringLiteral("light-desktop"));
  QApplication::setPalette(DarkDesktopPalette());
  const Snapshot dark = Take(QStringLiteral("dark-desktop"));
  // Had no question come up during the run, both running lists would be empty and would compare
  // equal without testing anything.
  QVERIFY(!light.running.isEmpty());
  QCOMPARE(dark.idle, light.idle);
  QCOMPARE(dark.running, light.running);
  QVERIFY(dark.image == light.image);
  QApplication::setPalette(desktop);

  // The theme changes under an open window.
  Harness h;
  const QList<QColor> before = AllColours(h.form);
  QApplication::setPalette(DarkDesktopPalette());
  // Lets the open window handle the palette change before its colours are read; otherwise the old
  // state might be compared with itself.
  QCoreApplication::processEvents();
  const QList<QColor> after = AllColours(h.form);
  // Put back before the comparison, because a failing QCOMPARE leaves the test at once.
  QApplication::setPalette(desktop);
  QCOMPARE(after, before);
  // Text black on white or light cyan, lines black, as designed.
  QCOMPARE(Colour(h.form.label(Control::Label13), QPalette::WindowText), QColor(Qt::black));
  // The comparisons so far only show that nothing changed; these fix the actual colours, so a
  // window wrong under both themes fails as well.
  QCOMPARE(Colour(h.form.best_bound_box(), QPalette::Text), QColor(Qt::black));
  QCOMPARE(Colour(h.form.best_bound_box(), QPalette::Base), kWhiteRgb);
  QCOMPARE(Colour(h.form.control(Control::Line1), QPalette::WindowText), QColor(Qt::black));
}

void TestSearchWindow::tabOrder() {
  Harness h;
  SearchWindow& f = h.form;
  std::vector<QWidget*> expected{f.stop_at_solution_option(), f.stop_button(), f.start_button()};
  for (int k = 1; k <= 16; ++k) expected.push_back(f.working_box(k));
  // The list type is spelled out because the pointers are of different classes, from which no
  // common element type can be deduced.
  for (QWidget* w :
       std::initializer_list<QWidget*>{f.bound_input(), f.seeds_option(), f.default_values_button(),
                                       f.best_bound_box(), f.reduce_option()})
    expected.push_back(w);

  std::vector<QWidget*> chain;
  QWidget* w = f.stop_at_solution_option();
  // The focus chain is a ring through the window's widgets, labels included, so the walk ends when
  // it is back at its first widget. That widget is also the end condition, hence the test at the
  // bottom of the loop.
  do {
    // The focus policy does not depend on visibility: the hidden "stop" is therefore in this list,
    // although a Tab key press skips it.
    if (w->focusPolicy() & Qt::TabFocus) chain.push_back(w);
    w = w->nextInFocusChain();
  } while (w != f.stop_at_solution_option());
  QCOMPARE(chain, expected);

  // Tab from Check2 passes the hidden "stop" and lands on "start"; read-only
  // boxes keep their tab stop.
  QApplication::setActiveWindow(&f);
  // QApplication::focusWidget() names a widget only while a window of the program is active, so
  // the key presses must wait for that.
  QVERIFY(QTest::qWaitForWindowActive(&f));
  f.stop_at_solution_option()->setFocus();
  QTest::keyClick(f.stop_at_solution_option(), Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.start_button()));
  f.working_box(3)->setFocus();
  QTest::keyClick(f.working_box(3), Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.working_box(4)));
}

void TestSearchWindow::validationFault_data() {
  QTest::addColumn<QString>("bound");
  QTest::addColumn<bool>("seedsOn");
  QTest::addColumn<QStringList>("seeds");  // boxes 8, 10, 11, 12, 13, 14, 15
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("redBox");
  // All seven are valid at bound 100, so a row built from them fails only through the text it
  // replaces.
  const QStringList good{"-3", "48", "16", "62", "17", "6", "56"};
  // The index counts places in the list, not box numbers: with(1, ...) changes box 10 and with(6,
  // ...) changes box 15.
  auto with = [&](int index, const QString& text) {
    QStringList seeds = good;
    seeds[index] = text;
    return seeds;
  };
  // The three messages separate an empty box, a character out of place, and a text that passes
  // both but gives no number in range.
  const QString noInput = "no input", noCipher = "no cipher", erroneous = "erroneous number";

  QTest::newRow("empty bound") << "" << false << good << noInput << "Text2";
  QTest::newRow("empty bound, seeds on") << "" << true << good << noInput << "Text2";
  QTest::newRow("blank in bound") << "1 00" << false << good << noCipher << "Text2";
  QTest::newRow("plus sign") << "+100" << false << good << noCipher << "Text2";
  QTest::newRow("minus sign") << "-100" << false << good << noCipher << "Text2";
  QTest::newRow("decimal point") << "100.0" << false << good << noCipher << "Text2";
  QTest::newRow("exponent") << "1e3" << false << good << noCipher << "Text2";
  QTest::newRow("other script's digits")
      << QString::fromUtf8("\u0661\u0660\u0660") << false << good << noCipher << "Text2";
  QTest::newRow("zero") << "0" << false << good << erroneous << "Text2";
  QTest::newRow("zeros") << "000" << false << good << erroneous << "Text2";
  // One below the smallest accepted bound, 32, which has its own row in validationAccepts_data.
  QTest::newRow("below the search's bound") << "31" << false << good << erroneous << "Text2";
  QTest::newRow("above the search's bound") << "100000001" << false << good << erroneous << "Text2";
  // This is 2^31, one more than a signed 32-bit integer holds. The 20 digits of the next row
  // exceed even 64 bits, so an overflow must end as a range fault and not wrap to some valid
  // number.
  QTest::newRow("beyond 32 bits") << "2147483648" << false << good << erroneous << "Text2";
  QTest::newRow("long digit run") << "99999999999999999999" << false << good << erroneous
                                  << "Text2";
  // Bound and seed are both bad here, and only the bound may be reported and marked.
  QTest::newRow("bound before seeds") << "x" << true << with(1, "x") << noCipher << "Text2";

  QTest::newRow("empty seed") << "100" << true << with(0, "") << noInput << "Text7(8)";
  QTest::newRow("minus inside") << "100" << true << with(1, "4-8") << noCipher << "Text7(10)";
  QTest::newRow("two minus signs") << "100" << true << with(0, "--3") << noCipher << "Text7(8)";
  QTest::newRow("minus and blank") << "100" << true << with(2, "- 3") << noCipher << "Text7(11)";
  QTest::newRow("plus sign seed") << "100" << true << with(5, "+6") << noCipher << "Text7(14)";
  // At bound 100 seeds run from 65 - 101 = -36 to 101, so 102 here and -37 in the next row are the
  // first values outside.
  QTest::newRow("seed above range") << "100" << true << with(3, "102") << erroneous << "Text7(12)";
  QTest::newRow("seed below range") << "100" << true << with(4, "-37") << erroneous << "Text7(13)";
  // A single minus is well placed as a character, so it falls to the number check and not to "no
  // cipher".
  QTest::newRow("minus alone") << "100" << true << with(6, "-") << erroneous << "Text7(15)";
  QTest::newRow("seed beyond 32 bits")
      << "100" << true << with(0, "2147483648") << erroneous << "Text7(8)";
  QTest::newRow("negative beyond 32 bits")
      << "100" << true << with(0, "-2147483649") << erroneous << "Text7(8)";
  // Bound 69 allows seeds from -5 to 70. 71 is refused here though it would pass at bound 100, and
  // the leading zeros do not alter the bound.
  QTest::newRow("range follows the bound")
      << "0069" << true << with(0, "71") << erroneous << "Text7(8)";
  QStringList two_faults = with(1, "1x");
  // Index 5 is box 14, so boxes 10 and 14 are both wrong. The check stops at box 10, and box 14
  // must keep its normal colour.
  two_faults[5] = "999";
  QTest::newRow("first of two faults") << "100" << true << two_faults << noCipher << "Text7(10)";
}

void TestSearchWindow::validationFault() {
  QFETCH(QString, bound);
  QFETCH(bool, seedsOn);
  QFETCH(QStringList, seeds);
  QFETCH(QString, message);
  QFETCH(QString, redBox);
  Harness h;
  SearchWindow& f = h.form;
  Type(f.bound_input(), bound);
  TypeSeeds(f, seeds);
  Tick(f.seeds_option(), seedsOn);
  // Look at the window while the message is open: the mark is already there.
  bool red_while_open = false;
  h.boxes.answer = [&](const BoxRequest&) -> std::optional<Answer> {
    // Only stored here and verified after ClickStart, since a failed check inside the callback
    // would leave the callback and not the test.
    red_while_open = Colour(f.findChild<QWidget*>(redBox), QPalette::Base) == kLightRedRgb;
    if (QTest::currentDataTag() == QByteArray("first of two faults"))
      SaveScreenshot(f, QStringLiteral("validation-fault"));
    return std::nullopt;
  };
  ClickStart(f);

  // Must come before shown[0] is read, and also proves that one start gives one message.
  QCOMPARE(h.boxes.shown.size(), size_t{1});
  const BoxRequest& box = h.boxes.shown[0];
  QCOMPARE(box.text, message);
  QCOMPARE(box.title, kTitle);
  QCOMPARE(box.icon, BoxIcon::kInformation);
  QCOMPARE(box.buttons, BoxButtons::kOk);
  QVERIFY(red_while_open);
  // Goes through the bound and the seven seed boxes: the named one must be red and each other one
  // must have its own normal colour.
  for (const auto& [w, normal] : CheckedBoxes(f))
    QCOMPARE(Colour(w, QPalette::Base), w->objectName() == redBox ? kLightRedRgb : normal);
  // No run: no time stamp, the idle panel unchanged.
  QVERIFY(!f.RunInProgress());
  // The model holds a description only once a run has been asked for, so an empty one shows that
  // the fault stopped the start before the model was reached.
  QVERIFY(!f.model().Description().has_value());
  QVERIFY(f.start_stamp()->text().isEmpty());
  QVERIFY(f.stop_stamp()->text().isEmpty());
  QVERIFY(f.start_button()->isVisible() && f.start_button()->isEnabled());
  QVERIFY(!f.stop_button()->isVisible());
  QCOMPARE(h.end.calls, 0);
}

void TestSearchWindow::validationAccepts_data() {
  QTest::addColumn<QString>("bound");
  QTest::addColumn<bool>("seedsOn");
  QTest::addColumn<QStringList>("seeds");
  QTest::addColumn<int>("upperLimit");
  QTest::addColumn<QList<int>>("expectedSeeds");  // 8, 10, 11, 12, 13, 14, 15

  // Read as decimal despite the zero: bound 100, whose upper limit is 100 + 1 = 101.
  QTest::newRow("leading zero") << "0100" << false << QStringList{} << 101 << QList<int>{};
  QTest::newRow("smallest bound") << "32" << false << QStringList{} << 33 << QList<int>{};
  // Each of these seed texts would be refused with the option ticked. The expected list stays
  // empty because the test compares seeds only when they are on.
  QTest::newRow("seeds unticked are not read")
      << "100" << false << QStringList{"x", "", "-", "1 2", "+", "999", "--"} << 101
      << QList<int>{};
  // -36 and 101 are both ends of the range at bound 100, "-0" is read as 0 and "0007" as 7. Equal
  // seeds pass the input check.
  QTest::newRow("range ends, minus zero, equal seeds")
      << "100" << true << QStringList{"-36", "101", "-0", "0007", "7", "7", "-3"} << 101
      << QList<int>{-36, 101, 0, 7, 7, 7, -3};
  QTest::newRow("default seeds") << "100" << true
                                 << QStringList{"-3", "48", "16", "62", "17", "6", "56"} << 101
                                 << QList<int>{-3, 48, 16, 62, 17, 6, 56};
}

void TestSearchWindow::validationAccepts() {
  QFETCH(QString, bound);
  QFETCH(bool, seedsOn);
  QFETCH(QStringList, seeds);
  QFETCH(int, upperLimit);
  QFETCH(QList<int>, expectedSeeds);
  Harness h;
  SearchWindow& f = h.form;
  Type(f.bound_input(), bound);
  TypeSeeds(f, seeds);
  Tick(f.seeds_option(), seedsOn);
  // Must be set before the start: nothing after ClickStart could stop the run, as that call
  // returns only once the run has ended.
  StopAtNextPump(h);
  ClickStart(f);

  // The run started: only the question of "stop" was shown.
  QCOMPARE(h.boxes.shown.size(), size_t{1});
  QCOMPARE(h.boxes.shown[0].text, kTerminateQuestion);
  QCOMPARE(h.end.calls, 1);
  // The run the window asked for, with the limits of its bound.
  QVERIFY(f.model().Description().has_value());
  // The description outlives the run, so it can still be read after the stop.
  const kubalto::run::RunDescription& d = *f.model().Description();
  QCOMPARE(d.bound + 1, upperLimit);
  QCOMPARE(kubalto::run::SeedRangeOf(int32_t(d.bound)).highest, upperLimit);
  QCOMPARE(kubalto::run::SeedRangeOf(int32_t(d.bound)).lowest, 65 - upperLimit);
  // The best bound starts at the limit itself, one above the bound typed in, and the run is
  // stopped too early to be expected to lower it.
  QCOMPARE(f.model().BestUpperBound(), upperLimit);
  QCOMPARE(d.mode, kubalto::run::RunMode::kSearch);
  QCOMPARE(d.max_cubes, 0);
  QCOMPARE(d.seeds_on, seedsOn);
  if (seedsOn) {
    const kubalto::Seeds& s = d.seeds;
    // Same order as the table's columns; there is no seed for box 9.
    const QList<int> read{s.seed8, s.seed10, s.seed11, s.seed12, s.seed13, s.seed14, s.seed15};
    QCOMPARE(read, expectedSeeds);
  }
}

void TestSearchWindow::faultMarkClearedByNextStart() {
  Harness h;
  SearchWindow& f = h.form;
  Click(f.default_values_button());
  Tick(f.seeds_option(), true);
  Type(f.working_box(10), "1x");
  ClickStart(f);
  // The mark outlasts the message: the box is still red after it has been closed.
  QCOMPARE(Colour(f.working_box(10), QPalette::Base), kLightRedRgb);

  Type(f.working_box(10), "48");
  std::vector<QColor> colours_in_run;
  // The colours are read during the second run, and the same callback then clicks "stop", without
  // which this unlimited run would keep ClickStart from returning.
  AtNextPump(&f, [&] {
    for (const auto& [w, normal] : CheckedBoxes(f))
      colours_in_run.push_back(Colour(w, QPalette::Base));
    Click(f.stop_button());
  });
  ClickStart(f);
  // The one "no cipher" comes from the first start; a second would mean that the corrected seed
  // was refused again.
  QCOMPARE(h.boxes.Count("no cipher"), 1);
  QCOMPARE(h.boxes.Count(kTerminateQuestion), 1);
  // One bound and seven seeds. The bound comes first and is white, the seeds after it are yellow;
  // checking the size first keeps the indexing in range.
  QCOMPARE(colours_in_run.size(), size_t{8});
  QCOMPARE(colours_in_run[0], kWhiteRgb);
  for (size_t i = 1; i < 8; ++i) QCOMPARE(colours_in_run[i], kLightYellowRgb);
}
void TestSearchWindow::timeStampText_data() {
  QTest::addColumn<QDateTime>("moment");
  QTest::addColumn<QString>("text");
  // All the fields differ, so a swap of day and month or of minutes and seconds would show. Four
  // blanks part date and time.
  QTest::newRow("leading zeros") << QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5))
                                 << "01-02-2024    03:04:05";
  QTest::newRow("24-hour clock") << QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59))
                                 << "12-31-1999    23:59:59";
  QTest::newRow("midnight") << QDateTime(QDate(2031, 10, 9), QTime(0, 0, 0))
                            << "10-09-2031    00:00:00";
}

void TestSearchWindow::timeStampText() {
  QFETCH(QDateTime, moment);
  QFETCH(QString, text);
  // A regional setting with other separators and order changes nothing.
  const QLocale saved;
  // The default locale holds for the whole process. The German one parts dates with dots, and the
  // Arabic one below can also bring other digits.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  const QString german = TimeStampText(moment);
  QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
  const QString arabic = TimeStampText(moment);
  // Restored before the comparisons, because a failing one returns from the test at once.
  QLocale::setDefault(saved);
  QCOMPARE(german, text);
  QCOMPARE(arabic, text);
}
// Creates the QApplication that widgets need before the first test runs.
QTEST_MAIN(TestSearchWindow)
#include "tst_search_window.moc"
