/*
 * Turns the search command line into a checked SearchOptions and supplies the number, quoting and
 * argument-walking helpers this takes. ParseSearchOptions drives an ArgReader: Next yields an
 * option's name, then Value or NoValue settles whether a value belongs to it, and this has to
 * happen before the following Next discards an attached value. Single values are checked as they
 * are read, except the seeds, which wait with the rules that join several options until the loop
 * is over. Bad input surfaces as a thrown UsageError.
 */
#include "cli/tool_options.h"

#include <cstdlib>
#include <sstream>
#include <thread>

#include "engine/search_driver.h"

namespace kubalto::cli {

// Digits are gathered as a positive magnitude and the sign is applied last, so the reach is
// symmetric: -9223372036854775807 is accepted, -9223372036854775808 is not.
std::optional<int64_t> ParseInteger(std::string_view text) {
  size_t pos = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) pos = 1;
  // Catches the empty text and a lone minus, which would otherwise skip the loop and come out as
  // 0.
  if (pos == text.size()) return std::nullopt;
  int64_t value = 0;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c < '0' || c > '9') return std::nullopt;
    // Tests before multiplying, because signed overflow is undefined. With value at
    // 922337203685477580 a digit 7 still fits, as (INT64_MAX - 7) / 10 is that same number; for a
    // digit 8 the quotient is one less and the text is refused.
    if (value > (INT64_MAX - (c - '0')) / 10) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.append(1, '\'').append(text).append(1, '\'');
  return quoted;
}

// Splits `--bound=70` into the returned `--bound` and a pending `70`; an argument without the
// leading dashes keeps its `=`. The index is not checked here, so call it only while Done() is
// false.
std::string ArgReader::Next() {
  std::string arg = args_[next_++];
  pending_value_.reset();
  if (arg.rfind("--", 0) == 0) {
    if (const size_t eq = arg.find('='); eq != std::string::npos) {
      // `--output=` leaves a pending empty string, which differs from no pending value: Value then
      // returns the empty string instead of taking the next argument.
      pending_value_ = arg.substr(eq + 1);
      arg.resize(eq);
    }
  }
  return arg;
}

std::string ArgReader::Value(const std::string& option) {
  if (pending_value_) {
    std::string value = *pending_value_;
    pending_value_.reset();
    return value;
  }
  if (Done()) throw UsageError{option + " needs a value"};
  // The next argument is taken whatever it looks like: in `--bound --quiet` the value is
  // `--quiet`, which the number check then turns down.
  return args_[next_++];
}

// Called for plain switches, so that `--quiet=1` is an error and the `1` is not silently dropped.
void ArgReader::NoValue(const std::string& option) {
  if (pending_value_) throw UsageError{option + " takes no value"};
}

int64_t ParseBound(const std::string& text) {
  const std::optional<int64_t> value = ParseInteger(text);
  if (!value) throw UsageError{"bad upper bound " + Quoted(text) + ": a whole number is expected"};
  if (const SetupError error = CheckUpperBound(*value); error != SetupError::kNone)
    throw UsageError{DescribeSetupError(error, *value)};
  return *value;
}

int DefaultJobs() {
  // The library may return 0 when it cannot tell the number of cores; a run still needs one
  // thread.
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(cores);
}

namespace {

// The most threads a run starts: far beyond any machine's cores, and low
// enough that a typo cannot exhaust the process's threads.
constexpr int64_t kMaxJobs = 1024;

int64_t ParsePositive(const std::string& option, const std::string& text) {
  const std::optional<int64_t> value = ParseInteger(text);
  if (!value || *value < 1)
    throw UsageError{"bad value " + Quoted(text) + " for " + option +
                     ": a positive whole number is expected"};
  return *value;
}

double ParseSeconds(const std::string& option, const std::string& text) {
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  // Written as !(seconds > 0) because strtod accepts "nan", which fails every comparison; the
  // upper limit also turns down infinity. The *end test catches trailing text, as in "5s".
  if (text.empty() || *end != '\0' || !(seconds > 0) || seconds > 1e9)
    throw UsageError{"bad value " + Quoted(text) + " for " + option +
                     ": seconds above 0 are expected"};
  return seconds;
}

// A:B with 0 <= A < B; whether B lies within the run is checked against
// its plan later.
UnitRange ParseUnits(const std::string& text) {
  const size_t colon = text.find(':');
  // Without a colon both halves stay empty and share the error below. Only the first colon splits,
  // so in "1:2:3" the second half is "2:3" and fails as a number.
  const std::optional<int64_t> first =
      colon == std::string::npos ? std::nullopt : ParseInteger(text.substr(0, colon));
  const std::optional<int64_t> end =
      colon == std::string::npos ? std::nullopt : ParseInteger(text.substr(colon + 1));
  if (!first || !end || *first < 0 || *end <= *first)
    throw UsageError{"bad value " + Quoted(text) +
                     " for --units: A:B with whole numbers 0 <= A < B is expected"};
  // Both numbers are known to be non-negative by now, so the conversion to the unsigned type keeps
  // their values. "3:7" means units 3 to 6.
  return {static_cast<size_t>(*first), static_cast<size_t>(*end)};
}

// The entries that the seeds, in the order of --seeds, belong to.
constexpr int kEntries[7] = {8, 10, 11, 12, 13, 14, 15};

// The seeds' own range check: each inside the pool 64-U..U+1, which the
// search relies on (a seed outside would index past the value flags).
void CheckSeedRanges(const int64_t (&values)[7], int64_t bound, const char* note) {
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
  // getline yields no empty piece after a final comma. Adding it makes "1,2,3,4,5,6," count as
  // seven parts, the last of which is then reported as not a number.
  if (!text.empty() && text.back() == ',') parts.emplace_back();
  if (parts.size() != 7)
    throw UsageError{"--seeds needs seven values (entries 8,10,11,12,13,14,15), got " +
                     std::to_string(parts.size()) + " in " + Quoted(text)};
  int64_t values[7];
  for (size_t i = 0; i < 7; ++i) {
    const std::optional<int64_t> value = ParseInteger(parts[i]);
    if (!value)
      throw UsageError{"bad seed of entry " + std::to_string(kEntries[i]) + ": " +
                       Quoted(parts[i]) + " is not a whole number"};
    values[i] = *value;
  }
  // Has to come before the narrowing to int32_t below, which would otherwise change a large value
  // before its range was looked at.
  CheckSeedRanges(values, bound, "");
  auto seed = [&](size_t i) { return static_cast<int32_t>(values[i]); };
  return Seeds{seed(0), seed(1), seed(2), seed(3), seed(4), seed(5), seed(6)};
}

}  // namespace

