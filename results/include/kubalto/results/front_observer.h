// What every kind of run a front end starts (a session, a hunt, an audit)
// tells it, in one shape: finished lines of the run's output and where the
// run stands. Each run's observer adds what only it has (a stop it polls
// for, notices), and every method does nothing by default, so a front end
// overrides only what it shows. It lives here, below the runs, because the
// audit is a run of the results' own and may not see run/.
#pragma once

#include <string_view>

namespace kubalto::results {

template <class ProgressT>
class FrontObserver {
 public:
  using ProgressType = ProgressT;

  virtual ~FrontObserver() = default;
  // A finished line of the run's output, with its newline. False when it
  // cannot be written: the run then ends as one whose output is lost.
  virtual bool WriteLine(std::string_view /*line*/) { return true; }
  // Where the run stands, as often as the run says.
  virtual void Progress(const ProgressT& /*progress*/) {}
};

}  // namespace kubalto::results
