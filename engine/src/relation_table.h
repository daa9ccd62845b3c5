// The free entry of each level and the 54 relations as coefficients, for
// searches that keep partial sums. Row r gives derived entry `entry`, placed
// at `level`, as constant + sum over levels k of coef[k] * Entry(kFreeEntry[k]).
// Rows run in placement order: level 7, 5, 4, 3, 2, 1, 0, each in step order.
#pragma once

#include <array>
#include <cstdint>

#include "kubalto/engine/search_state.h"

namespace kubalto {

// The free entry chosen at each level (9 = outermost ... 0 = innermost).
inline constexpr std::array<int, kLevelCount> kFreeEntry = {48, 47, 44, 15, 14, 11, 10, 13, 12, 8};

struct Relation {
  int entry;
  int level;
  int32_t constant;
  std::array<int32_t, kLevelCount> coef;  // by level of the free entry
};

inline constexpr int kRelationCount = 54;

// clang-format off
inline constexpr std::array<Relation, kRelationCount> kRelations = {{
    { 1, 7,    0, { 0,  0,  0,  0,  0,  0,  0, -1,  1,  1}},
    {52, 7,  -65, { 0,  0,  0,  0,  0,  0,  0, -1,  2,  2}},
    {64, 7,   65, { 0,  0,  0,  0,  0,  0,  0,  1, -1, -1}},
    { 5, 5,    0, { 0,  0,  0,  0,  0,  1,  1,  0,  0, -1}},
    { 9, 5,  130, { 0,  0,  0,  0,  0, -1, -1,  0, -1,  0}},
    {54, 5,  -65, { 0,  0,  0,  0,  0,  1,  0, -2,  2,  2}},
    {55, 5,   65, { 0,  0,  0,  0,  0,  0,  1,  2, -2, -2}},
    { 3, 4,    0, { 0,  0,  0,  0,  1, -1,  1,  2, -1, -1}},
    {16, 3,  130, { 0,  0,  0, -1, -1,  0,  0, -1,  0,  0}},
    { 4, 3,    0, { 0,  0,  0,  1,  1,  0,  0,  1, -1, -1}},
    { 6, 3,    0, { 0,  0,  0,  1,  1, -1,  0,  2, -1, -1}},
    { 7, 3,  130, { 0,  0,  0, -1, -1,  0, -1, -2,  1,  1}},
    { 2, 3,  130, { 0,  0,  0, -1, -2,  1, -1, -2,  1,  1}},
    {49, 3,  195, { 0,  0,  0, -1, -1,  0,  0,  1, -2, -2}},
    {58, 3,  195, { 0,  0,  0, -1, -1,  0, -1,  0, -1, -1}},
    {59, 3,  -65, { 0,  0,  0,  1,  1, -1,  0,  0,  1,  1}},
    {61, 3,  -65, { 0,  0,  0,  1,  1,  0,  0, -1,  1,  1}},
    {21, 2,   65, { 0,  0,  1,  0,  0,  0,  0,  2, -2, -2}},
    {24, 2,   65, { 0,  0, -1, -1, -1,  0,  0, -2,  2,  2}},
    {41, 2,  130, { 0,  0, -1, -1, -1,  0,  0,  0,  0,  0}},
    {18, 1,   65, { 0,  1,  0,  0,  0,  0,  0,  2, -2, -2}},
    {30, 1,   65, { 0, -1,  0,  0,  0,  0,  0, -2,  1,  1}},
    {35, 1,  130, { 0, -1,  0,  0,  0,  0,  0,  0, -1, -1}},
    {32, 0,  -65, {-1,  0,  0,  1,  1,  0,  0,  0,  1,  1}},
    {17, 0,  -65, { 3,  2,  2,  0, -2,  2,  0,  2, -2, -4}},
    {19, 0,   65, {-2, -1, -2,  0,  0, -1, -1, -4,  4,  6}},
    {20, 0,   65, {-1, -2,  0,  0,  2, -1,  1,  0,  0,  0}},
    {22, 0,   65, {-1, -1, -1,  0,  1, -1,  0, -1,  1,  2}},
    {23, 0,  -65, { 1,  1,  1,  1,  0,  1,  0,  1, -1, -2}},
    {25, 0,  -65, {-2, -2, -1,  1,  3, -1,  1, -2,  3,  3}},
    {26, 0,  -65, { 1,  1,  1,  0, -1,  1,  0,  1,  0, -1}},
    {27, 0,  195, {-1, -1, -1, -1,  0, -1,  0, -1,  0,  1}},
    {28, 0,   65, { 2,  2,  1,  0, -2,  1, -1,  2, -3, -3}},
    {29, 0,  195, {-1,  0, -2, -1, -1, -1, -1, -2,  1,  3}},
    {31, 0,  -65, { 2,  1,  2,  0,  0,  1,  1,  4, -3, -5}},
    {33, 0,    0, {-3, -2, -2,  1,  3, -2,  0, -2,  3,  5}},
    {34, 0, -130, { 2,  1,  2,  0,  0,  1,  1,  2, -1, -3}},
    {36, 0,  130, { 1,  2,  0, -1, -3,  1, -1,  0, -1, -1}},
    {37, 0,    0, { 2,  2,  1,  0, -2,  1, -1,  0, -1, -1}},
    {38, 0,  130, { 1,  1,  1, -1, -2,  1,  0,  1, -2, -3}},
    {39, 0,    0, {-1, -1, -1,  0,  1, -1,  0, -1,  2,  3}},
    {40, 0,    0, {-2, -2, -1,  1,  3, -1,  1,  0,  1,  1}},
    {42, 0,    0, {-1, -1, -1,  1,  2, -1,  0, -1,  1,  2}},
    {43, 0,    0, { 1,  1,  1,  0, -1,  1,  0,  1, -1, -2}},
    {45, 0,    0, { 1,  0,  2,  0,  0,  1,  1,  2, -2, -4}},
    {46, 0,  130, {-2, -1, -2,  0,  0, -1, -1, -2,  2,  4}},
    {50, 0,   65, {-2, -2, -2,  1,  2, -2,  0, -2,  2,  4}},
    {51, 0,  -65, { 2,  2,  2,  0, -1,  2,  0,  2, -2, -4}},
    {53, 0,   65, {-2, -2, -2,  0,  2, -2,  0, -2,  3,  4}},
    {56, 0,   65, { 2,  2,  2,  0, -2,  1, -1,  2, -3, -4}},
    {57, 0,  -65, { 2,  2,  2,  0, -2,  2,  0,  2, -2, -3}},
    {60, 0,   65, {-2, -2, -2,  0,  2, -1,  1, -2,  2,  3}},
    {62, 0,  -65, { 2,  2,  2,  0, -1,  1,  1,  4, -3, -5}},
    {63, 0,  195, {-2, -2, -2, -1,  0, -1, -1, -4,  3,  5}},
}};
// clang-format on

// Every entry is placed exactly once: as a level's free entry or by one row.
static_assert([] {
  std::array<int, kEntryCount + 1> placed{};
  for (int n : kFreeEntry) ++placed[static_cast<size_t>(n)];
  for (const Relation& r : kRelations) ++placed[static_cast<size_t>(r.entry)];
  for (int n = 1; n <= kEntryCount; ++n)
    if (placed[static_cast<size_t>(n)] != 1) return false;
  return true;
}());

// Rows of levels above `level`, and of `level` and above: the level's own
// rows are [RelationsAbove(level), RelationsFrom(level)); the rows of inner
// levels follow up to the end.
constexpr int RelationsAbove(int level) {
  int count = 0;
  for (const Relation& r : kRelations) count += r.level > level;
  return count;
}
constexpr int RelationsFrom(int level) {
  int count = 0;
  for (const Relation& r : kRelations) count += r.level >= level;
  return count;
}

// The row that derives entry n; -1 for a free entry.
constexpr int RowOfEntry(int n) {
  for (int r = 0; r < kRelationCount; ++r)
    if (kRelations[r].entry == n) return r;
  return -1;
}

}  // namespace kubalto
