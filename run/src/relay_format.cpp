/*
 * Turns the relay's structures into flat runs of 64-bit words and back. Short messages go through
 * a writer and reader pair that must agree on word positions, and the order and bound readers
 * return nullopt for words they cannot accept. Reports are built from a head, segment heads, cubes
 * and tallies, and are read by pointer arithmetic without size checks. WellFormed therefore has to
 * accept a report before the segment, cube and tally readers walk it.
 */
#include "relay_format.h"

#include <algorithm>
#include <limits>

namespace kubalto::run::relay {

std::vector<int64_t> OrderWords(const Order& order) {
  return {static_cast<int64_t>(order.take.first),
          static_cast<int64_t>(order.take.end - order.take.first), order.bound,
          order.time_units ? 1 : 0, order.give_back_after.count()};
}

// The second word is a length, not an end: a take of units 10 to 13 travels as 10, 4 and comes
// back as first 10, end 14. Empty takes are refused, and a negative give-back time becomes 0,
// which means never.
std::optional<Order> ReadOrder(const std::vector<int64_t>& words) {
  if (words.size() < 5 || words[0] < 0 || words[1] <= 0) return std::nullopt;
  const auto first = static_cast<size_t>(words[0]);
  return Order{{first, first + static_cast<size_t>(words[1])},
               static_cast<int32_t>(words[2]),
               words[3] != 0,
               std::chrono::nanoseconds(std::max<int64_t>(0, words[4]))};
}

std::optional<FoundBound> ReadFoundBound(const std::vector<int64_t>& words) {
  if (words.size() < 2 || words[0] < 0 || words[1] <= 0) return std::nullopt;
  // An extent too large for 32 bits is capped rather than wrapped, so it cannot turn into a small
  // or negative bound.
  return FoundBound{
      static_cast<size_t>(words[0]),
      static_cast<int32_t>(std::min<int64_t>(words[1], std::numeric_limits<int32_t>::max()))};
}

std::vector<int64_t> LeavingWords(const Leaving& leaving) {
  return {leaving.signal_number, static_cast<int64_t>(leaving.setup), leaving.bound};
}

Leaving ReadLeaving(const std::vector<int64_t>& words) {
  // Words absent from a short message read as 0, so this reader never fails.
  auto word = [&](size_t index) { return words.size() > index ? words[index] : 0; };
  return {word(0), static_cast<SetupError>(word(1)), word(2)};
}

std::array<int64_t, kReportHead> ReportHeadWords(const ReportHead& head) {
  return {static_cast<int64_t>(head.first_unit), head.take_end ? kTakeEndFlag : 0,
          head.cpu_nanoseconds};
}

ReportHead ReadReportHead(const std::vector<int64_t>& report) {
  return {static_cast<size_t>(report[0]), (report[1] & kTakeEndFlag) != 0, report[2]};
}

void WriteSegment(int64_t* head, const Segment& segment) {
  head[0] = segment.unit;
  head[1] = segment.flags;
  head[2] = segment.progress_after;
  // The four point entries fill words 3 to 6, which is why the cube count sits at word 7.
  for (size_t k = 0; k < segment.point.size(); ++k) head[3 + k] = segment.point[k];
  head[7] = static_cast<int64_t>(segment.cubes);
  head[8] = segment.cpu_nanoseconds;
  head[9] = static_cast<int64_t>(segment.tallies);
  head[10] = segment.counted;
}

Segment ReadSegment(const int64_t* head) {
  Segment segment;
  segment.unit = head[0];
  segment.flags = head[1];
  segment.progress_after = head[2];
  for (size_t k = 0; k < segment.point.size(); ++k)
    segment.point[k] = static_cast<int32_t>(head[3 + k]);
  segment.cubes = static_cast<size_t>(head[7]);
  segment.cpu_nanoseconds = head[8];
  segment.tallies = static_cast<size_t>(head[9]);
  segment.counted = head[10];
  return segment;
}

void AppendCube(std::vector<int64_t>& words, int64_t progress_before, int32_t best_upper_bound,
                const Cube& cube) {
  words.push_back(progress_before);
  words.push_back(best_upper_bound);
  words.insert(words.end(), cube.begin(), cube.end());
}

ReportedCube ReadCube(const int64_t* head, size_t index) {
  // With an 11-word head and 66-word cubes, cube 1 starts at word 77 and its entries at word 79.
  // The returned pointer refers into the report, which must outlive it unchanged.
  const int64_t* cube = head + kSegmentHead + index * kCubeWords;
  return {cube[0], static_cast<int32_t>(cube[1]), cube + 2};
}

void AppendTallies(std::vector<int64_t>& words, const results::ClassCounts& counts) {
  for (const auto& [key, tally] : counts.subtotals) {
    words.insert(words.end(), {key.first, key.second, tally.classes, tally.cubes,
                               static_cast<int64_t>(tally.fingerprint)});
  }
}

std::optional<results::ClassCounts> ReadTallies(const int64_t* head, const Segment& segment) {
  const int64_t* tally = head + kSegmentHead + segment.cubes * kCubeWords;
  results::ClassCounts counts;
  int64_t classes = 0;
  for (size_t t = 0; t < segment.tallies; ++t, tally += kTallyWords) {
    if (tally[2] <= 0 || tally[3] <= 0) return std::nullopt;
    counts.Add(tally[0], tally[1],
               results::ClassTally{tally[2], tally[3], static_cast<uint64_t>(tally[4])});
    classes += tally[2];
  }
  // The head's class count serves as a checksum; no tallies with a count of 0 passes and gives
  // empty counts.
  if (classes != segment.counted) return std::nullopt;
  return counts;
}

bool WellFormed(const std::vector<int64_t>& report, UnitRange take) {
  if (report.size() < kReportHead) return false;
  size_t at = kReportHead;
  while (at < report.size()) {
    if (report.size() - at < kSegmentHead) return false;
    const int64_t unit = report[at];
    const int64_t cubes = report[at + 7];
    const int64_t tallies = report[at + 9];
    if (unit < static_cast<int64_t>(take.first) || unit >= static_cast<int64_t>(take.end) ||
        cubes < 0 || tallies < 0 ||
        static_cast<uint64_t>(cubes) > (report.size() - at - kSegmentHead) / kCubeWords)
      return false;
    at += kSegmentHead + static_cast<size_t>(cubes) * kCubeWords;
    if (static_cast<uint64_t>(tallies) > (report.size() - at) / kTallyWords) return false;
    at += static_cast<size_t>(tallies) * kTallyWords;
  }
  return true;
}

}  // namespace kubalto::run::relay
