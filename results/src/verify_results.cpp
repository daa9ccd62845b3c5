/*
 * Tallies a result stream and writes a report entry for each line that has faults. The bound and
 * rule are settled once CheckedLines is built, and each Next then yields a line with its faults
 * already attached, so the loop only counts and sorts verdicts. Faults never end the loop; they
 * add to one of two failure counts, for cube lines and for the rest.
 */
#include "kubalto/results/verify_results.h"

#include <vector>

#include "checked_lines.h"
#include "kubalto/results/input_error.h"
#include "kubalto/results/result_reader.h"

namespace kubalto::results {

VerifyOutcome VerifyResults(const std::optional<std::string>& path, std::istream& in,
                            std::optional<int64_t> given_bound,
                            std::optional<CanonicalRule> given_rule, std::ostream& report) {
  ResultInput input(path, in);
  // Without a bound given the bound is the one the summary names, and the
  // summary comes last: a first pass finds it, the rule of the class lines
  // and the census engine whose units they lie in.
  CheckedLines lines(input, given_bound, given_rule);
  VerifyOutcome outcome;
  outcome.input = input.name();
  outcome.bound = lines.bound();
  // A given bound is labelled as given even when a summary names one too.
  outcome.bound_from = given_bound               ? CheckedUnder::kGiven
                       : lines.summaries().bound ? CheckedUnder::kSummary
                                                 : CheckedUnder::kDefault;
  outcome.rule = lines.rule();
  outcome.rule_from = given_rule               ? CheckedUnder::kGiven
                      : lines.summaries().rule ? CheckedUnder::kSummary
                                               : CheckedUnder::kDefault;
  // Needs at least one fault, since front() on an empty vector is undefined. Three faults print
  // the first, then "(and 2 more faults)".
  const auto write_faults = [&report](const std::vector<std::string>& faults) {
    report << faults.front();
    if (faults.size() > 1)
      report << " (and " << faults.size() - 1
             << (faults.size() == 2 ? " more fault)" : " more faults)");
    report << '\n';
  };
  CheckedLine line;
  while (lines.Next(line)) {
    if (line.kind == CheckedLine::Kind::kCube) {
      ++outcome.cubes;
      // Counted before the faults are looked at, so failing classes are in the total too.
      if (line.read && line.read->kind == ResultLine::Kind::kClass) ++outcome.classes;
      if (line.faults.empty()) continue;
      ++outcome.failed;
      report << "cube " << outcome.cubes << " (line " << line.number << ") fails: ";
      write_faults(line.faults);
      continue;
    }
    if (line.kind == CheckedLine::Kind::kSummary) ++outcome.summaries;
    if (line.faults.empty()) {
      // Summaries count from 1 and stretches from 0. With no summary counted yet, -1 wraps to the
      // largest size_t and the size check below turns it away.
      const size_t stretch = static_cast<size_t>(outcome.summaries - 1);
      const auto& facts = lines.summaries().stretches;
      // One stretch that qualifies is enough: the flags are only ever set here, so a later partial
      // run does not clear them.
      if (stretch < facts.size() && facts[stretch] && facts[stretch]->identity &&
          facts[stretch]->completed && facts[stretch]->identity->whole_run()) {
        (facts[stretch]->kind == StretchFacts::Kind::kCensus ? outcome.complete_census
                                                             : outcome.complete_search) = true;
      }
      if (stretch < facts.size() && facts[stretch] && facts[stretch]->identity &&
          facts[stretch]->identity->description.counts)
        outcome.counts = true;
      continue;
    }
    ++outcome.other_failed;
    report << "line " << line.number << " fails: ";
    write_faults(line.faults);
  }
  outcome.read_classes = lines.checker().read_classes();
  return outcome;
}

}  // namespace kubalto::results
