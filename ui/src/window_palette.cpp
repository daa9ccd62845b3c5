#include "window_palette.h"

#include "kubalto/ui/window_layout.h"

namespace kubalto::ui {
namespace {

// The system colours of a light desktop, for the roles the window does not
// colour itself.
constexpr QRgb kButtonFace = qRgb(240, 240, 240);
constexpr QRgb kDisabledText = qRgb(120, 120, 120);
constexpr QRgb kHighlight = qRgb(0, 120, 215);
constexpr QRgb kPlaceholder = qRgb(128, 128, 128);
constexpr QRgb kLink = qRgb(0, 0, 255);
constexpr QRgb kLinkVisited = qRgb(255, 0, 255);
constexpr QRgb kToolTipBase = qRgb(255, 255, 220);

}  // namespace

QPalette WindowPalette() {
  // Light, Midlight, Mid, Dark and Shadow (the bevels of buttons and
  // frames) follow from the button face.
  QPalette palette(QColor::fromRgb(kButtonFace), QColor::fromRgb(kLightCyan));
  const auto set = [&palette](QPalette::ColorRole role, QRgb colour) {
    palette.setColor(role, QColor::fromRgb(colour));
  };
  set(QPalette::Window, kLightCyan);
  set(QPalette::WindowText, kBlack);
  set(QPalette::Base, kWhite);
  set(QPalette::AlternateBase, kWhite);
  set(QPalette::Text, kBlack);
  set(QPalette::Button, kButtonFace);
  set(QPalette::ButtonText, kBlack);
  set(QPalette::BrightText, kWhite);
  set(QPalette::Highlight, kHighlight);
  set(QPalette::HighlightedText, kWhite);
  set(QPalette::PlaceholderText, kPlaceholder);
  set(QPalette::Link, kLink);
  set(QPalette::LinkVisited, kLinkVisited);
  set(QPalette::ToolTipBase, kToolTipBase);
  set(QPalette::ToolTipText, kBlack);
  for (QPalette::ColorRole role :
       {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText})
    palette.setColor(QPalette::Disabled, role, QColor::fromRgb(kDisabledText));
  return palette;
}

}  // namespace kubalto::ui
