#include "kubalto/results/canonical_forms.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "kubalto/engine/census_search.h"
#include "kubalto/results/input_error.h"
#include "kubalto/results/result_format.h"
#include "kubalto/results/result_reader.h"
#include "result_check.h"

namespace kubalto::results {

bool WriteCanonicalForms(const std::optional<std::string>& path, std::istream& in,
                         std::optional<int64_t> given_bound, CanonicalRule rule,
                         CensusEngine engine, bool images, std::ostream& out,
                         std::ostream& report) {
  ResultInput input(path, in);
  const ResultInput::Summaries summaries = input.ReadSummaries();
  const int64_t bound = given_bound.value_or(summaries.bound.value_or(100));
  if (!CensusFits(engine, bound))
    throw InputError{.message = "the census units of bound " + std::to_string(bound) +
                                " do not fit a 63-bit count",
                     .kind = InputErrorKind::kBoundWithoutCensusUnits};
  // The lines read are checked under the rule and engine of the file they
  // come from; the forms written are of the rule and engine asked for.
  ResultChecker checker(bound, summaries.rule.value_or(CanonicalRule::kCentral),
                        summaries.engine.value_or(CensusEngine::kSearchOrder));
  int64_t cubes = 0, failed = 0, written = 0;
  std::string line;
  for (int64_t line_number = 1;; ++line_number) {
    const LineReader::Result result = input.Next(line);
    if (result == LineReader::Result::kEnd) break;
    std::vector<std::string> faults;
    if (result == LineReader::Result::kTooLong) {
      checker.CountUnreadLine();
      faults.push_back("line of " + std::to_string(input.length()) +
                       " bytes, longer than any result's (" + std::to_string(kMaxLineBytes) +
                       " at most), starting '" + Printable(std::string_view(line).substr(0, 40)) +
                       "...'");
    } else if (IsBlank(line)) {
      continue;
    } else if (IsSummaryLine(line)) {
      faults = checker.CheckSummary(line);
    } else {
      ++cubes;
      std::string problem;
      const std::optional<ResultLine> read = ReadResultLine(line, problem);
      if (!read) {
        checker.CountUnreadLine();
        faults.push_back(problem);
      } else if (faults = checker.CheckLine(*read); faults.empty()) {
        if (images) {
          const std::string lines = ImageLines(read->entries, bound);
          written += std::count(lines.begin(), lines.end(), '\n');
          out << lines;
        } else {
          const CanonicalForm form = Canonicalize(read->entries, rule);
          out << CanonicalLine(form, CubeExtent(read->entries),
                               CensusUnitOf(engine, bound, form.entries).value());
          ++written;
        }
        continue;
      }
    }
    if (faults.empty()) continue;
    ++failed;
    report << "line " << line_number << " fails: " << faults.front();
    if (faults.size() > 1)
      report << " (and " << faults.size() - 1
             << (faults.size() == 2 ? " more fault)" : " more faults)");
    report << '\n';
  }
  if (failed > 0) {
    report << failed << (failed == 1 ? " line" : " lines") << " of " << input.name()
           << " failed (bound " << bound << "); no summary written\n";
    return false;
  }
  out << (images ? ImagesSummaryLine(written, bound)
                 : CanonicalSummaryLine(written, rule, engine, bound));
  return true;
}

}  // namespace kubalto::results
