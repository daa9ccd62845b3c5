#include "result_check.h"

#include <set>
#include <string_view>

#include "json_lite.h"
#include "kubalto/engine/cube_checker.h"
#include "kubalto/results/number_text.h"

namespace kubalto::results {
namespace {

std::string Count(int64_t n, std::string_view noun) {
  std::string text = std::to_string(n) + ' ' + std::string(noun);
  if (n != 1) text += noun.back() == 's' ? "es" : "s";
  return text;
}

// A summary's by_extent: {"69":{"classes":4,"cubes":384},...}.
ByExtent ByExtentOf(const JsonValue& summary) {
  const JsonValue& object = Field(summary, "by_extent");
  if (object.kind != JsonValue::Kind::kObject)
    throw JsonFieldError{"\"by_extent\" is not an object"};
  ByExtent by_extent;
  for (const auto& [key, tally] : object.members) {
    const std::optional<int64_t> extent = ParseInteger(key);
    if (!extent) throw JsonFieldError{"\"by_extent\" names no extent '" + key + "'"};
    by_extent[*extent] = {IntegerField(tally, "classes", 0, INT64_MAX),
                          IntegerField(tally, "cubes", 0, INT64_MAX)};
  }
  return by_extent;
}

}  // namespace

ResultChecker::ResultChecker(int64_t bound, CanonicalRule rule, CensusEngine engine)
    : bound_(bound), rule_(rule), engine_(engine) {
  census_fits_ = CensusFits(engine, bound);
}

std::optional<std::string> ResultChecker::CheckNumber(const char* noun, Numbering& numbering,
                                                      int64_t number) {
  std::optional<std::string> fault;
  // A file may number anything within 64 bits; nothing follows the last.
  if (numbering.last && (*numbering.last == INT64_MAX || number != *numbering.last + 1))
    fault = "holds " + std::string(noun) + ' ' + std::to_string(number) + " where " +
            (*numbering.last == INT64_MAX
                 ? std::string("none can follow ") + noun + ' ' + std::to_string(INT64_MAX)
                 : std::string(noun) + ' ' + std::to_string(*numbering.last + 1) + " belongs");
  if (!numbering.first) numbering.first = number;
  numbering.last = number;
  return fault;
}

std::vector<std::string> ResultChecker::CheckLine(const ResultLine& line) {
  using Kind = ResultLine::Kind;
  ++lines_;
  if (line.kind == Kind::kClass) ++class_lines_;
  std::optional<std::string> number_fault;
  if (line.number)
    number_fault = line.kind == Kind::kClass
                       ? CheckNumber("class", classes_numbering_, *line.number)
                       : CheckNumber("cube", cubes_numbering_, *line.number);

  std::vector<std::string> faults = CheckCube(line.entries, bound_).faults;
  if (!faults.empty()) {
    // Not a cube of the bound: what the line claims of it means nothing.
    unsound_ = true;
    if (number_fault) faults.push_back(*number_fault);
    return faults;
  }
  const int64_t extent = CubeExtent(line.entries);
  if (line.extent && *line.extent != extent)
    faults.push_back("\"extent\" is " + std::to_string(*line.extent) +
                     ", but the cube's extent is " + std::to_string(extent));
  if (line.kind == Kind::kClass || line.kind == Kind::kCanonical) {
    read_classes_ = true;
    const CanonicalForm form = Canonicalize(line.entries, rule_);
    if (*line.orbit != form.orbit)
      faults.push_back("\"orbit\" is " + std::to_string(*line.orbit) + ", but the cube has " +
                       std::to_string(form.orbit) + " distinct images");
    if (*line.cubes != form.orbit / 2)
      faults.push_back("\"cubes\" is " + std::to_string(*line.cubes) + ", but half of its " +
                       std::to_string(form.orbit) + " images is " + std::to_string(form.orbit / 2));
    if (form.entries != line.entries)
      faults.push_back(std::string("the entries are not the canonical form of their class under "
                                   "rule ") +
                       RuleName(rule_) + " (which begins " + EntryList(form.entries).substr(0, 24) +
                       "...)");
    if (line.kind == Kind::kCanonical) {
      const std::optional<size_t> unit =
          census_fits_ ? CensusUnitOf(engine_, bound_, line.entries) : std::nullopt;
      if (!unit || static_cast<int64_t>(*unit) != *line.unit)
        faults.push_back("\"unit\" is " + std::to_string(*line.unit) + ", but " +
                         (unit ? std::string(CensusEngineName(engine_)) + " census unit " +
                                     std::to_string(*unit) + " of bound " + std::to_string(bound_) +
                                     " holds the form"
                               : "no " + std::string(CensusEngineName(engine_)) +
                                     " census unit of bound " + std::to_string(bound_) +
                                     " holds the form"));
    }
    if (line.kind == Kind::kClass) {
      ExtentTally& tally = by_extent_[extent];
      ++tally.classes;
      tally.cubes += form.orbit / 2;
    }
  }
  if (line.kind == Kind::kImage) {
    if (line.entries[7] > 32) {
      faults.push_back("entry 8 is " + std::to_string(line.entries[7]) +
                       ": no image the plain search finds has entry 8 above 32");
    } else if (const int64_t unit = PlainUnitOf(line.entries, bound_); unit != *line.unit) {
      faults.push_back("\"unit\" is " + std::to_string(*line.unit) + ", but plain unit " +
                       std::to_string(unit) + " of bound " + std::to_string(bound_) +
                       " holds the image");
    }
  }
  if (number_fault) faults.push_back(*number_fault);
  return faults;
}

void ResultChecker::CountUnreadLine() {
  ++lines_;
  unsound_ = true;
  cubes_numbering_.last.reset();
  classes_numbering_.last.reset();
}

std::vector<std::string> ResultChecker::CheckSummary(const std::string& line) {
  std::vector<std::string> faults;
  std::string problem;
  if (!ReadSummaryFacts(line, problem)) faults.push_back(problem);
  // Where a line before it failed, its counts would only repeat that fault.
  if (faults.empty() && !unsound_) {
    std::string error;
    const std::optional<JsonValue> json = ParseJson(line, error);
    try {
      const JsonValue& summary = Field(*json, "summary");
      const JsonValue* mode = summary.Find("mode");
      const bool census =
          mode != nullptr && mode->kind == JsonValue::Kind::kString && mode->text == "census";
      if (census) {
        const int64_t classes = IntegerField(summary, "classes", 0, INT64_MAX);
        const int64_t cubes = IntegerField(summary, "cubes", 0, INT64_MAX);
        const ByExtent by_extent = ByExtentOf(summary);
        int64_t cubes_of_lines = 0;
        for (const auto& [extent, tally] : by_extent_) cubes_of_lines += tally.cubes;
        if (classes != class_lines_)
          faults.push_back("the summary counts " + Count(classes, "class") +
                           ", the lines before it hold " + std::to_string(class_lines_));
        if (lines_ != class_lines_)
          faults.push_back("the summary closes a census, but " +
                           Count(lines_ - class_lines_, "line") + " before it are no class lines");
        if (cubes != cubes_of_lines)
          faults.push_back("the summary counts " + Count(cubes, "cube") +
                           ", the class lines before it stand for " +
                           std::to_string(cubes_of_lines));
        std::set<int64_t> extents;
        for (const ByExtent* tallies : {&by_extent, static_cast<const ByExtent*>(&by_extent_)})
          for (const auto& [extent, tally] : *tallies) extents.insert(extent);
        for (const int64_t extent : extents) {
          const auto there = by_extent.find(extent);
          const auto here = by_extent_.find(extent);
          const ExtentTally said = there == by_extent.end() ? ExtentTally{} : there->second;
          const ExtentTally held = here == by_extent_.end() ? ExtentTally{} : here->second;
          if (said.classes == held.classes && said.cubes == held.cubes) continue;
          faults.push_back("the summary's by_extent gives extent " + std::to_string(extent) + ' ' +
                           Count(said.classes, "class") + " and " + Count(said.cubes, "cube") +
                           ", the lines before it " + std::to_string(held.classes) + " and " +
                           std::to_string(held.cubes));
          break;
        }
      } else {
        const int64_t cubes = IntegerField(summary, "cubes", 0, INT64_MAX);
        if (cubes != lines_)
          faults.push_back("the summary counts " + Count(cubes, "cube") +
                           ", the lines before it hold " + std::to_string(lines_));
      }
      for (const auto& [noun, numbering] :
           {std::pair{"cube", &cubes_numbering_}, std::pair{"class", &classes_numbering_}}) {
        if (numbering->first && *numbering->first != 1)
          faults.push_back(std::string("the lines before the summary begin at ") + noun + ' ' +
                           std::to_string(*numbering->first) + ", not at " + noun + " 1");
      }
    } catch (const JsonFieldError& field) {
      faults.push_back("damaged summary line (" + field.message + ")");
    }
  }
  cubes_numbering_ = {};
  classes_numbering_ = {};
  lines_ = 0;
  class_lines_ = 0;
  unsound_ = false;
  by_extent_.clear();
  return faults;
}

}  // namespace kubalto::results
