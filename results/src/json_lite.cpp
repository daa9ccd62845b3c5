/*
 * Reads JSON text into a tree of JsonValue by recursive descent and gives typed, checked access to
 * the members of an object. The parsing methods share one position and one error message; the
 * first that fails returns false, and its callers return false in turn until Document makes the
 * message. Numbers stay as text in the tree and are converted when a field is asked for, so a
 * value out of range is found there and not while parsing. Parsing reports failure by its return
 * value, the field readers by throwing.
 */
#include "json_lite.h"

#include <charconv>
#include <cstdlib>
#include <optional>

#include "kubalto/results/input_error.h"
#include "kubalto/results/number_text.h"

namespace kubalto::results {

// Gives nullptr for a value that is no object too, so callers need not test the kind first. The
// pointer leads into `members` and holds only while that vector is unchanged.
const JsonValue* JsonValue::Find(std::string_view key) const {
  if (kind != Kind::kObject) return nullptr;
  for (const auto& [name, value] : members)
    if (name == key) return &value;
  return nullptr;
}

namespace {

// Deep enough for every file the tool writes; a guard against stack
// exhaustion on hostile input.
constexpr int kMaxDepth = 8;

// Serves for one document, as neither the position nor the error is ever reset. It keeps a view,
// so the text must outlive it; the finished tree holds its own strings and does not need the text.
// Throughout, pos_ is at most text_.size(), which the substr calls and the subtraction in Hex4
// rely on.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::optional<JsonValue> Document(std::string& error) {
    JsonValue value;
    SkipSpace();
    if (!Value(value, 0)) {
      // The offset is where reading stopped, often one past the character at fault: "[1;2]" gives
      // 3, because the ';' at 2 was already taken. An unknown literal gives the offset of its
      // first letter.
      error = error_ + " at offset " + std::to_string(pos_);
      return std::nullopt;
    }
    SkipSpace();
    // Literal does not look at what follows its word, so "truely" is turned down here, with "ly"
    // left over.
    if (pos_ != text_.size()) {
      error = "unexpected text after the value at offset " + std::to_string(pos_);
      return std::nullopt;
    }
    return value;
  }

 private:
  // Returns false so that a caller can fail and leave in one statement. The first message is kept,
  // being the one nearest the cause.
  bool Fail(const char* message) {
    if (error_.empty()) error_ = message;
    return false;
  }

