#include "kubalto/ui/input_text.h"

#include <optional>

#include "kubalto/run/window_inputs.h"

namespace kubalto::ui {
namespace {

// A digit is exactly one of the codes 48..57; other scripts' digits are not.
bool IsDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

// The value of a run of digits, or nothing when it leaves the signed 32-bit
// range (its sign taken into account). Leading zeros change nothing.
std::optional<int32_t> DecimalValue(QStringView digits, bool negative) {
  const int64_t limit = negative ? int64_t{INT32_MAX} + 1 : int64_t{INT32_MAX};
  int64_t value = 0;
  for (QChar c : digits) {
    value = value * 10 + (c.unicode() - u'0');
    if (value > limit) return std::nullopt;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

}  // namespace

QString FaultMessage(TextFault fault) {
  switch (fault) {
    case TextFault::kNone: return {};
    case TextFault::kNoInput: return QStringLiteral("no input");
    case TextFault::kNoCipher: return QStringLiteral("no cipher");
    case TextFault::kErroneousNumber: return QStringLiteral("erroneous number");
  }
  return {};
}

ReadNumber ReadUpperBound(QStringView text) {
  if (text.isEmpty()) return {TextFault::kNoInput};
  for (QChar c : text)
    if (!IsDigit(c)) return {TextFault::kNoCipher};
  const std::optional<int32_t> value = DecimalValue(text, false);
  if (!value || *value < run::kSmallestBound || *value > run::kLargestBound)
    return {TextFault::kErroneousNumber};
  return {TextFault::kNone, *value};
}

ReadNumber ReadSeed(QStringView text, int32_t lowest, int32_t highest) {
  if (text.isEmpty()) return {TextFault::kNoInput};
  for (qsizetype i = 0; i < text.size(); ++i)
    if (!IsDigit(text[i]) && !(i == 0 && text[i] == u'-')) return {TextFault::kNoCipher};
  const bool negative = text[0] == u'-';
  const QStringView digits = negative ? text.mid(1) : text;
  if (digits.isEmpty()) return {TextFault::kErroneousNumber};
  const std::optional<int32_t> value = DecimalValue(digits, negative);
  if (!value || *value < lowest || *value > highest) return {TextFault::kErroneousNumber};
  return {TextFault::kNone, *value};
}

}  // namespace kubalto::ui
