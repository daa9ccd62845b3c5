// The window's own palette: every role in every colour group, so that the
// window reads the same under any desktop theme. A dark theme would
// otherwise turn the text of labels and boxes white on the window's light
// backgrounds, and the divider lines would vanish.
#pragma once

#include <QPalette>

namespace kubalto::ui {

// Light cyan window, black text, white input boxes, light grey buttons and
// black lines; where the window leaves a colour to the system, the colour
// that the system shows under its default, light settings.
QPalette WindowPalette();

}  // namespace kubalto::ui
