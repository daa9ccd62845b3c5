#include "kubalto/engine/cube_checker.h"

#include <algorithm>
#include <array>
#include <utility>

namespace kubalto {
namespace {

// Entry number of the cell at layer l, row r, column c.
int At(int l, int r, int c) { return 16 * l + 4 * r + c + 1; }

std::vector<std::array<int, 4>> BuildLines() {
  std::vector<std::array<int, 4>> lines;
  // Rows, columns and pillars: one coordinate runs, two stay.
  for (int a = 0; a < 4; ++a) {
    for (int b = 0; b < 4; ++b) {
      lines.push_back({At(a, b, 0), At(a, b, 1), At(a, b, 2), At(a, b, 3)});
      lines.push_back({At(a, 0, b), At(a, 1, b), At(a, 2, b), At(a, 3, b)});
      lines.push_back({At(0, a, b), At(1, a, b), At(2, a, b), At(3, a, b)});
    }
  }
  // Both diagonals of each orthogonal plane: one coordinate stays.
  for (int k = 0; k < 4; ++k) {
    lines.push_back({At(k, 0, 0), At(k, 1, 1), At(k, 2, 2), At(k, 3, 3)});
    lines.push_back({At(k, 0, 3), At(k, 1, 2), At(k, 2, 1), At(k, 3, 0)});
    lines.push_back({At(0, k, 0), At(1, k, 1), At(2, k, 2), At(3, k, 3)});
    lines.push_back({At(0, k, 3), At(1, k, 2), At(2, k, 1), At(3, k, 0)});
    lines.push_back({At(0, 0, k), At(1, 1, k), At(2, 2, k), At(3, 3, k)});
    lines.push_back({At(0, 3, k), At(1, 2, k), At(2, 1, k), At(3, 0, k)});
  }
  // The one constrained space diagonal.
  lines.push_back({At(0, 0, 0), At(1, 1, 1), At(2, 2, 2), At(3, 3, 3)});
  return lines;
}

// Whether the 64 values are distinct, allocating nothing: a census checks
// every class it counts. An open-addressed table of 128 slots, probed
// linearly from a multiplicative hash of the value.
bool AllDistinct(const Cube& cube) {
  std::array<int64_t, 128> value{};
  std::array<bool, 128> used{};
  for (const int64_t v : cube) {
    size_t slot = static_cast<size_t>((static_cast<uint64_t>(v) * 0x9e3779b97f4a7c15ull) >> 57);
    for (; used[slot]; slot = (slot + 1) & 127)
      if (value[slot] == v) return false;
    used[slot] = true;
    value[slot] = v;
  }
  return true;
}

}  // namespace

const std::vector<std::array<int, 4>>& ConstrainedLines() {
  static const std::vector<std::array<int, 4>> lines = BuildLines();
  return lines;
}

int64_t CubeExtent(const Cube& cube) {
  int64_t extent = 0;
  // 65 - v would overflow for the most negative values a file can hold.
  for (int64_t v : cube) extent = std::max({extent, v, v < INT64_MIN + 65 ? INT64_MAX : 65 - v});
  return extent;
}

CubeCheck CheckCube(const Cube& cube, int64_t upper_bound) {
  CubeCheck check;
  const auto entry = [&cube](int n) { return cube[static_cast<size_t>(n - 1)]; };
  for (const auto& line : ConstrainedLines()) {
    // Values read from a file may be anything within 64 bits; a sum that
    // leaves them is reported, never computed past its end.
    int64_t sum = entry(line[0]);
    bool overflow = false;
    for (int k = 1; k < 4; ++k)
      overflow = overflow || __builtin_add_overflow(sum, entry(line[k]), &sum);
    if (overflow || sum != 130) {
      check.faults.push_back("line " + std::to_string(line[0]) + "," + std::to_string(line[1]) +
                             "," + std::to_string(line[2]) + "," + std::to_string(line[3]) +
                             " sums to " + (overflow ? "beyond 64 bits" : std::to_string(sum)) +
                             ", not 130");
    }
  }
  if (!AllDistinct(cube)) {
    // The repeats, each named with the first entry of its value, in the
    // order of the entries: the entries sorted by value (and number) put
    // equal values side by side.
    std::array<std::pair<int64_t, int>, 64> by_value;
    for (int n = 1; n <= 64; ++n) by_value[static_cast<size_t>(n - 1)] = {entry(n), n};
    std::sort(by_value.begin(), by_value.end());
    std::array<int, 65> first_holder{};  // by entry: the first entry of its value, if another
    for (size_t i = 1; i < by_value.size(); ++i) {
      if (by_value[i].first != by_value[i - 1].first) continue;
      const int first = first_holder[static_cast<size_t>(by_value[i - 1].second)];
      first_holder[static_cast<size_t>(by_value[i].second)] =
          first != 0 ? first : by_value[i - 1].second;
    }
    for (int n = 1; n <= 64; ++n) {
      if (const int first = first_holder[static_cast<size_t>(n)]; first != 0) {
        check.faults.push_back("value " + std::to_string(entry(n)) + " appears in entries " +
                               std::to_string(first) + " and " + std::to_string(n));
      }
    }
  }
  for (int n = 1; n <= 64; ++n) {
    if (entry(n) < 65 - upper_bound || entry(n) > upper_bound) {
      check.faults.push_back("entry " + std::to_string(n) + " = " + std::to_string(entry(n)) +
                             " lies outside " + std::to_string(65 - upper_bound) + ".." +
                             std::to_string(upper_bound));
    }
  }
  return check;
}

}  // namespace kubalto
