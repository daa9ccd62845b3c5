// The window driven like a user drives it: typing into the boxes, clicking
// the buttons, ticking the options, answering the questions.
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "form1_harness.h"
#include "test_support.h"
#include "ui/time_stamp.h"

using namespace kubalto::ui;
using namespace kubalto::ui::testing;
using kubalto::testing::kDefaultSeedsFirstCube;

namespace {

// Tests compare these values exactly, both with palette entries and with pixels of the grabbed
// window, so even a slightly different shade in the window fails.
const QColor kLightCyanRgb(192, 255, 255);
const QColor kWhiteRgb(255, 255, 255);
const QColor kLightYellowRgb(255, 255, 192);
const QColor kDarkBlueRgb(0, 0, 192);
const QColor kLightBlueRgb(192, 192, 255);
const QColor kLightRedRgb(255, 128, 128);
const QColor kGreyRgb(128, 128, 128);
// Only the shape is checked here: two digits, two digits, four digits, four blanks, then the time.
// A stamp such as 99-99-9999 would match too, so defaultValuesRunShowsFirstCube also parses the
// text as a date.
const QRegularExpression kStampPattern(
    QStringLiteral("^\\d\\d-\\d\\d-\\d\\d\\d\\d    \\d\\d:\\d\\d:\\d\\d$"));
const QString kTitle = QStringLiteral("Kubalto");
// The caption begins with a blank. It is also the title of the question asked on a close request,
// while the other boxes carry kTitle.
const QString kCaption = QStringLiteral(" \"perfect nearly magic\" 4x4x4 cubes");

// Reads the text through whichever of the three widget kinds matches. Any other kind gives a
// marker instead of an empty string, so a row that expects "" can't pass on a widget this helper
// does not know.
QString TextOf(QWidget* w) {
  if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
  if (auto* box = qobject_cast<QLineEdit*>(w)) return box->text();
  return QStringLiteral("<no text>");
}

// The eight boxes ValidateInput paints, with their normal colours.
std::vector<std::pair<QLineEdit*, QColor>> CheckedBoxes(Form1& form) {
  // Text2 comes first and the seed boxes follow in the order of kSeedBoxes.
  // faultMarkClearedByNextStart relies on this when it expects white at index 0 and yellow at 1 to
  // 7.
  std::vector<std::pair<QLineEdit*, QColor>> boxes{{form.Text2(), kWhiteRgb}};
  for (int k : kSeedBoxes) boxes.push_back({form.Text7(k), kLightYellowRgb});
  return boxes;
}

// Entry i of `seeds` goes into box kSeedBoxes[i], so the list runs in the order 8, 10, 11, 12, 13,
// 14, 15 and is not indexed by box number.
void TypeSeeds(Form1& form, const QStringList& seeds) {
  // value() yields an empty string past the end of the list, and Type deletes the old content
  // first. An empty list therefore clears all the seed boxes.
  for (size_t i = 0; i < kSeedBoxes.size(); ++i)
    Type(form.Text7(kSeedBoxes[i]), seeds.value(static_cast<qsizetype>(i)));
}

// Every question asked has the icon and the buttons of its kind.
bool QuestionsWellFormed(const ScriptedBoxes& boxes) {
  // Boxes with other texts are passed over and an empty record counts as well formed, so callers
  // check separately that the expected questions were asked.
  for (const BoxRequest& r : boxes.shown) {
    if (r.text == kSolutionPrompt &&
        (r.buttons != BoxButtons::kYesNoCancel || r.icon != BoxIcon::kQuestion))
      return false;
    if (r.text == kTerminateQuestion &&
        (r.buttons != BoxButtons::kYesNo || r.icon != BoxIcon::kQuestion))
      return false;
  }
  return true;
}

// Ends the run through "stop" at the next pump, answering Yes.
void StopAtNextPump(Harness& h) {
  // Call this directly before the click on "start", because "stop" is hidden until a run has
  // begun. The Yes is the fallback of ScriptedBoxes, so it holds only while the test sets no
  // `answer` that decides otherwise. The timer keeps a reference to `h`, which must still exist
  // when it fires.
  AtNextPump([&h] { Click(h.form.Command2()); });
}

}  // namespace

// Qt Test runs the private slots as tests, and a slot named with _data supplies the rows of the
// test it belongs to. Tests that need a window build their own Harness, so no window state passes
// from one row to the next. A click on "start" returns only when the run is over. What happens
// during a run is therefore noted in local variables, by the `answer` callback or by timers, and
// checked afterwards; QVERIFY and QCOMPARE merely return from the function they stand in and would
// not end the test from inside a callback.
class TestForm1 : public QObject {
  Q_OBJECT

 private slots:
  void windowAtStart();
  void controlTexts_data();
  void controlTexts();
  void controlGeometry_data();
  void controlGeometry();
  void controlColours_data();
  void controlColours();
  void tabOrder();
  void validationFault_data();
  void validationFault();
  void validationAccepts_data();
  void validationAccepts();
  void faultMarkClearedByNextStart();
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
  void stopClickHandledDuringLongSearch();
  void timeStampText_data();
  void timeStampText();
};