SearchOptions ParseSearchOptions(const std::vector<std::string>& args) {
  SearchOptions options;
  // Kept as text until the loop ends, since the seeds' range depends on the bound and --bound may
  // follow --seeds.
  std::optional<std::string> seeds_text;
  bool default_seeds = false;
  // Tells an explicit `--format text` from the untouched default, which --output may replace.
  bool format_given = false;
  ArgReader reader(args);
  while (!reader.Done()) {
    const std::string arg = reader.Next();
    if (arg == "--bound") {
      options.bound = ParseBound(reader.Value(arg));
    } else if (arg == "--seeds") {
      seeds_text = reader.Value(arg);
    } else if (arg == "--default-seeds") {
      reader.NoValue(arg);
      default_seeds = true;
    } else if (arg == "--reduce") {
      reader.NoValue(arg);
      options.reduce = true;
    } else if (arg == "--max-cubes") {
      options.max_cubes = ParsePositive(arg, reader.Value(arg));
    } else if (arg == "--time-limit") {
      options.time_limit = ParseSeconds(arg, reader.Value(arg));
    } else if (arg == "--format") {
      const std::string text = reader.Value(arg);
      if (text == "text") {
        options.format = Format::kText;
      } else if (text == "jsonl") {
        options.format = Format::kJsonl;
      } else {
        throw UsageError{"bad value " + Quoted(text) + " for --format: text or jsonl"};
      }
      format_given = true;
    } else if (arg == "--quiet") {
      reader.NoValue(arg);
      options.quiet = true;
    } else if (arg == "--jobs") {
      const std::string text = reader.Value(arg);
      const int64_t jobs = ParsePositive(arg, text);
      // Checked while still 64 bits wide, so the cast to int cannot cut the number down to one
      // that looks acceptable.
      if (jobs > kMaxJobs)
        throw UsageError{"bad value " + Quoted(text) + " for --jobs: at most " +
                         std::to_string(kMaxJobs)};
      options.jobs = static_cast<int>(jobs);
    } else if (arg == "--units") {
      options.units = ParseUnits(reader.Value(arg));
    } else if (arg == "--output") {
      options.output = reader.Value(arg);
      // An empty name stands for standard output in SearchOptions, so `--output=` must not slip
      // through as that.
      if (options.output.empty()) throw UsageError{"--output needs a file name"};
    } else if (arg == "--checkpoint") {
      options.checkpoint = reader.Value(arg);
      if (options.checkpoint.empty()) throw UsageError{"--checkpoint needs a file name"};
    } else if (arg == "--checkpoint-interval") {
      options.checkpoint_interval = ParseSeconds(arg, reader.Value(arg));
    } else {
      throw UsageError{"unknown argument " + Quoted(arg)};
    }
  }
  if (seeds_text && default_seeds)
    throw UsageError{"--seeds and --default-seeds exclude each other"};
  if (default_seeds) {
    const Seeds& d = kDefaultSeeds;
    // Same order as kEntries, because CheckSeedRanges pairs value and entry name by index.
    const int64_t values[7] = {d.seed8, d.seed10, d.seed11, d.seed12, d.seed13, d.seed14, d.seed15};
    CheckSeedRanges(values, options.bound, " (the default seeds need --bound 67 or more)");
    options.seeds_on = true;
    options.seeds = kDefaultSeeds;
  } else if (seeds_text) {
    options.seeds_on = true;
    options.seeds = ParseSeeds(*seeds_text, options.bound);
  }
  if (!options.checkpoint.empty() && options.output.empty())
    throw UsageError{"--checkpoint needs --output: the checkpoint records how far the output got"};
  if (!options.output.empty()) {
    if (format_given && options.format == Format::kText)
      throw UsageError{"--output writes JSON Lines; --format text cannot go with it"};
    options.format = Format::kJsonl;
    // An absent checkpoint is the empty string and cannot match here, as the output name is known
    // to be non-empty.
    if (options.output == options.checkpoint)
      throw UsageError{"--output and --checkpoint name the same file"};
  }
  return options;
}

}  // namespace kubalto::cli