  void SkipSpace() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\n' || text_[pos_] == '\r'))
      ++pos_;
  }

  bool Literal(std::string_view word) {
    // Near the end substr gives a shorter view, so "tru" compares unequal and nothing is read past
    // the text.
    if (text_.substr(pos_, word.size()) != word) return Fail("unknown literal");
    pos_ += word.size();
    return true;
  }

  // Chooses by the first character, with leading space already skipped by the caller. `value` must
  // be newly made: the branches set only what differs from the defaults, and String appends.
  bool Value(JsonValue& value, int depth) {
    // The outermost value has depth 0, so nine arrays can stand inside one another, but an element
    // in the ninth would have depth 9 and fails.
    if (depth > kMaxDepth) return Fail("nested too deeply");
    if (pos_ >= text_.size()) return Fail("unexpected end");
    const char c = text_[pos_];
    if (c == '{') return Object(value, depth);
    if (c == '[') return Array(value, depth);
    if (c == '"') {
      value.kind = JsonValue::Kind::kString;
      return String(value.text);
    }
    if (c == 't') {
      value.kind = JsonValue::Kind::kBool;
      value.boolean = true;
      return Literal("true");
    }
    if (c == 'f') {
      value.kind = JsonValue::Kind::kBool;
      // `boolean` keeps its default of false.
      return Literal("false");
    }
    if (c == 'n') {
      value.kind = JsonValue::Kind::kNull;
      return Literal("null");
    }
    // Whatever starts no other kind ends up here, so the ']' of "[1,]" is refused with "a value is
    // expected".
    return Number(value);
  }

  // Checks the form and keeps the characters as written, without converting them. Each part that
  // is begun needs a digit: "-", "1." and "2e+" all fail.
  bool Number(JsonValue& value) {
    const size_t start = pos_;
    if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
    const size_t digits = pos_;
    while (pos_ < text_.size() && IsDigit(text_[pos_])) ++pos_;
    if (pos_ == digits) return Fail("a value is expected");
    if (pos_ < text_.size() && text_[pos_] == '.') {
      const size_t fraction = ++pos_;
      while (pos_ < text_.size() && IsDigit(text_[pos_])) ++pos_;
      if (pos_ == fraction) return Fail("digits are expected after '.'");
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      const size_t exponent = pos_;
      while (pos_ < text_.size() && IsDigit(text_[pos_])) ++pos_;
      if (pos_ == exponent) return Fail("digits are expected in the exponent");
    }
    value.kind = JsonValue::Kind::kNumber;
    value.text = std::string(text_.substr(start, pos_ - start));
    return true;
  }

  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

  std::optional<uint32_t> Hex4() {
    if (text_.size() - pos_ < 4) return std::nullopt;
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[pos_++];
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) return std::nullopt;
      value = value << 4 | static_cast<uint32_t>(digit);
    }
    return value;
  }

  // Writes the code point in one to four bytes, six bits to each byte after the first. For example
  // 0xe9 gives 0xc0 | 3 and 0x80 | 0x29, the bytes c3 a9. The largest code String can pass is
  // 0x10ffff, which fits the four-byte form.
  static void AppendUtf8(uint32_t code, std::string& out) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xc0 | code >> 6);
      out += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xe0 | code >> 12);
      out += static_cast<char>(0x80 | (code >> 6 & 0x3f));
      out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
      out += static_cast<char>(0xf0 | code >> 18);
      out += static_cast<char>(0x80 | (code >> 12 & 0x3f));
      out += static_cast<char>(0x80 | (code >> 6 & 0x3f));
      out += static_cast<char>(0x80 | (code & 0x3f));
    }
  }

  // Expects pos_ on the opening quote and leaves it after the closing one. Used for both string
  // values and member names.
  bool String(std::string& out) {
    ++pos_;  // the opening quote
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '"') return true;
      // The cast matters where char is signed: without it the bytes of UTF-8 text from 0x80 up
      // would be negative and be taken for control characters. Such bytes are copied as they are.
      if (static_cast<unsigned char>(c) < 0x20) return Fail("control character in a string");
      if (c != '\\') {
        out += c;
        continue;
      }
      // A backslash as the very last character leaves the loop and is reported as an unterminated
      // string.
      if (pos_ >= text_.size()) break;
      const char escaped = text_[pos_++];
      switch (escaped) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          // \uXXXX, a pair of them for a character beyond the first plane;
          // kept as UTF-8.
          std::optional<uint32_t> code = Hex4();
          if (!code) return Fail("\\u not followed by four hexadecimal digits");
          // A low surrogate is valid only as the second half of a pair, and the branch below
          // consumes it there; met first, it has no partner.
          if (*code >= 0xdc00 && *code <= 0xdfff) return Fail("unpaired surrogate in a string");
          if (*code >= 0xd800 && *code <= 0xdbff) {
            if (text_.substr(pos_, 2) != "\\u") return Fail("unpaired surrogate in a string");
            pos_ += 2;
            const std::optional<uint32_t> low = Hex4();
            if (!low || *low < 0xdc00 || *low > 0xdfff)
              return Fail("unpaired surrogate in a string");
            code = 0x10000 + ((*code - 0xd800) << 10) + (*low - 0xdc00);
          }
          AppendUtf8(*code, out);
          break;
        }
        default: return Fail("unsupported escape in a string");
      }
    }
    return Fail("unterminated string");
  }

  // The empty array is handled before the loop, because the loop requires a value on each round,
  // also after a comma.
  bool Array(JsonValue& value, int depth) {
    value.kind = JsonValue::Kind::kArray;
    ++pos_;
    SkipSpace();
    if (pos_ < text_.size() && text_[pos_] == ']') {
      ++pos_;
      return true;
    }
    for (;;) {
      SkipSpace();
      // The element is added first and filled in place. If it fails, a half-built tree remains,
      // which Document drops.
      value.items.emplace_back();
      if (!Value(value.items.back(), depth + 1)) return false;
      SkipSpace();
      if (pos_ >= text_.size()) return Fail("unterminated array");
      if (text_[pos_] == ']') {
        ++pos_;
        return true;
      }
      if (text_[pos_++] != ',') return Fail("',' or ']' is expected");
    }
  }

  // Works as Array does, with a name and ':' before each value. After a comma a name must follow,
  // so "{"a":1,}" fails.
  bool Object(JsonValue& value, int depth) {
    value.kind = JsonValue::Kind::kObject;
    ++pos_;
    SkipSpace();
    if (pos_ < text_.size() && text_[pos_] == '}') {
      ++pos_;
      return true;
    }
    for (;;) {
      SkipSpace();
      if (pos_ >= text_.size() || text_[pos_] != '"') return Fail("a member name is expected");
      std::string name;
      if (!String(name)) return false;
      // Relies on `kind` having been set above, since Find sees no members in anything but an
      // object. Refusing repeats means a parsed object has one value per name.
      if (value.Find(name) != nullptr) return Fail("a member name is repeated");
      SkipSpace();
      if (pos_ >= text_.size() || text_[pos_++] != ':') return Fail("':' is expected");
      SkipSpace();
      value.members.emplace_back(std::move(name), JsonValue{});
      if (!Value(value.members.back().second, depth + 1)) return false;
      SkipSpace();
      if (pos_ >= text_.size()) return Fail("unterminated object");
      if (text_[pos_] == '}') {
        ++pos_;
        return true;
      }
      if (text_[pos_++] != ',') return Fail("',' or '}' is expected");
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
  std::string error_;
};

}  // namespace

