// Pieces shared by the searches that keep partial sums: exact division for
// candidate intervals, the bitset of free values with its 64-bit windows,
// and the order in which a level's rows bound its free entry.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "relation_table.h"

namespace kubalto {

constexpr int64_t FloorDiv(int64_t a, int64_t b) {  // b > 0
  return a / b - ((a % b != 0) && (a < 0));
}
constexpr int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// The free values of a pool low..high as a bitset, kept forward and
// reversed, so that the free values a +1 or -1 row reaches over 64
// consecutive candidates are one window of one of them. Both carry kPad
// zero bits ("taken") on either side, so that a window reaching past the
// pool reads zeros instead of leaving the arrays.
class ValueBits {
 public:
  static constexpr int64_t kPad = 256;

  // The 64-bit words of each of the two bitsets over `values` values.
  static constexpr size_t WordsFor(int64_t values) {
    return static_cast<size_t>((values + 2 * kPad) / 64 + 2);
  }

  // Every value of low..high taken. Allocates; call outside the hot loop.
  void Reset(int64_t low, int64_t high) {
    low_ = low;
    high_ = high;
    forward_.assign(WordsFor(high - low + 1), 0);
    reversed_.assign(forward_.size(), 0);
  }

  bool Taken(int64_t v) const {
    const auto bit = static_cast<uint64_t>(ForwardBit(v));
    return ((forward_[bit >> 6] >> (bit & 63)) & 1) == 0;
  }
  // The only two writers.
  void Claim(int64_t v) { SetFree(v, false); }
  void Release(int64_t v) { SetFree(v, true); }

  // Bit i set when value v + i is free.
  uint64_t ForwardWindow(int64_t v) const { return Window(forward_, ForwardBit(v)); }
  // Bit i set when value v - i is free.
  uint64_t ReversedWindow(int64_t v) const { return Window(reversed_, ReversedBit(v)); }

  int64_t low() const { return low_; }
  int64_t high() const { return high_; }

 private:
  int64_t ForwardBit(int64_t v) const { return v - low_ + kPad; }
  int64_t ReversedBit(int64_t v) const { return high_ - v + kPad; }

  void SetFree(int64_t v, bool free) {
    const auto forward = static_cast<uint64_t>(ForwardBit(v));
    const auto reversed = static_cast<uint64_t>(ReversedBit(v));
    const uint64_t f = uint64_t{1} << (forward & 63), r = uint64_t{1} << (reversed & 63);
    if (free) {
      forward_[forward >> 6] |= f;
      reversed_[reversed >> 6] |= r;
    } else {
      forward_[forward >> 6] &= ~f;
      reversed_[reversed >> 6] &= ~r;
    }
  }

  // 64 bits of a bitset from bit `first` on.
  static uint64_t Window(const std::vector<uint64_t>& bits, int64_t first) {
    const auto at = static_cast<uint64_t>(first);
    const size_t word = at >> 6;
    const unsigned shift = at & 63;
    return (bits[word] >> shift) | ((bits[word + 1] << 1) << (63 - shift));
  }

  int64_t low_ = 0, high_ = -1;
  std::vector<uint64_t> forward_;
  std::vector<uint64_t> reversed_;
};

// The level's own rows, largest coefficient of its free entry first: they
// bound the free entry most tightly, so an empty interval shows soonest.
template <int L>
constexpr auto BoundsOrder() {
  constexpr int kFirst = RelationsAbove(L);
  constexpr int kEnd = RelationsFrom(L);
  std::array<int, kEnd - kFirst> order{};
  for (int i = 0; i < kEnd - kFirst; ++i) order[i] = kFirst + i;
  for (size_t i = 1; i < order.size(); ++i) {
    for (size_t j = i; j > 0; --j) {
      const auto weight = [](int r) {
        const int32_t c = kRelations[r].coef[L];
        return c < 0 ? -c : c;
      };
      if (weight(order[j]) <= weight(order[j - 1])) break;
      std::swap(order[j], order[j - 1]);
    }
  }
  return order;
}

}  // namespace kubalto
