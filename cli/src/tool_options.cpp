/*
 * Holds the tool's option tables and turns option text into checked values. Small parsers take one
 * value each and throw UsageError when it does not fit; SearchOptionsFrom combines them into
 * SearchOptions and then checks the options against one another. The command tables at the end
 * give ParseArgs the names it accepts and HelpText the words it prints, and the census's table is
 * derived from the search's, so the two stay in step. The exit code helps pick their lines from
 * one shared list.
 */
#include "kubalto/cli/tool_options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <sstream>

#include "kubalto/engine/search_driver.h"
#include "kubalto/results/run_description.h"
#include "kubalto/run/run_config.h"
#include "kubalto/run/run_terms.h"

namespace kubalto::cli {

// Text and range are separate checks with separate messages: "abc" is no whole number, while 20 is
// one but lies below the lowest bound of 32.
int64_t ParseBound(const std::string& text) {
  const std::optional<int64_t> value = ParseInteger(text);
  if (!value) throw UsageError{"bad upper bound " + Quoted(text) + ": a whole number is expected"};
  if (const SetupError error = CheckUpperBound(*value); error != SetupError::kNone)
    throw UsageError{DescribeSetupError(error, *value)};
  return *value;
}

CanonicalRule ParseRule(const std::string& text) {
  if (const std::optional<CanonicalRule> rule = RuleNamed(text)) return *rule;
  throw UsageError{"bad value " + Quoted(text) + " for --rule: central or extreme"};
}

int64_t ParsePositive(const std::string& option, const std::string& text) {
  const std::optional<int64_t> value = ParseInteger(text);
  if (!value || *value < 1)
    throw UsageError{"bad value " + Quoted(text) + " for " + option +
                     ": a positive whole number is expected"};
  return *value;
}

double ParseSeconds(const std::string& option, const std::string& text) {
  // from_chars, not strtod: the same in every locale.
  double seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // from_chars stops at the first character that does not belong, so end is compared with the end
  // of the text: "5s" would otherwise pass as 5. !(seconds > 0) is true for a NaN as well, which
  // seconds <= 0 would let through.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !(seconds > 0))
    throw UsageError{"bad value " + Quoted(text) + " for " + option +
                     ": seconds above 0 are expected"};
  // Infinity, which from_chars reads from "inf", passes the test above and is stopped here.
  if (seconds > kMaxOptionSeconds)
    throw UsageError{"bad value " + Quoted(text) + " for " + option + ": at most " +
                     run::FixedText(kMaxOptionSeconds, 0) + " seconds (some 31 years)"};
  return seconds;
}

UnitRange ParseUnits(const std::string& text) {
  // The range is half-open: "3:7" gives the four units 3 to 6. Without a colon both halves stay
  // empty and fail the test below, as do "7:3" and the empty range "3:3".
  const size_t colon = text.find(':');
  const std::optional<int64_t> first =
      colon == std::string::npos ? std::nullopt : ParseInteger(text.substr(0, colon));
  const std::optional<int64_t> end =
      colon == std::string::npos ? std::nullopt : ParseInteger(text.substr(colon + 1));
  // The signs are settled here, before the casts to size_t would turn a negative number into a
  // huge one. How many units the run has is not known here; a range beyond them has its own
  // message in InputErrorText.
  if (!first || !end || *first < 0 || *end <= *first)
    throw UsageError{"bad value " + Quoted(text) +
                     " for --units: A:B with whole numbers 0 <= A < B is expected"};
  return {static_cast<size_t>(*first), static_cast<size_t>(*end)};
}

// Reads the full unsigned 64-bit range, of which int64_t, the type the other whole numbers are
// parsed into, holds the lower half. Signs and blanks are refused, because nothing but the digits
// 0 to 9 is accepted.
uint64_t ParseRandomSeed(const std::string& text) {
  uint64_t value = 0;
  bool ok = !text.empty() && text.size() <= 20;
  for (char c : text) {
    // Tests for overflow before the multiplication. With value 1844674407370955161 the limit for
    // the digit 5 is that same number, so it passes and gives the largest seed; for a 6 the limit
    // is 1844674407370955160 and the text is refused.
    if (c < '0' || c > '9' || value > (UINT64_MAX - static_cast<uint64_t>(c - '0')) / 10) {
      ok = false;
      break;
    }
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (!ok)
    throw UsageError{"bad value " + Quoted(text) +
                     " for --random-seed: a whole number from 0 to 18446744073709551615"};
  return value;
}

int ParseJobs(const std::string& option, const std::string& text) {
  const int64_t jobs = ParsePositive(option, text);
  // Checked while the number is still 64 bits wide, since the cast to int below could change a
  // larger one.
  if (jobs > kMaxJobs)
    throw UsageError{"bad value " + Quoted(text) + " for " + option + ": at most " +
                     std::to_string(kMaxJobs)};
  return static_cast<int>(jobs);
}

int64_t ParseWholeIn(const std::string& option, const std::string& text, int64_t low,
                     int64_t high) {
  const std::optional<int64_t> value = ParseInteger(text);
  if (!value || *value < low || *value > high)
    throw UsageError{"bad value " + Quoted(text) + " for " + option + ": a whole number from " +
                     std::to_string(low) + " to " + std::to_string(high) + " is expected"};
  return *value;
}

// The smaller of the two engines' limits, so that one number can be quoted for either. The help
// texts and InputErrorText use it.
int64_t MaxCensusBound() {
  return std::min(run::MaxCensusBound(CensusEngine::kOrbitOrder),
                  run::MaxCensusBound(CensusEngine::kSearchOrder));
}

namespace {

// The entries that the seeds, in the order of --seeds, belong to.
constexpr int kEntries[7] = {8, 10, 11, 12, 13, 14, 15};

// The seeds' own range check: each inside the pool 64-U..U+1, which the
// search relies on (a seed outside would index past the value flags).
template <typename Value>
void CheckSeedRanges(const std::array<Value, 7>& values, int64_t bound, const char* note) {
  // Stops at the first seed out of range. Index i also picks the entry number from kEntries, so
  // the values must come in the order of --seeds. With U = 100 the pool is -36..101.
  for (size_t i = 0; i < 7; ++i) {
    if (!SeedInRange(bound, values[i]))
      throw UsageError{"bad seed of entry " + std::to_string(kEntries[i]) + ": " +
                       std::to_string(values[i]) + " lies outside " + std::to_string(64 - bound) +
                       ".." + std::to_string(bound + 1) + note};
  }
}

// Seeds follow the window's rules: digits with at most one leading minus,
// inside the pool 64-U..U+1.
Seeds ParseSeeds(const std::string& text, int64_t bound) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream stream(text);
  while (std::getline(stream, part, ',')) parts.push_back(part);
  // getline reports no part after a final comma. Adding it here makes "1,2,3,4,5,6,7," eight
  // parts, which are refused; otherwise the seven before the comma would pass.
  if (!text.empty() && text.back() == ',') parts.emplace_back();
  if (parts.size() != 7)
    throw UsageError{"--seeds needs seven values (entries 8,10,11,12,13,14,15), got " +
                     std::to_string(parts.size()) + " in " + Quoted(text)};
  std::array<int64_t, 7> values{};
  for (size_t i = 0; i < 7; ++i) {
    const std::optional<int64_t> value = ParseInteger(parts[i]);
    if (!value)
      throw UsageError{"bad seed of entry " + std::to_string(kEntries[i]) + ": " +
                       Quoted(parts[i]) + " is not a whole number"};
    values[i] = *value;
  }
  // Must come before the narrowing below: values that pass lie in 64-U..U+1, and with U at most
  // 100000000 they fit into 32 bits.
  CheckSeedRanges(values, bound, "");
  SeedValues seeds{};
  std::transform(values.begin(), values.end(), seeds.begin(),
                 [](int64_t value) { return static_cast<int32_t>(value); });
  return SeedsOf(seeds);
}

}  // namespace

SearchOptions ParseSearchOptions(const std::vector<std::string>& args) {
  return SearchOptionsFrom(ParseArgs(kSearchCommand, args));
}

// Takes arguments that ParseArgs has already matched to a table. An option that the table lacks
// cannot be in parsed, so its default stays, and names not asked for here are left to the caller;
// the same code can thus read another command's line. Conflicts between options are judged after
// both sides were read, so their order on the command line does not matter.
SearchOptions SearchOptionsFrom(const ParsedArgs& parsed) {
  SearchOptions options;
  const auto value = [&](std::string_view name) { return parsed.Value(name); };
  // Read before the seeds, whose permitted range depends on it.
  if (const std::string* text = value("--bound")) options.run.bound = ParseBound(*text);
  // Kept as text until the conflict with --default-seeds is settled, so that the conflict is
  // reported rather than a fault in a seed.
  std::optional<std::string> seeds_text;
  if (const std::string* text = value("--seeds")) seeds_text = *text;
  const bool default_seeds = parsed.Has("--default-seeds");
  options.run.reduce = parsed.Has("--reduce");
  if (const std::string* text = value("--max-cubes"))
    options.run.max_cubes = ParsePositive("--max-cubes", *text);
  if (const std::string* text = value("--time-limit"))
    options.time_limit = ParseSeconds("--time-limit", *text);
  const std::string* format = value("--format");
  if (format != nullptr) {
    if (*format == "text") {
      options.format = Format::kText;
    } else if (*format == "jsonl") {
      options.format = Format::kJsonl;
    } else {
      throw UsageError{"bad value " + Quoted(*format) + " for --format: text or jsonl"};
    }
  }
  // --output turns the format into JSON Lines, so the check below must tell a --format text that
  // was given from the default text.
  const bool format_given = format != nullptr;
  options.quiet = parsed.Has("--quiet");
  if (const std::string* text = value("--jobs")) options.run.threads = ParseJobs("--jobs", *text);
  if (const std::string* text = value("--units")) options.run.units = ParseUnits(*text);
  if (const std::string* text = value("--output")) {
    options.output = *text;
    // An empty name stands for "not given" in the options, so "--output=" would otherwise be taken
    // silently as no output file.
    if (options.output.empty()) throw UsageError{"--output needs a file name"};
  }
  if (const std::string* text = value("--checkpoint")) {
    options.checkpoint = *text;
    if (options.checkpoint.empty()) throw UsageError{"--checkpoint needs a file name"};
  }
  if (const std::string* text = value("--unit-costs")) {
    options.unit_costs = *text;
    if (options.unit_costs.empty()) throw UsageError{"--unit-costs needs a file name"};
  }
  if (const std::string* text = value("--checkpoint-interval"))
    options.checkpoint_interval = ParseSeconds("--checkpoint-interval", *text);
  if (seeds_text && default_seeds)
    throw UsageError{"--seeds and --default-seeds exclude each other"};
  if (default_seeds) {
    // The lowest default seed is -3, and 64-U reaches it from U = 67 on; at 66 the pool starts at
    // -2.
    CheckSeedRanges(SeedValuesOf(kDefaultSeeds), options.run.bound,
                    " (the default seeds need --bound 67 or more)");
    options.run.seeds_on = true;
    options.run.seeds = kDefaultSeeds;
  } else if (seeds_text) {
    options.run.seeds_on = true;
    options.run.seeds = ParseSeeds(*seeds_text, options.run.bound);
  }
  if (!options.checkpoint.empty() && options.output.empty())
    throw UsageError{"--checkpoint needs --output: the checkpoint records how far the output got"};
  if (!options.output.empty()) {
    if (format_given && options.format == Format::kText)
      throw UsageError{"--output writes JSON Lines; --format text cannot go with it"};
    options.format = Format::kJsonl;
    // Compares the names as typed. For two names that the run finds to be one file, InputErrorText
    // has the case kOutputIsCheckpoint.
    if (options.output == options.checkpoint)
      throw UsageError{"--output and --checkpoint name the same file"};
  }
  return options;
}

namespace {

// A row is name, value name and help. An empty value name makes the option a switch, for which
// ParseArgs refuses "=value"; line breaks in the help are kept, and HelpText aligns the lines
// after them. The search, units and census tables draw on this list, so a new row appears in them
// too unless CensusOptionTable leaves it out.
std::vector<OptionSpec> SearchOptionTable() {
  return {
      {"--bound", "U", "upper bound U (default 100; 32..100000000)"},
      {"--seeds", "S8,S10,...", "seven seeds for entries 8,10,11,12,13,14,15 (each 64-U..U+1)"},
      {"--default-seeds", "", "the seeds -3,48,16,62,17,6,56"},
      {"--reduce", "", "after each cube, search only for cubes of smaller extent"},
      {"--max-cubes", "N", "stop after N cubes"},
      {"--time-limit", "S",
       "stop after S seconds, at most 1000000000 (exit 3;\n"
       "resumable with --checkpoint)"},
      {"--format", "F", "text (default) or jsonl: one cube per line on standard output"},
      {"--quiet", "", "no progress line on standard error"},
      {"--jobs", "N",
       "search on N threads, at most 1024 (default: one per CPU\n"
       "this process may use, as many as fit in memory); the cubes\n"
       "come in the same order as with one"},
      {"--units", "A:B", "search only the work units A..B-1 (see units, merge)"},
      {"--output", "FILE", "write the cubes and the summary to FILE (JSON Lines)"},
      {"--checkpoint", "FILE",
       "record in FILE how far the output is final; running the same\n"
       "command again resumes from there. One run at a time holds the\n"
       "output (a second is refused)"},
      {"--checkpoint-interval", "S", "seconds between checkpoints (default 5; at most 1000000000)"},
      {"--unit-costs", "FILE",
       "append a line 'unit CPU-seconds' to FILE for every unit searched\n"
       "(the measure a cluster run is planned from); not the output or\n"
       "the checkpoint. A FILE that cannot be written ends the run (exit 4)"},
  };
}

// The census's bound: its work units must fit a 63-bit count.
const std::string& CensusBoundHelp() {
  // Built at the first call, which happens while the command tables below are initialised. As a
  // function-local static it exists by then and lasts as long as the program, so a row may refer
  // to its text.
  static const std::string help = "upper bound U (default 100; " + std::to_string(kMinUpperBound) +
                                  ".." + std::to_string(MaxCensusBound()) + ")";
  return help;
}

const std::string& CanonicalBoundHelp() {
  static const std::string help =
      "the bound of the cubes and of the units (default: the\n"
      "summary's, or 100; " +
      std::to_string(kMinUpperBound) + ".." + std::to_string(MaxCensusBound()) + ")";
  return help;
}

// The search's options without seeds and reduction, and the census's rule.
std::vector<OptionSpec> CensusOptionTable() {
  std::vector<OptionSpec> table{
      {"--rule", "R", "central (default) or extreme: which member of a class is canonical"},
      {"--engine", "E",
       "orbit-order (default) or search-order: which census engine\n"
       "searches (each cuts its own units; both find the same classes)"},
      {"--fill-order", "O",
       "a (default) or b: the orbit-order engine's fill order (each\n"
       "cuts its own units; both find the same classes)"},
      {"--counts", "",
       "write no class lines, only the summary: classes, cubes and a\n"
       "fingerprint of the classes by extent, and subtotals by extent\n"
       "and entry 8 (resumable with --checkpoint; merge joins slices)"}};
  // Rows are taken over unless named below, so an option added to the search is offered by the
  // census as well. One that makes no sense there has to be excluded here.
  for (const OptionSpec& option : SearchOptionTable()) {
    if (option.name == "--bound") {
      table.push_back({option.name, option.value_name, CensusBoundHelp()});
    } else if (option.name != "--seeds" && option.name != "--default-seeds" &&
               option.name != "--reduce" && option.name != "--max-cubes") {
      table.push_back(option);
    }
  }
  return table;
}

}  // namespace

namespace {

// Which commands end with an exit code, for the help of each.
enum ExitCodeReaders : unsigned {
  // One bit per reader, so that a row can serve several: kForRuns | kForAudit is 5 and matches the
  // readers 1 and 4. A new reader takes the next power of two.
  kForRuns = 1,  // the search, census, merge, verify, canonical, counts, the benches
  kForHunt = 2,
  kForAudit = 4,
  kForHuntBench = 8,
  kForToolHelp = 16,  // the tool's own --help, which names every command
};

struct ExitCodeRow {
  // A code may appear in several rows, but their readers must not overlap, or one help text would
  // list the code twice.
  unsigned readers;
  std::string_view code;
  std::string_view meaning;
};

// Every exit code of the tool, each meaning worded once; where a command
// ends with a code for reasons of its own, it has a row of its own.
constexpr ExitCodeRow kExitCodeRows[] = {
    {kForRuns | kForAudit | kForHuntBench | kForToolHelp, "0",
     "done (the search completed or reached --max-cubes; verify: every line sound; "
     "audit: no difference)"},
    {kForHunt, "0",
     "a cube of extent --target or less was found, or a thread walked the whole tree below the "
     "best extent without a cube (none exists there)"},
    {kForRuns | kForAudit | kForToolHelp, "1",
     "a line failed verify or canonical, the input held no cube, or audit found a difference"},
    {kForRuns | kForAudit | kForToolHelp, "2",
     "bad usage or unusable input (a file that does not fit, is damaged, is a directory or "
     "cannot be read, or is held by another run; threads or memory that cannot be had)"},
    {kForHunt | kForHuntBench, "2", "bad usage, or threads or memory that cannot be had"},
    {kForRuns | kForToolHelp, "3",
     "stopped by --time-limit (the same command resumes a run with a checkpoint)"},
    {kForHunt, "3", "stopped by --time-limit before the target; the cubes found are written"},
    {kForRuns | kForHunt | kForAudit | kForHuntBench | kForToolHelp, "4",
     "results could not be written (full disk, closed or failing standard output, file size "
     "limit)"},
    {kForHunt | kForAudit | kForHuntBench | kForToolHelp, "70",
     "internal error: a cube the hunt or the audit found failed the independent checker"},
    {kForRuns | kForToolHelp, "128+N",
     "stopped by signal N after writing the checkpoint (130 Ctrl-C, 143 SIGTERM, 129 SIGHUP, "
     "152 SIGXCPU)"},
    {kForHunt | kForAudit | kForHuntBench, "128+N",
     "stopped by signal N (130 Ctrl-C, 143 SIGTERM, 129 SIGHUP, 152 SIGXCPU), after writing what "
     "was found"},
};

// Keeps the rows whose readers include the bit asked for, in the order of the list, and wraps
// their meanings at 80 columns. A meaning is read word by word, so line breaks and runs of blanks
// in it are lost.
std::string ExitCodesText(unsigned reader) {
  constexpr size_t kIndent = 9, kWidth = 80;
  std::string text = "Exit codes:\n";
  for (const ExitCodeRow& row : kExitCodeRows) {
    if ((row.readers & reader) == 0) continue;
    std::string line = "  " + std::string(row.code);
    // Pads the code to the column where meanings start: "  0" gets six blanks, "  128+N" two. A
    // code of more than seven characters would be cut off.
    line.resize(kIndent, ' ');
    size_t column = kIndent;
    std::istringstream words{std::string(row.meaning)};
    bool first = true;
    for (std::string word; words >> word; first = false) {
      // The 1 is the blank before the word. From column 75 a word of four characters ends at 80
      // and stays; one of five goes to the next line.
      if (!first && column + 1 + word.size() > kWidth) {
        line += '\n' + std::string(kIndent, ' ');
        column = kIndent;
      } else if (!first) {
        line += ' ';
        ++column;
      }
      line += word;
      column += word.size();
    }
    text += line + '\n';
  }
  return text;
}

}  // namespace

// Commands without a branch share the kForRuns rows, among them "units" and "bench census". The
// names compared are those of the command tables, which RunSearchTool passes in, so a renamed
// command would fall back to the common rows.
std::string ExitCodesHelp(std::string_view command) {
  if (command == "hunt") return ExitCodesText(kForHunt);
  if (command == "audit") return ExitCodesText(kForAudit);
  if (command == "bench hunt") return ExitCodesText(kForHuntBench);
  return ExitCodesText(kForRuns);
}

std::string AllExitCodesHelp() { return ExitCodesText(kForToolHelp); }

// The name is empty because the search runs without a command word. HelpText puts the program's
// name before synopsis lines that do not begin with a blank, so continuation lines must begin with
// one. The other commands' lines are written out here and have to follow changes in their own
// tables. With 0 operands a stray word is refused as an unknown argument.
const CommandSpec kSearchCommand{
    "",
    R"([--bound U] [--seeds S8,S10,S11,S12,S13,S14,S15 | --default-seeds]
               [--reduce] [--max-cubes N] [--time-limit SECONDS]
               [--format text|jsonl] [--quiet] [--jobs N] [--units A:B]
               [--output FILE [--checkpoint FILE [--checkpoint-interval S]]]
               [--unit-costs FILE]
units [--bound U] [--seeds ... | --default-seeds]
merge FILE...
verify [--bound U] [--rule central|extreme] [FILE]
bench [--quick] [--jobs N [--rounds N]]
census [--rule central|extreme] [--engine E] [--bound U]
                      [the search's options]
units census [--engine E] [--bound U]
canonical [--rule central|extreme] [--engine E] [--bound U]
                         [--images] [FILE]
audit FILE [--units A:B | --sample N [--random-seed S]] [--quiet]
bench census [--bound U] [--rounds N] [--censuses-only | --orbit-order-only]
hunt [--bound U] [--target E] [--random-seed S] [--jobs N]
                    [--time-limit S] [--format text|jsonl] [--quiet]
bench hunt [--seeds N] [--cap S] [--bounds U,V] [--threads A,B]
COMMAND --help | --help | --version)",
    R"(Searches 4x4x4 "perfect nearly magic" cubes: 64 distinct integers from 65-U..U
whose rows, columns, pillars, plane diagonals and the space diagonal 1,22,43,64
all sum to 130. The extent of a cube is the smallest U that holds it: the
largest of v and 65-v over its values v. A census runs on one of two engines
(E): orbit-order (the default) or search-order.
)",
    SearchOptionTable(), 0};

