// A search's appointments with its owner, shared by the engines: the
// check-in after the owner's call-outs, the keep-alive check-ins between
// them, the stop token and a best bound shared with other searches.
#pragma once

#include <chrono>

#include "kubalto/engine/search_driver.h"

namespace kubalto {

class SearchPacer {
 public:
  SearchPacer(SearchCallouts& callouts, int nodes_per_clock_read)
      : callouts_(callouts),
        nodes_per_clock_read_(nodes_per_clock_read),
        countdown_(nodes_per_clock_read),
        last_check_in_(Clock::now()),
        stopping_(callouts.StopRequested()) {}

  bool stopping() const { return stopping_; }

  // Checks in with the owner now (after a progress call or a cube).
  void CheckIn() {
    callouts_.KeepAlive();
    // The time of this check-in is taken at the next clock read: reading
    // the clock here, at every progress call, cost 1-2% of a search.
    checked_in_ = true;
    if (callouts_.StopRequested()) stopping_ = true;
  }

  // Called per node: reads the clock only every nodes_per_clock_read calls
  // and checks in when the keep-alive interval has passed since the last
  // check-in. True when a shared bound narrowed the limits in `state`.
  bool KeepAlive(SearchState& state) {
    if (--countdown_ > 0) [[likely]]
      return false;
    return ReadClock(state);
  }

  // Narrows the limits to a smaller bound found by another search; true
  // when it did.
  bool AdoptSharedBound(SearchState& state) const {
    if (callouts_.shared_bound == nullptr) return false;
    const int32_t bound = callouts_.shared_bound->load(std::memory_order_relaxed);
    if (bound >= state.best_upper_bound) return false;
    state.best_upper_bound = bound;
    state.upper_limit = bound;
    state.lower_limit = kMirrorSum - bound;
    return true;
  }

 private:
  using Clock = std::chrono::steady_clock;

  // Out of line, so that the call per node above is a decrement and a
  // branch in the searches' loops rather than the clock's code (2 % of
  // the orbit-order census's CPU).
  [[gnu::noinline]] bool ReadClock(SearchState& state) {
    countdown_ = nodes_per_clock_read_;
    const Clock::time_point now = Clock::now();
    if (checked_in_) {
      last_check_in_ = now;
      checked_in_ = false;
    } else if (now - last_check_in_ >= callouts_.keep_alive_interval) {
      CheckIn();
    }
    if (callouts_.StopRequested()) stopping_ = true;
    return AdoptSharedBound(state);
  }

  SearchCallouts& callouts_;
  const int nodes_per_clock_read_;
  int countdown_;
  Clock::time_point last_check_in_;
  bool stopping_;
  bool checked_in_ = false;
};

}  // namespace kubalto
