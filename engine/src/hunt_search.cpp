// The hunt walks the fast search's levels (partial sums, candidate intervals
// and masks) but in a random order per level, and starts again from the top
// after a budget of nodes that grows along the Luby sequence. Depth-first
// search in a fixed order commits early to outer values that have no cube of
// small extent below them; random orders with restarts spread the work over
// many outer values, and the growing budgets still reach deep subtrees.
// After each cube the limits narrow below its extent and the walk restarts.
//
// - A level gathers its candidates (interval and masks, as in the fast
//   search) into a list once per visit; the pool is the same at each of its
//   candidates. The random order is a lazy Fisher-Yates shuffle of that
//   list: a level left early pays only for the candidates it tried.
// - A node is a level visit or a candidate tried. Budgets count nodes, never
//   time, so a one-thread hunt repeats itself for the same random seed.
//   Level visits count too, so that budgets follow the work also where a
//   level's interval or mask comes out empty.
// - Threads share the best extent through the record; each looks at it
//   every 1024 nodes and restarts under the smaller bound.
// - Every cube goes through the independent checker in the record before it
//   is written. A variant that placed derived values without testing the
//   pool (tried once by hand) wrote nothing: the checker rejected its first
//   cube (a value twice), the tests failed and the tool exited 70.
//
// The steps under the level loop (partial sums, intervals, masks, claims)
// are the level kernel's (engine/src/level_kernel.h), shared with the fast
// search and the census; the gathering, the random order and the budget are
// the hunt's own.
//
// Measured on one thread in nodes to a cube of extent 69 (deterministic for
// a seed, so the machine's load does not enter; 15 to 22 M nodes/s were
// seen on a core in quieter moments), seeds 1..10 (from U 100: seeds 1..8),
// mean, with `kubalto-search bench hunt --threads 1 --bounds 69 (or 100)
// --seeds 10 --node-cap 1500 --tuning KEY=VALUE` (the knobs of the time):
// - Restart unit (Luby): 1024 nodes 100 M, 4096: 106 M, 16384: 168 M,
//   65536: 86 M at U 69; the spread between seeds (0.05 M to 242 M at 4096)
//   swamps the differences. Kept 4096; still a knob (`--tuning unit=N`).
// - Randomised levels: all ten 106 M at U 69, 151 M from U 100 (173 M on
//   seeds 1..10). Kept all ten.
// Tried and rejected; their code and knobs are deleted:
// - Only the outer levels randomised, the inner ones ascending: levels 9..6
//   78 M at U 69 but 234 M from U 100; levels 9..3 188 M at U 69.
// - Geometric restarts, 30% growth from 4096: 1155 M and 411 M on the seeds
//   where Luby took 79 M and 195 M (budgets outgrow the useful depth within
//   40 restarts).
// - Starting the Luby sequence again after each new best extent: 169 M from
//   U 100 on seeds 1..10 against 173 M. No gain.
// - Middle-biased order (the candidate nearer 32.5 of two random ones):
//   114 M at U 69 against 106 M uniform; a middle-first order with jitter
//   had done worse than uniform before.
// - Restarts that keep the outer levels of the best cube (its values of
//   levels 9..6 tried first on every other restart): 190 M from U 100 on
//   seeds 1..5, where plain restarts took 125 M; seed 5 took 544 M. No sign
//   that cubes of the next smaller extent lie near the last one.
#include "kubalto/engine/hunt_search.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <vector>

#include "level_kernel.h"

