// The messaging thread of each side: what both sides agree on beyond the
// words of the messages, how often the thread polls its link, and one
// round of sending and receiving.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "kubalto/run/unit_relay.h"

namespace kubalto::run::relay {

// Takes a worker holds beyond its threads: when a take ends, the next one
// is already there while reports and orders are on their way. (Measured
// when every take was one unit: with two, 32,000 short census units
// (U = 52) took 21.9 s on two workers, with eight 13.7 s.) Each take in
// flight is a relay thread on rank 0 and a thread on its worker.
inline constexpr int kSpareTakes = 4;

// A report is sent at the latest this long after the last one, so the
// coordinator's progress line and estimate move during long units.
inline constexpr std::chrono::milliseconds kReportInterval{250};

// The messaging thread polls: a blocking receive in Open MPI spins on a
// core, which the search threads of this process need. After a quiet spell
// it waits up to 4 ms between polls (a take is meant to last 10 ms, and the
// spare takes cover the wait), or until its own process has a message to
// send. The coordinator starts again at 100 µs after each message, as the
// replay of reports waits for it; a worker waits 4 ms at once, as nothing
// it receives is urgent (its next takes are queued). Each wake costs some
// 10 µs here, mostly the switch: polling from 20 µs on, a worker woke over
// 2,000 times a second on the orbit-order census.
class IdlePacer {
 public:
  explicit IdlePacer(bool eager) : shortest_(eager ? kShortest : kLongest), sleep_(shortest_) {}

  // Returns at once after activity; else waits until `outbox` has
  // something (under `mutex`, notified by `outgoing`) or the next poll.
  void Activity(bool active, std::mutex& mutex, std::condition_variable& outgoing,
                const std::deque<RelayMessage>& outbox) {
    if (active) {
      sleep_ = shortest_;
      return;
    }
    std::unique_lock lock(mutex);
    outgoing.wait_for(lock, sleep_, [&] { return !outbox.empty(); });
    sleep_ = std::min(sleep_ * 2, kLongest);
  }
  // Waits for the next poll.
  void Idle() {
    std::this_thread::sleep_for(sleep_);
    sleep_ = std::min(sleep_ * 2, kLongest);
  }

 private:
  static constexpr std::chrono::microseconds kShortest{100};
  static constexpr std::chrono::microseconds kLongest{4000};
  const std::chrono::microseconds shortest_;
  std::chrono::microseconds sleep_;
};

// Sends what `outbox` (guarded by `mutex`) holds, then hands every message
// that has arrived to `dispatch`, which may stop the receiving by returning
// false; true when anything was sent or received.
template <typename Dispatch>
bool Pump(RelayLink& link, std::mutex& mutex, std::deque<RelayMessage>& outbox,
          Dispatch&& dispatch) {
  std::deque<RelayMessage> outgoing;
  {
    std::lock_guard lock(mutex);
    outgoing.swap(outbox);
  }
  bool active = !outgoing.empty();
  for (RelayMessage& message : outgoing) link.Send(std::move(message));
  RelayMessage message;
  while (link.Receive(message)) {
    active = true;
    if (!dispatch(message)) break;
  }
  return active;
}

}  // namespace kubalto::run::relay
