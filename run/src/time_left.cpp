/*
 * Estimates the time left from recent speed: Add keeps spaced samples in a ring, and SecondsLeft
 * divides the remaining units by the rate since the oldest one.
 */
#include "kubalto/run/time_left.h"

namespace kubalto::run {

void TimeLeft::Add(double seconds, size_t units_done) {
  latest_ = {seconds, units_done};
  if (count_ > 0) {
    const Point& newest = points_[(next_ + kPoints - 1) % kPoints];
    // Too soon for a new point, but latest_ is already updated, so Rate stays current.
    if (seconds - newest.seconds < kSampleSeconds) return;
  }
  points_[next_] = latest_;
  next_ = (next_ + 1) % kPoints;
  if (count_ < kPoints) ++count_;
}

double TimeLeft::Rate() const {
  // The oldest point kept, or the start of the session.
  const Point oldest = count_ == kPoints ? points_[next_] : Point{};
  const double seconds = latest_.seconds - oldest.seconds;
  if (latest_.units_done == 0 || seconds <= 0) return 0;
  return static_cast<double>(latest_.units_done - oldest.units_done) / seconds;
}

std::optional<double> TimeLeft::SecondsLeft(size_t units_total) const {
  const double rate = Rate();
  if (rate <= 0) return std::nullopt;
  // The subtraction is unsigned: 12 done of 10 would wrap, so it gives 0.
  const size_t left = units_total > latest_.units_done ? units_total - latest_.units_done : 0;
  return static_cast<double>(left) / rate;
}

}  // namespace kubalto::run
