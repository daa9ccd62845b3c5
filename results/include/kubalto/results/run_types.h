// Small value types that a run and the files it writes share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kubalto::results {

// A half-open range of work units, A..B-1.
struct UnitRange {
  size_t first = 0;
  size_t end = 0;
  bool operator==(const UnitRange&) const = default;
};

// "A:B", as --units takes it.
inline std::string RangeText(const UnitRange& units) {
  return std::to_string(units.first) + ":" + std::to_string(units.end);
}

// Counts carried from one part of a run to the next.
struct RunTotals {
  int64_t cubes = 0;
  int64_t progress_updates = 0;
  int32_t best_upper_bound = 0;
  double seconds = 0;
};

// What two runs' identities (run_description.h) are compared by, in order.
enum class IdentityField {
  kMode,
  kCounts,
  kFillOrder,
  kRule,
  kEngine,
  kBound,
  kSeeds,
  kReduction,
  kCubeLimit,
  kUnitCount,
  kUnits,
};

// The first field in which two identities differ, with its value in each.
struct IdentityDifference {
  IdentityField field = IdentityField::kMode;
  std::string there;  // in the identity compared (a checkpoint's, a slice's)
  std::string here;   // in the one it is compared with (the request's)
};

}  // namespace kubalto::results
