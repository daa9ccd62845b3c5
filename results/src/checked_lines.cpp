/*
 * Walks a result file, numbering, classifying and checking its lines. The constructor reads the
 * summaries before any line, because they can settle the bound, rule and engine, and because the
 * checker is given a stretch's closing facts ahead of its lines. Next() then passes each readable
 * cube and each summary to that one checker.
 */
#include "checked_lines.h"

#include <string_view>

namespace kubalto::results {

CheckedLines::CheckedLines(ResultInput& input, std::optional<int64_t> bound,
                           std::optional<CanonicalRule> rule)
    : input_(input), summaries_(input.ReadSummaries()) {
  // A given value wins over the summaries', and theirs over the default: with none given and a
  // summary of 90, lines are checked against 90, not 100.
  bound_ = bound.value_or(summaries_.bound.value_or(100));
  rule_ = rule.value_or(summaries_.rule.value_or(CanonicalRule::kCentral));
  // Files that name no engine come from the search-order census.
  engine_ = summaries_.engine.value_or(CensusEngine::kSearchOrder);
  checker_.emplace(bound_, rule_, engine_);
}

bool CheckedLines::Next(CheckedLine& line) {
  for (;;) {
    const LineReader::Result result = input_.Next(line.text);
    if (result == LineReader::Result::kEnd) return false;
    // Blank lines count here though they are not returned, so that the number is the line's place
    // in the file.
    line.number = ++line_number_;
    line.ended = input_.ended_line();
    line.read.reset();
    line.faults.clear();
    if (!stretch_begun_) {
      // The facts of the summary that closes the lines about to come.
      checker_->BeginStretch(stretch_ < summaries_.stretches.size() ? summaries_.stretches[stretch_]
                                                                    : std::nullopt);
      stretch_begun_ = true;
    }
    if (result == LineReader::Result::kTooLong) {
      checker_->CountUnreadLine();
      line.kind = CheckedLine::Kind::kOther;
      line.faults.push_back("line of " + std::to_string(input_.length()) +
                            " bytes, longer than any result's (" + std::to_string(kMaxLineBytes) +
                            " at most), starting '" +
                            Printable(std::string_view(line.text).substr(0, 40)) + "...'");
      return true;
    }
    if (IsBlank(line.text)) continue;
    if (IsSummaryLine(line.text)) {
      line.kind = CheckedLine::Kind::kSummary;
      line.faults = checker_->CheckSummary(line.text);
      // A summary belongs to the stretch it closes; the next line read opens another, and lines
      // past the last summary get std::nullopt.
      ++stretch_;
      stretch_begun_ = false;
      return true;
    }
    std::string problem;
    bool cube_line = false;
    line.read = ReadResultLine(line.text, problem, &cube_line);
    if (!line.read) {
      line.kind = cube_line ? CheckedLine::Kind::kCube : CheckedLine::Kind::kOther;
      if (cube_line) checker_->CountUnreadLine();
      line.faults.push_back(problem);
      return true;
    }
    line.kind = CheckedLine::Kind::kCube;
    line.faults = checker_->CheckLine(*line.read);
    return true;
  }
}

}  // namespace kubalto::results
