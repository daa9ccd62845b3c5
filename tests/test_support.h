// Helpers shared by the engine and tool tests.
#pragma once

#include <functional>
#include <vector>

#include "kubalto/engine/cube_checker.h"
#include "kubalto/engine/search_driver.h"

namespace kubalto::testing {

// The cube the default seeds give first, for every U from 69 to 100.
// clang-format off
inline const Cube kDefaultSeedsFirstCube = {
    42, 55, 13, 20, 67, 21, 45, -3, 4,  48, 16, 62, 17, 6,  56, 51, 58, 30, 34, 8,  18, 5,
    57, 50, 43, 54, 14, 19, 11, 41, 25, 53, -2, 44, 22, 66, 38, 69, -1, 24, 31, 2,  60, 37,
    63, 15, 49, 3,  32, 1,  61, 36, 7,  35, 29, 59, 52, 26, 40, 12, 39, 68, 0,  23};
// clang-format on

inline Cube CubeOf(const SearchState& s) {
  Cube cube;
  for (int n = 1; n <= 64; ++n) cube[static_cast<size_t>(n - 1)] = s.entry[static_cast<size_t>(n)];
  return cube;
}

struct ReportedCube {
  Cube cube;
  int32_t solution_count;
  int32_t best_upper_bound;
  int32_t lower_limit;
  int32_t upper_limit;
};

// Records everything a search tells its owner; stops after `max_cubes`.
class RecordingCallouts : public SearchCallouts {
 public:
  explicit RecordingCallouts(bool reduce_cubes = false, int max_cubes = 0) : max_cubes_(max_cubes) {
    reduce = reduce_cubes;
  }

  void ShowProgress(const SearchState& s) override {
    ++progress_updates;
    last_progress = {s.entry[8], s.entry[12], s.entry[13], s.entry[10]};
  }
  void ReportSolution(const SearchState& s) override {
    cubes.push_back(
        {CubeOf(s), s.solution_count, s.best_upper_bound, s.lower_limit, s.upper_limit});
    if (max_cubes_ > 0 && static_cast<int>(cubes.size()) >= max_cubes_) RequestStop();
  }
  void KeepAlive() override {
    ++check_ins;
    if (on_check_in) on_check_in(*this);
  }

  std::vector<ReportedCube> cubes;
  int64_t progress_updates = 0;
  int64_t check_ins = 0;
  std::vector<int32_t> last_progress;
  std::function<void(RecordingCallouts&)> on_check_in;

 private:
  int max_cubes_;
};

}  // namespace kubalto::testing
