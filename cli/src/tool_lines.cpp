/*
 * Keeps result lines and the progress line apart through drawn_, which Draw sets and Clear resets
 * after erasing the line.
 */
#include "tool_lines.h"

#include <ostream>

namespace kubalto::cli {

bool ToolLines::Write(std::string_view line) {
  Clear();
  io_.out << line;
  io_.out.flush();
  return !io_.out.fail();
}

bool ToolLines::DrawDue() {
  const auto now = std::chrono::steady_clock::now();
  if (!show_progress_ || now - last_draw_ < std::chrono::milliseconds(250)) return false;
  // The time is taken here, whether or not Draw follows.
  last_draw_ = now;
  return true;
}

void ToolLines::Draw(std::string_view text) {
  io_.err << text << std::flush;
  drawn_ = true;
}

void ToolLines::Clear() {
  if (!drawn_) return;
  io_.err << "\r\033[K" << std::flush;
  drawn_ = false;
}

}  // namespace kubalto::cli
