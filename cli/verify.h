// `kubalto-search verify`: checks every cube of a result file with the
// independent checker, reading each line as what it is.
#pragma once

#include <cstdint>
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

// Whether a line is a run's closing summary (`{"summary":...}`).
bool IsSummaryLine(const std::string& line);

// The 64 entries of a cube line: JSON Lines (a search's or hunt's cube, a
// census's class, an image from `canonical --images`), a text cube or class
// line, or a bare list of 64 numbers. Anything else, or a damaged cube
// line, leaves a fault in `problem`.
std::vector<int64_t> CubeEntriesOfLine(const std::string& line, std::string& problem);

// Returns 0 all sound, 1 a cube failed or none was found; throws UsageError
// for input that cannot be read.
int RunVerify(const std::vector<std::string>& args, ToolIo& io);

}  // namespace kubalto::cli
