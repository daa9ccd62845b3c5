// The one record that a run works on, and the pool of free values.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kubalto/engine/cube_checker.h"

namespace kubalto {

inline constexpr int kEntryCount = 64;
inline constexpr int kLevelCount = 10;
inline constexpr int32_t kMirrorSum = 65;  // the mirror of x is 65 - x
inline constexpr int32_t kLineSum = 130;

// Availability flags by value over a fixed index range: 1 = free, 0 = held by
// an entry on the current search path. The range is fixed at set-up and never
// follows the limits when a bound reduction narrows them.
class ValueFlags {
 public:
  // Builds a new pool over lowest..highest (both included), every flag 1.
  // Throws std::bad_alloc when the flags cannot be allocated. The largest
  // pools take seconds to fill (every page is touched), so the flags are
  // filled in slices and `cancelled`, when given, is asked between them;
  // returns false, the pool unchanged, when it says yes.
  template <typename Cancelled>
  bool Reset(int32_t lowest, int32_t highest, const Cancelled& cancelled) {
    constexpr size_t kSlice = size_t{1} << 20;
    const auto size = static_cast<size_t>(int64_t{highest} - lowest + 1);
    std::vector<int32_t> fresh;
    fresh.reserve(size);
    while (fresh.size() < size) {
      if (cancelled()) return false;
      fresh.insert(fresh.end(), std::min(kSlice, size - fresh.size()), 1);
    }
    flags_.swap(fresh);
    lowest_ = lowest;
    highest_ = highest;
    return true;
  }
  void Reset(int32_t lowest, int32_t highest) {
    Reset(lowest, highest, [] { return false; });
  }

  bool Contains(int64_t value) const { return value >= lowest_ && value <= highest_; }
  int32_t Flag(int32_t value) const {
    assert(Contains(value));
    return flags_[static_cast<size_t>(int64_t{value} - lowest_)];
  }
  bool IsFree(int32_t value) const { return Flag(value) == 1; }

  // The only two writers of a flag.
  void Claim(int32_t value) { Slot(value) = 0; }
  void Release(int32_t value) { Slot(value) = 1; }

  bool AllFree() const {
    for (int32_t flag : flags_)
      if (flag != 1) return false;
    return true;
  }
  int32_t lowest() const { return lowest_; }
  int32_t highest() const { return highest_; }
  size_t size() const { return flags_.size(); }

 private:
  int32_t& Slot(int32_t value) {
    assert(Contains(value));
    return flags_[static_cast<size_t>(int64_t{value} - lowest_)];
  }

  std::vector<int32_t> flags_;
  int32_t lowest_ = 0;
  int32_t highest_ = -1;
};

// The seven seeds of the first layer, by the entry they seed.
struct Seeds {
  int32_t seed8 = 0, seed10 = 0, seed11 = 0, seed12 = 0, seed13 = 0, seed14 = 0, seed15 = 0;
};

// The seeds as a list, in the order of their entries (8, 10, 11, 12, 13,
// 14, 15), as files, options and the window's boxes list them.
using SeedValues = std::array<int32_t, 7>;
constexpr SeedValues SeedValuesOf(const Seeds& s) {
  return {s.seed8, s.seed10, s.seed11, s.seed12, s.seed13, s.seed14, s.seed15};
}
constexpr Seeds SeedsOf(const SeedValues& v) { return {v[0], v[1], v[2], v[3], v[4], v[5], v[6]}; }

// The entries of a search path, indexed 1..64 (index 0 is unused) so that
// code reads like the cube's own numbering.
using PathEntries = std::array<int32_t, kEntryCount + 1>;

// The cube that a path's entries make (entry n at index n - 1): the one
// conversion from a search's numbering to the cube everyone else reads.
inline Cube CubeOfEntries(const PathEntries& entry) {
  Cube cube;
  for (int n = 1; n <= kEntryCount; ++n)
    cube[static_cast<size_t>(n - 1)] = entry[static_cast<size_t>(n)];
  return cube;
}

// Everything one search reads and writes.
struct SearchState {
  PathEntries entry{};
  // The interval every value lies in; a bound reduction narrows it.
  int32_t lower_limit = 0;
  int32_t upper_limit = 0;
  int32_t candidate = 0;
  ValueFlags value_pool;
  int32_t solution_count = 0;
  Seeds seeds;
  // False until the first descent has started from the seeds.
  bool seeds_consumed = true;
  int32_t solution_extent = 0;
  int32_t best_upper_bound = 0;
  // The level a search unwinds to after a reduction (0: none).
  int32_t unwind_level = 0;
};

// -3, 48, 16, 62, 17, 6, 56: a start from which every U from 69 up finds
// its first cube on the very first descent.
inline constexpr Seeds kDefaultSeeds{-3, 48, 16, 62, 17, 6, 56};

// The seed of the free entry of a seeded level (9 down to 3).
inline int32_t SeedOfLevel(const SearchState& s, int level) {
  switch (level) {
    case 9: return s.seeds.seed8;
    case 8: return s.seeds.seed12;
    case 7: return s.seeds.seed13;
    case 6: return s.seeds.seed10;
    case 5: return s.seeds.seed11;
    case 4: return s.seeds.seed14;
    default: return s.seeds.seed15;
  }
}

// The extent of a value: the larger of v and its mirror.
inline constexpr int64_t Extent(int64_t v) { return v > kMirrorSum - v ? v : kMirrorSum - v; }

}  // namespace kubalto
