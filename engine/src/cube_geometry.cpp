/*
 * Splits the 64 entries of the cube into free ones, one per level, and derived ones, which the
 * line sums of 130 fix once enough free entries are known. Levels count down: a derived entry sits
 * at the level where the last free entry it depends on gets its value. The lists give the derived
 * entries by level, and DeriveEntry holds the formula for each, so an entry added to or moved
 * between lists needs its case kept in step. LevelOfEntry inverts the two level lookups by
 * scanning them. Nothing here changes state; DeriveEntry only reads the SearchState it is given.
 */
#include "kubalto/engine/cube_geometry.h"

#include <array>
#include <cassert>

#include "relation_table.h"

namespace kubalto {
namespace {

// The order within each list is the step order named beside the cases of DeriveEntry. The seven
// lists hold 54 different entries; the other ten, 8, 10 to 15, 44, 47 and 48, are the ones the
// formulas read.
constexpr std::array<int, 3> kLevel7 = {1, 52, 64};
constexpr std::array<int, 4> kLevel5 = {5, 9, 54, 55};
constexpr std::array<int, 1> kLevel4 = {3};
constexpr std::array<int, 9> kLevel3 = {16, 4, 6, 7, 2, 49, 58, 59, 61};
constexpr std::array<int, 3> kLevel2 = {21, 24, 41};
constexpr std::array<int, 3> kLevel1 = {18, 30, 35};
constexpr std::array<int, 31> kLevel0 = {32, 17, 19, 20, 22, 23, 25, 26, 27, 28, 29,
                                         31, 33, 34, 36, 37, 38, 39, 40, 42, 43, 45,
                                         46, 50, 51, 53, 56, 57, 60, 62, 63};

}  // namespace

// The level must lie in 0..kLevelCount-1; only the assert checks this, so a build with NDEBUG
// indexes the table unchecked.
int FreeEntry(int level) {
  assert(level >= 0 && level < kLevelCount);
  return kFreeEntry[static_cast<size_t>(level)];
}

// The span views a constant array of static lifetime, so callers may keep it.
std::span<const int> DerivedEntries(int level) {
  switch (level) {
    case 7: return kLevel7;
    case 5: return kLevel5;
    case 4: return kLevel4;
    case 3: return kLevel3;
    case 2: return kLevel2;
    case 1: return kLevel1;
    case 0: return kLevel0;
    // Levels 6, 8 and 9 fix nothing new: even entry 1 needs 8, 12 and 13 together. Unlike
    // FreeEntry, a level out of range gives an empty span, not an assert.
    default: return {};
  }
}

int LevelOfEntry(int n) {
  for (int level = 0; level < kLevelCount; ++level) {
    if (FreeEntry(level) == n) return level;
    for (int derived : DerivedEntries(level))
      if (derived == n) return level;
  }
  // Reached when n is no entry number, such as 0 or 65.
  return -1;
}

int64_t DeriveEntry(const SearchState& state, int n) {
  // Widens to 64 bits before the multiplications, so that they don't run in a narrower type.
  const auto E = [&state](int k) { return int64_t{state.entry[static_cast<size_t>(k)]}; };
  switch (n) {
    // With entries 8, 12, 13 = 30, 25, 10, entry 1 is 45, entry 52 is 35 and entry 64 is 20.
    // Entries 1 and 64 always add up to 65.
    case 1:  // level 7, step 1
      return E(8) + E(12) - E(13);
    case 52:  // level 7, step 2
      return 2 * E(8) + 2 * E(12) - E(13) - 65;
    case 64:  // level 7, step 3
      return -E(8) - E(12) + E(13) + 65;
    case 5:  // level 5, step 1
      return -E(8) + E(10) + E(11);
    // Closes the column 1, 5, 9, 13: entries 1 and 5 add up to E(12) - E(13) + E(10) + E(11), and
    // everything but 130 cancels.
    case 9:  // level 5, step 2
      return -E(12) - E(10) - E(11) + 130;
    case 54:  // level 5, step 3
      return 2 * E(8) + 2 * E(12) - 2 * E(13) + E(11) - 65;
    case 55:  // level 5, step 4
      return -2 * E(8) - 2 * E(12) + 2 * E(13) + E(10) + 65;
    // Known one level before entry 7, although both lie in the column 3, 7, 11, 15: entry 7
    // contains -E(15), which cancels against entry 15 itself.
    case 3:  // level 4, step 1
      return -E(8) - E(12) + 2 * E(13) + E(10) - E(11) + E(14);
    case 16:  // level 3, step 1
      return -E(13) - E(14) - E(15) + 130;
    case 4:  // level 3, step 2
      return -E(8) - E(12) + E(13) + E(14) + E(15);
    case 6:  // level 3, step 3
      return -E(8) - E(12) + 2 * E(13) - E(11) + E(14) + E(15);
    case 7:  // level 3, step 4
      return E(8) + E(12) - 2 * E(13) - E(10) - E(14) - E(15) + 130;
    case 2:  // level 3, step 5
      return E(8) + E(12) - 2 * E(13) - E(10) + E(11) - 2 * E(14) - E(15) + 130;
    case 49:  // level 3, step 6
      return -2 * E(8) - 2 * E(12) + E(13) - E(14) - E(15) + 195;
    case 58:  // level 3, step 7
      return -E(8) - E(12) - E(10) - E(14) - E(15) + 195;
    case 59:  // level 3, step 8
      return E(8) + E(12) - E(11) + E(14) + E(15) - 65;
    case 61:  // level 3, step 9
      return E(8) + E(12) - E(13) + E(14) + E(15) - 65;
    case 21:  // level 2, step 1
      return -2 * E(8) - 2 * E(12) + 2 * E(13) + E(44) + 65;
    case 24:  // level 2, step 2
      return 2 * E(8) + 2 * E(12) - 2 * E(13) - E(14) - E(15) - E(44) + 65;
    case 41:  // level 2, step 3
      return -E(14) - E(15) - E(44) + 130;
    case 18:  // level 1, step 1
      return -2 * E(8) - 2 * E(12) + 2 * E(13) + E(47) + 65;
    case 30:  // level 1, step 2
      return E(8) + E(12) - 2 * E(13) - E(47) + 65;
    case 35:  // level 1, step 3
      return -E(8) - E(12) - E(47) + 130;
    // From here on entry 48 is needed too. This one closes the pillar 16, 32, 48, 64.
    case 32:  // level 0, step 1
      return E(8) + E(12) + E(14) + E(15) - E(48) - 65;
    case 17:  // level 0, step 2
      return -4 * E(8) - 2 * E(12) + 2 * E(13) + 2 * E(11) - 2 * E(14) + 2 * E(44) + 2 * E(47) +
             3 * E(48) - 65;
    case 19:  // level 0, step 3
      return 6 * E(8) + 4 * E(12) - 4 * E(13) - E(10) - E(11) - 2 * E(44) - E(47) - 2 * E(48) + 65;
    case 20:  // level 0, step 4
      return E(10) - E(11) + 2 * E(14) - 2 * E(47) - E(48) + 65;
    case 22:  // level 0, step 5
      return 2 * E(8) + E(12) - E(13) - E(11) + E(14) - E(44) - E(47) - E(48) + 65;
    case 23:  // level 0, step 6
      return -2 * E(8) - E(12) + E(13) + E(11) + E(15) + E(44) + E(47) + E(48) - 65;
    case 25:  // level 0, step 7
      return 3 * E(8) + 3 * E(12) - 2 * E(13) + E(10) - E(11) + 3 * E(14) + E(15) - E(44) -
             2 * E(47) - 2 * E(48) - 65;
    case 26:  // level 0, step 8
      return -E(8) + E(13) + E(11) - E(14) + E(44) + E(47) + E(48) - 65;
    case 27:  // level 0, step 9
      return E(8) - E(13) - E(11) - E(15) - E(44) - E(47) - E(48) + 195;
    case 28:  // level 0, step 10
      return -3 * E(8) - 3 * E(12) + 2 * E(13) - E(10) + E(11) - 2 * E(14) + E(44) + 2 * E(47) +
             2 * E(48) + 65;
    case 29:  // level 0, step 11
      return 3 * E(8) + E(12) - 2 * E(13) - E(10) - E(11) - E(14) - E(15) - 2 * E(44) - E(48) + 195;
    case 31:  // level 0, step 12
      return -5 * E(8) - 3 * E(12) + 4 * E(13) + E(10) + E(11) + 2 * E(44) + E(47) + 2 * E(48) - 65;
    case 33:  // level 0, step 13
      return 5 * E(8) + 3 * E(12) - 2 * E(13) - 2 * E(11) + 3 * E(14) + E(15) - 2 * E(44) -
             2 * E(47) - 3 * E(48);
    case 34:  // level 0, step 14
      return -3 * E(8) - E(12) + 2 * E(13) + E(10) + E(11) + 2 * E(44) + E(47) + 2 * E(48) - 130;
    case 36:  // level 0, step 15
      return -E(8) - E(12) - E(10) + E(11) - 3 * E(14) - E(15) + 2 * E(47) + E(48) + 130;
    case 37:  // level 0, step 16
      return -E(8) - E(12) - E(10) + E(11) - 2 * E(14) + E(44) + 2 * E(47) + 2 * E(48);
    case 38:  // level 0, step 17
      return -3 * E(8) - 2 * E(12) + E(13) + E(11) - 2 * E(14) - E(15) + E(44) + E(47) + E(48) +
             130;
    case 39:  // level 0, step 18
      return 3 * E(8) + 2 * E(12) - E(13) - E(11) + E(14) - E(44) - E(47) - E(48);
    case 40:  // level 0, step 19
      return E(8) + E(12) + E(10) - E(11) + 3 * E(14) + E(15) - E(44) - 2 * E(47) - 2 * E(48);
    case 42:  // level 0, step 20
      return 2 * E(8) + E(12) - E(13) - E(11) + 2 * E(14) + E(15) - E(44) - E(47) - E(48);
    // Entries 22 and 43 add up to 65, the rest of the space diagonal 1, 22, 43, 64; a change to
    // one formula must be mirrored in the other.
    case 43:  // level 0, step 21
      return -2 * E(8) - E(12) + E(13) + E(11) - E(14) + E(44) + E(47) + E(48);
    case 45:  // level 0, step 22
      return -4 * E(8) - 2 * E(12) + 2 * E(13) + E(10) + E(11) + 2 * E(44) + E(48);
    case 46:  // level 0, step 23
      return 4 * E(8) + 2 * E(12) - 2 * E(13) - E(10) - E(11) - 2 * E(44) - E(47) - 2 * E(48) + 130;
    case 50:  // level 0, step 24
      return 4 * E(8) + 2 * E(12) - 2 * E(13) - 2 * E(11) + 2 * E(14) + E(15) - 2 * E(44) -
             2 * E(47) - 2 * E(48) + 65;
    case 51:  // level 0, step 25
      return -4 * E(8) - 2 * E(12) + 2 * E(13) + 2 * E(11) - E(14) + 2 * E(44) + 2 * E(47) +
             2 * E(48) - 65;
    case 53:  // level 0, step 26
      return 4 * E(8) + 3 * E(12) - 2 * E(13) - 2 * E(11) + 2 * E(14) - 2 * E(44) - 2 * E(47) -
             2 * E(48) + 65;
    case 56:  // level 0, step 27
      return -4 * E(8) - 3 * E(12) + 2 * E(13) - E(10) + E(11) - 2 * E(14) + 2 * E(44) + 2 * E(47) +
             2 * E(48) + 65;
    case 57:  // level 0, step 28
      return -3 * E(8) - 2 * E(12) + 2 * E(13) + 2 * E(11) - 2 * E(14) + 2 * E(44) + 2 * E(47) +
             2 * E(48) - 65;
    case 60:  // level 0, step 29
      return 3 * E(8) + 2 * E(12) - 2 * E(13) + E(10) - E(11) + 2 * E(14) - 2 * E(44) - 2 * E(47) -
             2 * E(48) + 65;
    case 62:  // level 0, step 30
      return -5 * E(8) - 3 * E(12) + 4 * E(13) + E(10) + E(11) - E(14) + 2 * E(44) + 2 * E(47) +
             2 * E(48) - 65;
    case 63:  // level 0, step 31
      return 5 * E(8) + 3 * E(12) - 4 * E(13) - E(10) - E(11) - E(15) - 2 * E(44) - 2 * E(47) -
             2 * E(48) + 195;
    // Free entries land here as well as numbers outside 1..64. With asserts compiled out the
    // result is 0, which a caller can't tell from a derived value of 0.
    default: assert(false && "not a derived entry"); return 0;
  }
}

}  // namespace kubalto