// RunUnits parses with kSearchCommand, not with this entry, which serves to match the command word
// and print the help. Both take SearchOptionTable, so the help lists what is accepted.
const CommandSpec kUnitsCommand{
    "units", "units [--bound U] [--seeds ... | --default-seeds]",
    R"(Prints how many work units the search has. The search's other options are
accepted and ignored, so a script can pass the same options as to the search.
)",
    SearchOptionTable(), 0};

// SIZE_MAX leaves the number of files open. Their order on the command line is kept in operands
// and reaches MergeSlices unchanged.
const CommandSpec kMergeCommand{
    "merge",
    "merge FILE...",
    R"(Joins the outputs of consecutive --units slices into the output of the whole
range, on standard output. Every slice must be finished.
)",
    {},
    SIZE_MAX};

// One operand at most. A lone "-" counts as one, since ParseArgs treats it as an operand, and
// reaches VerifyResults as the path.
const CommandSpec kVerifyCommand{
    "verify",
    "verify [--bound U] [--rule central|extreme] [FILE]",
    R"(Checks every line of a result file (text or jsonl: a search's, a census's,
a hunt's, canonical's), or of standard input without FILE or with -. Each
cube with an independent checker: 73 lines sum to 130, 64 distinct values,
all within 65-U..U. And what each line claims: its extent; a class's orbit
(distinct images), its cubes (half the orbit) and that it is the canonical
member under the rule; an image's or a canonical form's unit; numbers that
run on without gap or repeat; a summary's counts (cubes, classes, by_extent)
equal to what the lines before it add up to. The bound is --bound when
given, else the one the file's summary names, else 100; the rule likewise
(default central). Exit 1 when a line fails or no cube is found.
)",
    {{"--bound", "U", "check against this upper bound"},
     {"--rule", "R", "the canonical rule of class lines (central or extreme)"}},
    1};