// Checks the freshly opened window in three layers: the properties of the controls, the fonts that
// are really used, and the pixels that are really drawn.
void TestForm1::windowAtStart() {
  Harness h;
  QVERIFY(h.ok);
  Form1& f = h.form;
  QCOMPARE(f.windowTitle(), kCaption);
  // The 35 characters include the leading blank and both quotation marks.
  QCOMPARE(f.windowTitle().size(), 35);
  QCOMPARE(f.size(), QSize(552, 344));
  // Equal minimum and maximum sizes mean the user can't resize the window, which goes with the
  // absent maximize button below.
  QCOMPARE(f.minimumSize(), f.maximumSize());
  QVERIFY(!(f.windowFlags() & Qt::WindowMaximizeButtonHint));
  QVERIFY(f.windowFlags() & Qt::WindowMinimizeButtonHint);
  QVERIFY(f.windowFlags() & Qt::WindowCloseButtonHint);

  // Options unticked, "stop" away, inputs as designed.
  for (QCheckBox* box : {f.Check1(), f.Check2(), f.Check3()}) {
    QVERIFY(!box->isChecked());
    QVERIFY(box->isEnabled());
    // The wording beside the ticks sits in separate labels such as Label5, so the check boxes must
    // not show a text of their own.
    QVERIFY(box->text().isEmpty());
  }
  QVERIFY(f.Command1()->isVisible() && f.Command1()->isEnabled());
  QVERIFY(f.Command3()->isVisible() && f.Command3()->isEnabled());
  QVERIFY(!f.Command2()->isVisible() && !f.Command2()->isEnabled());
  // In a dialog, the Return key presses a default or auto-default button. "start" is to be
  // neither.
  QVERIFY(!f.Command1()->isDefault() && !f.Command1()->autoDefault());
  QVERIFY(f.Text1()->isReadOnly());
  QVERIFY(!f.Text2()->isReadOnly());
  for (int k = 1; k <= 16; ++k) {
    QVERIFY(f.Text7(k)->text().isEmpty());
    // Boxes 4 to 7 are read-only even when no run is going on. The same rule is checked again
    // after the reset in completeRunEndsWithMessageAndReset.
    QCOMPARE(f.Text7(k)->isReadOnly(), k >= 4 && k <= 7);
    QCOMPARE(f.Text7(k)->alignment(), Qt::AlignCenter);
  }
  for (int n = 1; n <= 64; ++n) {
    QVERIFY(f.Label11(n)->text().isEmpty());
    // Only the horizontal flag is tested, so the vertical alignment of the result cells is left
    // open, unlike that of the Text7 boxes above.
    QVERIFY(f.Label11(n)->alignment() & Qt::AlignHCenter);
    QVERIFY(f.Label11(n)->frameShape() != QFrame::NoFrame);
  }
  // The window's own focusWidget() names the control that has or would get the focus, so this
  // holds even when the window is not the active one.
  QCOMPARE(f.focusWidget(), static_cast<QWidget*>(f.Check2()));

  // The fonts of the design, through the pinned substitutes.
  for (QWidget* w : {static_cast<QWidget*>(f.Label11(1)), static_cast<QWidget*>(f.Text7(8)),
                     static_cast<QWidget*>(f.Command1()), static_cast<QWidget*>(f.Command2())}) {
    QCOMPARE(w->font().pointSizeF(), 9.75);
    // font() only repeats the family that was asked for. QFontInfo tells which family was found on
    // the machine, and that one decides how wide the texts come out.
    QVERIFY2(
        QStringList({"Liberation Sans", "DejaVu Sans"}).contains(QFontInfo(w->font()).family()),
        qPrintable(QFontInfo(w->font()).family()));
  }
  QVERIFY(f.Label11(64)->font().bold());
  QVERIFY(!f.Text7(16)->font().bold());
  QVERIFY(f.Command1()->font().bold());
  QVERIFY(!f.Command3()->font().bold());

  // What is really drawn: window, a result cell, a seed box, a plain box.
  QVERIFY(SaveScreenshot(f, QStringLiteral("idle-window")));
  // The positions below are widget coordinates used directly as image pixels, which agree only at
  // a device pixel ratio of 1.
  const QImage image = f.grab().toImage();
  QCOMPARE(image.pixelColor(3, 170), kLightCyanRgb);  // between the grids and the divider
  // geometry() is relative to the parent, so these centres are right for direct children of the
  // window. The cells and boxes are still empty, so no digit covers the pixel in the middle.
  QCOMPARE(image.pixelColor(f.Label11(1)->geometry().center()), kWhiteRgb);
  QCOMPARE(image.pixelColor(f.Text7(12)->geometry().center()), kLightYellowRgb);
  QCOMPARE(image.pixelColor(f.Text7(9)->geometry().center()), kWhiteRgb);
  // One pixel in from the corner keeps clear of the label's letters and reads the background.
  QCOMPARE(image.pixelColor(f.Label(Control::Label5)->geometry().topLeft() + QPoint(1, 1)),
           kLightCyanRgb);
  // Both points lie on the lines given in controlGeometry_data: Line1 covers y = 184 from x = 0 to
  // 392, and Line2 covers x = 392 from y = 184 down to 343.
  QCOMPARE(image.pixelColor(200, 184), QColor(Qt::black));  // Line1
  QCOMPARE(image.pixelColor(392, 300), QColor(Qt::black));  // Line2
}

// Each control is named by its object name, which controlTexts looks up. Label10, Label4 and
// Label7 start empty because only a run fills them, with the start stamp, the stop stamp and the
// solution counter.
void TestForm1::controlTexts_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("text");
  const QList<std::pair<const char*, const char*>> rows{
      {"Label13", "entries no. 1 - 16"},
      {"Label14", "entries no. 17 -32"},
      {"Label15", "entries no. 33 -48"},
      {"Label1", "entries no. 49 -64"},
      {"Label2", "solution no.:"},
      {"Label16", "working display"},
      {"Label6", "stop at next solution  .  .  .  .  ."},
      {"Label9", "start with upper bound (>=69) .  .  .  .  .  .  .  .  .  .  ."},
      {"Label12", "best upper bound:"},
      {"Label17", "reduce upper bound  .  .  ."},
      {"Label5", "start search from yellow marked entries  .  .  .  .  .  .  "},
      {"Label10", ""},
      {"Label4", ""},
      {"Label7", ""},
      {"Command1", "start"},
      {"Command2", "stop"},
      {"Command3", "default values"},
      {"Text1", ""},
      {"Text2", "100"},
  };
  // The name serves both as the row's tag and as its first column. Qt Test stores a streamed C
  // string as a QString, which fits the column type.
  for (const auto& [name, text] : rows) QTest::newRow(name) << name << text;
  QTest::newRow("Label8 credit") << "Label8"
                                 << "Kubalto cube search";
  QTest::newRow("Label3 web address") << "Label3"
                                      << "kubalto.example.org";
}

void TestForm1::controlTexts() {
  QFETCH(QString, name);
  QFETCH(QString, text);
  Harness h;
  QWidget* w = h.form.findChild<QWidget*>(name);
  // A renamed or absent control gives a null pointer. Stopping here reports its name instead of
  // crashing in the next line.
  QVERIFY2(w, qPrintable(name));
  QCOMPARE(TextOf(w), text);
}

// At 96 dots per inch a pixel is 15 twips (1440 / 96), and fractions are dropped.
void TestForm1::controlGeometry_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QRect>("pixels");
  // Twips / 15, written out by hand.
  QTest::newRow("Label13") << "Label13" << QRect(32, 7, 89, 17);
  // 3140 / 15 is 209.33, so this row pins the rounding down to 209.
  QTest::newRow("Label12 (top 3140 twips)") << "Label12" << QRect(416, 209, 97, 17);
  QTest::newRow("Label5") << "Label5" << QRect(144, 272, 145, 25);
  // Line1 is 393 wide so that its last pixel, x = 392, meets Line2. Line2 starts at y = 184 and
  // its 160 pixels reach the window's lower edge at 344.
  QTest::newRow("Line1") << "Line1" << QRect(0, 184, 393, 1);
  QTest::newRow("Line2") << "Line2" << QRect(392, 184, 1, 160);
  QTest::newRow("Check1") << "Check1" << QRect(276, 280, 17, 17);
  QTest::newRow("Check3") << "Check3" << QRect(276, 248, 17, 13);
  QTest::newRow("Command1") << "Command1" << QRect(320, 200, 53, 33);
  // This place holds only while the window is idle. During a run "stop" sits at (320, 200), where
  // "start" was, as defaultValuesRunShowsFirstCube checks.
  QTest::newRow("Command2 at start") << "Command2" << QRect(320, 248, 53, 33);
  QTest::newRow("Command3") << "Command3" << QRect(144, 304, 97, 25);
  QTest::newRow("Text1") << "Text1" << QRect(512, 208, 33, 19);
  QTest::newRow("Text2") << "Text2" << QRect(256, 216, 33, 19);
  // The 64 cells form four 4 by 4 grids of 32-pixel cells whose left edges are 136 apart: 8, 144,
  // 280 and 416. Cell 38 is the sixth of the third grid, so it is in row 2, column 2: x = 280 + 32
  // = 312, y = 24 + 32 = 56.
  QTest::newRow("Label11(1)") << "Label11(1)" << QRect(8, 24, 32, 32);
  QTest::newRow("Label11(20)") << "Label11(20)" << QRect(240, 24, 32, 32);
  QTest::newRow("Label11(38)") << "Label11(38)" << QRect(312, 56, 32, 32);
  QTest::newRow("Label11(64)") << "Label11(64)" << QRect(512, 120, 32, 32);
  // The sixteen boxes are one such grid starting at (8, 208). Box 7 is in row 2, column 3, so x =
  // 8 + 64 = 72 and y = 208 + 32 = 240.
  QTest::newRow("Text7(1)") << "Text7(1)" << QRect(8, 208, 32, 32);
  QTest::newRow("Text7(7)") << "Text7(7)" << QRect(72, 240, 32, 32);
  QTest::newRow("Text7(16)") << "Text7(16)" << QRect(104, 304, 32, 32);
}

