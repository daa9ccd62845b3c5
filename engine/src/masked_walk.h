// The walk over a level's candidates in the outside-in order, restricted to
// an interval and to a candidate mask, shared by the searches that keep
// partial sums (the fast search and the census).
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "value_bits.h"

namespace kubalto {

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

}  // namespace kubalto
