// The window's faces. "MS Sans Serif" and "System" do not exist outside
// Windows; their substitutes are pinned here, and only here, so that the
// window looks the same on every machine with the usual free fonts.
#pragma once

#include <QFont>

namespace kubalto::ui {

// Idempotent; called before the first font is made.
void PinFontSubstitutes();

QFont ResultCellFont();      // "MS Sans Serif" 9.75 pt bold
QFont WorkingDisplayFont();  // "MS Sans Serif" 9.75 pt regular
QFont BigButtonFont();       // "System" 9.75 pt bold
// The font of every other control: the classic dialog face, small enough
// that the two-line captions fit their 25-pixel boxes.
QFont WindowFont();

}  // namespace kubalto::ui