// `error` is written only on failure; on success it keeps what it held.
std::optional<JsonValue> ParseJson(std::string_view text, std::string& error) {
  return Parser(text).Document(error);
}

// The result refers into `object`, which must outlive it. A value that is no object is reported as
// lacking the member.
const JsonValue& Field(const JsonValue& object, std::string_view key) {
  const JsonValue* value = object.Find(key);
  if (value == nullptr) throw JsonFieldError{"\"" + std::string(key) + "\" is missing"};
  return *value;
}

// Both bounds are allowed values. The digits go to ParseInteger as text, not by way of a double,
// which could not hold each integer above 2^53 exactly. A quoted "12" is a string and is refused.
int64_t IntegerField(const JsonValue& object, std::string_view key, int64_t lowest,
                     int64_t highest) {
  const JsonValue& value = Field(object, key);
  const std::optional<int64_t> number =
      value.kind == JsonValue::Kind::kNumber ? ParseInteger(value.text) : std::nullopt;
  if (!number || *number < lowest || *number > highest)
    throw JsonFieldError{"\"" + std::string(key) + "\" is not a whole number from " +
                         std::to_string(lowest) + " to " + std::to_string(highest)};
  return *number;
}

double NumberField(const JsonValue& object, std::string_view key) {
  const JsonValue& value = Field(object, key);
  if (value.kind != JsonValue::Kind::kNumber)
    throw JsonFieldError{"\"" + std::string(key) + "\" is not a number"};
  // The reader has checked the JSON number syntax, which from_chars takes
  // as it is; only a value beyond a double's range is left.
  const std::optional<double> number = ParseDecimal(value.text);
  if (!number) throw JsonFieldError{"\"" + std::string(key) + "\" is out of range"};
  return *number;
}

bool BoolField(const JsonValue& object, std::string_view key) {
  const JsonValue& value = Field(object, key);
  if (value.kind != JsonValue::Kind::kBool)
    throw JsonFieldError{"\"" + std::string(key) + "\" is not true or false"};
  return value.boolean;
}

std::string StringField(const JsonValue& object, std::string_view key) {
  const JsonValue& value = Field(object, key);
  if (value.kind != JsonValue::Kind::kString)
    throw JsonFieldError{"\"" + std::string(key) + "\" is not a string"};
  return value.text;
}

}  // namespace kubalto::results
