#include "kubalto/results/verify_results.h"

#include <string_view>
#include <vector>

#include "kubalto/results/input_error.h"
#include "kubalto/results/result_reader.h"
#include "result_check.h"

namespace kubalto::results {

VerifyOutcome VerifyResults(const std::optional<std::string>& path, std::istream& in,
                            std::optional<int64_t> given_bound,
                            std::optional<CanonicalRule> given_rule, std::ostream& report) {
  ResultInput input(path, in);
  VerifyOutcome outcome;
  outcome.input = input.name();

  // Without a bound given the bound is the one the summary names, and the
  // summary comes last: a first pass finds it, the rule of the class lines
  // and the census engine whose units canonical forms name.
  outcome.bound = given_bound.value_or(100);
  outcome.bound_from = given_bound ? CheckedUnder::kGiven : CheckedUnder::kDefault;
  outcome.rule = given_rule.value_or(CanonicalRule::kCentral);
  outcome.rule_from = given_rule ? CheckedUnder::kGiven : CheckedUnder::kDefault;
  CensusEngine engine = CensusEngine::kSearchOrder;  // of files that name none
  {
    const ResultInput::Summaries summaries = input.ReadSummaries();
    if (summaries.engine) engine = *summaries.engine;
    if (!given_bound && summaries.bound) {
      outcome.bound = *summaries.bound;
      outcome.bound_from = CheckedUnder::kSummary;
    }
    if (!given_rule && summaries.rule) {
      outcome.rule = *summaries.rule;
      outcome.rule_from = CheckedUnder::kSummary;
    }
  }

  ResultChecker checker(outcome.bound, outcome.rule, engine);
  int64_t& cubes = outcome.cubes;
  int64_t& failed = outcome.failed;
  int64_t& other_failed = outcome.other_failed;
  const auto write_faults = [&report](const std::vector<std::string>& faults) {
    report << faults.front();
    if (faults.size() > 1)
      report << " (and " << faults.size() - 1
             << (faults.size() == 2 ? " more fault)" : " more faults)");
    report << '\n';
  };
  std::string line;
  for (int64_t line_number = 1;; ++line_number) {
    const LineReader::Result result = input.Next(line);
    if (result == LineReader::Result::kEnd) break;
    if (result == LineReader::Result::kTooLong) {
      checker.CountUnreadLine();
      ++other_failed;
      report << "line " << line_number << " fails: line of " << input.length()
             << " bytes, longer than any result's (" << kMaxLineBytes << " at most), starting '"
             << Printable(std::string_view(line).substr(0, 40)) << "...'\n";
      continue;
    }
    if (IsBlank(line)) continue;
    if (IsSummaryLine(line)) {
      const std::vector<std::string> faults = checker.CheckSummary(line);
      if (faults.empty()) continue;
      ++other_failed;
      report << "line " << line_number << " fails: ";
      write_faults(faults);
      continue;
    }
    ++cubes;
    std::string problem;
    const std::optional<ResultLine> read = ReadResultLine(line, problem);
    std::vector<std::string> faults;
    if (read) {
      faults = checker.CheckLine(*read);
    } else {
      checker.CountUnreadLine();
      faults.push_back(problem);
    }
    if (faults.empty()) continue;
    ++failed;
    report << "cube " << cubes << " (line " << line_number << ") fails: ";
    write_faults(faults);
  }

  outcome.read_classes = checker.read_classes();
  return outcome;
}

}  // namespace kubalto::results
