// Input a run cannot use: a request that does not fit, or a file (a
// checkpoint, a slice, an output to resume) that is not what it should be.
// The front end shows the message as it stands; the tool exits with 2.
#pragma once

#include <string>
#include <string_view>

namespace kubalto::run {

struct InputError {
  std::string message;
};

// 'text' in single quotes, for messages.
inline std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.append(1, '\'').append(text).append(1, '\'');
  return quoted;
}

}  // namespace kubalto::run
