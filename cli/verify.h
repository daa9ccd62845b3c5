// `kubalto-search verify`: checks every cube of a result file with the
// independent checker, reading each line as what it is.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/search_tool.h"

namespace kubalto::cli {

// No line of a result comes near this (a cube line of the largest bound
// takes under a kilobyte); a longer one is a fault, never held whole.
inline constexpr size_t kMaxLineBytes = 64 * 1024;

// `text` for a message: printable ASCII as it is, other bytes (and the
// backslash) escaped as \xNN, cut after `limit` bytes with a note.
std::string Printable(std::string_view text, size_t limit = 40);

// Returns 0 all sound, 1 a cube failed or none was found; throws UsageError
// for input that cannot be read.
int RunVerify(const std::vector<std::string>& args, ToolIo& io);

}  // namespace kubalto::cli
