// What a result file claims, checked: the certificate that `verify` gives a
// published file and that `merge` and `canonical` demand of what they read.
//
// Every line: its entries form a cube of the bound (the independent
// checker), and every number it states about that cube is true: its extent,
// a class's orbit and cubes (half the orbit), that a class line or
// canonical form is the canonical member of its class under the file's rule
// (by the library's own view of symmetry, not the engines'), the unit an
// image, a class or a canonical form names.
//
// Between lines: no class, cube, image or canonical form twice; numbered
// lines run on without gap or repeat from 1; a census's classes come in its
// engine's unit order, each within the units its summary names (so the
// order also tells which engine wrote them); a reducing search's or a
// hunt's cubes each smaller than the last, with the bound each line names.
//
// Every summary: each field what its kind of run writes and within range;
// its counts what the lines before it add up to; its best bound or extent
// what the lines give; a census claims no reduction, seeds or cube limit.
//
// The true values, not the claimed ones, make up the tallies a summary is
// compared with, so one edited number is one fault, reported at its line.
// What lines cannot decide is whether a census is complete: that takes a
// search again (the audit).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "kubalto/engine/cube_symmetry.h"
#include "kubalto/results/result_format.h"
#include "kubalto/results/result_reader.h"
#include "kubalto/results/run_description.h"

namespace kubalto::results {

struct JsonValue;

// Cubes kept as a 128-bit hash of their entries: two different cubes share
// one with a chance of about n^2 / 2^129, and a shared hash can only make a
// sound file fail, never a forged one pass.
struct CubeKeyHash {
  size_t operator()(__uint128_t key) const { return static_cast<size_t>(key ^ (key >> 64)); }
};
using CubeKeys = std::unordered_set<__uint128_t, CubeKeyHash>;

class ResultChecker {
 public:
  // `engine`: whose census units class lines and canonical forms name when
  // their summary does not say.
  ResultChecker(int64_t bound, CanonicalRule rule, CensusEngine engine);

  // What the summary closing the lines about to be read says (nullopt for
  // lines no sound summary closes): read before them, so that their order
  // and bounds can be checked as they come.
  void BeginStretch(const std::optional<StretchFacts>& facts);

  // The faults of a line holding a cube, the checker's first; empty when
  // the cube is sound and every claim holds.
  std::vector<std::string> CheckLine(const ResultLine& line);

  // A line that should have held a cube but could not be read: it counts
  // towards the summary's count, and the numbering starts again after it.
  void CountUnreadLine();

  // The faults of a summary line: damaged, a field out of place, or counts
  // that differ from the lines since the previous summary (or the start).
  // Starts a new stretch.
  std::vector<std::string> CheckSummary(const std::string& line);

  // Whether any line so far was a class line or a canonical form, i.e.
  // whether the rule mattered.
  bool read_classes() const { return read_classes_; }

 private:
  // A kind of numbered lines ("cube" or "class") since the last summary.
  struct Numbering {
    std::optional<int64_t> first;
    std::optional<int64_t> last;
  };
  std::optional<std::string> CheckNumber(const char* noun, Numbering& numbering, int64_t number);
  std::optional<std::string> CheckRepeat(const Cube& cube, CubeKeys& seen, const char* noun);
  void CheckOrder(const ResultLine& line, int64_t extent, std::vector<std::string>& faults);
  void CheckRunSummary(const JsonValue& summary, std::vector<std::string>& faults);
  void CheckHuntSummary(const JsonValue& summary, std::vector<std::string>& faults);
  void CheckListSummary(const JsonValue& summary, bool canonical, std::vector<std::string>& faults);

  int64_t bound_;
  CanonicalRule rule_;
  CensusEngine engine_;
  bool census_fits_ = false;  // whether the bound has census units
  bool read_classes_ = false;
  std::optional<StretchFacts> facts_;
  // The stretch since the last summary.
  Numbering cubes_numbering_;
  Numbering classes_numbering_;
  int64_t lines_ = 0;                   // lines that should hold a cube
  int64_t class_lines_ = 0;             // of them, class lines
  bool unsound_ = false;                // a line unread or failing: its true extent is unknown
  ByExtent by_extent_;                  // of the sound class lines, by their true extent and orbit
  std::optional<int64_t> last_extent_;  // of the last sound cube line
  std::optional<size_t> last_unit_;     // of the last sound class line
  CubeKeys seen_;                       // cubes, images, forms of the stretch
  CubeKeys seen_in_unit_;               // classes of the current unit
};

}  // namespace kubalto::results
