#include "kubalto/results/canonical_forms.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <vector>

#include "checked_lines.h"
#include "kubalto/engine/census_search.h"
#include "kubalto/results/input_error.h"
#include "kubalto/results/result_format.h"
#include "kubalto/results/result_reader.h"

namespace kubalto::results {

bool WriteCanonicalForms(const std::optional<std::string>& path, std::istream& in,
                         std::optional<int64_t> given_bound, CanonicalRule rule,
                         CensusEngine engine, bool images, std::ostream& out,
                         std::ostream& report) {
  ResultInput input(path, in);
  // The lines read are checked under the rule and engine of the file they
  // come from; the forms written are of the rule and engine asked for.
  CheckedLines lines(input, given_bound, std::nullopt);
  const int64_t bound = lines.bound();
  if (!CensusFits(engine, bound))
    throw InputError{.message = "the census units of bound " + std::to_string(bound) +
                                " do not fit a 63-bit count",
                     .kind = InputErrorKind::kBoundWithoutCensusUnits};
  int64_t failed = 0, written = 0;
  // Cubes of one class (a search's output holds many) give one form, and
  // classes share no image: each form and image is written once.
  std::set<Cube> forms_written;
  CheckedLine line;
  while (lines.Next(line)) {
    if (line.faults.empty()) {
      if (line.kind != CheckedLine::Kind::kCube) continue;
      const Cube& cube = line.read->entries;
      const CanonicalForm form = Canonicalize(cube, rule);
      if (!forms_written.insert(form.entries).second) continue;
      if (images) {
        const std::string image_lines = ImageLines(cube, bound);
        written += std::count(image_lines.begin(), image_lines.end(), '\n');
        out << image_lines;
      } else {
        out << CanonicalLine(form, CubeExtent(cube),
                             CensusUnitOf(engine, bound, form.entries).value());
        ++written;
      }
      continue;
    }
    ++failed;
    report << "line " << line.number << " fails: " << line.faults.front();
    if (line.faults.size() > 1)
      report << " (and " << line.faults.size() - 1
             << (line.faults.size() == 2 ? " more fault)" : " more faults)");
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
