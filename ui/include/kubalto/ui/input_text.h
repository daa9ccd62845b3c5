// Reading the numbers the user typed. Texts are tested character by
// character code before anything is converted, and a text that has no value
// as a signed 32-bit integer never reaches a conversion.
#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>

namespace kubalto::ui {

enum class TextFault { kNone, kNoInput, kNoCipher, kErroneousNumber };

// The message shown for a fault: "no input", "no cipher", "erroneous number".
QString FaultMessage(TextFault fault);

struct ReadNumber {
  TextFault fault = TextFault::kNone;
  int32_t value = 0;  // meaningful only without a fault
};

// The starting upper bound U: digits "0".."9" only; its value must lie within
// the bounds the search accepts (32..100000000), else "erroneous number".
ReadNumber ReadUpperBound(QStringView text);

// A seed: an optional "-" in front, then digits only; "-" alone, or a value
// outside lowest..highest (both included), is an "erroneous number".
ReadNumber ReadSeed(QStringView text, int32_t lowest, int32_t highest);

}  // namespace kubalto::ui
