// A small, strict JSON reader for the files the tool reads back: checkpoints
// and the summary lines of slice outputs. Those files come from outside the
// process (a crash, a user, another machine), so every read is checked and
// every failure is a message, never undefined behaviour.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kubalto::results {

struct JsonValue {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  bool boolean = false;
  std::string text;  // a number as written, or a string's contents
  std::vector<JsonValue> items;
  std::vector<std::pair<std::string, JsonValue>> members;

  // The member named `key` of an object; nullptr when absent.
  const JsonValue* Find(std::string_view key) const;
};

// Parses one JSON document (surrounding whitespace allowed). On failure
// returns nullopt and says why in `error`.
std::optional<JsonValue> ParseJson(std::string_view text, std::string& error);

// Typed access to an object's members. Each throws JsonFieldError naming the
// member when it is missing or of another type or range.
struct JsonFieldError {
  std::string message;
};
int64_t IntegerField(const JsonValue& object, std::string_view key, int64_t lowest,
                     int64_t highest);
double NumberField(const JsonValue& object, std::string_view key);
bool BoolField(const JsonValue& object, std::string_view key);
std::string StringField(const JsonValue& object, std::string_view key);
const JsonValue& Field(const JsonValue& object, std::string_view key);

}  // namespace kubalto::results
