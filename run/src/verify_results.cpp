/*
 * Judges a result file in two passes over one ResultInput and writes the verdict to the report.
 * The first pass gathers what the summaries say, which settles the bound, rule and engine; one
 * ResultChecker is then built from those three. In the second pass it gets the summary and cube
 * lines in file order and is told of lines that could not be read. Faults are reported as they are
 * met, and two counts, failed cubes and other failed lines, decide the closing line and the
 * result.
 */
#include "kubalto/run/verify_results.h"

#include <string_view>
#include <vector>

#include "kubalto/run/input_error.h"
#include "kubalto/run/result_check.h"
#include "kubalto/run/result_reader.h"

namespace kubalto::run {

bool VerifyResults(const std::optional<std::string>& path, std::istream& in,
                   std::optional<int64_t> given_bound, std::optional<CanonicalRule> given_rule,
                   std::ostream& report) {
  ResultInput input(path, in);

  // Without --bound the bound is the one the summary names, and the summary
  // comes last: a first pass finds it, the rule of the class lines and the
  // census engine whose units canonical forms name.
  int64_t bound = given_bound.value_or(100);
  std::string bound_source =
      given_bound ? "from --bound" : "the default: no --bound and no summary";
  CanonicalRule rule = given_rule.value_or(CanonicalRule::kCentral);
  std::string rule_source = given_rule ? "from --rule" : "the default: no --rule and no summary";
  CensusEngine engine = CensusEngine::kSearchOrder;  // of files that name none
  {
    const ResultInput::Summaries summaries = input.ReadSummaries();
    // No argument overrides the engine, so a summary that names one always wins over the default.
    if (summaries.engine) engine = *summaries.engine;
    if (!given_bound && summaries.bound) {
      bound = *summaries.bound;
      bound_source = "from the summary";
    }
    if (!given_rule && summaries.rule) {
      rule = *summaries.rule;
      rule_source = "from the summary";
    }
  }

  ResultChecker checker(bound, rule, engine);
  int64_t cubes = 0;
  int64_t failed = 0;
  int64_t other_failed = 0;  // summaries and overlong lines
  // Needs at least one fault, since front() of an empty vector is undefined; both callers skip
  // empty lists first. Three faults print as the first one and "(and 2 more faults)".
  const auto write_faults = [&report](const std::vector<std::string>& faults) {
    report << faults.front();
    if (faults.size() > 1)
      report << " (and " << faults.size() - 1
             << (faults.size() == 2 ? " more fault)" : " more faults)");
    report << '\n';
  };
  std::string line;
  // Counts blank, overlong and summary lines too, so that the reported number is the line's place
  // in the file.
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
    // Counted before it is parsed: a line that cannot be read is still a failing cube, so `failed`
    // never exceeds `cubes`.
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

  std::string conditions = "(bound " + std::to_string(bound) + ", " + bound_source;
  if (checker.read_classes())
    conditions +=
        "; canonical forms under rule " + std::string(RuleName(rule)) + ", " + rule_source;
  conditions += ")";
  // Must come before the success test, or an empty file would pass with "0 cubes checked, all
  // sound".
  if (cubes == 0) {
    report << "no cube found in " << input.name() << ' ' << conditions << '\n';
    return false;
  }
  if (failed == 0 && other_failed == 0) {
    report << cubes << (cubes == 1 ? " cube" : " cubes") << " checked, all sound " << conditions
           << '\n';
    return true;
  }
  // Five sound cubes and one faulty summary give "0 of 5 cubes failed, 1 other line failed", and
  // the result is still false.
  report << failed << " of " << cubes << " cubes failed";
  if (other_failed > 0)
    report << ", " << other_failed << (other_failed == 1 ? " other line" : " other lines")
           << " failed";
  report << ' ' << conditions << '\n';
  return false;
}

}  // namespace kubalto::run
