#include "kubalto/engine/literal_search.h"

#include "bound_reduction.h"
#include "kubalto/engine/cube_geometry.h"
#include "search_pacer.h"

namespace kubalto::literal {
namespace {

// What part of the enumeration a search covers.
enum class Scope {
  kWhole,          // the whole run
  kSeededDescent,  // from the seeds until level 3 first starts
  kPrefix,         // levels 9..k held at given values, the levels below searched
  kFindSeededPath  // as kSeededDescent, calling nothing out
};

class LiteralSearch {
 public:
  LiteralSearch(SearchState& state, SearchCallouts& callouts, Scope scope, UnitPrefix prefix = {})
      : s_(state),
        callouts_(callouts),
        reduce_(callouts.reduce),
        scope_(scope),
        prefix_(prefix),
        pool_top_(state.value_pool.highest()),
        pacer_(callouts, kNodesPerClockRead) {}

  void Run() {
    pacer_.AdoptSharedBound(s_);
    // Level 9: entry 8 counts up toward the middle from its start value.
    s_.entry[8] = scope_ == Scope::kPrefix ? prefix_.values[9]
                  : !s_.seeds_consumed     ? s_.seeds.seed8
                                           : s_.lower_limit + 1;
    while (!Stopping()) {
      if (!OutsideNarrowedLimits(s_.entry[8])) {
        // Nothing else is claimed yet: entry 8 needs no flag test.
        s_.value_pool.Claim(s_.entry[8]);
        RunLevel(8);
        s_.value_pool.Release(s_.entry[8]);
      }
      // Advance step of level 9.
      s_.unwind_level = 0;
      if (Stopping() || s_.entry[8] >= 32 || scope_ == Scope::kPrefix) return;
      ++s_.entry[8];
    }
  }

  std::optional<UnitPrefix> seeded_path() const { return seeded_path_; }

 private:
  static constexpr int kNodesPerClockRead = 1024;

  int32_t StartValue(int level) const {
    if (scope_ == Scope::kPrefix && level >= prefix_.level) return prefix_.values[level];
    if (!s_.seeds_consumed && level >= 3 && level <= 9) return SeedOfLevel(s_, level);
    return s_.lower_limit + 1;
  }

  // Outside-in order: each mirror pair from the outside inward, lower value
  // first; 33 comes last.
  static bool NextCandidate(int32_t& x) {
    if (x == 33) return false;
    x = x < 33 ? kMirrorSum - x : kMirrorSum + 1 - x;
    return true;
  }

  // After a reduction has narrowed the limits, a free entry on or outside
  // them could only give cubes of no smaller extent: skip it like a taken
  // value. Before that (seeds may lie on the set-up limits) nothing is skipped.
  bool OutsideNarrowedLimits(int32_t x) const {
    return s_.upper_limit < pool_top_ && (x <= s_.lower_limit || x >= s_.upper_limit);
  }

  bool Stopping() const { return pacer_.stopping() || found_seeded_end_; }

  // Whether the level's advance step ends the search's scope instead of
  // moving on.
  bool ScopeEndsAt(int level) const { return scope_ == Scope::kPrefix && level >= prefix_.level; }

  // Entry 10's claim under a unit that holds level 6 among deeper fixed
  // levels was reported by the unit that first claimed it.
  bool ReportsProgress() const {
    return !(scope_ == Scope::kPrefix && prefix_.level < 6) || prefix_.reports_entry10;
  }

  void RunLevel(int level) {
    const int free_entry = FreeEntry(level);
    const std::span<const int> derived = DerivedEntries(level);
    int32_t x = StartValue(level);
    if (level == 3) {
      if (scope_ == Scope::kSeededDescent || scope_ == Scope::kFindSeededPath) {
        UnitPrefix path;
        path.level = 3;
        for (int k = 9; k >= 4; --k) path.values[k] = s_.entry[FreeEntry(k)];
        path.values[3] = x;
        seeded_path_ = path;
        found_seeded_end_ = true;
        return;
      }
      s_.seeds_consumed = true;
    }
    s_.entry[free_entry] = x;
    for (;;) {
      pacer_.KeepAlive(s_);
      s_.candidate = x;
      if (!OutsideNarrowedLimits(x) && s_.value_pool.IsFree(x)) {
        s_.value_pool.Claim(x);
        if (level == 6 && ReportsProgress()) {
          callouts_.ShowProgress(s_);
          pacer_.CheckIn();
        }
        size_t placed = 0;
        for (; placed < derived.size(); ++placed) {
          const int n = derived[placed];
          const int64_t v = DeriveEntry(s_, n);
          if (v <= s_.lower_limit || v >= s_.upper_limit) break;
          s_.candidate = static_cast<int32_t>(v);
          if (!s_.value_pool.IsFree(s_.candidate)) break;
          s_.value_pool.Claim(s_.candidate);
          s_.entry[n] = s_.candidate;
        }
        if (placed == derived.size() && !Stopping()) {
          if (level > 0) {
            RunLevel(level - 1);
          } else {
            SolutionSequence();
          }
        }
        while (placed > 0) s_.value_pool.Release(s_.entry[derived[--placed]]);
        s_.value_pool.Release(x);
      }
      // Advance step.
      if (Stopping() || s_.unwind_level > level || ScopeEndsAt(level)) return;
      s_.unwind_level = 0;
      if (!NextCandidate(x)) return;
      s_.entry[free_entry] = x;
    }
  }

  void SolutionSequence() {
    if (reduce_) ReduceUpperBound(s_);
    ++s_.solution_count;
    callouts_.ReportSolution(s_);
    pacer_.CheckIn();
  }

  SearchState& s_;
  SearchCallouts& callouts_;
  const bool reduce_;
  const Scope scope_;
  const UnitPrefix prefix_;
  const int32_t pool_top_;
  SearchPacer pacer_;
  bool found_seeded_end_ = false;
  std::optional<UnitPrefix> seeded_path_;
};

}  // namespace

void SearchCubes(SearchState& state, SearchCallouts& callouts) {
  LiteralSearch(state, callouts, Scope::kWhole).Run();
}

void SearchUnit(SearchState& state, SearchCallouts& callouts, const WorkPlan& plan, size_t unit) {
  if (plan.is_seeded_start(unit)) {
    LiteralSearch(state, callouts, Scope::kSeededDescent).Run();
  } else {
    state.seeds_consumed = true;
    LiteralSearch(state, callouts, Scope::kPrefix, plan.prefix(unit)).Run();
  }
}

std::optional<UnitPrefix> FindSeededPath(SearchState& state) {
  SearchCallouts callouts;  // listens to nothing
  LiteralSearch search(state, callouts, Scope::kFindSeededPath);
  search.Run();
  return search.seeded_path();
}

}  // namespace kubalto::literal
