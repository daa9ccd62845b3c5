// The options of `kubalto-search` and the helpers that read them, shared by
// its commands (search, units, merge, verify).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cube_symmetry.h"
#include "engine/search_state.h"

namespace kubalto::cli {

// Bad usage or unusable input: the tool prints the message and exits with 2.
struct UsageError {
  std::string message;
};

// A whole decimal number, optionally with one leading minus; nullopt for
// anything else, including "-" alone and values beyond 64 bits' reach.
std::optional<int64_t> ParseInteger(std::string_view text);

// 'text' in single quotes, for messages.
std::string Quoted(std::string_view text);

enum class Format { kText, kJsonl };

// A half-open range of work units, A..B-1.
struct UnitRange {
  size_t first = 0;
  size_t end = 0;
  bool operator==(const UnitRange&) const = default;
};

struct SearchOptions {
  int64_t bound = 100;
  bool seeds_on = false;
  Seeds seeds;
  bool reduce = false;
  int64_t max_cubes = 0;  // 0: no limit
  double time_limit = 0;  // 0: no limit
  Format format = Format::kText;
  bool quiet = false;
  int jobs = 0;  // 0: not given, one per core
  std::optional<UnitRange> units;
  std::string output;      // empty: standard output
  std::string checkpoint;  // empty: none
  double checkpoint_interval = 5;
  // `census`: one canonical cube per class of symmetric images.
  bool census = false;
  CanonicalRule rule = CanonicalRule::kCentral;
};

// Reads the search options; throws UsageError naming the bad argument.
SearchOptions ParseSearchOptions(const std::vector<std::string>& args);

int64_t ParseBound(const std::string& text);

// The number of worker threads when --jobs is not given.
int DefaultJobs();

// Walks the arguments, taking `--name value` and `--name=value` alike.
class ArgReader {
 public:
  explicit ArgReader(const std::vector<std::string>& args) : args_(args) {}
  bool Done() const { return next_ >= args_.size(); }
  std::string Next();
  std::string Value(const std::string& option);
  void NoValue(const std::string& option);

 private:
  const std::vector<std::string>& args_;
  size_t next_ = 0;
  std::optional<std::string> pending_value_;
};

}  // namespace kubalto::cli
