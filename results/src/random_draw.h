// Draws that repeat on every machine: std::uniform_int_distribution is free
// to differ between libraries, and an audit's drawn seed must repeat it
// anywhere.
#pragma once

#include <cstdint>
#include <limits>
#include <random>

namespace kubalto::results {

// A number below n (n > 0) from a 64-bit generator.
inline uint64_t Below(std::mt19937_64& random, uint64_t n) {
  const uint64_t max = std::numeric_limits<uint64_t>::max();
  const uint64_t accepted_end = max - max % n;  // a multiple of n
  uint64_t x = random();
  while (x >= accepted_end) x = random();
  return x % n;
}

}  // namespace kubalto::results