const CommandSpec kBenchCommand{
    "bench",
    "bench [--quick] [--jobs N [--rounds N]]",
    R"(Times fixed workloads with the fast and the literal engine and prints cubes,
progress updates and a signature of the cubes for each; with --jobs N, one
thread against N threads of the fast engine and the scaling.
)",
    {{"--quick", "", "the small workloads of the tests"},
     {"--jobs", "N", "compare one thread with N, at most 1024"},
     {"--rounds", "N",
      "alternating runs of each, the fastest counts\n"
      "(default 5; 1..999)"}},
    0};

const CommandSpec kCensusCommand{
    "census",
    R"(census [--rule central|extreme] [--engine orbit-order|search-order] [--bound U]
               [--fill-order a|b] [--counts] [--time-limit S]
               [--format text|jsonl] [--quiet] [--jobs N] [--units A:B]
               [--output FILE [--checkpoint FILE [--checkpoint-interval S]]]
               [--unit-costs FILE])",
    R"(Finds every cube of the bound once per class of 192 symmetric images (the 96
cell permutations that keep the cube's 265 forced four-cell sums, each with
and without the complement x -> 65-x) and writes the class's canonical member:
one line per class with its extent, its orbit (distinct images) and the plain
search's cubes it stands for (half the orbit). Everything a search run has:
threads, units, checkpoints, merge.
)",
    CensusOptionTable(), 0};

