// FNV-1a, 64 bits: the one hash of the program's files and signatures (the
// checkpoint's checksum and output hash, a class's fingerprint, the
// signature of a run's cubes). Continued over successive pieces from
// kFnvOffset.
#pragma once

#include <cstdint>
#include <string_view>

namespace kubalto {

inline constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ull;
inline constexpr uint64_t kFnvPrime = 0x100000001b3ull;

constexpr uint64_t Fnv1aByte(uint64_t hash, uint64_t byte) {
  return (hash ^ (byte & 0xffu)) * kFnvPrime;
}

constexpr uint64_t Fnv1a(uint64_t hash, std::string_view bytes) {
  for (char c : bytes) hash = Fnv1aByte(hash, static_cast<unsigned char>(c));
  return hash;
}

// An entry of a cube as its signature takes it: its four bytes, low byte
// first.
constexpr uint64_t Fnv1aEntry(uint64_t hash, int64_t entry) {
  auto bits = static_cast<uint32_t>(entry);
  for (int byte = 0; byte < 4; ++byte, bits >>= 8) hash = Fnv1aByte(hash, bits);
  return hash;
}

}  // namespace kubalto
