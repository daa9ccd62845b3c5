// Geometry of the 4x4x4 cube: which entries are free at which search level,
// and the relations that derive the other 54 entries from them.
#pragma once

#include <cstdint>
#include <span>

#include "kubalto/engine/search_state.h"

namespace kubalto {

// Entry n (1..64) sits in layer (n-1)/16, row ((n-1)%16)/4, column (n-1)%4.
inline constexpr int EntryLayer(int n) { return (n - 1) / 16; }
inline constexpr int EntryRow(int n) { return ((n - 1) % 16) / 4; }
inline constexpr int EntryColumn(int n) { return (n - 1) % 4; }

// The free entry chosen at a level (9 = outermost ... 0 = innermost).
int FreeEntry(int level);

// The entries a level derives, in the order they are placed; empty for
// levels 9, 8 and 6.
std::span<const int> DerivedEntries(int level);

// The level at which entry n is placed (as free or derived entry).
int LevelOfEntry(int n);

// Value of derived entry n from the free entries currently in `state`.
// Exact: computed in 64 bits, so a value beyond the 32-bit range comes out
// as it is and fails any range test.
int64_t DeriveEntry(const SearchState& state, int n);

}  // namespace kubalto
