/*
 * Turns the lines of result files, in JSON or plain text, into checked values. LineReader::Next
 * cuts a byte stream into lines of bounded length; ReadResultLine picks a parser by how a line
 * begins, then checks what its kind must hold. ResultInput ties this to a file or to standard
 * input: ReadSummaries makes a first pass and rewinds, so that Next then gives the same lines
 * again from the first. A damaged line gives an empty result, while input that cannot be read is
 * thrown as InputError.
 */
#include "kubalto/results/result_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ios>
#include <system_error>

#include "json_lite.h"
#include "kubalto/engine/search_driver.h"
#include "kubalto/results/input_error.h"
#include "kubalto/results/number_text.h"

namespace kubalto::results {
namespace {

// A path that cannot be examined is answered with false, which leaves it to the later open to
// report the reason.
bool IsDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string NotAWholeNumber(std::string_view token) {
  std::string text = "'";
  text.append(Printable(token)).append("' is not a whole number within 64 bits");
  return text;
}

// The numbers of a list such as "1 2 3" or "1,2,3"; a fault in `problem`
// for anything that is not a whole number within 64 bits.
std::vector<int64_t> NumberList(std::string_view numbers, std::string& problem) {
  std::vector<int64_t> entries;
  size_t start = 0;
  // The index runs one past the last character, and that end counts as a separator, so the last
  // number needs none after it. Separators in a row give no entry: in "1, 2" the space finds i
  // equal to start, and the list is 1 and 2.
  for (size_t i = 0; i <= numbers.size(); ++i) {
    const bool separator = i == numbers.size() || numbers[i] == ' ' || numbers[i] == ',' ||
                           numbers[i] == '\t' || numbers[i] == '\r';
    if (!separator) continue;
    if (i > start) {
      const std::string_view token = numbers.substr(start, i - start);
      const std::optional<int64_t> value = ParseInteger(token);
      if (!value && problem.empty()) problem = NotAWholeNumber(token);
      // More than 64 are a fault whatever they hold; none is kept past 65.
      if (entries.size() <= 64) entries.push_back(value.value_or(0));
    }
    start = i + 1;
  }
  return entries;
}

// A member that is a claim about the cube: absent, or a whole number.
std::optional<int64_t> Claim(const JsonValue& json, std::string_view key, std::string& problem) {
  const JsonValue* member = json.Find(key);
  if (member == nullptr) return std::nullopt;
  const std::optional<int64_t> value =
      member->kind == JsonValue::Kind::kNumber ? ParseInteger(member->text) : std::nullopt;
  if (!value && problem.empty())
    problem.append(1, '"').append(key).append("\" is not a whole number within 64 bits");
  return value;
}

// `shaped` arrives as true and is changed on the failing paths alone: it says whether a line that
// could not be read still counts as a cube line. Which claims a kind must have is left to
// ReadResultLine.
void ReadJsonLine(const std::string& line, ResultLine& read, std::vector<int64_t>& entries,
                  std::string& problem, bool& shaped) {
  std::string error;
  const std::optional<JsonValue> json = ParseJson(line, error);
  if (!json) {
    problem = "damaged line, not valid JSON (" + error + ")";
    // A cut or damaged cube line is still one of the cubes.
    shaped = line.rfind(kCubePrefix, 0) == 0 || line.rfind(kClassPrefix, 0) == 0 ||
             line.rfind("{\"image\":", 0) == 0 || line.rfind("{\"canonical\":", 0) == 0;
    return;
  }
  using Kind = ResultLine::Kind;
  const JsonValue* list = json->Find("entries");
  // The first key found decides the kind, so a line with both "cube" and "class" is a cube. The
  // numbers stand under "entries", save for a canonical form, whose own member is the list.
  if (json->Find("cube") != nullptr) {
    read.kind = Kind::kCube;
  } else if (json->Find("class") != nullptr) {
    read.kind = Kind::kClass;
  } else if (json->Find("image") != nullptr) {
    read.kind = Kind::kImage;
  } else if (json->Find("canonical") != nullptr) {
    read.kind = Kind::kCanonical;
    list = json->Find("canonical");
  } else {
    list = nullptr;
  }
  if (list == nullptr || list->kind != JsonValue::Kind::kArray) {
    // A list member of the wrong type, as in "entries":5 beside a "cube", still marks a cube line;
    // with no list at all, as in a summary, it is none.
    shaped = list != nullptr;
    problem =
        "not a cube line (no \"cube\", \"class\" or \"image\" with \"entries\", nor a "
        "\"canonical\" list)";
    return;
  }
  for (const JsonValue& item : list->items) {
    // Unlike NumberList this keeps the whole list however long; ReadResultLine compares its length
    // with 64.
    const std::optional<int64_t> value =
        item.kind == JsonValue::Kind::kNumber ? ParseInteger(item.text) : std::nullopt;
    if (!value && problem.empty()) problem = NotAWholeNumber(item.text);
    entries.push_back(value.value_or(0));
  }
  if (read.kind == Kind::kCube || read.kind == Kind::kClass)
    read.number = Claim(*json, read.kind == Kind::kCube ? "cube" : "class", problem);
  read.extent = Claim(*json, "extent", problem);
  read.orbit = Claim(*json, "orbit", problem);
  read.cubes = Claim(*json, "cubes", problem);
  read.unit = Claim(*json, "unit", problem);
  read.best_upper_bound = Claim(*json, "best_upper_bound", problem);
}

// "cube N: extent E, best upper bound B: v1 ... v64", a hunt's "cube N:
// extent E, after S s: ...", a census's "class N: extent E, orbit K, C
// cubes: ...".
void ReadTextLine(const std::string& line, ResultLine& read, std::vector<int64_t>& entries,
                  std::string& problem) {
  // The caller has made sure that the line starts with "cube " or "class " and holds a colon. Both
  // searches below therefore find one, at or after number_start, and the subtraction cannot wrap.
  const bool census = line.rfind("class ", 0) == 0;
  read.kind = census ? ResultLine::Kind::kClass : ResultLine::Kind::kCube;
  const std::string_view text = line;
  const size_t first = text.find(':');
  const size_t last = text.rfind(':');
  // The length of "class " or "cube ". In "cube 3: extent 40: 1 2" the first colon is at 6, so one
  // character is taken from 5 on, the "3".
  const size_t number_start = census ? 6 : 5;
  read.number = ParseInteger(text.substr(number_start, first - number_start));
  if (!read.number)
    problem = "damaged line: '" + Printable(text.substr(0, first)) + "' is not numbered";
  // The header keeps the last colon as its final character, here " extent 40:". With a single
  // colon, first equals last and the header is empty.
  std::string_view header = text.substr(first + 1, last - first);
  const auto damaged = [&](std::string_view item) {
    if (problem.empty()) problem = "damaged line: '" + Printable(item) + "'";
  };
  while (!header.empty()) {
    // An item ends at a comma or, for the last one, at the closing colon at size - 1. Removing end
    // + 1 characters takes the delimiter too, so each round shortens the header and the loop ends.
    const size_t end = std::min(header.find(','), header.size() - 1);
    std::string_view item = header.substr(0, end);
    header.remove_prefix(end + 1);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    // Items of other forms, such as the best upper bound or a hunt's time, are passed over, so
    // best_upper_bound stays unset for a text line.
    if (item.rfind("extent ", 0) == 0) {
      read.extent = ParseInteger(item.substr(7));
      if (!read.extent) damaged(item);
    } else if (item.rfind("orbit ", 0) == 0) {
      read.orbit = ParseInteger(item.substr(6));
      if (!read.orbit) damaged(item);
    } else if (census && item.size() > 6 && item.substr(item.size() - 6) == " cubes") {
      read.cubes = ParseInteger(item.substr(0, item.size() - 6));
      if (!read.cubes) damaged(item);
    }
  }
  entries = NumberList(text.substr(last + 1), problem);
}

}  // namespace

// Takes bytes from the stream buffer until a newline, the end or a failed read. A last line
// without a newline is still a line, with ended_line_ left false; kEnd means that not one byte was
// left. After kTooLong `line` holds just the first kMaxLineBytes bytes.
LineReader::Result LineReader::Next(std::string& line) {
  line.clear();
  length_ = 0;
  ended_line_ = false;
  bool any = false;
  bool too_long = false;
  try {
    for (;;) {
      const int c = in_.sbumpc();
      if (c == std::char_traits<char>::eof()) {
        if (!any) return Result::kEnd;
        break;
      }
      any = true;
      // The copy gets each byte as read, with line ends and the part past the limit, so that a
      // second pass over it sees the same input. A failed write does not stop the reading, and no
      // later call of Next resets the flag.
      if (copy_ != nullptr && copy_->sputc(static_cast<char>(c)) == std::char_traits<char>::eof())
        copy_failed_ = true;
      if (c == '\n') {
        ended_line_ = true;
        // In a line that was too long the last stored byte is not the last one read, so a carriage
        // return there is not part of the line end and stays.
        if (!too_long && !line.empty() && line.back() == '\r') {
          line.pop_back();
          --length_;
        }
        break;
      }
      // Bytes past the limit are counted and consumed though not stored, which bounds the memory
      // and makes the next call start at a new line.
      ++length_;
      if (line.size() < kMaxLineBytes) {
        line.push_back(static_cast<char>(c));
      } else {
        too_long = true;
      }
    }
  } catch (const std::ios_base::failure& failure) {
    // libstdc++'s file buffer throws for a failed read(2) (EIO, EISDIR),
    // with its errno; an exception may not pass a reader.
    const std::error_code code = failure.code();
    // A code of the iostream category says no more than that a stream failed, so what() is used
    // then. The system's message is kept bare, since ResultInput::Next compares it with the text
    // for EISDIR.
    error_ = code.value() != 0 && code.category() != std::iostream_category()
                 ? code.message()
                 : std::string(failure.what());
    return Result::kReadError;
  }
  return too_long ? Result::kTooLong : Result::kLine;
}

// True for the empty line too. ReadResultLine takes a blank line for a list with 0 entries and
// fails it, so a caller that allows them asks here first.
bool IsBlank(const std::string& line) {
  return line.find_first_not_of(" \t\r") == std::string::npos;
}

// "rule" and "engine" may be absent and then stay unset, but a name that is present and unknown is
// a fault. Faults travel as JsonFieldError to the catch at the end, which words them alike.
std::optional<SummaryFacts> ReadSummaryFacts(const std::string& line, std::string& problem) {
  std::string error;
  const std::optional<JsonValue> json = ParseJson(line, error);
  if (!json) {
    problem = "damaged summary line (" + error + ")";
    return std::nullopt;
  }
  try {
    const JsonValue& fields = Field(*json, "summary");
    SummaryFacts facts;
    facts.bound = IntegerField(fields, "bound", kMinUpperBound, kMaxUpperBound);
    if (fields.Find("rule") != nullptr) {
      const std::string name = StringField(fields, "rule");
      facts.rule = RuleNamed(name);
      if (!facts.rule) throw JsonFieldError{"\"rule\" '" + Printable(name) + "' is no rule"};
    }
    if (fields.Find("engine") != nullptr) {
      const std::string name = StringField(fields, "engine");
      facts.engine = CensusEngineNamed(name);
      if (!facts.engine)
        throw JsonFieldError{"\"engine\" '" + Printable(name) + "' is no census engine"};
    }
    return facts;
  } catch (const JsonFieldError& field) {
    problem = "damaged summary line (" + field.message + ")";
    return std::nullopt;
  }
}

// Unlike ReadSummaryFacts it gives no reason for a failure. Marker keys are tried in order; a
// summary with none of "hunt", "canonical" or "images" must hold a full run identity and
// "completed".
std::optional<StretchFacts> ReadStretchFacts(const std::string& line) {
  std::string error;
  const std::optional<JsonValue> json = ParseJson(line, error);
  const JsonValue* fields = json ? json->Find("summary") : nullptr;
  if (fields == nullptr || fields->kind != JsonValue::Kind::kObject) return std::nullopt;
  using Kind = StretchFacts::Kind;
  StretchFacts facts;
  try {
    if (fields->Find("hunt") != nullptr) {
      facts.kind = Kind::kHunt;
    } else if (fields->Find("canonical") != nullptr) {
      facts.kind = Kind::kCanonical;
      facts.engine = CensusEngineNamed(StringField(*fields, "engine"));
      if (!facts.engine) return std::nullopt;
    } else if (fields->Find("images") != nullptr) {
      facts.kind = Kind::kImages;
    } else {
      facts.identity = RunIdentity::FromJson(*fields);
      facts.kind = facts.identity->description.census() ? Kind::kCensus : Kind::kSearch;
      if (facts.kind == Kind::kCensus) facts.engine = facts.identity->description.engine;
      facts.completed = BoolField(*fields, "completed");
    }
  } catch (const JsonFieldError&) {
    return std::nullopt;
  }
  return facts;
}

// Looks at the first bytes without parsing, so a summary line that was cut short is still
// recognised and can be reported as damaged.
bool IsSummaryLine(const std::string& line) { return line.rfind("{\"summary\"", 0) == 0; }

// `problem` must be empty on entry, since text in it counts as a fault and leads to an empty
// result. The checks run in order and the first fault found stays. `cube_line` may be null.
std::optional<ResultLine> ReadResultLine(const std::string& line, std::string& problem,
                                         bool* cube_line) {
  ResultLine read;
  std::vector<int64_t> entries;
  bool shaped = true;
  if (!line.empty() && line[0] == '{') {
    ReadJsonLine(line, read, entries, problem, shaped);
  } else if ((line.rfind("cube ", 0) == 0 || line.rfind("class ", 0) == 0) &&
             line.find(':') != std::string::npos) {
    ReadTextLine(line, read, entries, problem);
  } else if (line.find_first_not_of("0123456789-, \t\r") == std::string::npos) {
    entries = NumberList(line, problem);
  } else {
    problem = "not a cube line: '" + Printable(line) + "'";
    shaped = false;
  }
  // Set before the checks below, so a line with 63 entries fails but still counts as a cube line.
  if (cube_line != nullptr) *cube_line = shaped;
  using Kind = ResultLine::Kind;
  // NumberList stores no more than 65 entries, so a text line with 80 numbers is reported as "65
  // or more".
  if (problem.empty() && entries.size() != 64)
    problem = "expected 64 entries, found " + std::to_string(entries.size()) +
              (entries.size() > 64 ? " or more" : "");
  if (problem.empty() && read.kind == Kind::kClass && (!read.extent || !read.orbit || !read.cubes))
    problem = "a class line names its extent, orbit and cubes; this one does not";
  if (problem.empty() && read.kind == Kind::kCanonical &&
      (!read.extent || !read.orbit || !read.cubes || !read.unit))
    problem = "a canonical form names its extent, orbit, cubes and unit; this one does not";
  if (problem.empty() && read.kind == Kind::kImage && !read.unit)
    problem = "an image names its plain unit; this one does not";
  if (!problem.empty()) return std::nullopt;
  // std::copy does not grow its target, so this relies on the count check above having let exactly
  // 64 entries through.
  std::copy(entries.begin(), entries.end(), read.entries.begin());
  return read;
}

// An empty list means failure, with the reason in `problem`.
std::vector<int64_t> CubeEntriesOfLine(const std::string& line, std::string& problem) {
  const std::optional<ResultLine> read = ReadResultLine(line, problem);
  if (!read) return {};
  return {read->entries.begin(), read->entries.end()};
}

// A backslash is escaped along with the bytes outside printable ASCII, so an escape in the output
// cannot be mistaken for text of the input. `limit` counts input bytes; escaped, each can take
// four characters.
std::string Printable(std::string_view text, size_t limit) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < text.size() && i < limit; ++i) {
    // Without the cast a byte from 0x80 up could be negative and index outside kHex. A tab, 9,
    // gives 9 >> 4 = 0 and 9 & 15 = 9, so \x09.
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

// The line's first bytes decide between cube and class, not a key found further on.
std::optional<NumberedLine> ReadNumberedLine(const std::string& line, std::string& problem) {
  std::string error;
  const std::optional<JsonValue> json = ParseJson(line, error);
  const bool census = line.rfind(kClassPrefix, 0) == 0;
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
      // Called for its range check; the value is not kept. The same holds for "best_upper_bound"
      // below.
      IntegerField(*json, "orbit", 1, 192);
      fields.cubes = IntegerField(*json, "cubes", 0, 96);
    } else {
      IntegerField(*json, "best_upper_bound", 0, INT64_MAX);
    }
    const JsonValue& entries = Field(*json, "entries");
    // The entries are counted here, not converted as ReadResultLine does.
    if (entries.kind != JsonValue::Kind::kArray || entries.items.size() != 64)
      throw JsonFieldError{"\"entries\" does not hold 64 values"};
  } catch (const JsonFieldError& field) {
    problem = field.message;
    return std::nullopt;
  }
  // The offset of the first character after the number; text from there on is the line without its
  // prefix and number.
  fields.tail = line.find_first_not_of("0123456789", (census ? kClassPrefix : kCubePrefix).size());
  return fields;
}

