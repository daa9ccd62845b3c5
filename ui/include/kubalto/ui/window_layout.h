// Where every control of the window sits, in twips, and the colours of the
// window as blue-green-red values. Twips are turned into pixels in one place
// (ToPixels), so the figures below stay those of the design.
#pragma once

#include <QColor>
#include <QPoint>
#include <QRect>
#include <array>
#include <cstdint>

namespace kubalto::ui {

inline constexpr int kTwipsPerPixel = 15;  // 1440 twips per inch at 96 dpi

struct Twips {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// Rounds to the nearest pixel (one figure, Label12's top, is not a whole pixel).
constexpr int ToPixels(int twips) { return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel; }
constexpr QRect ToPixels(const Twips& t) {
  return QRect(ToPixels(t.left), ToPixels(t.top), ToPixels(t.width), ToPixels(t.height));
}

// Client area of the window.
inline constexpr int kClientWidthTwips = 8280;
inline constexpr int kClientHeightTwips = 5160;

// Colours written as &H00BBGGRR&: blue in the high byte, red in the low one.
constexpr QRgb FromBgr(uint32_t bgr) {
  return qRgb(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
              static_cast<int>((bgr >> 16) & 0xFF));
}
inline constexpr QRgb kLightCyan = FromBgr(0x00FFFFC0);
inline constexpr QRgb kWhite = FromBgr(0x00FFFFFF);
inline constexpr QRgb kLightYellow = FromBgr(0x00C0FFFF);
inline constexpr QRgb kDarkBlue = FromBgr(0x00C00000);
inline constexpr QRgb kLightBlue = FromBgr(0x00FFC0C0);
inline constexpr QRgb kBlack = FromBgr(0x00000000);
inline constexpr QRgb kLightRed = FromBgr(0x008080FF);
inline constexpr QRgb kGrey = FromBgr(0x00808080);

// The single controls, in the order they are listed and created.
enum class Control {
  Label13,
  Label14,
  Label15,
  Label1,
  Label10,
  Label4,
  Label2,
  Label7,
  Line1,
  Line2,
  Label16,
  Label6,
  Check2,
  Command1,
  Label9,
  Label12,
  Text1,
  Text2,
  Label17,
  Check3,
  Command2,
  Label5,
  Check1,
  Command3,
  Label8,
  Label3,
  kCount
};
inline constexpr int kControlCount = static_cast<int>(Control::kCount);

enum class Kind { kLabel, kTextBox, kCheckBox, kButton, kLine };

// How a control looks beyond its kind's system defaults.
enum class Look {
  kPanelLabel,   // light cyan background
  kStopStamp,    // light cyan background, black text
  kCreditLabel,  // light cyan background, light blue text
  kOption,       // check box on light cyan, no caption of its own
  kBigButton,    // "System" 9.75 pt bold
  kPlainButton,  // the window's default font
  kSystemBox,    // text box in system colours
  kWhiteBox,     // text box on white
  kLine,         // one pixel in the window-text colour
};

struct ControlSpec {
  const char* name;
  Kind kind;
  const char* caption;  // caption of a label or button, text of a text box
  Twips at;             // a line: its box, one pixel thick
  Look look;
};

// The window as it is when the program starts.
inline constexpr std::array<ControlSpec, kControlCount> kControls{{
    {"Label13", Kind::kLabel, "entries no. 1 - 16", {480, 105, 1335, 255}, Look::kPanelLabel},
    {"Label14", Kind::kLabel, "entries no. 17 -32", {2640, 105, 1335, 255}, Look::kPanelLabel},
    {"Label15", Kind::kLabel, "entries no. 33 -48", {4560, 105, 1335, 255}, Look::kPanelLabel},
    {"Label1", Kind::kLabel, "entries no. 49 -64", {6600, 105, 1455, 255}, Look::kPanelLabel},
    {"Label10", Kind::kLabel, "", {120, 2400, 1845, 180}, Look::kPanelLabel},
    {"Label4", Kind::kLabel, "", {2160, 2400, 1830, 165}, Look::kStopStamp},
    {"Label2", Kind::kLabel, "solution no.:", {6240, 2400, 900, 255}, Look::kPanelLabel},
    {"Label7", Kind::kLabel, "", {7320, 2400, 855, 180}, Look::kPanelLabel},
    // Lines run from (0, 2760) to (5880, 2760) and from (5880, 2760) to (5880, 5160).
    {"Line1", Kind::kLine, "", {0, 2760, 5880 + kTwipsPerPixel, kTwipsPerPixel}, Look::kLine},
    {"Line2", Kind::kLine, "", {5880, 2760, kTwipsPerPixel, 5160 - 2760}, Look::kLine},
    {"Label16", Kind::kLabel, "working display", {600, 2880, 1215, 255}, Look::kPanelLabel},
    {"Label6",
     Kind::kLabel,
     "stop at next solution  .  .  .  .  .",
     {6240, 2640, 1335, 375},
     Look::kPanelLabel},
    {"Check2", Kind::kCheckBox, "", {7680, 2760, 255, 255}, Look::kOption},
    {"Command1", Kind::kButton, "start", {4800, 3000, 795, 495}, Look::kBigButton},
    {"Label9",
     Kind::kLabel,
     "start with upper bound (>=69) .  .  .  .  .  .  .  .  .  .  .",
     {2160, 3120, 1335, 375},
     Look::kPanelLabel},
    {"Label12", Kind::kLabel, "best upper bound:", {6240, 3140, 1455, 255}, Look::kPanelLabel},
    {"Text1", Kind::kTextBox, "", {7680, 3120, 495, 285}, Look::kSystemBox},
    {"Text2", Kind::kTextBox, "100", {3840, 3240, 495, 285}, Look::kWhiteBox},
    {"Label17",
     Kind::kLabel,
     "reduce upper bound  .  .  .",
     {2160, 3720, 1935, 255},
     Look::kPanelLabel},
    {"Check3", Kind::kCheckBox, "", {4140, 3720, 255, 195}, Look::kOption},
    {"Command2", Kind::kButton, "stop", {4800, 3720, 795, 495}, Look::kBigButton},
    {"Label5",
     Kind::kLabel,
     "start search from yellow marked entries  .  .  .  .  .  .  ",
     {2160, 4080, 2175, 375},
     Look::kPanelLabel},
    {"Check1", Kind::kCheckBox, "", {4140, 4200, 255, 255}, Look::kOption},
    {"Command3", Kind::kButton, "default values", {2160, 4560, 1455, 375}, Look::kPlainButton},
    {"Label8", Kind::kLabel, "Kubalto cube search", {6480, 4680, 1575, 255}, Look::kCreditLabel},
    {"Label3", Kind::kLabel, "kubalto.example.org", {6360, 4920, 1815, 255}, Look::kCreditLabel},
}};

constexpr const ControlSpec& SpecOf(Control c) { return kControls[static_cast<size_t>(c)]; }

// Where "stop" stands while a run lasts: the place of "start".
inline constexpr QPoint kCommand2RunningAtTwips{4800, 3000};

// Result cell of entry n (1..64): four 4x4 grids side by side, one per layer.
constexpr Twips ResultCellTwips(int n) {
  const int layer = (n - 1) / 16, row = ((n - 1) % 16) / 4, column = (n - 1) % 4;
  return {120 + 2040 * layer + 480 * column, 360 + 480 * row, 480, 480};
}

// Working-display box k (1..16): one 4x4 grid mirroring the first layer.
constexpr Twips WorkingBoxTwips(int k) {
  const int row = (k - 1) / 4, column = (k - 1) % 4;
  return {120 + 480 * column, 3120 + 480 * row, 480, 480};
}

// The start state of working-display box k: its background (none = the
// system's) and whether it is read-only.
struct WorkingBoxStart {
  bool has_background;
  QRgb background;
  bool read_only;
};
constexpr WorkingBoxStart WorkingBoxStartState(int k) {
  switch (k) {
    case 8:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return {true, kLightYellow, false};
    case 4:
    case 5:
    case 6: return {true, kWhite, true};
    case 7: return {false, kWhite, true};
    default: return {true, kWhite, false};
  }
}

// The seed boxes, in the order they are checked and filled.
inline constexpr std::array<int, 7> kSeedBoxes{8, 10, 11, 12, 13, 14, 15};

}  // namespace kubalto::ui