void TestForm1::controlGeometry() {
  QFETCH(QString, name);
  QFETCH(QRect, pixels);
  Harness h;
  QWidget* w = h.form.findChild<QWidget*>(name);
  QVERIFY2(w, qPrintable(name));
  QCOMPARE(w->geometry(), pixels);
}

// The palette role says which colour is meant: Window is the background of labels and check boxes,
// WindowText the letters of a label, and Base the background of a line edit.
void TestForm1::controlColours_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<int>("role");
  QTest::addColumn<QColor>("colour");
  QTest::newRow("Label13 on cyan") << "Label13" << int(QPalette::Window) << kLightCyanRgb;
  QTest::newRow("Label10 on cyan") << "Label10" << int(QPalette::Window) << kLightCyanRgb;
  QTest::newRow("Check2 on cyan") << "Check2" << int(QPalette::Window) << kLightCyanRgb;
  QTest::newRow("Label4 black text") << "Label4" << int(QPalette::WindowText) << QColor(0, 0, 0);
  QTest::newRow("Label8 light blue text") << "Label8" << int(QPalette::WindowText) << kLightBlueRgb;
  QTest::newRow("Label3 light blue text") << "Label3" << int(QPalette::WindowText) << kLightBlueRgb;
  QTest::newRow("Label11(7) white") << "Label11(7)" << int(QPalette::Window) << kWhiteRgb;
  QTest::newRow("Label11(7) dark blue text")
      << "Label11(7)" << int(QPalette::WindowText) << kDarkBlueRgb;
  QTest::newRow("Text2 white") << "Text2" << int(QPalette::Base) << kWhiteRgb;
  QTest::newRow("Text7(8) yellow") << "Text7(8)" << int(QPalette::Base) << kLightYellowRgb;
  QTest::newRow("Text7(15) yellow") << "Text7(15)" << int(QPalette::Base) << kLightYellowRgb;
  QTest::newRow("Text7(9) white") << "Text7(9)" << int(QPalette::Base) << kWhiteRgb;
  QTest::newRow("Text7(5) white") << "Text7(5)" << int(QPalette::Base) << kWhiteRgb;
}

void TestForm1::controlColours() {
  QFETCH(QString, name);
  QFETCH(int, role);
  QFETCH(QColor, colour);
  Harness h;
  QWidget* w = h.form.findChild<QWidget*>(name);
  QVERIFY2(w, qPrintable(name));
  QCOMPARE(Colour(w, QPalette::ColorRole(role)), colour);
  // A palette entry alone does not show on screen. A child widget paints its Window colour only
  // when autoFillBackground is set; without it the colour check above could pass while the
  // parent's background shows through.
  if (role == QPalette::Window) QVERIFY(w->autoFillBackground());
}

// Tests the order twice: first the whole chain as it is linked, hidden and read-only controls
// included, then real Tab presses, which skip what is hidden.
void TestForm1::tabOrder() {
  Harness h;
  Form1& f = h.form;
  std::vector<QWidget*> expected{f.Check2(), f.Command2(), f.Command1()};
  for (int k = 1; k <= 16; ++k) expected.push_back(f.Text7(k));
  for (QWidget* w :
       std::initializer_list<QWidget*>{f.Text2(), f.Check1(), f.Command3(), f.Text1(), f.Check3()})
    expected.push_back(w);

  std::vector<QWidget*> chain;
  // The focus chain is a ring through the widgets of the window, so the walk starts at Check2 and
  // ends when it comes round again. A do-while is needed because start and end are the same
  // widget.
  QWidget* w = f.Check2();
  do {
    // Labels and other widgets that don't take the focus by Tab are also links of the ring and are
    // left out. Visibility plays no part here, which is why the hidden "stop" is still expected in
    // the list.
    if (w->focusPolicy() & Qt::TabFocus) chain.push_back(w);
    w = w->nextInFocusChain();
  } while (w != f.Check2());
  QCOMPARE(chain, expected);

  // Tab from Check2 passes the hidden "stop" and lands on "start"; read-only
  // boxes keep their tab stop.
  QApplication::setActiveWindow(&f);
  // QApplication::focusWidget() is null while no window of the program is active, so the key
  // presses below must wait for this.
  QVERIFY(QTest::qWaitForWindowActive(&f));
  f.Check2()->setFocus();
  QTest::keyClick(f.Check2(), Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.Command1()));
  f.Text7(3)->setFocus();
  QTest::keyClick(f.Text7(3), Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.Text7(4)));
}

