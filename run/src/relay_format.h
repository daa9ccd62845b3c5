// The words of the relay's messages, as both sides write and read them:
// what each kind of message carries (RelayKind names the kinds), and the
// layout of a take's reports. A message that does not parse is dropped by
// its receiver, never guessed at.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "kubalto/engine/cube_checker.h"
#include "kubalto/engine/search_driver.h"
#include "kubalto/results/class_counts.h"
#include "kubalto/run/run_terms.h"

namespace kubalto::run::relay {

// kOrder: a take dealt to a worker.
struct Order {
  UnitRange take;
  int32_t bound = 0;                            // the best when dealt
  bool time_units = false;                      // the run records unit costs: time each unit
  std::chrono::nanoseconds give_back_after{0};  // 0: never
};
std::vector<int64_t> OrderWords(const Order& order);
std::optional<Order> ReadOrder(const std::vector<int64_t>& words);

// kBound: a cube of extent `extent` in `unit`, found by another worker.
struct FoundBound {
  size_t unit = 0;
  int32_t extent = 0;
};
std::optional<FoundBound> ReadFoundBound(const std::vector<int64_t>& words);

// kLeaving: why a worker stops the job, by a signal (its number) or
// because it cannot search (the setup error for `bound`).
struct Leaving {
  int64_t signal_number = 0;
  SetupError setup = SetupError::kNone;
  int64_t bound = 0;
};
std::vector<int64_t> LeavingWords(const Leaving& leaving);
Leaving ReadLeaving(const std::vector<int64_t>& words);

// A report: [first unit of the take, flags, CPU nanoseconds of the take so
// far], then segments, each a part of one unit's reports in the order
// searched: a head (Segment), then per cube [progress calls before it, best
// upper bound, its 64 entries], then the tallies of the classes a worker
// of a census of counts counted itself after those cubes, each [extent,
// entry 8 of the central form, classes, cubes, fingerprint]: a class that
// only adds to the counts need not travel. A unit's last segment carries kEndFlag; the
// take's last report carries kTakeEndFlag. A unit is timed only when the
// run records unit costs: the thread's CPU clock costs 1.3 µs a reading
// here, and the orbit-order census's median unit 7 µs.
inline constexpr size_t kReportHead = 3;
inline constexpr size_t kSegmentHead = 11;
inline constexpr size_t kCubeWords = 66;
inline constexpr size_t kTallyWords = 5;
inline constexpr int64_t kTakeEndFlag = 1;   // report: the take's last
inline constexpr int64_t kEndFlag = 1;       // segment: the unit's last
inline constexpr int64_t kDoneFlag = 2;      // segment: it ran to its end
inline constexpr int64_t kHasPointFlag = 4;  // segment: the entries of a progress call are set

struct ReportHead {
  size_t first_unit = 0;
  bool take_end = false;
  int64_t cpu_nanoseconds = 0;
};
std::array<int64_t, kReportHead> ReportHeadWords(const ReportHead& head);
ReportHead ReadReportHead(const std::vector<int64_t>& report);

// A segment's head.
struct Segment {
  int64_t unit = 0;
  int64_t flags = 0;
  int64_t progress_after = 0;  // progress calls after its last cube
  // Entries 8, 12, 13 and 10 at the latest progress call (kHasPointFlag).
  std::array<int32_t, 4> point{};
  size_t cubes = 0;
  // CPU nanoseconds of the unit when it is timed and this is its last
  // segment, else 0.
  int64_t cpu_nanoseconds = 0;
  size_t tallies = 0;   // after the cubes
  int64_t counted = 0;  // the classes the tallies count
};
void WriteSegment(int64_t* head, const Segment& segment);
Segment ReadSegment(const int64_t* head);

// Appends one cube of a segment.
void AppendCube(std::vector<int64_t>& words, int64_t progress_before, int32_t best_upper_bound,
                const Cube& cube);
// The `index`-th cube of the segment whose head is at `head`.
struct ReportedCube {
  int64_t progress_before = 0;
  int32_t best_upper_bound = 0;
  const int64_t* entries = nullptr;  // its 64 entries, in order
};
ReportedCube ReadCube(const int64_t* head, size_t index);

// Appends the tallies of `counts` (the segment's head says how many).
void AppendTallies(std::vector<int64_t>& words, const results::ClassCounts& counts);
// The tallies of the segment whose head is at `head`, as counts; nullopt
// when they do not add up to the classes the head says they count.
std::optional<results::ClassCounts> ReadTallies(const int64_t* head, const Segment& segment);

// Whether `report` is whole: its segments fill it exactly, each of a unit
// of `take`, with as many cubes and tallies as it says. Nothing else is replayed.
bool WellFormed(const std::vector<int64_t>& report, UnitRange take);

}  // namespace kubalto::run::relay