// No path or "-" means standard input. name_ is built from from_stdin_, which must therefore be
// declared ahead of it, as members are initialised in order of declaration. Just a pointer to the
// buffer of `in` is kept, so `in` has to outlive its use here.
ResultInput::ResultInput(const std::optional<std::string>& path, std::istream& in)
    : from_stdin_(!path || *path == "-"),
      name_(from_stdin_ ? "standard input" : Quoted(*path)),
      input_(in.rdbuf()) {
  if (!from_stdin_) {
    // Asked before opening, because on Linux a directory can be opened for reading and fails at
    // the first read.
    if (IsDirectory(*path)) throw InputError{name_ + " is a directory, not a result file"};
    file_.open(*path, std::ios::binary);
    // Why, as the system says it (no such file, no permission).
    if (!file_) throw InputError{"cannot read " + name_ + ": " + std::strerror(errno)};
    input_ = file_.rdbuf();
  }
  reader_.emplace(*input_, nullptr);
}

// An overlong line is handed on for the caller to judge, while a failed read is thrown. LineReader
// keeps the message and not the code, hence the comparison of texts.
LineReader::Result ResultInput::Next(std::string& line) {
  const LineReader::Result result = reader_->Next(line);
  if (result != LineReader::Result::kReadError) return result;
  // A directory given as standard input (`< /tmp`) fails its first read.
  if (reader_->error() == std::generic_category().message(EISDIR))
    throw InputError{name_ + " is a directory, not a result file"};
  throw InputError{"cannot read " + name_ + ": " + reader_->error()};
}