// The name is the two words joined by one blank, the form that RunSearchTool compares with.
const CommandSpec kCensusUnitsCommand{
    "units census", "units census [--engine orbit-order|search-order] [--bound U]",
    R"(Prints how many work units the census has. The census's other options are
accepted and ignored.
)",
    CensusOptionTable(), 0};

const CommandSpec kCanonicalCommand{
    "canonical",
    "canonical [--rule central|extreme] [--engine orbit-order|search-order] [--bound U]\n"
    "               [--images] [FILE]",
    R"(For each cube read (any line verify reads, checked as verify checks it), its
canonical form, extent, orbit, the plain search's cubes it stands for, and the
census unit (of that rule, engine and bound) that holds it. With --images, its
distinct images with entry 8 <= 32 instead, each with the plain search's work
unit. The bound is --bound when given, else the one the file's summary names,
else 100. A last line names rule, engine and bound, so that verify and
canonical read the output back. Exit 1 when a line fails (then without that
last line).
)",
    {{"--rule", "R", "central (default) or extreme"},
     {"--engine", "E", "orbit-order (default) or search-order: whose census units"},
     {"--bound", "U", CanonicalBoundHelp()},
     {"--images", "", "write the images the plain search finds instead"}},
    1};

// With this empty option list ParseArgs refuses a word such as "--bound", and HelpText leaves out
// the blank line before the options.
const CommandSpec kCountsCommand{
    "counts",
    "counts [FILE]",
    R"(Reads a census's class file (a census or a merge of its slices), checks every
line as verify does, and writes the summary a census with --counts of the same
run writes: classes, cubes and fingerprint by extent, and subtotals by extent
and entry 8 of the central canonical form. The fingerprint of a class is FNV-1a
(64 bits) of its central canonical form written as "[e1,e2,...,e64]"; that of
a set of classes is the sum of theirs modulo 2^64. Exit 1 when a line fails.
)",
    {},
    1};

const CommandSpec kCensusBenchCommand{
    "bench census",
    "bench census [--bound U] [--rounds N] [--censuses-only | --orbit-order-only]",
    R"(Complete censuses of both engines (both rules) against the complete plain
search of U, and the orbit-order engine against its plain walk (one step
at a time), in one process: nodes and CPU time, and their ratios. Exit 1
when the engines find different numbers of classes.
)",
    {{"--bound", "U", "the bound (default 56)"},
     {"--rounds", "N", "alternating runs of each census, the fastest counts (default 1)"},
     {"--censuses-only", "",
      "leave out the plain search (about 300 CPU s at U = 60, twice as\n"
      "much per step)"},
     {"--orbit-order-only", "",
      "the orbit-order engine and its plain walk alone (the search-order\n"
      "engine takes some 2,000 CPU s at U = 69, the orbit-order one 3)"}},
    0};

}  // namespace kubalto::cli
