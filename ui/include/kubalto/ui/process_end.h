// Ending the program. The real ending stops the process at once: no code of
// the window runs after it, no close question follows, a search in progress
// is abandoned and nothing is saved. Tests put a recorder in its place.
#pragma once

namespace kubalto::ui {

class ProcessEnd {
 public:
  virtual ~ProcessEnd() = default;
  // Does not return in the program. A test's stand-in does; the window then
  // behaves as if the process had gone (see SearchWindow).
  virtual void EndProcess() = 0;
};

class QuickExit : public ProcessEnd {
 public:
  [[noreturn]] void EndProcess() override;
};

}  // namespace kubalto::ui
