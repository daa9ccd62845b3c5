/*
 * Words what the run code reports for a user of the command line. InputErrorText turns the kind
 * and fields of a run::InputError into a sentence that names the tool's options, and falls back on
 * the message the error carries. VerifyClosingLine sums up a verify run: it first builds the text
 * on the bound and rule that were used, then picks a verdict and puts that text at its end.
 */
#include "kubalto/cli/tool_messages.h"

#include "kubalto/cli/tool_options.h"
#include "kubalto/results/run_description.h"
#include "kubalto/run/run_terms.h"

namespace kubalto::cli {

using run::InputErrorKind;
using run::Quoted;

// Which fields are read depends on the kind. A new kind needs a case here or a message that can
// stand by itself, since without a case error.message is returned.
std::string InputErrorText(const run::InputError& error) {
  switch (error.kind) {
    case InputErrorKind::kPlain: break;
    case InputErrorKind::kUnitsBeyondRun:
      return "--units " + std::to_string(error.units.first) + ":" +
             std::to_string(error.units.end) + " reaches beyond the " +
             std::to_string(error.unit_count) + " units of this run";
    case InputErrorKind::kOutputIsCheckpoint:
      return "--output " + Quoted(error.file) + " and --checkpoint " + Quoted(error.other_file) +
             " name the same file";
    case InputErrorKind::kCheckpointOfOtherRun: {
      // Without a recorded difference there is no field to name, so the error's own message is
      // used.
      if (!error.difference) break;
      const run::IdentityDifference& difference = *error.difference;
      // The cube limit is the one field the tool names by its option.
      const std::string field = difference.field == run::IdentityField::kCubeLimit
                                    ? "--max-cubes"
                                    : run::IdentityFieldName(difference.field);
      return "checkpoint " + Quoted(error.file) + " was made for other options (" + field + " " +
             difference.there + " there, " + difference.here +
             " here); rerun with the options it was made with, or remove it to start afresh";
    }
    case InputErrorKind::kUnitCostLogUnopenable:
      return "cannot open --unit-costs " + Quoted(error.file) + ": " + error.reason;
    // field is the option's name without its dashes.
    case InputErrorKind::kSummariesDisagree: return error.message + "; give --" + error.field;
    case InputErrorKind::kSliceNotJsonLines:
      return error.message + "; merge reads the JSON Lines of --output or --format jsonl";
    case InputErrorKind::kSliceWithCubeLimit:
      return Quoted(error.file) + " was run with --max-cubes: only whole slices can be merged";
    case InputErrorKind::kNotACheckpoint:
      return "checkpoint " + Quoted(error.file) + " is not a kubalto-search checkpoint";
    case InputErrorKind::kCheckpointTooOld:
      return "checkpoint " + Quoted(error.file) +
             " was made by an older version of kubalto-search, whose checkpoints this one "
             "cannot trust; remove it and the output to start afresh";
    case InputErrorKind::kBoundWithoutCensusUnits:
      return error.message + "; canonical takes bounds up to " + std::to_string(MaxCensusBound());
    case InputErrorKind::kUnitCostLogIsRunFile:
      return "--unit-costs " + Quoted(error.file) + " and --" + error.field + " " +
             Quoted(error.other_file) + " name the same file";
  }
  return error.message;
}

namespace {

// option comes without dashes: "bound" gives "from --bound".
std::string Source(run::CheckedUnder from, const std::string& option) {
  switch (from) {
    case run::CheckedUnder::kGiven: return "from --" + option;
    case run::CheckedUnder::kSummary: return "from the summary";
    case run::CheckedUnder::kDefault: break;
  }
  return "the default: no --" + option + " and no summary";
}

// Adds a plain s, so it suits "other line" but not "class", which the lambda in VerifyClosingLine
// handles.
std::string Plural(int64_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

}  // namespace

std::string VerifyClosingLine(const run::VerifyOutcome& outcome) {
  // The rule joins the text when classes were read: "(bound 100, from the summary; canonical forms
  // under rule extreme, from --rule)".
  std::string conditions =
      "(bound " + std::to_string(outcome.bound) + ", " + Source(outcome.bound_from, "bound");
  if (outcome.read_classes)
    conditions += "; canonical forms under rule " + std::string(RuleName(outcome.rule)) + ", " +
                  Source(outcome.rule_from, "rule");
  conditions += ")";
  // Decided before sound() is asked: an input with neither cube nor summary gets this line
  // whatever else the outcome holds.
  if (outcome.cubes == 0 && outcome.summaries == 0)
    return "no cube found in " + outcome.input + ' ' + conditions + '\n';
  // A census's lines are classes of cubes, and are counted as such.
  const std::string noun = outcome.classes == outcome.cubes && outcome.cubes > 0 ? "class" : "cube";
  // Gives "1 class", "2 classes" or "2 cubes". Input that mixes class lines with other cubes is
  // counted in cubes, because noun is "class" only when the two counts agree.
  const auto count = [&noun](int64_t n) {
    return std::to_string(n) + ' ' + noun + (n == 1 ? "" : noun == "class" ? "es" : "s");
  };
  if (outcome.sound()) {
    // Asked before the other cases without cubes, whose words would claim more than a summary
    // alone can show.
    if (outcome.cubes == 0 && outcome.counts)
      return "a census of counts: its numbers agree with one another, which is all a file "
             "without lines can show (a second computation checks them) " +
             conditions + '\n';
    if (outcome.cubes == 0)
      return std::string(outcome.complete_census
                             ? "a complete census without a class: no cube lies within the bound"
                         : outcome.complete_search
                             ? "a complete search without a cube: no cube lies within the bound"
                             : "no cube, only summaries") +
             ", all sound " + conditions + '\n';
    return count(outcome.cubes) + " checked, all sound " + conditions + '\n';
  }
  std::string line = std::to_string(outcome.failed) + " of " + count(outcome.cubes) + " failed";
  // For example "2 of 10 cubes failed, 1 other line failed": lines that hold no cube are counted
  // apart.
  if (outcome.other_failed > 0)
    line += ", " + Plural(outcome.other_failed, "other line") + " failed";
  return line + ' ' + conditions + '\n';
}

}  // namespace kubalto::cli
