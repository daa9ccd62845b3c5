/*
 * Checks the cubes in a result file or on standard input, line by line, and reports the faulty
 * ones. RunVerify first settles the bound, which may take a complete pass over the input in search
 * of summary lines, then reads the input with a fresh LineReader and hands the entries found by
 * CubeEntriesOfLine to CheckCube. The parsing helpers report trouble through a `problem` string
 * that stays empty while all is well, so one bad line is recorded and the run goes on. UsageError
 * is kept for cases where no verdict can be given, such as an unreadable file or conflicting
 * summaries.
 */
#include "cli/verify.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <istream>
#include <optional>
#include <streambuf>

#include "cli/exit_codes.h"
#include "cli/json_lite.h"
#include "cli/run_guard.h"
#include "cli/tool_options.h"
#include "engine/cube_checker.h"
#include "engine/search_driver.h"

namespace kubalto::cli {
namespace {

// Reads lines of at most kMaxLineBytes; the rest of a longer line is
// skipped (still copied to `copy`, when given, byte for byte).
class LineReader {
 public:
  enum class Result { kLine, kTooLong, kEnd };

  LineReader(std::streambuf& in, std::streambuf* copy) : in_(in), copy_(copy) {}

  // The end is reported only when not a single byte was left, so a last line without a newline
  // still counts as a line, and an empty line is a kLine with empty text. After kTooLong, `line`
  // holds the first kMaxLineBytes bytes.
  Result Next(std::string& line) {
    line.clear();
    length_ = 0;
    bool any = false;
    bool too_long = false;
    for (;;) {
      const int c = in_.sbumpc();
      if (c == std::char_traits<char>::eof()) {
        if (!any) return Result::kEnd;
        break;
      }
      any = true;
      // Copies before the newline test and the length limit, so the copy also gets the newlines
      // and the bytes that `line` drops. A failure is remembered across lines and leaves the
      // reading itself undisturbed.
      if (copy_ != nullptr && copy_->sputc(static_cast<char>(c)) == std::char_traits<char>::eof())
        copy_failed_ = true;
      if (c == '\n') break;
      ++length_;
      if (line.size() < kMaxLineBytes) {
        line.push_back(static_cast<char>(c));
      } else {
        too_long = true;
      }
    }
    return too_long ? Result::kTooLong : Result::kLine;
  }
  bool copy_failed() const { return copy_failed_; }
  // The length of the last line, also of one too long to be kept.
  uint64_t length() const { return length_; }

