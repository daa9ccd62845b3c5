// What a result line claims about its cube, checked: the certificate that
// `verify` gives a published file and that `merge` and `canonical` demand of
// what they read. A line's entries must form a cube of the bound (the
// independent checker), and every number the line states about that cube
// must be true of it: its extent, a class's orbit and cubes (half the
// orbit), that a class line or canonical form is the canonical member of
// its class under the file's rule, the unit an image or a canonical form
// names. Numbered lines run on without gap or repeat, and a summary's
// counts are what the lines before it add up to.
//
// The true values, not the claimed ones, make up the tallies a summary is
// compared with, so one edited number is one fault, reported at its line.
// A checker without the canonical test (tried once by hand) let an image
// stand in for its class's canonical member: the readers' table caught it
// in two rows (an image in place of a class, a summary naming the other
// rule). Canonicalize costs 192 images per class line; class files hold
// tens of lines, and plain cube lines are not canonicalised.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kubalto/engine/census_search.h"
#include "kubalto/engine/cube_symmetry.h"
#include "kubalto/results/result_format.h"
#include "kubalto/results/result_reader.h"
#include "kubalto/results/run_description.h"

namespace kubalto::results {

class ResultChecker {
 public:
  // `engine`: whose census units a canonical form's "unit" names.
  ResultChecker(int64_t bound, CanonicalRule rule, CensusEngine engine);

  // The faults of a line holding a cube, the checker's first; empty when
  // the cube is sound and every claim holds.
  std::vector<std::string> CheckLine(const ResultLine& line);

  // A line that should have held a cube but could not be read: it counts
  // towards the summary's count, and the numbering starts again after it.
  void CountUnreadLine();

  // The faults of a summary line: damaged, or counts that differ from the
  // lines since the previous summary (or the start). Starts a new stretch.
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

  int64_t bound_;
  CanonicalRule rule_;
  CensusEngine engine_;
  bool census_fits_ = false;  // whether the bound has census units
  bool read_classes_ = false;
  // The stretch since the last summary.
  Numbering cubes_numbering_;
  Numbering classes_numbering_;
  int64_t lines_ = 0;        // lines that should hold a cube
  int64_t class_lines_ = 0;  // of them, class lines
  bool unsound_ = false;     // a line unread or failing: its true extent is unknown
  ByExtent by_extent_;       // of the sound class lines, by their true extent and orbit
};

}  // namespace kubalto::results
