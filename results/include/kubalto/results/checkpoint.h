// The checkpoint's format: how far a run got, as one JSON line with a
// checksum over the rest, so that a damaged or edited checkpoint is refused
// as a whole. Reading and writing the file itself is the run's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kubalto/engine/fnv1a.h"
#include "kubalto/results/class_counts.h"
#include "kubalto/results/run_description.h"
#include "kubalto/results/run_types.h"

namespace kubalto::results {

// The largest count a checkpoint or summary may hold: 2^53, beyond any run
// (and exact in a double), so that sums of counts cannot overflow.
inline constexpr int64_t kMaxCount = int64_t{1} << 53;
// The largest time in seconds a checkpoint or summary may hold (some
// 30,000 years).
inline constexpr double kMaxSeconds = 1e12;

// How far a run got: the output up to output_bytes is final, and the run
// goes on at next_unit with these totals. Written as one JSON line with a
// checksum over the rest, so that a damaged or edited checkpoint is refused
// as a whole.
struct Checkpoint {
  RunIdentity identity;
  size_t next_unit = 0;
  uint64_t output_bytes = 0;
  uint64_t output_hash = kFnvOffset;
  RunTotals totals;
  bool finished = false;  // the output holds the whole result and its summary
  // A census of counts writes no line per class: what it has counted so
  // far is kept here.
  ClassCounts counts;

  static constexpr int kVersion = 2;

  std::string ToText() const;
  // Reads a checkpoint file's text; throws InputError saying what is wrong:
  // not a checkpoint, made by an older version, damaged (checksum, a number
  // out of range, numbers that contradict each other).
  static Checkpoint Parse(const std::string& text, const std::string& path);
  // The output's lines up to output_bytes: a cube line per cube, and the
  // summary once finished.
  uint64_t output_lines() const {
    const uint64_t lines = identity.description.counts ? 0 : static_cast<uint64_t>(totals.cubes);
    return lines + (finished ? 1 : 0);
  }
};

}  // namespace kubalto::results
