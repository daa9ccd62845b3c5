#include "kubalto/ui/process_end.h"

#include <cstdlib>

namespace kubalto::ui {

// _Exit runs no destructors, atexit handlers or Qt shutdown code: nothing can
// raise a further close request or show the run's closing message.
void QuickExit::EndProcess() { std::_Exit(0); }

}  // namespace kubalto::ui