 private:
  uint64_t length_ = 0;
  std::streambuf& in_;
  std::streambuf* copy_;
  bool copy_failed_ = false;
};

std::string NotAWholeNumber(std::string_view token) {
  std::string text = "'";
  text.append(Printable(token)).append("' is not a whole number within 64 bits");
  return text;
}

// True for an empty line as well, since nothing is found in it.
bool IsBlank(const std::string& line) {
  return line.find_first_not_of(" \t\r") == std::string::npos;
}

// The bound a summary line names; an error message in `problem` when the
// line is not a sound summary.
std::optional<int64_t> SummaryBound(const std::string& line, std::string& problem) {
  std::string error;
  const std::optional<JsonValue> json = ParseJson(line, error);
  if (!json) {
    problem = "damaged summary line (" + error + ")";
    return std::nullopt;
  }
  try {
    return IntegerField(Field(*json, "summary"), "bound", kMinUpperBound, kMaxUpperBound);
  } catch (const JsonFieldError& field) {
    problem = "damaged summary line (" + field.message + ")";
    return std::nullopt;
  }
}

// The numbers of a list such as "1 2 3" or "1,2,3"; a fault in `problem`
// for anything that is not a whole number within 64 bits.
std::vector<int64_t> NumberList(std::string_view numbers, std::string& problem) {
  std::vector<int64_t> entries;
  size_t start = 0;
  // Runs one step past the last character so that the end of the text closes the final token.
  // Neighbouring separators give no empty tokens: "1, 2" yields 1 and 2.
  for (size_t i = 0; i <= numbers.size(); ++i) {
    const bool separator = i == numbers.size() || numbers[i] == ' ' || numbers[i] == ',' ||
                           numbers[i] == '\t' || numbers[i] == '\r';
    if (!separator) continue;
    if (i > start) {
      const std::string_view token = numbers.substr(start, i - start);
      const std::optional<int64_t> value = ParseInteger(token);
      if (!value && problem.empty()) problem = NotAWholeNumber(token);
      // A bad token still takes up a place, as 0; the caller must look at `problem` before using
      // the entries. Only the first bad token is named.
      entries.push_back(value.value_or(0));
    }
    start = i + 1;
  }
  return entries;
}

}  // namespace

// Looks at the opening characters alone, so a summary cut short is still recognised and can be
// reported as damaged, not as a faulty cube.
bool IsSummaryLine(const std::string& line) { return line.rfind("{\"summary\"", 0) == 0; }

// The 64 entries of a cube line: JSON Lines (a search's or hunt's cube, a
// census's class, an image from `canonical --images`), a text cube or class
// line, or a bare list of 64 numbers. Anything else, or a damaged cube
// line, is a fault.
std::vector<int64_t> CubeEntriesOfLine(const std::string& line, std::string& problem) {
  std::vector<int64_t> entries;
  // The caller has already dropped blank and summary lines, so what starts with a brace here is
  // expected to be a cube object.
  if (line[0] == '{') {
    std::string error;
    const std::optional<JsonValue> json = ParseJson(line, error);
    if (!json) {
      problem = "damaged line, not valid JSON (" + error + ")";
      return entries;
    }
    const JsonValue* list = json->Find("entries");
    const bool names_a_cube = json->Find("cube") != nullptr || json->Find("class") != nullptr ||
                              json->Find("image") != nullptr;
    if (!names_a_cube || list == nullptr || list->kind != JsonValue::Kind::kArray) {
      problem = "not a cube line (no \"cube\", \"class\" or \"image\" with \"entries\")";
      return entries;
    }
    for (const JsonValue& item : list->items) {
      const std::optional<int64_t> value =
          item.kind == JsonValue::Kind::kNumber ? ParseInteger(item.text) : std::nullopt;
      if (!value && problem.empty()) problem = NotAWholeNumber(item.text);
      entries.push_back(value.value_or(0));
    }
  } else if ((line.rfind("cube ", 0) == 0 || line.rfind("class ", 0) == 0) &&
             line.find(':') != std::string::npos) {
    // Takes what follows the last colon, so further colons in the heading do no harm.
    entries = NumberList(std::string_view(line).substr(line.rfind(':') + 1), problem);
  } else if (line.find_first_not_of("0123456789-, \t\r") == std::string::npos) {
    // The character test lets a misplaced minus through, as in "1-2"; ParseInteger refuses it as a
    // token.
    entries = NumberList(line, problem);
  } else {
    problem = "not a cube line: '" + Printable(line) + "'";
    return entries;
  }
  // An earlier problem is the more telling one and is kept. An empty `problem` on return therefore
  // promises exactly 64 entries, which RunVerify relies on when it copies them into a Cube.
  if (problem.empty() && entries.size() != 64)
    problem = "expected 64 entries, found " + std::to_string(entries.size());
  return entries;
}

// Keeps control bytes from the input out of the terminal: a tab comes out as \x09. The backslash
// is escaped too, so real text cannot be mistaken for an escape. The limit counts input bytes, so
// the result can be longer than it.
std::string Printable(std::string_view text, size_t limit) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < text.size() && i < limit; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  if (text.size() > limit) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

int RunVerify(const std::vector<std::string>& args, ToolIo& io) {
  const ParsedArgs parsed = ParseArgs(kVerifyCommand, args);
  std::optional<int64_t> given_bound;
  if (const std::string* text = parsed.Value("--bound")) given_bound = ParseBound(*text);
  const bool from_stdin = parsed.operands.empty() || parsed.operands.front() == "-";
  const std::string name = from_stdin ? "standard input" : Quoted(parsed.operands.front());

  std::ifstream file;
  std::streambuf* input = io.in.rdbuf();
  if (!from_stdin) {
    const std::string& path = parsed.operands.front();
    // A directory is answered as input without cubes, with the same exit code as a failed check,
    // and not as a usage error.
    if (IsDirectory(path)) {
      io.out << "no cube found: " << name << " is a directory\n";
      return kExitCubeFailed;
    }
    file.open(path, std::ios::binary);
    if (!file) throw UsageError{"cannot read " + name};
    input = file.rdbuf();
  }

  // Without --bound the bound is the one the summary names, and the summary
  // comes last: a first pass finds it (standard input is kept in an
  // unnamed temporary file for the second).
  int64_t bound = 100;
  // Carried along with the bound and printed in the closing message, so the reader can see which
  // bound the verdict rests on and where it came from.
  std::string bound_source = "the default: no --bound and no summary";
  std::fstream spool;
  if (given_bound) {
    bound = *given_bound;
    bound_source = "from --bound";
  } else {
    if (from_stdin) {
      // Must be a writable array: mkstemp replaces the X's with the name it created, and that name
      // is what the stream opens next.
      char path[] = "/tmp/kubalto-verify-XXXXXX";
      const int fd = ::mkstemp(path);
      if (fd < 0) throw UsageError{"cannot make a temporary file to read standard input twice"};
      // Opened by name before the unlink below removes that name. The open stream keeps the file
      // usable, and the system frees it once the stream is closed.
      spool.open(path, std::ios::in | std::ios::out | std::ios::trunc | std::ios::binary);
      ::unlink(path);
      ::close(fd);
      // Tested after the unlink and close, so a failed open leaves neither file nor descriptor
      // behind.
      if (!spool) throw UsageError{"cannot make a temporary file to read standard input twice"};
    }
    LineReader first(*input, from_stdin ? spool.rdbuf() : nullptr);
    std::optional<int64_t> found;
    int64_t found_line = 0;
    std::string line, problem;
    for (int64_t number = 1;; ++number) {
      const LineReader::Result result = first.Next(line);
      if (result == LineReader::Result::kEnd) break;
      if (result != LineReader::Result::kLine || !IsSummaryLine(line)) continue;
      const std::optional<int64_t> summary_bound = SummaryBound(line, problem);
      if (!summary_bound) continue;  // reported in the second pass
      // Repeated summaries are fine as long as they agree. With 70 in one and 80 in another there
      // is no telling which bound the cubes belong to, so the user has to choose.
      if (found && *found != *summary_bound)
        throw UsageError{"the summaries of lines " + std::to_string(found_line) + " and " +
                         std::to_string(number) + " of " + name + " name different bounds (" +
                         std::to_string(*found) + " and " + std::to_string(*summary_bound) +
                         "); give --bound"};
      found = summary_bound;
      found_line = number;
    }
    // An incomplete copy would make the second pass check fewer cubes than were given, so the run
    // stops here.
    if (first.copy_failed()) throw UsageError{"cannot keep standard input in a temporary file"};
    if (found) {
      bound = *found;
      bound_source = "from the summary";
    }
    if (from_stdin) {
      // Rewinds the copy, and also provides the repositioning a file stream needs between writing
      // and reading.
      spool.seekg(0);
      input = spool.rdbuf();
    } else {
      // The state is cleared first because seekg does nothing on a stream marked as failed.
      file.clear();
      file.seekg(0);
    }
  }

  LineReader reader(*input, nullptr);
  int64_t cubes = 0;
  int64_t failed = 0;
  std::string line;
  for (int64_t line_number = 1;; ++line_number) {
    const LineReader::Result result = reader.Next(line);
    if (result == LineReader::Result::kEnd) break;
    std::string problem;
    bool cube_line = true;  // as far as can be told; else the message names the line only
    if (result == LineReader::Result::kTooLong) {
      cube_line = false;
      problem = "line of " + std::to_string(reader.length()) +
                " bytes, longer than any result's (" + std::to_string(kMaxLineBytes) +
                " at most), starting '" + Printable(std::string_view(line).substr(0, 40)) + "...'";
    } else if (IsBlank(line)) {
      continue;
    } else if (IsSummaryLine(line)) {
      // A sound summary is passed over without being counted; a damaged one falls through and is
      // reported as a failure.
      if (SummaryBound(line, problem)) continue;
      cube_line = false;
    }
    // Counts whatever was not skipped above, including over-long lines and damaged summaries, so
    // the number in "cube N" can run ahead of the cubes actually parsed.
    ++cubes;
    std::vector<std::string> faults;
    if (problem.empty()) {
      const std::vector<int64_t> entries = CubeEntriesOfLine(line, problem);
      if (problem.empty()) {
        Cube cube;
        std::copy(entries.begin(), entries.end(), cube.begin());
        faults = CheckCube(cube, bound).faults;
      }
    }
    // CheckCube runs only when `problem` is empty, so this is then the line's single fault, and an
    // empty list means the line passed.
    if (!problem.empty()) faults.insert(faults.begin(), problem);
    if (faults.empty()) continue;
    ++failed;
    if (cube_line) {
      io.out << "cube " << cubes << " (line " << line_number << ") fails: " << faults.front();
    } else {
      io.out << "line " << line_number << " fails: " << faults.front();
    }
    // The first fault is printed and the rest are just counted: three faults give "(and 2 more
    // faults)".
    if (faults.size() > 1) io.out << " (and " << faults.size() - 1 << " more faults)";
    io.out << '\n';
  }
  if (input->pubseekoff(0, std::ios::cur) == -1 && !from_stdin && file.bad())
    throw UsageError{"cannot read " + name};

  const std::string bound_text = "(bound " + std::to_string(bound) + ", " + bound_source + ")";
  // Finding nothing to check is a failure, so an empty file cannot pass for a verified one.
  if (cubes == 0) {
    io.out << "no cube found in " << name << ' ' << bound_text << '\n';
    return kExitCubeFailed;
  }
  if (failed == 0) {
    io.out << cubes << (cubes == 1 ? " cube" : " cubes") << " checked, all sound " << bound_text
           << '\n';
    return kExitDone;
  }
  io.out << failed << " of " << cubes << " cubes failed " << bound_text << '\n';
  return kExitCubeFailed;
}

}  // namespace kubalto::cli
