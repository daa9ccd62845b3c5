// The audit's own parts: the draw of a sample, a class of the file that the
// search does not find, and a stop that leaves the unit under way
// uncounted. Read from the published U = 69 census of the orbit-order
// engine; the search-order units searched take a hundredth of a second.
#include "kubalto/results/audit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "kubalto/results/result_format.h"

namespace kubalto::results {
namespace {

const CensusUnderAudit& U69() {
  static const CensusUnderAudit census = [] {
    std::istringstream none;
    std::ostringstream report;
    CensusUnderAudit read = ReadCensusForAudit(
        std::string(KUBALTO_SOURCE_DIR) + "/docs/census/u69-central-orbit-order.jsonl", none,
        report);
    EXPECT_TRUE(read.lines_sound()) << report.str();
    return read;
  }();
  return census;
}

class Recorder final : public AuditObserver {
 public:
  explicit Recorder(int stop_at_progress = -1) : stop_at_progress_(stop_at_progress) {}
  bool WriteLine(std::string_view line) override {
    text.append(line);
    return true;
  }
  void Progress(const AuditProgress&) override { ++progress_calls; }
  bool StopRequested() override { return progress_calls == stop_at_progress_; }

  std::string text;
  int progress_calls = 0;

 private:
  int stop_at_progress_;
};

TEST(AuditRead, PlacesEveryClassInTheOtherEnginesUnits) {
  const CensusUnderAudit& census = U69();
  EXPECT_EQ(census.auditor, CensusEngine::kSearchOrder);
  EXPECT_EQ(census.classes, 68);
  EXPECT_TRUE(census.faults.empty());
  size_t placed = 0;
  for (const auto& [unit, classes] : census.classes_by_unit) {
    for (const AuditedClass& c : classes)
      EXPECT_EQ(CensusUnitOf(CensusEngine::kSearchOrder, 69, c.entries), unit) << c.number;
    placed += classes.size();
  }
  EXPECT_EQ(placed, 68u);
}

// Half the sample among the units that hold classes, the rest among the
// others; the seed alone fixes the draw.
TEST(AuditChoice, DrawsHalfAmongTheUnitsHoldingClasses) {
  const CensusUnderAudit& census = U69();
  const auto holding = [&](const std::vector<size_t>& units) {
    return std::count_if(units.begin(), units.end(),
                         [&](size_t unit) { return census.classes_by_unit.count(unit) != 0; });
  };
  const std::vector<size_t> drawn =
      ChooseAuditUnits(census, {.units = std::nullopt, .sample = 21, .random_seed = 5});
  ASSERT_EQ(drawn.size(), 21u);
  EXPECT_TRUE(std::is_sorted(drawn.begin(), drawn.end()));
  EXPECT_EQ(std::adjacent_find(drawn.begin(), drawn.end()), drawn.end());
  EXPECT_EQ(holding(drawn), 11);
  EXPECT_EQ(ChooseAuditUnits(census, {.units = std::nullopt, .sample = 21, .random_seed = 5}),
            drawn);
  EXPECT_NE(ChooseAuditUnits(census, {.units = std::nullopt, .sample = 21, .random_seed = 6}),
            drawn);
  // More than the units that hold classes: all of them, the rest elsewhere.
  const size_t held = census.classes_by_unit.size();
  const std::vector<size_t> most =
      ChooseAuditUnits(census, {.units = std::nullopt, .sample = 3 * held, .random_seed = 1});
  EXPECT_EQ(most.size(), 3 * held);
  EXPECT_EQ(static_cast<size_t>(holding(most)), held);
  EXPECT_EQ(ChooseAuditUnits(census, {.units = UnitRange{7, 10}}), (std::vector<size_t>{7, 8, 9}));
}

// A class the file places in a unit where it does not lie is not found
// there (and is not blamed on the classes that are).
TEST(AuditUnits, NamesAClassOfTheFileThatTheSearchDoesNotFind) {
  CensusUnderAudit census = U69();
  const std::vector<AuditedClass>& in_196033 = census.classes_by_unit.at(196033);
  ASSERT_EQ(in_196033.size(), 4u);
  const AuditedClass stray = census.classes_by_unit.begin()->second.front();
  census.classes_by_unit[196033].push_back(stray);
  Recorder recorder;
  const AuditOutcome outcome = AuditUnits(census, {196033}, recorder);
  EXPECT_EQ(outcome.units_audited, 1u);
  EXPECT_EQ(outcome.classes_refound, 4);
  EXPECT_EQ(outcome.classes_expected, 5);
  EXPECT_EQ(outcome.differences, 1);
  EXPECT_FALSE(outcome.agrees());
  EXPECT_NE(recorder.text.find("unit 196033: class " + std::to_string(stray.number) +
                               " of the file is not found: extent 69, entries " +
                               EntryList(stray.entries) + "\n"),
            std::string::npos)
      << recorder.text;
}

// A stop asked inside a unit's search (at its first check-in: the unit
// holds four classes, each a check-in) leaves that unit neither counted
// nor written.
TEST(AuditUnits, StopLeavesTheUnitUnderWayUncounted) {
  Recorder recorder(2);  // the unit's start, then the search's first check-in
  const AuditOutcome outcome = AuditUnits(U69(), {196033, 196034}, recorder);
  EXPECT_TRUE(outcome.stopped);
  EXPECT_EQ(outcome.units_audited, 0u);
  EXPECT_EQ(outcome.classes_expected, 0);
  EXPECT_EQ(recorder.text, "");
}

// An owner that overrides nothing takes every line and never stops the
// audit: it runs to its end and compares as one that listens does.
TEST(AuditUnits, AnObserverOfDefaultsAuditsToTheEnd) {
  AuditObserver quiet;
  const AuditOutcome outcome = AuditUnits(U69(), {196033, 196034}, quiet);
  EXPECT_EQ(outcome.units_audited, 2u);
  EXPECT_EQ(outcome.classes_refound, outcome.classes_expected);
  EXPECT_TRUE(outcome.agrees());
}

}  // namespace
}  // namespace kubalto::results