// Each row gives one input that "start" must refuse, with the message and the box to be marked
// red. The rows fix which of the messages applies: "no input" for an empty box, "no cipher" for a
// character that does not belong, "erroneous number" for a value that can't be used.
void TestForm1::validationFault_data() {
  QTest::addColumn<QString>("bound");
  QTest::addColumn<bool>("seedsOn");
  QTest::addColumn<QStringList>("seeds");  // boxes 8, 10, 11, 12, 13, 14, 15
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("redBox");
  const QStringList good{"-3", "48", "16", "62", "17", "6", "56"};
  // Returns the good seeds with one replaced. The index is the position in the list, not the box
  // number: with(3, "102") changes box 12.
  auto with = [&](int index, const QString& text) {
    QStringList seeds = good;
    seeds[index] = text;
    return seeds;
  };
  const QString noInput = "no input", noCipher = "no cipher", erroneous = "erroneous number";

  QTest::newRow("empty bound") << "" << false << good << noInput << "Text2";
  QTest::newRow("empty bound, seeds on") << "" << true << good << noInput << "Text2";
  QTest::newRow("blank in bound") << "1 00" << false << good << noCipher << "Text2";
  QTest::newRow("plus sign") << "+100" << false << good << noCipher << "Text2";
  QTest::newRow("minus sign") << "-100" << false << good << noCipher << "Text2";
  QTest::newRow("decimal point") << "100.0" << false << good << noCipher << "Text2";
  QTest::newRow("exponent") << "1e3" << false << good << noCipher << "Text2";
  // These characters count as digits in Unicode, so a check built on QChar::isDigit alone would
  // let them through. Only 0 to 9 are accepted.
  QTest::newRow("other script's digits")
      << QString::fromUtf8("\u0661\u0660\u0660") << false << good << noCipher << "Text2";
  QTest::newRow("zero") << "0" << false << good << erroneous << "Text2";
  QTest::newRow("zeros") << "000" << false << good << erroneous << "Text2";
  // One below the smallest bound that passes; validationAccepts_data has the row for 32.
  QTest::newRow("below the search's bound") << "31" << false << good << erroneous << "Text2";
  QTest::newRow("above the search's bound") << "100000001" << false << good << erroneous << "Text2";
  // 2147483648 is one more than a signed 32-bit integer holds, and the next row is too long even
  // for 64 bits. Both must be reported as a bad number rather than wrap round to some accepted
  // value.
  QTest::newRow("beyond 32 bits") << "2147483648" << false << good << erroneous << "Text2";
  QTest::newRow("long digit run") << "99999999999999999999" << false << good << erroneous
                                  << "Text2";
  // Bound and seed are both faulty here, and only the bound may be reported.
  QTest::newRow("bound before seeds") << "x" << true << with(1, "x") << noCipher << "Text2";

  QTest::newRow("empty seed") << "100" << true << with(0, "") << noInput << "Text7(8)";
  QTest::newRow("minus inside") << "100" << true << with(1, "4-8") << noCipher << "Text7(10)";
  QTest::newRow("two minus signs") << "100" << true << with(0, "--3") << noCipher << "Text7(8)";
  QTest::newRow("minus and blank") << "100" << true << with(2, "- 3") << noCipher << "Text7(11)";
  QTest::newRow("plus sign seed") << "100" << true << with(5, "+6") << noCipher << "Text7(14)";
  // A bound of 100 allows seeds from -36 to 101, so 102 here and -37 in the next row are the
  // nearest values outside. The two ends themselves are accepted in validationAccepts_data.
  QTest::newRow("seed above range") << "100" << true << with(3, "102") << erroneous << "Text7(12)";
  QTest::newRow("seed below range") << "100" << true << with(4, "-37") << erroneous << "Text7(13)";
  // A single minus is made of permitted characters but gives no number, so it gets the message for
  // a bad value and not "no cipher".
  QTest::newRow("minus alone") << "100" << true << with(6, "-") << erroneous << "Text7(15)";
  QTest::newRow("seed beyond 32 bits")
      << "100" << true << with(0, "2147483648") << erroneous << "Text7(8)";
  QTest::newRow("negative beyond 32 bits")
      << "100" << true << with(0, "-2147483649") << erroneous << "Text7(8)";
  // "0069" is read as 69, which makes 70 the largest seed, so 71 is just too large. With a range
  // fixed for the default bound of 100 it would pass.
  QTest::newRow("range follows the bound")
      << "0069" << true << with(0, "71") << erroneous << "Text7(8)";
  // Positions 1 and 5 are boxes 10 and 14. Checking stops at the first fault, so box 14 must keep
  // its normal colour.
  QStringList two_faults = with(1, "1x");
  two_faults[5] = "999";
  QTest::newRow("first of two faults") << "100" << true << two_faults << noCipher << "Text7(10)";
}

// Starts with one faulty input and checks that a single message appears, that exactly the named
// box is red, and that no run has begun.
void TestForm1::validationFault() {
  QFETCH(QString, bound);
  QFETCH(bool, seedsOn);
  QFETCH(QStringList, seeds);
  QFETCH(QString, message);
  QFETCH(QString, redBox);
  Harness h;
  Form1& f = h.form;
  Type(f.Text2(), bound);
  TypeSeeds(f, seeds);
  Tick(f.Check1(), seedsOn);
  // Look at the window while the message is open: the mark is already there.
  bool red_while_open = false;
  // The callback runs while the message is up, which is the only moment to see that the mark was
  // set before the box and not after it. Returning no answer leaves the OK to ScriptedBoxes.
  h.boxes.answer = [&](const BoxRequest&) -> std::optional<Answer> {
    red_while_open = Colour(f.findChild<QWidget*>(redBox), QPalette::Base) == kLightRedRgb;
    if (QTest::currentDataTag() == QByteArray("first of two faults"))
      SaveScreenshot(f, QStringLiteral("validation-fault"));
    return std::nullopt;
  };
  Click(f.Command1());

  QCOMPARE(h.boxes.shown.size(), size_t{1});
  const BoxRequest& box = h.boxes.shown[0];
  QCOMPARE(box.text, message);
  QCOMPARE(box.title, kTitle);
  QCOMPARE(box.icon, BoxIcon::kInformation);
  QCOMPARE(box.buttons, BoxButtons::kOk);
  QVERIFY(red_while_open);
  // All the boxes are compared, so a second mark or a lost yellow fails as well as an absent red.
  for (const auto& [w, normal] : CheckedBoxes(f))
    QCOMPARE(Colour(w, QPalette::Base), w->objectName() == redBox ? kLightRedRgb : normal);
  QCOMPARE(f.State().InputError, 1);
  // No run: no time stamp, the idle panel unchanged.
  QVERIFY(f.Label10()->text().isEmpty());
  QVERIFY(f.Label4()->text().isEmpty());
  QVERIFY(f.Command1()->isVisible() && f.Command1()->isEnabled());
  QVERIFY(!f.Command2()->isVisible());
  QCOMPARE(h.end.calls, 0);
}

// The inputs that "start" must accept, with the limits it derives from them. The upper limit is
// the bound plus one, so 100 gives 101 and 32 gives 33.
void TestForm1::validationAccepts_data() {
  QTest::addColumn<QString>("bound");
  QTest::addColumn<bool>("seedsOn");
  QTest::addColumn<QStringList>("seeds");
  QTest::addColumn<int>("upperLimit");
  QTest::addColumn<QList<int>>("expectedSeeds");  // 8, 10, 11, 12, 13, 14, 15

  QTest::newRow("leading zero") << "0100" << false << QStringList{} << 101 << QList<int>{};
  QTest::newRow("smallest bound") << "32" << false << QStringList{} << 33 << QList<int>{};
  // Every one of these texts but the last-but-one would be unreadable as a seed, and 999 is out of
  // range. With the option unticked none of them may stop the start.
  QTest::newRow("seeds unticked are not read")
      << "100" << false << QStringList{"x", "", "-", "1 2", "+", "999", "--"} << 101
      << QList<int>{};
  // -36 and 101 are the two ends of the range for 100. "-0" reads as 0, "0007" as 7, and equal
  // values in several boxes are not a fault at this stage.
  QTest::newRow("range ends, minus zero, equal seeds")
      << "100" << true << QStringList{"-36", "101", "-0", "0007", "7", "7", "-3"} << 101
      << QList<int>{-36, 101, 0, 7, 7, 7, -3};
  QTest::newRow("default seeds") << "100" << true
                                 << QStringList{"-3", "48", "16", "62", "17", "6", "56"} << 101
                                 << QList<int>{-3, 48, 16, 62, 17, 6, 56};
}

