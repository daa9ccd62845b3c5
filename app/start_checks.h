// What `kubalto` decides before Qt is started: --help and --version, which
// need no display, and whether there is a display to open the window on.
// Without one Qt would abort with its plugin error.
#pragma once

#include <string>

namespace kubalto::app {

struct StartDecision {
  bool leave = false;  // answer and exit without opening the window
  int exit_code = 0;
  std::string out;  // for standard output
  std::string err;  // for standard error
};

// `argv` as main receives it; `display`, `wayland_display` and `platform`
// are the environment's DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM (null
// when unset).
StartDecision DecideStart(int argc, const char* const* argv, const char* display,
                          const char* wayland_display, const char* platform);

}  // namespace kubalto::app
