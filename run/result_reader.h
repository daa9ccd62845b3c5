// The one reader of result lines: what `verify`, `canonical`, `merge` and a
// resumed census read back of the lines a run writes (result_format.h).
// Result files come from outside the process (a crash, a user, another
// machine), so every read is bounded and checked, and every failure is a
// message.
#pragma once

#include <cstdint>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "run/result_format.h"

namespace kubalto::run {

// No line of a result comes near this (a cube line of the largest bound
// takes under a kilobyte); a longer one is a fault, never held whole.
inline constexpr size_t kMaxLineBytes = 64 * 1024;

// Reads lines of at most kMaxLineBytes; the rest of a longer line is
// skipped (still copied to `copy`, when given, byte for byte).
class LineReader {
 public:
  enum class Result { kLine, kTooLong, kEnd };

  LineReader(std::streambuf& in, std::streambuf* copy) : in_(in), copy_(copy) {}

  Result Next(std::string& line);
  bool copy_failed() const { return copy_failed_; }
  // The length of the last line, also of one too long to be kept.
  uint64_t length() const { return length_; }

 private:
  uint64_t length_ = 0;
  std::streambuf& in_;
  std::streambuf* copy_;
  bool copy_failed_ = false;
};

// `text` for a message: printable ASCII as it is, other bytes (and the
// backslash) escaped as \xNN, cut after `limit` bytes with a note.
std::string Printable(std::string_view text, size_t limit = 40);

bool IsBlank(const std::string& line);

// Whether a line is a run's closing summary (`{"summary":...}`).
bool IsSummaryLine(const std::string& line);

// The bound a summary line names; nullopt with a fault in `problem` when
// the line is not a sound summary.
std::optional<int64_t> SummaryBound(const std::string& line, std::string& problem);

// The 64 entries of a cube line: JSON Lines (a search's or hunt's cube, a
// census's class, an image from `canonical --images`), a text cube or class
// line, or a bare list of 64 numbers. Anything else, or a damaged cube
// line, leaves a fault in `problem`.
std::vector<int64_t> CubeEntriesOfLine(const std::string& line, std::string& problem);

// A numbered JSON cube or class line of a run's output, checked field by
// field: what joining slices needs to renumber it.
struct NumberedLine {
  bool census = false;  // a census's class line
  int64_t number = 0;
  int64_t extent = 0;
  int64_t cubes = 0;  // of a class line
  size_t tail = 0;    // where the text after the number starts
};
inline constexpr std::string_view kCubePrefix = "{\"cube\":";
inline constexpr std::string_view kClassPrefix = "{\"class\":";
// nullopt, with the fault in `problem`, for any other line.
std::optional<NumberedLine> ReadNumberedLine(const std::string& line, std::string& problem);

// The classes and cubes by extent of the class lines in a census output
// (what a resumed census has written before). Throws InputError for a
// damaged class line.
ByExtent TallyClassLines(const std::string& path);

}  // namespace kubalto::run
