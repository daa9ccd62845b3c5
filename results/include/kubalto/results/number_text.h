// Decimal text of numbers that reads the same in every locale. A process
// that sets its locale from the environment (the window's does, at start)
// would otherwise write and read "1,372" for 1.372 through printf and strtod
// wherever the locale uses a decimal comma.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace kubalto::results {

// `value` with `decimals` digits after a decimal point, e.g. "1.372".
inline std::string FixedText(double value, int decimals) {
  char text[400];  // room for every finite double in fixed notation
  const std::to_chars_result end =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  if (end.ec != std::errc{}) return "0";
  return std::string(text, end.ptr);
}

// A decimal number written with a point, e.g. "1.372", "-2", "1e3";
// nullopt unless all of `text` is one.
inline std::optional<double> ParseDecimal(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const std::from_chars_result read = std::from_chars(text.data(), end, value);
  if (read.ec != std::errc{} || read.ptr != end) return std::nullopt;
  return value;
}

// A whole decimal number, optionally with one leading minus; nullopt for
// anything else, including "-" alone and values beyond 64 bits' reach.
inline std::optional<int64_t> ParseInteger(std::string_view text) {
  size_t pos = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) pos = 1;
  if (pos == text.size()) return std::nullopt;
  int64_t value = 0;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c < '0' || c > '9') return std::nullopt;
    if (value > (INT64_MAX - (c - '0')) / 10) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

}  // namespace kubalto::results
