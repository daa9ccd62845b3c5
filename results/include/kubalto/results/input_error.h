// Input a run cannot use: a request that does not fit, or a file (a
// checkpoint, a slice, an output to resume) that is not what it should be.
// The tool exits with 2.
//
// The message says what is wrong in the run's own words, complete for any
// front end. Where a front end would rather say it in its own terms (its
// options, its program's name, how to settle it), the kind tells which
// refusal it is and the fields below hold what its wording needs; a kind
// not listed there is shown as its message.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "kubalto/results/run_types.h"

namespace kubalto::results {

enum class InputErrorKind {
  kPlain,
  kUnitsBeyondRun,           // units asked reach past the run's unit_count
  kOutputIsCheckpoint,       // file (the output) and other_file (the checkpoint) are one
  kUnitCostLogIsRunFile,     // file (the unit cost log) and other_file, the run's "output"
                             // or "checkpoint" (as field says), are one
  kCheckpointOfOtherRun,     // file, a checkpoint of a run with another difference
  kUnitCostLogUnopenable,    // file, the unit cost log; reason, the system's
  kSummariesDisagree,        // on the field "bound" or "rule"; which to take is the user's
  kSliceNotJsonLines,        // a slice to merge holds a line of another format
  kSliceWithCubeLimit,       // file, a slice cut short by a cube limit
  kNotACheckpoint,           // file
  kCheckpointTooOld,         // file, a checkpoint of an older format
  kBoundWithoutCensusUnits,  // a census unit was asked of a bound too large to count them
};

struct InputError {
  std::string message;
  InputErrorKind kind = InputErrorKind::kPlain;
  std::string file = {};
  std::string other_file = {};
  std::string reason = {};
  std::string field = {};
  std::optional<IdentityDifference> difference = {};
  UnitRange units = {};
  size_t unit_count = 0;
};

// 'text' in single quotes, for messages.
inline std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.append(1, '\'').append(text).append(1, '\'');
  return quoted;
}

}  // namespace kubalto::results