// Must run before the caller's first Next: lines already taken from standard input would be
// missing from the temporary copy and so from the second pass. Summaries that name different
// bounds, rules or engines end it with an InputError.
ResultInput::Summaries ResultInput::ReadSummaries() {
  const std::string spool_error = "cannot make a temporary file to read standard input twice";
  if (from_stdin_) {
    const char* directory = std::getenv("TMPDIR");
    std::string path =
        std::string(directory && *directory ? directory : "/tmp") + "/kubalto-input-XXXXXX";
    // mkstemp writes the name it chose over the X's, so `path` must be a string that can be
    // changed.
    const int fd = ::mkstemp(path.data());
    if (fd < 0) throw InputError{spool_error};
    // The stream opens the file by name. Once the name is removed and the descriptor closed,
    // spool_ alone holds the file, and the system frees it when the stream closes, even after a
    // crash.
    spool_.open(path, std::ios::in | std::ios::out | std::ios::trunc | std::ios::binary);
    ::unlink(path.c_str());
    ::close(fd);
    if (!spool_) throw InputError{spool_error};
    // From here on Next fills the copy as a side effect, with the other lines as well as the
    // summaries.
    reader_.emplace(*input_, spool_.rdbuf());
  }
  Summaries found;
  int64_t found_line = 0;
  std::string line;
  for (int64_t number = 1;; ++number) {
    const LineReader::Result result = Next(line);
    if (result == LineReader::Result::kEnd) break;
    if (result != LineReader::Result::kLine || !IsSummaryLine(line)) continue;
    std::string problem;
    // Pushed even when nothing could be read, so a summary that is damaged still has its place in
    // the order.
    found.stretches.push_back(ReadStretchFacts(line));
    const std::optional<SummaryFacts> facts = ReadSummaryFacts(line, problem);
    if (!facts) continue;  // reported in the second pass
    // Which one holds is the user's to say.
    const auto differ = [&](const std::string& field, const std::string& one,
                            const std::string& other) {
      return InputError{.message = "the summaries of lines " + std::to_string(found_line) +
                                   " and " + std::to_string(number) + " of " + name_ +
                                   " name different " + field + "s (" + one + " and " + other + ")",
                        .kind = InputErrorKind::kSummariesDisagree,
                        .field = field};
    };
    // differ tags the error with a kind and the field's name, so a catcher can tell a clash of
    // bounds from one of rules without reading the text.
    if (found.bound && *found.bound != facts->bound)
      throw differ("bound", std::to_string(*found.bound), std::to_string(facts->bound));
    if (found.rule && facts->rule && *found.rule != *facts->rule)
      throw differ("rule", RuleName(*found.rule), RuleName(*facts->rule));
    if (found.engine && facts->engine && *found.engine != *facts->engine)
      throw InputError{"the summaries of lines " + std::to_string(found_line) + " and " +
                       std::to_string(number) + " of " + name_ +
                       " name different census engines (" + CensusEngineName(*found.engine) +
                       " and " + CensusEngineName(*facts->engine) + ")"};
    found.bound = facts->bound;
    // A summary without a rule or engine does not erase what an earlier one stated.
    if (facts->rule) found.rule = facts->rule;
    if (facts->engine) found.engine = facts->engine;
    found_line = number;
  }
  if (from_stdin_) {
    // The flush pushes out what the stream still buffers, so a full disk shows up here and not as
    // a shortened second pass.
    if (reader_->copy_failed() || !spool_.flush())
      throw InputError{"cannot keep standard input in a temporary file"};
    spool_.seekg(0);
    input_ = spool_.rdbuf();
  } else {
    // seekg does nothing while the stream's fail flag is set, so the flags are cleared first.
    file_.clear();
    file_.seekg(0);
  }
  // The new reader has no copy; the one used for standard input would go on writing to the spool
  // while reading.
  reader_.emplace(*input_, nullptr);
  return found;
}