namespace kubalto::hunt {
namespace {

// How often (in nodes) a thread looks at the stop request and the shared
// best extent.
constexpr int64_t kNodesPerCheck = 1024;

// splitmix64: seeds the generator from the hunt's seed and a thread index.
uint64_t SplitMix(uint64_t& state) {
  uint64_t z = (state += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// xoshiro256**: small, fast, and the same on every platform.
class Random {
 public:
  Random(uint64_t seed, int stream) {
    uint64_t state = seed ^ (0xd1b54a32d192ed03ull * static_cast<uint64_t>(stream + 1));
    for (uint64_t& word : s_) word = SplitMix(state);
  }
  uint64_t Next() {
    const uint64_t result = Rotl(s_[1] * 5, 7) * 9;
    const uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = Rotl(s_[3], 45);
    return result;
  }
  // 0 .. n-1 (n >= 1), by multiply and shift; the bias is far below what
  // a search could notice.
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(((Next() >> 32) * uint64_t{n}) >> 32); }

 private:
  static uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  uint64_t s_[4];
};

class HuntSearch {
 public:
  HuntSearch(HuntRecord& record, int thread_index)
      : record_(record),
        tuning_(record.settings().tuning),
        thread_(thread_index),
        random_(record.settings().random_seed, thread_index) {
    const int64_t bound = record.settings().bound;
    kernel_.pool.Reset(65 - bound, bound);
    for (auto& list : candidates_) list.assign(static_cast<size_t>(2 * bound), 0);
  }

  void Run() {
    int64_t luby_index = 0;
    while (!record_.stopping()) {
      const int32_t best = record_.best_extent();
      if (best - 1 < 64) {
        // No cube has an extent below 64.
        record_.Exhausted();
        break;
      }
      SetLimits(best - 1);
      budget_ = tuning_.restart_unit * Luby(++luby_index);
      nodes_ = 0;
      next_check_ = std::min(budget_, kNodesPerCheck);
      abort_ = false;
      Level<9>();
      record_.restarts.fetch_add(1, std::memory_order_relaxed);
      record_.nodes.fetch_add(nodes_, std::memory_order_relaxed);
      if (!abort_) {
        // The whole tree below the best extent was walked: there is no cube
        // below it, for any thread.
        record_.Exhausted();
        break;
      }
    }
  }

 private:
  // Derived values must lie strictly inside lower_ .. upper_, free entries
  // within free_low_ .. free_high_: extent at most `extent`.
  void SetLimits(int64_t extent) {
    limit_extent_ = extent;
    UniformLimits& limits = kernel_.limits;
    limits.upper = extent + 1;
    limits.lower = 64 - extent;
    limits.free_low = limits.lower + 1;
    limits.free_high = limits.upper - 1;
  }

  // A check point every kNodesPerCheck nodes and at the end of the budget:
  // true when the walk is to stop (budget spent, stop requested, or another
  // thread found a smaller extent).
  bool CheckPoint() {
    next_check_ = std::min(budget_, nodes_ + kNodesPerCheck);
    if (nodes_ >= budget_ || record_.stopping() || record_.best_extent() <= limit_extent_)
      abort_ = true;
    return abort_;
  }

  // The candidates of lo..hi that the masks admit, ascending; their count.
  template <int L>
  int Gather(int64_t lo, int64_t hi, int32_t* out) const {
    int n = 0;
    for (int64_t base = lo; base <= hi; base += 64) {
      uint64_t mask = kernel_.CandidateMask<L>(base);
      if (hi - base < 63) mask &= (uint64_t{2} << (hi - base)) - 1;
      while (mask != 0) {
        out[n++] = static_cast<int32_t>(base + std::countr_zero(mask));
        mask &= mask - 1;
      }
    }
    return n;
  }

  // The i-th candidate of the level's order: a random one of those not yet
  // tried.
  int64_t Pick(int32_t* list, int i, int n) {
    const int j = i + static_cast<int>(random_.Below(static_cast<uint32_t>(n - i)));
    std::swap(list[i], list[j]);
    return list[i];
  }

  template <int L>
  void Level() {
    constexpr int kEnd = RelationsFrom(L);  // the end of the level's own rows
    constexpr int kFree = kFreeEntry[L];
    // A node is a visit of a level and each candidate tried there, so that
    // budgets follow the work also where intervals come out empty.
    if (++nodes_ >= next_check_ && CheckPoint()) return;
    int64_t lo, hi;
    if (!kernel_.Bounds<L>(lo, hi)) return;
    // A cube and its mirror (65 - v throughout) have the same extent: entry
    // 8 stays in the lower half.
    if constexpr (L == 9) hi = std::min<int64_t>(hi, 32);
    int32_t* const list = candidates_[L].data();
    const int n = Gather<L>(lo, hi, list);
    // Rows of the levels below get the share of level L+1's entry only once
    // a candidate here passes.
    bool deeper_rows_ready = L == 9;
    for (int i = 0; i < n; ++i) {
      const int64_t x = Pick(list, i, n);
      if (++nodes_ >= next_check_ && CheckPoint()) return;
      entry_[kFree] = static_cast<int32_t>(x);
      kernel_.pool.Claim(x);
      const int placed = kernel_.ClaimRows<L>(x, entry_);
      if (placed == kEnd) {
        if constexpr (L > 0) {
          kernel_.Descend<L>(x, deeper_rows_ready);
          Level<L - 1>();
        } else {
          Found();
        }
      }
      kernel_.ReleaseRows<L>(placed, entry_);
      kernel_.pool.Release(x);
      if (abort_) return;
    }
  }

  // A cube inside the limits: its extent is below the best this thread
  // knew. The walk restarts under the narrowed limits.
  void Found() {
    record_.Offer(CubeOfEntries(entry_), thread_);
    abort_ = true;
  }

  HuntRecord& record_;
  const HuntTuning tuning_;
  const int thread_;
  Random random_;
  LevelKernel<PlainPool, UniformLimits> kernel_;
  std::array<std::vector<int32_t>, kLevelCount> candidates_;
  PathEntries entry_{};
  int64_t limit_extent_ = 0;
  int64_t nodes_ = 0, budget_ = 0, next_check_ = 0;
  bool abort_ = false;
};

}  // namespace

int64_t Luby(int64_t i) {
  // Find k with 2^(k-1) <= i < 2^k; i = 2^k - 1 gives 2^(k-1), otherwise
  // recurse on the part after the last complete block.
  for (;;) {
    int64_t k = 1;
    while ((int64_t{1} << k) - 1 < i) ++k;
    if (i == (int64_t{1} << k) - 1) return int64_t{1} << (k - 1);
    i -= (int64_t{1} << (k - 1)) - 1;
  }
}

HuntRecord::HuntRecord(const HuntSettings& settings, Writer writer)
    : settings_(settings),
      writer_(std::move(writer)),
      best_extent_(static_cast<int32_t>(settings.bound + 1)) {}

bool HuntRecord::target_reached() const {
  std::lock_guard lock(mutex_);
  return target_reached_;
}

std::string HuntRecord::internal_error() const {
  std::lock_guard lock(mutex_);
  return internal_error_;
}

Cube HuntRecord::best_cube() const {
  std::lock_guard lock(mutex_);
  return best_cube_;
}

void HuntRecord::Offer(const Cube& cube, int thread) {
  std::lock_guard lock(mutex_);
  if (target_reached_ || !internal_error_.empty()) return;
  const int64_t extent = CubeExtent(cube);
  if (extent >= best_extent_.load(std::memory_order_relaxed)) return;
  const CubeCheck check = CheckCube(cube, settings_.bound);
  if (!check.ok()) {
    internal_error_ = "the checker rejected a cube of the hunt: " + check.faults.front();
    RequestStop();
    return;
  }
  best_cube_ = cube;
  best_extent_.store(static_cast<int32_t>(extent), std::memory_order_relaxed);
  writer_(HuntCube{cube, static_cast<int32_t>(extent), thread});
  if (settings_.target > 0 && extent <= settings_.target) {
    target_reached_ = true;
    RequestStop();
  }
}

void HuntRecord::Exhausted() {
  std::lock_guard lock(mutex_);
  exhausted_ = true;
  RequestStop();
}

bool HuntRecord::exhausted() const {
  std::lock_guard lock(mutex_);
  return exhausted_;
}

void RunHuntThread(HuntRecord& record, int thread_index) { HuntSearch(record, thread_index).Run(); }

uint64_t HuntMemoryPerThread(int64_t bound) {
  // As HuntSearch's constructor allocates them.
  const int64_t values = std::max<int64_t>(2 * bound - 64, 0);
  const uint64_t bitsets = 2 * ValueBits::WordsFor(values) * sizeof(uint64_t);
  const uint64_t lists =
      static_cast<uint64_t>(kLevelCount) * static_cast<uint64_t>(2 * bound) * sizeof(int32_t);
  return bitsets + lists;
}

}  // namespace kubalto::hunt