void TestForm1::validationAccepts() {
  QFETCH(QString, bound);
  QFETCH(bool, seedsOn);
  QFETCH(QStringList, seeds);
  QFETCH(int, upperLimit);
  QFETCH(QList<int>, expectedSeeds);
  Harness h;
  Form1& f = h.form;
  Type(f.Text2(), bound);
  TypeSeeds(f, seeds);
  Tick(f.Check1(), seedsOn);
  // The timer must be set before the click, because Click on "start" does not return until the run
  // is over.
  StopAtNextPump(h);
  Click(f.Command1());

  // The run started: only the question of "stop" was shown.
  QCOMPARE(h.boxes.shown.size(), size_t{1});
  QCOMPARE(h.boxes.shown[0].text, kTerminateQuestion);
  // RecordingEnd only counts the call and lets the program go on, so the state of the ended run
  // can still be read below.
  QCOMPARE(h.end.calls, 1);
  const kubalto::SearchState& s = f.State();
  QCOMPARE(s.UpperLimit, upperLimit);
  // The lower limit mirrors the upper one: for 101 it is 65 - 101 = -36.
  QCOMPARE(s.LowerLimit, 65 - upperLimit);
  QCOMPARE(s.BestUpperBound, upperLimit);
  // "stop" comes before the search itself starts, so this is still the value set by the start: 0
  // when seeds are to be used, 1 when they are not.
  QCOMPARE(s.SeedsConsumed, seedsOn ? 0 : 1);
  if (seedsOn) {
    const QList<int> read{s.Seed8, s.Seed10, s.Seed11, s.Seed12, s.Seed13, s.Seed14, s.Seed15};
    QCOMPARE(read, expectedSeeds);
  }
}

// Makes one start fail, repairs the input and starts again. The colours are taken inside the
// second run, to show that the start removes the mark.
void TestForm1::faultMarkClearedByNextStart() {
  Harness h;
  Form1& f = h.form;
  Click(f.Command3());
  Tick(f.Check1(), true);
  Type(f.Text7(10), "1x");
  Click(f.Command1());
  QCOMPARE(Colour(f.Text7(10), QPalette::Base), kLightRedRgb);

  Type(f.Text7(10), "48");
  std::vector<QColor> colours_in_run;
  // The colours are read before "stop" is clicked, because that click asks its question and ends
  // the run.
  AtNextPump([&] {
    for (const auto& [w, normal] : CheckedBoxes(f))
      colours_in_run.push_back(Colour(w, QPalette::Base));
    Click(f.Command2());
  });
  Click(f.Command1());
  QCOMPARE(h.boxes.Count("no cipher"), 1);
  QCOMPARE(h.boxes.Count(kTerminateQuestion), 1);
  // Guards the index loop below: if the timer had not fired, the list would be empty.
  QCOMPARE(colours_in_run.size(), size_t{8});
  QCOMPARE(colours_in_run[0], kWhiteRgb);
  for (size_t i = 1; i < 8; ++i) QCOMPARE(colours_in_run[i], kLightYellowRgb);
}

void TestForm1::defaultValuesRunShowsFirstCube_data() {
  QTest::addColumn<bool>("reduce");
  QTest::addColumn<QString>("bestBound");
  QTest::newRow("reduce off: no best bound") << false << "";
  QTest::newRow("reduce on: best bound after the cube") << true << "69";
}

// Runs from the default seeds to the first cube, records the whole window while the solution
// prompt is open, and leaves through Cancel and Yes. The checks follow after the run.
void TestForm1::defaultValuesRunShowsFirstCube() {
  QFETCH(bool, reduce);
  QFETCH(QString, bestBound);
  Harness h;
  Form1& f = h.form;
  // The ticks are set before "default values" is clicked, so the prompt and the best bound seen
  // later also show that this button leaves the options as they are.
  Tick(f.Check1(), true);
  Tick(f.Check2(), true);
  Tick(f.Check3(), reduce);
  // Seeds typed into boxes 11, 14 and 15 are replaced at the first progress.
  Click(f.Command3());
  const QStringList defaults{"-3", "48", "16", "62", "17", "6", "56"};
  for (size_t i = 0; i < kSeedBoxes.size(); ++i)
    QCOMPARE(f.Text7(kSeedBoxes[i])->text(), defaults[static_cast<qsizetype>(i)]);

  // Stamps have whole seconds only. A run begun at 12:00:05.900 is stamped 12:00:05, which lies
  // before the moment taken here, so a second is allowed on each side.
  const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
  kubalto::Cube shown{};
  QStringList progress;
  QString counter, best, start_stamp, stop_stamp;
  bool running_panel = false, grey_read_only = true;
  // Cancel at the solution prompt leads to the question about ending the program, which is
  // answered Yes, so the callback is entered twice and fills the records only the first time.
  h.boxes.answer = [&](const BoxRequest& r) -> std::optional<Answer> {
    if (r.text != kSolutionPrompt) return r.text == kTerminateQuestion ? Answer::kYes : Answer::kOk;
    for (int n = 1; n <= 64; ++n) shown[size_t(n - 1)] = f.Label11(n)->text().toLongLong();
    for (int k : {8, 10, 11, 12, 13, 14, 15}) progress << f.Text7(k)->text();
    counter = f.Label7()->text();
    best = f.Text1()->text();
    start_stamp = f.Label10()->text();
    stop_stamp = f.Label4()->text();
    // While a run is on, "stop" takes the place of "start". Check1 and Check3 are locked, but
    // Check2 stays usable because the user may ask for a prompt at any time.
    running_panel = !f.Command1()->isVisible() && !f.Command3()->isVisible() &&
                    f.Command2()->isVisible() && f.Command2()->isEnabled() &&
                    f.Command2()->pos() == QPoint(320, 200) && !f.Check1()->isEnabled() &&
                    !f.Check3()->isEnabled() && f.Check2()->isEnabled();
    // The &= keeps a single failure: once one of the sixteen boxes is wrong, the flag stays false.
    for (int j = 1; j <= 16; ++j)
      grey_read_only &= f.Text7(j)->isReadOnly() && Colour(f.Text7(j), QPalette::Text) == kGreyRgb;
    SaveScreenshot(f, reduce ? QStringLiteral("cube-reduce") : QStringLiteral("cube"));
    return Answer::kCancel;
  };
  Click(f.Command1());
  const QDateTime after = QDateTime::currentDateTime().addSecs(1);

  QCOMPARE(h.boxes.Count(kSolutionPrompt), 1);
  QVERIFY(h.boxes.unplanned.isEmpty());
  // The cube read from the 64 labels must equal the known one cell by cell; CheckCube then tests
  // it on its own against the bound of 100.
  for (int i = 0; i < 64; ++i) QCOMPARE(shown[size_t(i)], kDefaultSeedsFirstCube[size_t(i)]);
  QVERIFY(kubalto::CheckCube(shown, 100).ok());
  QCOMPARE(counter, QStringLiteral("1"));
  QCOMPARE(best, bestBound);
  // Boxes 11, 14 and 15 held 16, 6 and 56 before the start and are empty now, while the other four
  // still show their values.
  QCOMPARE(progress, (QStringList{"-3", "48", "", "62", "17", "", ""}));
  QVERIFY(running_panel);
  QVERIFY(grey_read_only);
  for (const QString& stamp : {start_stamp, stop_stamp}) {
    QVERIFY2(kStampPattern.match(stamp).hasMatch(), qPrintable(stamp));
    // The pattern has already fixed the shape. Parsing shows that the stamp is a real date and
    // time, which then must lie within the run.
    const QDateTime t = QDateTime::fromString(stamp, QStringLiteral("MM-dd-yyyy    hh:mm:ss"));
    QVERIFY(t >= before && t <= after);
  }
  // Cancel, then Yes: the process ends, without the run's closing message.
  QCOMPARE(h.end.calls, 1);
  QVERIFY(h.boxes.Informations().empty());
  // Cancel at the prompt also unticks "stop at next solution".
  QVERIFY(!f.Check2()->isChecked());
}

