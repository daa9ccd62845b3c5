// An audit of a census file: some of its units searched again by the other
// census engine, and the classes compared one for one. `verify` certifies
// that every line of a census is true; whether the census left a class out,
// or names a larger bound than it searched, shows only in a second search.
// An audit is that second search for the units it re-runs, and only for
// them.
//
// The two engines cut different units, so each class of the file is placed
// by the auditing engine's unit that holds its canonical form. A slice (a
// run over some units of the writing engine) is audited as soundly as a
// whole census: a class the audit finds counts only when its unit of the
// writing engine lies in the slice, so a slice is never blamed for classes
// it was not asked for.
//
// A census of counts has no lines to compare. It is audited by the
// orbit-order engine in the other fill order, under the file's rule: every
// fill order sets entry 8 first and cuts its units in blocks of one value
// of entry 8 each, numbered alike, so a block holds the same classes in
// both orders, and the counts, fingerprints and subtotals of the blocks
// searched again must be the file's. Under the central rule a block's
// classes are those whose central form has that entry 8, so any blocks can
// be compared by the file's subtotals; under the extreme rule only the
// file's units as a whole can.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kubalto/engine/cube_checker.h"
#include "kubalto/engine/orbit_census.h"
#include "kubalto/results/class_counts.h"
#include "kubalto/results/front_observer.h"
#include "kubalto/results/run_description.h"
#include "kubalto/results/run_types.h"
#include "kubalto/results/verify_results.h"

namespace kubalto::results {

// The engine that audits a census of `engine`: the other one.
CensusEngine AuditingEngine(CensusEngine engine);

// A class line of the file under audit.
struct AuditedClass {
  int64_t number = 0;
  Cube entries{};
};

// A census file read for an audit.
struct CensusUnderAudit {
  VerifyOutcome verified;  // what `verify` finds in its lines
  RunIdentity identity;    // the census's: its engine, rule, bound and units
  CensusEngine auditor = CensusEngine::kSearchOrder;
  size_t auditor_unit_count = 0;
  int64_t classes = 0;
  // The file's classes by the unit of the auditing engine that holds each.
  std::map<size_t, std::vector<AuditedClass>> classes_by_unit;
  // What the file gets wrong without any search: a class outside its own
  // units, or one class on two lines. Each a difference of the audit.
  std::vector<std::string> faults;
  // A census of counts: its counts (and no classes above), audited by the
  // orbit-order engine in auditor_order.
  std::optional<ClassCounts> counts;
  OrbitOrderChoice auditor_order = kDefaultOrbitOrder;

  // Whether every line passed `verify` (a census of no class passes too).
  bool lines_sound() const { return verified.failed == 0 && verified.other_failed == 0; }
};

// Reads a census file for an audit: first as `verify` reads it (each
// failing line written to `report`, and then nothing else read: check
// lines_sound()), then its class lines and its summary. Throws InputError
// for a file that cannot be read (as `verify` does), and for one that
// `verify` passes but that holds no finished census: no summary or more
// than one, cube lines of another kind, a run cut short by a cube limit or
// stopped before its end, a unit count that is not its engine's.
CensusUnderAudit ReadCensusForAudit(const std::string& path, std::istream& in,
                                    std::ostream& report);

// The units an audit searches, in ascending order: `units` of the auditing
// engine when given (InputError of kind kUnitsBeyondRun when they reach
// past its units), else `sample` drawn with `random_seed`: half of them
// (rounded up) among the units that hold classes of the file, the rest
// among all others. The draw is the same on every machine for the same
// file, sample and seed.
struct AuditChoice {
  std::optional<UnitRange> units;
  std::optional<size_t> sample = std::nullopt;  // 20 when neither is given
  uint64_t random_seed = 0;
};
std::vector<size_t> ChooseAuditUnits(const CensusUnderAudit& census, const AuditChoice& choice);

// How far an audit is, for a progress line.
struct AuditProgress {
  size_t units_done = 0;
  size_t units_total = 0;
  size_t unit = 0;  // the unit being searched
  double cpu_seconds = 0;
};

// The audit's owner: where its lines go (a line that cannot be written
// ends the audit), how far it is (at the start of each unit and at the
// search's check points, some twenty times a second), and whether it
// should stop. Called on the auditing thread only.
class AuditObserver : public FrontObserver<AuditProgress> {
 public:
  // Asked at the search's check points: true stops the search there.
  virtual bool StopRequested() { return false; }
};

struct AuditOutcome {
  size_t units_audited = 0;      // searched to their end and compared
  int64_t classes_refound = 0;   // the file's classes the search found again
  int64_t classes_expected = 0;  // the file's classes in the units audited
  int64_t passed_over = 0;       // found in a unit, but outside the slice's units
  int64_t differences = 0;       // each written as a line
  double cpu_seconds = 0;        // of the searches
  bool stopped = false;          // by the observer: the unit under way is not counted
  bool write_failed = false;
  std::string internal_error;  // a cube of the auditing search that the checker rejects

  bool agrees() const {
    return differences == 0 && !stopped && !write_failed && internal_error.empty();
  }
};

// Writes the file's faults, then searches each of `units` with the
// auditing engine under the file's rule, on the calling thread, and writes
// a line per unit: the classes found and expected, the CPU time, and a line
// for each class the file lacks or the search does not find. Every cube
// the search reports passes the independent checker before it counts.
AuditOutcome AuditUnits(const CensusUnderAudit& census, const std::vector<size_t>& units,
                        AuditObserver& observer);

// The blocks of units (one value of entry 8 each) that an audit of a
// census of counts searches, in ascending order: the blocks of `units` when
// given, else `sample` of the file's blocks drawn with `random_seed`, else
// all of the file's. InputError for units that are no whole blocks of the
// file's, for a part of a census of the extreme rule or of the
// search-order engine (whose counts compare only as a whole), and for a
// census of counts that is no slice of whole blocks.
std::vector<UnitRange> ChooseCountsAuditBlocks(const CensusUnderAudit& census,
                                               const AuditChoice& choice);

// Searches the blocks (see ChooseCountsAuditBlocks) on the calling thread,
// writes a line per block (its entry 8, classes found and expected, CPU
// time), then a line per difference: each extent and entry 8 whose classes,
// cubes or fingerprint differ from the file's. Every cube passes the
// independent checker, and is found canonical under the file's rule by the
// results' own view of symmetry, before it counts.
AuditOutcome AuditCounts(const CensusUnderAudit& census, const std::vector<UnitRange>& blocks,
                         AuditObserver& observer);

// "entries 8, 12, 13 = 30, 2, 61": the cells a unit of `engine` fixes.
std::string UnitCellsText(CensusEngine engine, int64_t bound, size_t unit);

}  // namespace kubalto::results
