/*
 * Settles from the arguments and three environment values alone whether the window opens, before
 * any Qt object exists. Arguments are read from left to right, so the first request for help or
 * version decides, and the display matters only when there was none.
 */
#include "start_checks.h"

#include <string_view>

namespace kubalto::app {
namespace {

constexpr std::string_view kUsage =
    "Usage: kubalto [Qt options]\n"
    "Opens the Kubalto window: type the upper bound U, optionally seeds and\n"
    "options, and press \"start\" to search for perfect nearly magic 4x4x4 cubes.\n"
    "\n"
    "  --help       print this help and exit\n"
    "  --version    print the version and exit\n"
    "\n"
    "Qt's own options apply, e.g. -platform offscreen. The window needs a\n"
    "display (DISPLAY or WAYLAND_DISPLAY); kubalto-search runs the same search\n"
    "without a window.\n";

// An empty variable counts as unset: DISPLAY set to "" alone still ends in the "no display"
// answer.
bool Set(const char* value) { return value != nullptr && value[0] != '\0'; }

}  // namespace

StartDecision DecideStart(int argc, const char* const* argv, const char* display,
                          const char* wayland_display, const char* platform) {
  // A platform named in the environment or as an argument waives the display test, since one such
  // as offscreen needs none.
  bool platform_given = Set(platform);
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") return {true, 0, std::string(kUsage), {}};
    if (arg == "--version") return {true, 0, "kubalto " KUBALTO_VERSION "\n", {}};
    // Qt takes -platform NAME, also spelt with two dashes.
    if (arg == "-platform" || arg == "--platform") platform_given = true;
  }
  if (!platform_given && !Set(display) && !Set(wayland_display))
    return {true,
            1,
            {},
            "no display found: DISPLAY and WAYLAND_DISPLAY are unset; kubalto-search runs the "
            "search without a window\n"};
  return {};
}

}  // namespace kubalto::app
