// The audit of a census of counts: blocks of one value of entry 8 counted
// again by the other fill order (see audit.h).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <utility>

#include "audit_callouts.h"
#include "kubalto/engine/bench_workloads.h"
#include "kubalto/engine/census_search.h"
#include "kubalto/engine/cube_symmetry.h"
#include "kubalto/engine/orbit_census.h"
#include "kubalto/engine/search_driver.h"
#include "kubalto/results/audit.h"
#include "kubalto/results/input_error.h"
#include "kubalto/results/number_text.h"
#include "kubalto/results/result_format.h"
#include "random_draw.h"
#include "symmetry_view.h"

namespace kubalto::results {
namespace {

// Units per value of entry 8, the same in every fill order.
size_t BlockSize(int64_t bound) { return OrbitCensusPlan(bound).units_per_entry8(); }

// Blocks run upward from 65 - bound, one value each: at bound 100 the first block has entry 8 =
// -35 and the third -33. The division drops the remainder, so a unit inside a block gives the same
// value as its first.
int64_t Entry8OfBlock(int64_t bound, size_t first_unit) {
  return 65 - bound + static_cast<int64_t>(first_unit / BlockSize(bound));
}

// The orbit-order units the file's counts speak for: a whole census's all
// of them, whatever engine cut its own units.
UnitRange CountedUnits(const CensusUnderAudit& census) {
  if (!census.identity.whole_run()) return census.identity.units();
  return {0, OrbitCensusPlan(census.identity.description.bound).unit_count()};
}

std::string TallyText(const ClassTally& tally) {
  return std::to_string(tally.classes) + (tally.classes == 1 ? " class, " : " classes, ") +
         std::to_string(tally.cubes) + " cubes, fingerprint " + FingerprintText(tally.fingerprint);
}

}  // namespace

// Cuts the census into blocks of one value of entry 8 and returns all of them, those within
// choice.units, or a random sample, in rising order. Throws InputError where the file's counts
// cannot be matched to the blocks asked for.
std::vector<UnitRange> ChooseCountsAuditBlocks(const CensusUnderAudit& census,
                                               const AuditChoice& choice) {
  const RunDescription& run = census.identity.description;
  const UnitRange file = CountedUnits(census);
  const size_t block = BlockSize(run.bound);
  const std::string name = "the census of counts of bound " + std::to_string(run.bound);
  const bool by_orbit_order = run.engine == CensusEngine::kOrbitOrder;
  // The ends of a slice must fall on block borders. Within a block the file would hold only part
  // of a value's classes, while the search of the whole block finds all of them.
  if (!census.identity.whole_run() &&
      (!by_orbit_order || file.first % block != 0 || file.end % block != 0))
    throw InputError{name + " is a slice of units " + RangeText(file) +
                     ", not of whole values of entry 8 of the orbit-order engine (" +
                     std::to_string(block) +
                     " units each): only such a slice, or a whole census, "
                     "can be counted again"};
  std::vector<UnitRange> all;
  // Steps by whole blocks, so the range has to end on a border; for a slice the check above sees
  // to that.
  for (size_t first = file.first; first < file.end; first += block)
    all.push_back({first, first + block});
  const bool partial = choice.units || choice.sample;
  // Subtotals are keyed by entry 8 of the central form. Under another rule, the form the search
  // finds may differ in entry 8 from its class's central form, so one block would answer to no
  // fixed set of subtotals.
  if (partial && (!by_orbit_order || run.rule != CanonicalRule::kCentral))
    throw InputError{name + " is of rule " + RuleName(run.rule) + " and the " +
                     CensusEngineName(run.engine) +
                     " engine: its subtotals follow no block of units, so it is audited whole "
                     "(without --units or --sample)"};
  // Units given win over a sample, which is then not looked at.
  if (choice.units) {
    const UnitRange range = *choice.units;
    if (range.first >= range.end || range.first < file.first || range.end > file.end ||
        range.first % block != 0 || range.end % block != 0)
      throw InputError{"units " + RangeText(range) + " are no whole values of entry 8 (" +
                       std::to_string(block) + " units each) within the file's units " +
                       RangeText(file)};
    std::vector<UnitRange> chosen;
    for (size_t first = range.first; first < range.end; first += block)
      chosen.push_back({first, first + block});
    return chosen;
  }
  if (!choice.sample || *choice.sample >= all.size()) return all;
  std::mt19937_64 random(choice.random_seed);
  // A partial shuffle: step i swaps into place i one of the blocks not yet taken, so none comes
  // twice. With 10 blocks and a sample of 3, the draws are among 10, 9 and 8.
  for (size_t i = 0; i < *choice.sample; ++i)
    std::swap(all[i], all[i + Below(random, all.size() - i)]);
  all.resize(*choice.sample);
  std::sort(all.begin(), all.end(),
            [](const UnitRange& a, const UnitRange& b) { return a.first < b.first; });
  return all;
}

// Searches each block again in the auditor's fill order, checks and tallies the cubes found, and
// compares the tallies with the file's once all blocks are done. A stop, a cube that fails its
// checks or a block's line that cannot be written returns before the comparison, so zero
// differences mean agreement only when none of these is set.
AuditOutcome AuditCounts(const CensusUnderAudit& census, const std::vector<UnitRange>& blocks,
                         AuditObserver& observer) {
  AuditOutcome outcome;
  const RunDescription& run = census.identity.description;
  // Throws std::bad_optional_access for a census without counts, so the caller must hand over one
  // that has them.
  const ClassCounts& file = census.counts.value();
  SearchState state;
  if (const SetupError error = InitSearchState(state, run.bound, false, {});
      error != SetupError::kNone)
    throw InputError{DescribeSetupError(error, run.bound)};
  // Block ranges carry over to this plan because a block has the same size in every fill order.
  // Inside a block a class may fall in another unit than before, which is why whole blocks are
  // compared and not units.
  const OrbitCensusPlan plan(run.bound, census.auditor_order);
  const SymmetryView& symmetry = SymmetryView::Get();
  const UnitRange counted = CountedUnits(census);
  // Compares numbers of units, not ranges, and so relies on the blocks being distinct and within
  // the counted units, as ChooseCountsAuditBlocks() returns them.
  const bool whole = blocks.size() * BlockSize(run.bound) == counted.end - counted.first;
  AuditProgress progress;
  for (const UnitRange& block : blocks) progress.units_total += block.end - block.first;
  // Holds progress by reference, so the unit and counts set in the loop reach the observer with
  // the next KeepAlive().
  AuditCallouts callouts(observer, progress);
  ClassCounts found;
  std::set<int64_t> entry8s;  // of the blocks searched
  for (const UnitRange& block : blocks) {
    const double block_start = outcome.cpu_seconds;
    ClassCounts in_block;
    for (size_t unit = block.first; unit < block.end; ++unit) {
      progress.unit = unit;
      progress.cpu_seconds = outcome.cpu_seconds;
      callouts.StartUnit(outcome.cpu_seconds);
      // Only the search is timed; checking and tallying its cubes is left out.
      const double start = ThreadCpuSeconds();
      SearchOrbitCensusUnit(state, callouts, plan, unit, run.rule);
      outcome.cpu_seconds += ThreadCpuSeconds() - start;
      // The observer is asked directly as well, since a stop may be requested after the unit's
      // last KeepAlive(). The unit's cubes are then dropped, as the search may have been cut
      // short.
      if (callouts.StopRequested() || observer.StopRequested()) {
        outcome.stopped = true;  // the block under way is not compared
        return outcome;
      }
      const auto where = [&] {
        return "unit " + std::to_string(unit) + " of fill order " +
               OrbitOrderName(census.auditor_order);
      };
      for (const Cube& cube : callouts.found) {
        const CubeCheck check = CheckCube(cube, run.bound);
        if (!check.ok()) {
          outcome.internal_error = where() +
                                   ": the search found a cube that the checker rejects (" +
                                   check.faults.front() + "): entries " + EntryList(cube);
          return outcome;
        }
        // A class has to arrive as its one canonical form. The same form reported twice is not
        // filtered out: it is tallied twice and so shows up as a difference.
        const SymmetryView::Form own = symmetry.Canonical(cube, run.rule);
        if (own.entries != cube) {
          outcome.internal_error = where() +
                                   ": the search found a cube that is not its class's "
                                   "canonical form under rule " +
                                   std::string(RuleName(run.rule)) + ": entries " + EntryList(cube);
          return outcome;
        }
        // Tallies go under the central form whatever the run's rule, because ClassCounts takes its
        // entry 8 and fingerprint from that form.
        in_block.Add(run.rule == CanonicalRule::kCentral
                         ? own.entries
                         : symmetry.Canonical(cube, CanonicalRule::kCentral).entries,
                     CubeExtent(cube), own.orbit);
      }
      ++progress.units_done;
    }
    const int64_t entry8 = Entry8OfBlock(run.bound, block.first);
    entry8s.insert(entry8);
    found.Add(in_block);
    std::string text = "units " + RangeText(block) + " (entry 8 = " + std::to_string(entry8) +
                       "): " + std::to_string(in_block.Total().classes) + " classes found";
    // Under another rule the block's entry 8 is not that of the subtotals' keys, so no expected
    // number is given block by block.
    if (run.rule == CanonicalRule::kCentral) {
      int64_t expected = 0;
      for (const auto& [key, tally] : file.subtotals)
        if (key.second == entry8) expected += tally.classes;
      text += ", " + std::to_string(expected) + " in the file";
      outcome.classes_expected += expected;
    }
    text += ", " + FixedText(outcome.cpu_seconds - block_start, 3) + " CPU s\n";
    outcome.classes_refound += in_block.Total().classes;
    // Goes up once a block, while progress.units_done goes up once a unit.
    ++outcome.units_audited;
    if (!observer.WriteLine(text)) {
      outcome.write_failed = true;
      return outcome;
    }
  }
  // Replaces any sums built up block by block, and is the only source of this number under the
  // other rules.
  if (whole) outcome.classes_expected = file.Total().classes;
  // Compared where both sides speak for the same classes: all of them when
  // the whole file was searched, else the subtotals of the values of entry
  // 8 searched (the central rule's blocks).
  std::set<std::pair<int64_t, int64_t>> keys;
  for (const auto& [key, tally] : file.subtotals)
    if (whole || entry8s.count(key.second) != 0) keys.insert(key);
  // Keys that only the search found go in too, so that classes missing from the file are noticed.
  for (const auto& [key, tally] : found.subtotals) keys.insert(key);
  std::string differences;
  for (const auto& key : keys) {
    const auto in_file = file.subtotals.find(key);
    const auto in_search = found.subtotals.find(key);
    // A key missing on one side stands for an empty tally: 3 classes found where the file has no
    // such key make a difference, while a zero tally in the file and no key in the search make
    // none.
    const ClassTally a = in_file == file.subtotals.end() ? ClassTally{} : in_file->second;
    const ClassTally b = in_search == found.subtotals.end() ? ClassTally{} : in_search->second;
    if (a == b) continue;
    // Counts pairs of extent and entry 8, not classes: a pair that is off by 5 classes adds one.
    ++outcome.differences;
    differences += "extent " + std::to_string(key.first) +
                   ", entry 8 = " + std::to_string(key.second) + ": the file has " + TallyText(a) +
                   "; the search finds " + TallyText(b) + "\n";
  }
  // The differences go out in a single write at the end; if it fails, their count still stands in
  // the outcome.
  if (!differences.empty() && !observer.WriteLine(differences)) outcome.write_failed = true;
  return outcome;
}

}  // namespace kubalto::results
