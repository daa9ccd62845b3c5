// A run whose units are searched by other processes: one coordinator deals
// units on request to workers and relays what they find into the ordinary
// runner, so the order of the output, the checkpoints, the resume and the
// exit codes are those of a run on threads.
//
// The coordinator runs RunSession as the tool does, with a dealer in its
// session options. The dealer is the runner's UnitRelay: the runner starts
// one relay thread per take in flight instead of search threads, and each
// take (a run of consecutive units) goes to the worker with the most room
// (a worker holds its thread count plus four takes, so its threads never
// wait for the next one). The relay thread replays the worker's reports
// through the runner's callouts unit by unit: the progress calls before
// each cube, the cube, the progress calls after it, the unit's end. The
// runner cannot tell a relayed unit from one it searched itself, so
// ordered delivery, the cube limit and the bound reduction work unchanged.
//
// A take holds as many units as about 10 ms of search (TakeLimits), by the
// CPU time the workers measured for recent units (one unit at first, at
// most 1,024): a message's round trip through the coordinator costs tens
// of microseconds of its CPU, more than most units of the orbit-order
// census, while a take of large units stays one unit and is dealt as freely
// as before.
//
// A worker searches each take on one of its threads (each with its own
// search state, as the runner's), and sends its reports in one message per
// take, or sooner: when kRelayBatch cubes are gathered, and every
// kReportInterval, so that the coordinator's progress line moves. A take
// waits for the coordinator to take its last message before it sends the
// next, so a coordinator holding cubes of units ahead of the head is never
// flooded (the runner's own budget then makes the worker wait, as it makes
// a thread wait). A worker has a thread for every take it may hold, but
// only its thread count search at once: a thread waiting for its report to
// be taken lets a spare one search the next take, as that take may hold the
// head of the output, which the held report waits for. A take that has run
// long ends at its next unit and gives the rest back (TakeLimits); the
// runner deals those units again first. With the reduction each unit
// searches, as on the runner's threads, below what the units before it
// found: a take starts from the bound its order carries (the runner's for
// its first unit), and a cube found elsewhere narrows the units after it at
// once (its own threads' cubes directly, the other workers' through the
// coordinator); the larger cubes a unit finds before its bound settles are
// dropped by the runner in order, as a thread's are.
//
// Every message passes through one thread per process (the thread that
// called Serve or SearchDealtUnits), so the transport needs no thread
// support of its own; the transport is the front end's (MPI), the messages
// are lists of 64-bit integers (their words: run/src/relay_format.h).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kubalto/results/run_description.h"
#include "kubalto/run/parallel_run.h"
#include "kubalto/run/run_terms.h"

namespace kubalto::run {

namespace relay {
struct Leaving;
class IdlePacer;
}  // namespace relay

enum class RelayKind : int {
  kHello = 1,  // worker -> coordinator: [threads]
  kOrder,      // coordinator -> worker: [first unit, units, best bound so far, time each unit,
               // give back the rest after so many ns]
  kAck,        // coordinator -> worker: [first unit] the take's last report is taken
  kReport,     // worker -> coordinator: a report of one take (see relay_format.h)
  kLeaving,    // worker -> coordinator: [signal, setup error, bound] it stops the job
  kEnd,        // coordinator -> worker: [exit code] the job is over
  kBye,        // worker -> coordinator: [] its last message, after kEnd
  kBound,      // coordinator -> worker: [unit, extent] the reduction found a cube elsewhere
};

struct RelayMessage {
  int peer = 0;  // the destination of a message sent, the source of one received
  RelayKind kind = RelayKind::kEnd;
  std::vector<int64_t> words;
};

// The front end's transport between the processes of a job. Called from
// one thread only.
class RelayLink {
 public:
  virtual ~RelayLink() = default;
  // Sends without waiting for the receiver.
  virtual void Send(RelayMessage message) = 0;
  // A message that has arrived, or false at once when none has.
  virtual bool Receive(RelayMessage& message) = 0;
  // True once every message sent has left this process's buffers.
  virtual bool Flushed() = 0;
};

// Cubes per report: about 34 KB of message, a few milliseconds of replay.
inline constexpr size_t kRelayBatch = 64;
// The search time a take aims at, its most units (a report of that many
// units without cubes is about 74 KB), and the wall time after which a
// worker ends a take at its next unit and gives the rest back (0: never):
// unit costs jump by a thousand times between neighbours, and a take sized
// by the cheap ones must not put several costly ones on one worker.
struct TakeLimits {
  double seconds = 0.01;
  size_t units = 1024;
  double give_back_after = 0.04;
};

// The coordinator's side.
class UnitDealer final : private UnitRelay {
 public:
  // `workers`: the peers that search. `stop_run` is called (on the
  // messaging thread) when a worker leaves: by a signal (its number) or
  // because it cannot search (0); the front end stops the run with it.
  UnitDealer(RelayLink& link, std::vector<int> workers, std::function<void(int)> stop_run,
             TakeLimits limits = {});
  ~UnitDealer();
  UnitDealer(const UnitDealer&) = delete;
  UnitDealer& operator=(const UnitDealer&) = delete;

