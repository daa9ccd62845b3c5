// The one reader of result lines: what `verify`, `canonical`, `merge` and a
// resumed census read back of the lines a run writes (result_format.h).
// Result files come from outside the process (a crash, a user, another
// machine), so every read is bounded and checked, and every failure is a
// message: a directory, a read error (EIO, EISDIR on standard input) or an
// overlong line never aborts and never holds more than a line's bound.
#pragma once

#include <cstdint>
#include <fstream>
#include <istream>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "kubalto/engine/cube_symmetry.h"
#include "kubalto/results/result_format.h"
#include "kubalto/results/run_description.h"

namespace kubalto::results {

// No line of a result comes near this; a longer one is a fault, never held
// whole. A cube line of the largest bound takes under a kilobyte, but the
// summary of a census of counts holds a subtotal per extent and entry 8,
// some 32 bytes each: 70 KB for the whole of U = 100, growing with the
// square of U (4 MiB holds U up to about 400, the size of a checkpoint's).
inline constexpr size_t kMaxLineBytes = 4 * 1024 * 1024;

// Reads lines of at most kMaxLineBytes; the rest of a longer line is
// skipped (still copied to `copy`, when given, byte for byte). A carriage
// return before the newline ends the line with it and is not part of it.
class LineReader {
 public:
  enum class Result { kLine, kTooLong, kEnd, kReadError };

  LineReader(std::streambuf& in, std::streambuf* copy) : in_(in), copy_(copy) {}

  // kReadError when the stream failed (a file buffer throws
  // std::ios_base::failure for a read error; caught here): error() says why.
  Result Next(std::string& line);
  bool copy_failed() const { return copy_failed_; }
  // The length of the last line, also of one too long to be kept.
  uint64_t length() const { return length_; }
  // Whether the last line ended with a newline (else the input ended).
  bool ended_line() const { return ended_line_; }
  const std::string& error() const { return error_; }

 private:
  uint64_t length_ = 0;
  bool ended_line_ = false;
  std::streambuf& in_;
  std::streambuf* copy_;
  bool copy_failed_ = false;
  std::string error_;
};

// `text` for a message: printable ASCII as it is, other bytes (and the
// backslash) escaped as \xNN, cut after `limit` bytes with a note.
std::string Printable(std::string_view text, size_t limit = 40);

bool IsBlank(const std::string& line);

// Whether a line is a run's closing summary (`{"summary":...}`).
bool IsSummaryLine(const std::string& line);

// What a summary line says of the lines before it: the bound, and the
// canonical rule of a census (or of `canonical`'s forms) when it names one.
// nullopt with a fault in `problem` when the line is not a sound summary.
struct SummaryFacts {
  int64_t bound = 0;
  std::optional<CanonicalRule> rule;
  std::optional<CensusEngine> engine;  // whose census units its lines name
};
std::optional<SummaryFacts> ReadSummaryFacts(const std::string& line, std::string& problem);

// Which run a summary closes, as far as its lines are concerned: read
// before them, so that their order can be checked as they come.
struct StretchFacts {
  enum class Kind { kSearch, kCensus, kHunt, kCanonical, kImages };
  Kind kind = Kind::kSearch;
  std::optional<RunIdentity> identity;  // of a search or census
  std::optional<CensusEngine> engine;   // whose units a census or `canonical` names
  bool completed = false;               // a search or census that ran to its end
};
// nullopt for a summary of no kind a run writes, or a damaged one (the
// check of the summary line itself says why).
std::optional<StretchFacts> ReadStretchFacts(const std::string& line);

// A line that holds a cube, and what it claims about it: JSON Lines (a
// search's or hunt's cube, a census's class, an image from `canonical
// --images`, a canonical form from `canonical`), a text cube or class line,
// or a bare list of 64 numbers.
struct ResultLine {
  enum class Kind { kCube, kClass, kImage, kCanonical, kBare };
  Kind kind = Kind::kBare;
  std::optional<int64_t> number;  // "cube" or "class" N
  std::optional<int64_t> extent;
  std::optional<int64_t> orbit;
  std::optional<int64_t> cubes;             // the plain search's cubes of a class
  std::optional<int64_t> unit;              // an image's plain unit, a canonical form's census unit
  std::optional<int64_t> best_upper_bound;  // a search's or hunt's bound after the cube
  Cube entries{};
};
// nullopt, with the fault in `problem`, for a line that holds no cube or a
// damaged one; `cube_line` (when given) tells the two apart: a damaged cube
// line counts among the cubes, a line of anything else does not.
std::optional<ResultLine> ReadResultLine(const std::string& line, std::string& problem,
                                         bool* cube_line = nullptr);

// The 64 entries of a cube line, as ReadResultLine reads them.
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

// A result file or standard input, read line by line in bounded memory,
// once to find what its summaries say and again to check its lines.
// Standard input is kept in an unnamed temporary file for the second pass.
class ResultInput {
 public:
  // Opens `path` (standard input `in` when none, or "-"). Throws InputError
  // for a directory or a file that cannot be opened.
  ResultInput(const std::optional<std::string>& path, std::istream& in);

  // "standard input", or the path in quotes.
  const std::string& name() const { return name_; }

  // What the summaries of the whole input name: the bound, and the
  // canonical rule of its class lines. A summary that cannot be read is
  // passed over here (the second pass reports it). Throws InputError when
  // two summaries name different bounds or rules, or the input cannot be
  // read; afterwards the lines are read again from the start.
  struct Summaries {
    std::optional<int64_t> bound;
    std::optional<CanonicalRule> rule;
    std::optional<CensusEngine> engine;
    // What each summary line says of the lines before it, in order.
    std::vector<std::optional<StretchFacts>> stretches;
  };
  Summaries ReadSummaries();

  // The next line, as LineReader::Next; throws InputError for a read error.
  LineReader::Result Next(std::string& line);
  uint64_t length() const { return reader_->length(); }
  bool ended_line() const { return reader_->ended_line(); }

 private:
  bool from_stdin_;
  std::string name_;
  std::ifstream file_;
  std::fstream spool_;
  std::streambuf* input_;
  std::optional<LineReader> reader_;
};

// The classes and cubes by extent of the class lines in a census output
// (what a resumed census has written before). Throws InputError for a
// damaged class line.
ByExtent TallyClassLines(const std::string& path);

}  // namespace kubalto::results
