/*
 * Turns lines of result text back into checked numbers. LineReader::Next supplies one line at a
 * time from a stream buffer; the other readers take a finished line, tell its kind by its opening
 * characters and parse it as JSON or as a plain number list. Faults come back as text in
 * `problem`, which should be empty on entry, while TallyClassLines reads a whole file and throws
 * InputError instead.
 */
#include "run/result_reader.h"

#include <fstream>

#include "engine/search_driver.h"
#include "run/input_error.h"
#include "run/json_lite.h"
#include "run/number_text.h"

namespace kubalto::run {
namespace {

std::string NotAWholeNumber(std::string_view token) {
  std::string text = "'";
  text.append(Printable(token)).append("' is not a whole number within 64 bits");
  return text;
}

// The numbers of a list such as "1 2 3" or "1,2,3"; a fault in `problem`
// for anything that is not a whole number within 64 bits.
std::vector<int64_t> NumberList(std::string_view numbers, std::string& problem) {
  // Runs of separators yield no entries. A bad token leaves a 0 in its place, which keeps the
  // entry count right, and the first fault is the one reported.
  std::vector<int64_t> entries;
  size_t start = 0;
  // The index goes one past the last character so that the end closes the final token; the size
  // test must come before numbers[i] is read. With "1,22" the token "1" closes at i = 1 and "22"
  // at i = 4.
  for (size_t i = 0; i <= numbers.size(); ++i) {
    const bool separator = i == numbers.size() || numbers[i] == ' ' || numbers[i] == ',' ||
                           numbers[i] == '\t' || numbers[i] == '\r';
    if (!separator) continue;
    if (i > start) {
      const std::string_view token = numbers.substr(start, i - start);
      const std::optional<int64_t> value = ParseInteger(token);
      if (!value && problem.empty()) problem = NotAWholeNumber(token);
      entries.push_back(value.value_or(0));
    }
    start = i + 1;
  }
  return entries;
}

}  // namespace

// Gives kEnd only when no byte was left, so a last line without a newline still counts, and an
// empty line is kLine with length 0. A line that is too long is read up to its newline, so the
// next call starts on a fresh line.
LineReader::Result LineReader::Next(std::string& line) {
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
    // Copying comes before the newline test, so newlines reach the copy too. A failed copy is
    // remembered across calls and does not stop the reading.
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

bool IsBlank(const std::string& line) {
  return line.find_first_not_of(" \t\r") == std::string::npos;
}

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

bool IsSummaryLine(const std::string& line) { return line.rfind("{\"summary\"", 0) == 0; }

// The 64 entries of a cube line: JSON Lines (a search's or hunt's cube, a
// census's class, an image from `canonical --images`), a text cube or class
// line, or a bare list of 64 numbers. Anything else, or a damaged cube
// line, is a fault.
std::vector<int64_t> CubeEntriesOfLine(const std::string& line, std::string& problem) {
  std::vector<int64_t> entries;
  // An empty line reads as a null character here, falls through to the bare list and ends as
  // "expected 64 entries, found 0".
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
    // The last colon is the one before the numbers: in "cube 1: extent 60, after 0.500 s: 5 9" the
    // first is followed by words.
    entries = NumberList(std::string_view(line).substr(line.rfind(':') + 1), problem);
  } else if (line.find_first_not_of("0123456789-, \t\r") == std::string::npos) {
    entries = NumberList(line, problem);
  } else {
    problem = "not a cube line: '" + Printable(line) + "'";
    return entries;
  }
  if (problem.empty() && entries.size() != 64)
    problem = "expected 64 entries, found " + std::to_string(entries.size());
  return entries;
}

std::string Printable(std::string_view text, size_t limit) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < text.size() && i < limit; ++i) {
    // Unsigned, since a negative char would give a negative index into kHex. Byte 0xe9 becomes
    // \xe9: its high half is 14, its low half 9.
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

std::optional<NumberedLine> ReadNumberedLine(const std::string& line, std::string& problem) {
  std::string error;
  const std::optional<JsonValue> json = ParseJson(line, error);
  const bool census = line.rfind(kClassPrefix, 0) == 0;
  // Valid JSON is not enough: the exact prefix must open the line, because `tail` is found by
  // skipping the prefix's length.
  if (!json || json->kind != JsonValue::Kind::kObject ||
      (line.rfind(kCubePrefix, 0) != 0 && !census)) {
    problem = json ? "not a cube line" : error;
    return std::nullopt;
  }
  NumberedLine fields;
  fields.census = census;
  try {
    fields.number = IntegerField(*json, census ? "class" : "cube", 1, INT64_MAX);
    fields.extent = IntegerField(*json, "extent", 0, INT64_MAX);
    if (census) {
      // The value is dropped; the call is made for its check, whose exception is caught below.
      IntegerField(*json, "orbit", 1, 192);
      fields.cubes = IntegerField(*json, "cubes", 0, 96);
    } else {
      IntegerField(*json, "best_upper_bound", 0, INT64_MAX);
    }
    const JsonValue& entries = Field(*json, "entries");
    if (entries.kind != JsonValue::Kind::kArray || entries.items.size() != 64)
      throw JsonFieldError{"\"entries\" does not hold 64 values"};
  } catch (const JsonFieldError& field) {
    problem = field.message;
    return std::nullopt;
  }
  // In {"cube":12,"extent":60 the prefix takes 8 characters and the digits stand at 8 and 9, so
  // the tail is 10, the comma.
  fields.tail = line.find_first_not_of("0123456789", (census ? kClassPrefix : kCubePrefix).size());
  return fields;
}

ByExtent TallyClassLines(const std::string& path) {
  ByExtent by_extent;
  std::ifstream stream(path, std::ios::binary);
  std::string line;
  while (std::getline(stream, line)) {
    if (line.rfind("{\"class\":", 0) != 0) continue;
    std::string error;
    const std::optional<JsonValue> json = ParseJson(line, error);
    if (!json) throw InputError{Quoted(path) + " holds a damaged class line (" + error + ")"};
    try {
      // Lines of equal extent share a tally: two of extent 60 with 96 and 48 cubes give 2 classes
      // and 144 cubes. A throw discards the whole map, so no partial count is returned.
      ExtentTally& tally = by_extent[IntegerField(*json, "extent", 0, INT64_MAX)];
      ++tally.classes;
      tally.cubes += IntegerField(*json, "cubes", 0, INT64_MAX);
    } catch (const JsonFieldError& field) {
      throw InputError{Quoted(path) + " holds a damaged class line (" + field.message + ")"};
    }
  }
  return by_extent;
}

}  // namespace kubalto::run