// Each row lists the planned answers and the questions they must produce. Rows where the search
// goes on are ended by the test itself, with one more question that is not in the list.
void TestForm1::solutionPrompt_data() {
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

// Plays the planned answers in turn and records what was asked. If the search is to go on, it
// waits a while and then clicks "stop", to show that cubes keep coming without a prompt.
void TestForm1::solutionPrompt() {
  QFETCH(QList<int>, answers);
  QFETCH(QStringList, questions);
  QFETCH(bool, searchGoesOnUnprompted);
  QFETCH(bool, check2After);
  Harness h;
  Form1& f = h.form;
  Click(f.Command3());
  Tick(f.Check1(), true);
  Tick(f.Check2(), true);

  QStringList asked, titles, counters;
  int32_t count_at_last_answer = 0;
  // Starts true and is changed only when the termination question comes. In a row without that
  // question it stays true, so the check near the end is limited to rows that have it.
  bool check2_ticked_after_answer = true;
  h.boxes.answer = [&](const BoxRequest& r) -> std::optional<Answer> {
    // Once the planned answers are used up, ScriptedBoxes decides: Yes to the termination
    // question, which ends the run started here.
    if (asked.size() >= answers.size()) return std::nullopt;  // the test's own stop
    asked << r.text;
    titles << r.title;
    if (r.text == kSolutionPrompt)
      counters << f.Label7()->text();
    else
      check2_ticked_after_answer &= f.Check2()->isChecked();
    // The question has already been added to `asked`, so its own answer is at size - 1.
    const Answer a = Answer(answers[asked.size() - 1]);
    if (asked.size() == answers.size() && searchGoesOnUnprompted) {
      // Taken at the moment of the last answer; a larger count after the run proves that the
      // search went on.
      count_at_last_answer = f.State().SolutionCount;
      // Let the search go on for a while, then stop it through "stop".
      AfterMs(400, [&] { Click(f.Command2()); });
    }
    return a;
  };
  Click(f.Command1());

  QCOMPARE(asked, questions);
  QVERIFY(QuestionsWellFormed(h.boxes));
  QCOMPARE(titles, QStringList(questions.size(), kTitle));
  // The counter shown at prompt i + 1 must be i + 1, so no cube was passed over between two
  // prompts.
  for (qsizetype i = 0; i < counters.size(); ++i) QCOMPARE(counters[i], QString::number(i + 1));
  QCOMPARE(f.Check2()->isChecked(), check2After);
  if (searchGoesOnUnprompted) {
    // Cubes were found after the answer, none of them prompted; the last
    // question is the test's "stop".
    QVERIFY(f.State().SolutionCount > count_at_last_answer);
    QCOMPARE(h.boxes.shown.back().text, kTerminateQuestion);
    QCOMPARE(h.boxes.Count(kSolutionPrompt), int(questions.count(kSolutionPrompt)));
  } else {
    QCOMPARE(h.boxes.shown.size(), size_t(questions.size()));
  }
  if (questions.contains(kTerminateQuestion) && !searchGoesOnUnprompted)
    QVERIFY(!check2_ticked_after_answer);  // unticked before the termination question
  // Once in every row, either through a planned Yes or through the "stop" of the test.
  QCOMPARE(h.end.calls, 1);
  QVERIFY(h.boxes.Informations().empty());
}

// Ticks the option in the middle of a run, when cubes are already going by, and expects the prompt
// at the very next one.
void TestForm1::tickingCheck2DuringRunPromptsAtNextCube() {
  Harness h;
  Form1& f = h.form;
  Click(f.Command3());
  Tick(f.Check1(), true);
  int32_t count_when_ticked = -1;
  QString counter_at_prompt;
  // The timer fires inside the run's event handling. Count and tick belong to the same callback,
  // so no cube can come between them and the prompt must show exactly the count plus one.
  AfterMs(100, [&] {
    count_when_ticked = f.State().SolutionCount;
    Tick(f.Check2(), true);
  });
  h.boxes.answer = [&](const BoxRequest& r) -> std::optional<Answer> {
    if (r.text == kSolutionPrompt) counter_at_prompt = f.Label7()->text();
    return std::nullopt;  // Cancel, then Yes: ends the run
  };
  Click(f.Command1());
  QVERIFY(count_when_ticked > 0);  // cubes had already gone by unprompted
  QCOMPARE(h.boxes.Count(kSolutionPrompt), 1);
  QCOMPARE(counter_at_prompt, QString::number(count_when_ticked + 1));
  QCOMPARE(h.end.calls, 1);
}

// A search small enough to finish by itself: it finds nothing, shows the closing message, and the
// window goes back to its idle state.
void TestForm1::completeRunEndsWithMessageAndReset() {
  Harness h;
  Form1& f = h.form;
  // Copied before the first run, so that the grey text colour of a run can be told from the
  // original one after the reset.
  const QPalette start_palette = f.Text7(1)->palette();
  Type(f.Text2(), "40");
  // Seeds for U = 40 lie in 24..41.
  TypeSeeds(f, {"24", "41", "25", "40", "26", "39", "33"});
  Tick(f.Check1(), true);
  Tick(f.Check2(), true);
  Tick(f.Check3(), true);

  // The second round starts from what the first reset left behind, so anything not put back
  // properly shows up here.
  for (int run = 1; run <= 2; ++run) {
    QString counter, start_stamp, stop_stamp;
    bool still_running_panel = false;
    // The reset comes after the message is closed. This callback is thus the last point at which
    // the counter, the stamps and the running layout can still be seen.
    h.boxes.answer = [&](const BoxRequest& r) -> std::optional<Answer> {
      counter = f.Label7()->text();
      start_stamp = f.Label10()->text();
      stop_stamp = f.Label4()->text();
      still_running_panel = f.Command2()->isVisible() && !f.Command1()->isVisible();
      if (r.icon == BoxIcon::kInformation) return Answer::kOk;
      return std::nullopt;
    };
    // The record keeps growing over the rounds, so it is emptied to let each round count its own
    // boxes.
    h.boxes.shown.clear();
    Click(f.Command1());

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
    QVERIFY(f.Label7()->text().isEmpty());
    QVERIFY(f.Label10()->text().isEmpty());
    QVERIFY(f.Label4()->text().isEmpty());
    QVERIFY(f.Text1()->text().isEmpty());
    for (int n = 1; n <= 64; ++n) QVERIFY(f.Label11(n)->text().isEmpty());
    QCOMPARE(f.State().SolutionCount, 0);
    QVERIFY(f.Command1()->isVisible() && f.Command1()->isEnabled());
    QVERIFY(f.Command3()->isVisible() && f.Command3()->isEnabled());
    QVERIFY(!f.Command2()->isVisible() && !f.Command2()->isEnabled());
    // Unlike the seeds and the results, the options and the bound outlive the reset.
    for (QCheckBox* c : {f.Check1(), f.Check2(), f.Check3()}) {
      QVERIFY(c->isEnabled());
      QVERIFY(c->isChecked());
    }
    QCOMPARE(f.Text2()->text(), QStringLiteral("40"));
    // The sixteen boxes are empty and as they were when the window opened.
    for (int k = 1; k <= 16; ++k) {
      QVERIFY(f.Text7(k)->text().isEmpty());
      QCOMPARE(f.Text7(k)->isReadOnly(), k >= 4 && k <= 7);
      QCOMPARE(Colour(f.Text7(k), QPalette::Text), start_palette.color(QPalette::Text));
    }
    QCOMPARE(Colour(f.Text7(8), QPalette::Base), kLightYellowRgb);
    QCOMPARE(Colour(f.Text7(1), QPalette::Base), kWhiteRgb);
    // Seeds can be typed again for the second run.
    TypeSeeds(f, {"24", "41", "25", "40", "26", "39", "33"});
    QCOMPARE(f.Text7(12)->text(), QStringLiteral("40"));
  }
  // A run that comes to its end by itself must not end the process.
  QCOMPARE(h.end.calls, 0);
}

// The wording has three forms: none, exactly one, and a number for two or more.
void TestForm1::closingMessage_data() {
  QTest::addColumn<int>("count");
  QTest::addColumn<QString>("message");
  QTest::newRow("none") << 0 << "computation terminated\nno solution was found.";
  QTest::newRow("one") << 1 << "computation terminated\nexactly one solution was found.";
  QTest::newRow("two") << 2 << "computation terminated\n2 solutions were found.";
  QTest::newRow("twelve") << 12 << "computation terminated\n12 solutions were found.";
}

void TestForm1::closingMessage() {
  QFETCH(int, count);
  QFETCH(QString, message);
  // ClosingMessage is static, so no window is needed.
  QCOMPARE(Form1::ClosingMessage(count), message);
}

void TestForm1::stopDuringRun_data() {
  QTest::addColumn<bool>("seedsOn");  // with seeds, cubes (and their stop stamps) come fast
  QTest::newRow("no seeds") << false;
  QTest::newRow("default seeds, after cubes") << true;
}

// "stop" answered No: the stop stamp goes, the search goes on. Then "stop"
// answered Yes: the process ends without the closing message.
void TestForm1::stopDuringRun() {
  QFETCH(bool, seedsOn);
  Harness h;
  Form1& f = h.form;
  Click(f.Command3());
  Tick(f.Check1(), seedsOn);
  QStringList stamps_at_question, titles;
  QString stamp_after_no;
  bool running_after_no = false;
  // The answers are taken in the order of the questions. Should a further question come, value()
  // falls back to Yes, so the run still ends.
  QList<Answer> answers{Answer::kNo, Answer::kYes};
  h.boxes.answer = [&](const BoxRequest& r) -> std::optional<Answer> {
    if (r.text != kTerminateQuestion) return std::nullopt;
    stamps_at_question << f.Label4()->text();
    titles << r.title;
    return answers.value(stamps_at_question.size() - 1, Answer::kYes);
  };
  // The click returns when its question has been answered, so the label is read directly after the
  // No. The second timer is set only then, which gives the search 300 ms to go on.
  AfterMs(150, [&] {
    Click(f.Command2());  // No
    stamp_after_no = f.Label4()->text();
    AfterMs(300, [&] {
      // Read before the second click, because the Yes that follows ends the run.
      running_after_no = f.SearchRunning();
      Click(f.Command2());  // Yes
    });
  });
  Click(f.Command1());

  QCOMPARE(stamps_at_question.size(), 2);
  for (const QString& stamp : stamps_at_question)
    QVERIFY2(kStampPattern.match(stamp).hasMatch(), qPrintable(stamp));
  QCOMPARE(titles, QStringList(2, kTitle));
  QVERIFY(QuestionsWellFormed(h.boxes));
  QVERIFY(stamp_after_no.isEmpty());
  QVERIFY(running_after_no);
  QCOMPARE(h.end.calls, 1);
  QVERIFY(h.boxes.Informations().empty());
  QVERIFY(h.boxes.unplanned.isEmpty());
}

// The same question is expected for the close box and for close() called by code, in a run and
// without one.
void TestForm1::closeRequest_data() {
  QTest::addColumn<bool>("byUser");  // the close box, else close() from code
  QTest::addColumn<bool>("duringRun");
  QTest::addColumn<int>("answer");
  QTest::newRow("close box, running, No") << true << true << int(Answer::kNo);
  QTest::newRow("close box, running, Yes") << true << true << int(Answer::kYes);
  QTest::newRow("close box, idle, No") << true << false << int(Answer::kNo);
  QTest::newRow("close box, idle, Yes") << true << false << int(Answer::kYes);
  QTest::newRow("close() from code, idle, No") << false << false << int(Answer::kNo);
}

// Sends a close request and checks both answers: No leaves the window and a running search as they
// were, Yes ends the process.
void TestForm1::closeRequest() {
  QFETCH(bool, byUser);
  QFETCH(bool, duringRun);
  QFETCH(int, answer);
  Harness h;
  Form1& f = h.form;
  auto request_close = [&] {
    if (byUser) {
      // What the window system delivers for the close box.
      QCloseEvent event;
      // The event goes to the native window behind the form and not to the widget, so it takes the
      // path of a real close request, which f.close() does not.
      QCoreApplication::sendEvent(f.windowHandle(), &event);
    } else {
      f.close();
    }
  };
  QStringList titles;
  QString stamp_at_question;
  int32_t count_at_question = 0;
  h.boxes.answer = [&](const BoxRequest& r) -> std::optional<Answer> {
    // Only the first question gets the answer of the row. A later one comes from the "stop" at the
    // end of the test, and ScriptedBoxes answers it with Yes.
    if (!titles.isEmpty()) return std::nullopt;  // the test's own stop
    titles << r.title;
    stamp_at_question = f.Label4()->text();
    count_at_question = f.State().SolutionCount;
    return Answer(answer);
  };
  bool visible_after = false, running_after = false;
  QString stamp_after;
  int32_t count_later = 0;
  if (duringRun) {
    Click(f.Command3());
    Tick(f.Check1(), true);
    AfterMs(100, [&] {
      request_close();
      visible_after = f.isVisible();
      stamp_after = f.Label4()->text();
      // After No the search is still running and the click on "start" would not return, so the
      // test has to stop it. After Yes the run ends without further help.
      if (answer == int(Answer::kNo)) {
        AfterMs(300, [&] {
          running_after = f.SearchRunning();
          count_later = f.State().SolutionCount;
          Click(f.Command2());
        });
      }
    });
    Click(f.Command1());
  } else {
    // Without a run the question is asked and answered inside this call, so the results can be
    // read at once.
    request_close();
    visible_after = f.isVisible();
    stamp_after = f.Label4()->text();
  }

  // A close request uses the window's caption as title, while the same question raised by "stop"
  // has kTitle, as stopDuringRun checks.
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
      // A rising count shows that cubes were still being found and that the running flag was not
      // merely left set.
      QVERIFY(count_later > count_at_question);
    }
  } else {
    QCOMPARE(h.end.calls, 1);
    // One question only: ending the program raises no second close request.
    QCOMPARE(h.boxes.shown.size(), size_t{1});
  }
  QVERIFY(h.boxes.Informations().empty());
}