// Lines without the class prefix are skipped, and a class line that appears twice counts twice.
// Two lines of extent 40 with 96 and 48 cubes give 2 classes and 144 cubes.
ByExtent TallyClassLines(const std::string& path) {
  ByExtent by_extent;
  std::ifstream stream(path, std::ios::binary);
  LineReader reader(*stream.rdbuf(), nullptr);
  std::string line;
  for (;;) {
    const LineReader::Result result = reader.Next(line);
    if (result == LineReader::Result::kEnd) break;
    if (result == LineReader::Result::kReadError)
      throw InputError{"cannot read " + Quoted(path) + ": " + reader.error()};
    if (result == LineReader::Result::kTooLong)
      throw InputError{Quoted(path) + " holds a line longer than any result's"};
    if (line.rfind(kClassPrefix, 0) != 0) continue;
    std::string problem;
    const std::optional<NumberedLine> fields = ReadNumberedLine(line, problem);
    // A damaged class line ends the tally, as skipping it would make the totals too low without
    // notice.
    if (!fields) throw InputError{Quoted(path) + " holds a damaged class line (" + problem + ")"};
    ExtentTally& tally = by_extent[fields->extent];
    ++tally.classes;
    tally.cubes += fields->cubes;
  }
  return by_extent;
}

}  // namespace kubalto::results