  // Turns the runner's configuration into relays: waits until every worker
  // has said how many threads it searches on, then sets the number of takes
  // in flight and itself as the run's relay. Called by RunSession.
  void Configure(ParallelRunConfig& config);

  // Runs `body` (the session) on a thread of its own while the calling
  // thread carries the messages; then tells every worker the exit code
  // `body` returned, and returns it.
  int Serve(const std::function<int()>& body);

  // Why a worker left (empty while none has).
  std::string failure() const;
  // Units and takes handed out, and reports taken so far (for the
  // benchmark and the tests).
  int64_t units_dealt() const;
  int64_t takes_dealt() const;
  int64_t reports_taken() const;

 private:
  struct Relay;
  size_t TakeSize() override;
  size_t MaxTakeSize() const override { return limits_.units; }
  void BeginTake(int slot, UnitRange take, SearchState& state, SearchCallouts& callouts) override;
  bool ReplayUnit(int slot, SearchState& state, SearchCallouts& callouts, size_t unit) override;
  void EndTake(int slot) override;
  void StopTakes() override;
  std::vector<int64_t>* WaitForReport(Relay& relay, SearchCallouts& callouts, bool& given_back);
  std::optional<int64_t> ReplaySegment(Relay& relay, SearchState& state, SearchCallouts& callouts,
                                       size_t unit, const int64_t* head);
  void FinishReport(Relay& relay, const std::vector<int64_t>& report);
  void TellBound(int source, size_t unit, int64_t extent);
  void ResizeTakes(const Relay& ended);
  bool Pump();
  void Dispatch(RelayMessage& message);
  void TakeReport(RelayMessage& message);
  int RecordLeaving(int worker, const relay::Leaving& leaving);
  void EndJob(int code, relay::IdlePacer& pacer);

  RelayLink& link_;
  const std::vector<int> workers_;
  const std::function<void(int)> stop_run_;
  const TakeLimits limits_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<RelayMessage> outbox_;
  std::condition_variable outgoing_;               // the messaging thread waits for the outbox
  std::map<int, int> capacity_;                    // worker -> takes it may hold (0 until it said)
  std::map<int, int> in_flight_;                   // worker -> takes it holds
  std::vector<std::unique_ptr<Relay>> slots_;      // by the runner's slot, made by Configure
  std::map<size_t, Relay*> relays_;                // the takes in flight, by their first unit
  std::function<void(size_t, double)> unit_cost_;  // the run's, set by Configure
  std::string failure_;
  bool ended_ = false;                // the session is over: relays stop waiting
  bool stopping_ = false;             // the run stops: relays stop waiting
  double unit_seconds_ = 0;           // recent CPU seconds per unit, as the workers measured
  size_t largest_measured_ = 0;       // the most units of a take that ended
  std::atomic<size_t> take_size_{1};  // from unit_seconds_
  int64_t units_dealt_ = 0;
  int64_t takes_dealt_ = 0;
  int64_t reports_taken_ = 0;
};

// The worker's side: searches the units the coordinator `coordinator` deals
// for `description` on `threads` threads, until it ends the job; returns the
// exit code it ends the job with. It arms the stop signals (stop_signals.h):
// the process's stop request (a signal, whose number it tells) makes the
// coordinator stop the job. `search_unit`, when set, searches a unit in
// place of the run's engine (tests script it).
int SearchDealtUnits(
    const RunDescription& description, int threads, RelayLink& link, int coordinator,
    std::function<void(SearchState&, SearchCallouts&, const WorkPlan&, size_t)> search_unit = {});

}  // namespace kubalto::run