// A click on "stop" posted from outside while the search runs between the
// design's own event points is handled while the search still runs. From
// this start (U = 150, entry 8 = 0, 12 = 40, 13 = 20, 10 = 30) the search
// takes many seconds under its first value of entry 10 before the next
// progress call or cube: only the keep-alive lets the click through.
void TestForm1::stopClickHandledDuringLongSearch() {
  Harness h;
  Form1& f = h.form;
  QPushButton* stop = f.Command2();
  Type(f.Text2(), "150");
  // The list order is 8, 10, 11, 12, 13, 14, 15. A bound of 150 allows -86 to 151, so -85 is a
  // valid entry for the remaining boxes.
  TypeSeeds(f, {"0", "30", "-85", "40", "20", "-85", "-85"});
  Tick(f.Check1(), true);
  QString entry10_when_handled, counter_when_handled;
  QElapsedTimer clock;
  clock.start();
  // Written by the posting thread and read by the test, hence atomic. The -1 stays if nothing was
  // ever posted and fails the first check below.
  std::atomic<qint64> posted_at{-1};
  qint64 handled_at = -1;
  bool running_when_handled = false;
  std::thread poster;
  h.boxes.answer = [&](const BoxRequest& r) -> std::optional<Answer> {
    if (r.text != kTerminateQuestion) return std::nullopt;
    handled_at = clock.elapsed();
    running_when_handled = f.SearchRunning();
    entry10_when_handled = f.Text7(10)->text();
    counter_when_handled = f.Label7()->text();
    return Answer::kYes;
  };
  AtNextPump([&] {
    const QPoint at = stop->rect().center();
    // The events must be on the heap, because postEvent takes them over and Qt deletes them after
    // delivery.
    auto* press = new QMouseEvent(QEvent::MouseButtonPress, at, stop->mapToGlobal(at),
                                  Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    auto* release = new QMouseEvent(QEvent::MouseButtonRelease, at, stop->mapToGlobal(at),
                                    Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    // The two pointers are copied because they are locals of this callback, which has returned
    // long before the thread wakes. The variables of the test itself are taken by reference and
    // live until the join.
    poster = std::thread([&, press, release] {
      // The wait puts the click well inside the long stretch of the search and not in the event
      // handling at its start.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      posted_at = clock.elapsed();
      // postEvent may be called from any thread; the button handles the events in its own thread,
      // once the running search lets events through.
      QCoreApplication::postEvent(stop, press);
      QCoreApplication::postEvent(stop, release);
    });
  });
  Click(f.Command1());
  // The join comes before the first check. A failing check returns from the test, and destroying a
  // thread that is still joinable would end the whole program.
  poster.join();

  QVERIFY(posted_at >= 0);
  QVERIFY(handled_at >= posted_at);
  QVERIFY(running_when_handled);
  // Still under the first value of entry 10, no cube yet: no event point of
  // the design's own had come.
  QCOMPARE(entry10_when_handled, QStringLiteral("30"));
  QVERIFY(counter_when_handled.isEmpty());
  // The time between posting and handling depends on how often the search lets events through, so
  // this limit is what the user feels as the delay of "stop".
  QVERIFY2(handled_at - posted_at < 2000,
           qPrintable(QStringLiteral("handled after %1 ms").arg(handled_at - posted_at)));
  QCOMPARE(h.end.calls, 1);
  QVERIFY(h.boxes.Informations().empty());
}

// The rows cover leading zeros, an hour above 12 and midnight, and fix the order as month, day,
// year.
void TestForm1::timeStampText_data() {
  QTest::addColumn<QDateTime>("moment");
  QTest::addColumn<QString>("text");
  QTest::newRow("leading zeros") << QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5))
                                 << "01-02-2024    03:04:05";
  QTest::newRow("24-hour clock") << QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59))
                                 << "12-31-1999    23:59:59";
  QTest::newRow("midnight") << QDateTime(QDate(2031, 10, 9), QTime(0, 0, 0))
                            << "10-09-2031    00:00:00";
}

void TestForm1::timeStampText() {
  QFETCH(QDateTime, moment);
  QFETCH(QString, text);
  // A regional setting with other separators and order changes nothing.
  const QLocale saved;
  // German dates are written with dots and the day first, and the Egyptian setting below has
  // digits of its own. A stamp made with the default locale would differ in either case.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  const QString german = TimeStampText(moment);
  QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
  const QString arabic = TimeStampText(moment);
  // The default locale belongs to the whole process. It is put back before the checks, because a
  // failing check returns at once and later tests would run with the wrong setting.
  QLocale::setDefault(saved);
  QCOMPARE(german, text);
  QCOMPARE(arabic, text);
}

// Supplies main() with the application object that widgets need. The .moc file must follow because
// a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestForm1)
#include "tst_form1.moc"
