// The estimate of a run's time left, from the rate of its recent units.
// Units differ widely in cost and the costly ones tend to come together (a
// census's lie at one end of entry 8's range), so the rate since the start
// would promise far too little time once they begin; the rate of the last
// minute follows them.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "kubalto/run/run_terms.h"

namespace kubalto::run {

class TimeLeft {
 public:
  // How far back the rate looks, and how often a point is kept.
  static constexpr double kWindowSeconds = 60;
  static constexpr double kSampleSeconds = 1;

  // Records that `units_done` units were done `seconds` into the session.
  void Add(double seconds, size_t units_done);
  // Units per second over the window (over the whole session while it is
  // shorter); 0 until a unit is done.
  double Rate() const;
  // Seconds until `units_total` are done at Rate(); nullopt while unknown.
  std::optional<double> SecondsLeft(size_t units_total) const;

 private:
  struct Point {
    double seconds = 0;
    size_t units_done = 0;
  };
  static constexpr size_t kPoints = static_cast<size_t>(kWindowSeconds / kSampleSeconds) + 1;
  std::array<Point, kPoints> points_{};  // a ring, oldest at next_ once full
  size_t next_ = 0;
  size_t count_ = 0;
  Point latest_;
};

}  // namespace kubalto::run
