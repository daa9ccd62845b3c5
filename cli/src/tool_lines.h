// What every command of the tool shows while it runs: its lines on
// standard output, each flushed at once, and a progress line on standard
// error, redrawn at most four times a second and cleared before anything
// else is written, so that the two never mix on a terminal.
#pragma once

#include <chrono>
#include <string_view>

#include "kubalto/cli/search_tool.h"

namespace kubalto::cli {

class ToolLines {
 public:
  ToolLines(ToolIo& io, bool show_progress) : io_(io), show_progress_(show_progress) {}

  // False when standard output failed. Flushed at once: whatever stops
  // the run later, this line is kept.
  bool Write(std::string_view line);
  // Whether a progress line is to be drawn now: progress is shown and the
  // last one is a quarter of a second old. A front end asks before it
  // composes its line.
  bool DrawDue();
  // `text` starts with '\r' and overwrites the line drawn before.
  void Draw(std::string_view text);
  void Clear();

 private:
  ToolIo& io_;
  const bool show_progress_;
  std::chrono::steady_clock::time_point last_draw_{};
  bool drawn_ = false;
};

}  // namespace kubalto::cli
