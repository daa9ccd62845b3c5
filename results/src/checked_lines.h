// The one loop over a result file's lines under `verify`, `canonical` and
// `merge`: each line read as what it is (a cube of some kind, a summary,
// anything else) and checked, so that what one of them calls damaged the
// others call damaged too. Blank lines are passed over by all three.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kubalto/results/result_reader.h"
#include "result_check.h"

namespace kubalto::results {

struct CheckedLine {
  enum class Kind {
    kCube,     // a line holding a cube (of any format), read or damaged
    kSummary,  // a run's closing summary
    kOther,    // a line of anything else, or one longer than any result's
  };
  Kind kind = Kind::kOther;
  int64_t number = 0;  // the line's number in the file, from 1
  std::string text;
  bool ended = false;               // it ended with a newline (else the input ended)
  std::optional<ResultLine> read;   // a cube line's contents, when readable
  std::vector<std::string> faults;  // empty when sound
};

class CheckedLines {
 public:
  // Reads the summaries first (throws InputError as ResultInput does):
  // `bound`, `rule` and `engine` as given, else as the summaries say.
  CheckedLines(ResultInput& input, std::optional<int64_t> bound, std::optional<CanonicalRule> rule);

  // The next line that is not blank; false at the end.
  bool Next(CheckedLine& line);

  int64_t bound() const { return bound_; }
  CanonicalRule rule() const { return rule_; }
  CensusEngine engine() const { return engine_; }
  const ResultInput::Summaries& summaries() const { return summaries_; }
  const ResultChecker& checker() const { return *checker_; }

 private:
  ResultInput& input_;
  ResultInput::Summaries summaries_;
  int64_t bound_;
  CanonicalRule rule_;
  CensusEngine engine_;
  std::optional<ResultChecker> checker_;
  size_t stretch_ = 0;
  bool stretch_begun_ = false;
  int64_t line_number_ = 0;
};

}  // namespace kubalto::results
