// Pieces shared by the searches that keep partial sums: integer division
// that rounds down or up, the pool of free values as a pair of bitsets
// (forward and reversed), and the walk over a level's candidates in the
// outside-in order, restricted to an interval and to a candidate mask.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kubalto {

constexpr int64_t FloorDiv(int64_t a, int64_t b) {  // b > 0
  return a / b - ((a % b != 0) && (a < 0));
}
constexpr int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// The outside-in order restricted to values lo..hi and to the candidates
// that a mask function admits, from a start value on. Position of v:
// 2(v - (65-U)) for v <= 32, 2(U - v) + 1 for v >= 33, so seeds one step
// outside the range (64-U, then U+1) come first. The two sides of the order
// (values up to 32 ascending, from 33 descending) each keep the mask of the
// 64 candidates around their cursor; masks stay valid for the whole level,
// since the pool is the same at each of its candidates.
template <class MaskFunction>
class MaskedWalk {
 public:
  explicit MaskedWalk(MaskFunction mask) : mask_(mask) {}

  void Init(int64_t u, int64_t start_value, int64_t lo, int64_t hi) {
    u_ = u;
    base_ = 65 - u;
    lo_ = lo;
    const int64_t start = start_value < 33 ? 2 * (start_value - base_) : 2 * (u - start_value) + 1;
    low_ = std::max(lo, base_ + CeilDiv(start, 2));
    low_end_ = std::min<int64_t>(hi, 32);
    high_ = std::min(hi, u - CeilDiv(start - 1, 2));
    high_end_ = std::max<int64_t>(lo, 33);
    if (hi - lo < 64) {
      // One mask serves both sides.
      low_base_ = high_base_ = lo;
      low_mask_ = high_mask_ = mask_(lo);
      low_valid_ = high_valid_ = true;
    }
  }
  void Clamp(int64_t lo, int64_t hi) {
    lo_ = std::max(lo_, lo);
    low_ = std::max(low_, lo);
    low_end_ = std::min(low_end_, hi);
    high_ = std::min(high_, hi);
    high_end_ = std::max(high_end_, lo);
  }
  bool Next(int64_t& x) {
    int64_t low = 0, high = 0;
    const bool low_left = PeekLow(low);
    const bool high_left = PeekHigh(high);
    if (low_left && (!high_left || low - base_ <= u_ - high)) {
      x = low;
      low_ = low + 1;
      return true;
    }
    if (high_left) {
      x = high;
      high_ = high - 1;
      return true;
    }
    return false;
  }

 private:
  bool PeekLow(int64_t& x) {
    while (low_ <= low_end_) {
      if (!low_valid_ || low_ >= low_base_ + 64) {
        low_base_ = low_;
        low_mask_ = mask_(low_base_);
        low_valid_ = true;
      }
      const uint64_t m = low_mask_ >> (low_ - low_base_);
      if (m == 0) {
        low_ = low_base_ + 64;
        continue;
      }
      x = low_ + std::countr_zero(m);
      if (x > low_end_) break;
      low_ = x;
      return true;
    }
    low_ = low_end_ + 1;
    return false;
  }
  bool PeekHigh(int64_t& x) {
    while (high_ >= high_end_) {
      if (!high_valid_ || high_ < high_base_) {
        // Never below lo: the rows' values are known to stay in the pool
        // only from lo on.
        high_base_ = std::max(high_ - 63, lo_);
        high_mask_ = mask_(high_base_);
        high_valid_ = true;
      }
      const int64_t k = high_ - high_base_;
      const uint64_t m = k >= 63 ? high_mask_ : high_mask_ & ((uint64_t{2} << k) - 1);
      if (m == 0) {
        high_ = high_base_ - 1;
        continue;
      }
      x = high_base_ + 63 - std::countl_zero(m);
      if (x < high_end_) break;
      high_ = x;
      return true;
    }
    high_ = high_end_ - 1;
    return false;
  }

  MaskFunction mask_;
  int64_t u_ = 0, base_ = 0, lo_ = 0;
  int64_t low_ = 0, low_end_ = -1;   // next value <= 32, ascending
  int64_t high_ = 0, high_end_ = 1;  // next value >= 33, descending
  int64_t low_base_ = 0, high_base_ = 0;
  uint64_t low_mask_ = 0, high_mask_ = 0;
  bool low_valid_ = false, high_valid_ = false;
};

// Free values lowest..highest as two bitsets, one forward and one
// reversed, each with kPad zero bits ("taken") on either side, so that a
// window reaching past the pool reads zeros instead of leaving the arrays.
class ValueBitsets {
 public:
  static constexpr int64_t kPad = 256;

  // Every value taken.
  void Reset(int64_t lowest, int64_t highest) {
    lowest_ = lowest;
    highest_ = highest;
    const auto words = static_cast<size_t>((highest - lowest + 1 + 2 * kPad) / 64 + 2);
    forward_.assign(words, 0);
    reversed_.assign(words, 0);
  }
  bool Free(int64_t v) const {
    const auto bit = static_cast<uint64_t>(ForwardBit(v));
    return ((forward_[bit >> 6] >> (bit & 63)) & 1) != 0;
  }
  void Set(int64_t v, bool free) {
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
  // Gives v the state it has in `from` (a set over the same values).
  void CopyBit(int64_t v, const ValueBitsets& from) {
    const auto forward = static_cast<uint64_t>(ForwardBit(v));
    const auto reversed = static_cast<uint64_t>(ReversedBit(v));
    const uint64_t f = uint64_t{1} << (forward & 63), r = uint64_t{1} << (reversed & 63);
    forward_[forward >> 6] = (forward_[forward >> 6] & ~f) | (from.forward_[forward >> 6] & f);
    reversed_[reversed >> 6] =
        (reversed_[reversed >> 6] & ~r) | (from.reversed_[reversed >> 6] & r);
  }
  // Bit i set when value v + i is free.
  uint64_t Upward(int64_t v) const { return Window(forward_, ForwardBit(v)); }
  // Bit i set when value v - i is free.
  uint64_t Downward(int64_t v) const { return Window(reversed_, ReversedBit(v)); }

 private:
  int64_t ForwardBit(int64_t v) const { return v - lowest_ + kPad; }
  int64_t ReversedBit(int64_t v) const { return highest_ - v + kPad; }
  // 64 bits of a bitset from bit `first` on.
  static uint64_t Window(const std::vector<uint64_t>& bits, int64_t first) {
    const auto at = static_cast<uint64_t>(first);
    const size_t word = at >> 6;
    const unsigned shift = at & 63;
    return (bits[word] >> shift) | ((bits[word + 1] << 1) << (63 - shift));
  }

  int64_t lowest_ = 0, highest_ = -1;
  std::vector<uint64_t> forward_, reversed_;
};

}  // namespace kubalto
