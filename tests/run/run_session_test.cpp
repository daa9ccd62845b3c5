// A session's refusals are values a front end can word itself: each names
// its kind and carries the files, units or difference the front end's
// wording needs, and none reaches the front end's stream. A session started
// without an interrupt of its own answers the stop signals by itself.
#include "kubalto/run/run_session.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "kubalto/results/input_error.h"
#include "kubalto/run/run_files.h"
#include "kubalto/run/run_terms.h"
#include "kubalto/run/stop_signals.h"

namespace kubalto::run {
namespace {

class StringFront final : public SessionObserver {
 public:
  bool WriteLine(std::string_view line) override {
    text.append(line);
    return true;
  }
  std::string StreamError() override { return "cannot write"; }
  void Progress(const SessionProgress&) override {
    if (on_progress) on_progress();
  }
  std::string text;
  std::function<void()> on_progress;
};

// A fresh directory for one test's files, removed with what it holds.
class Scratch {
 public:
  Scratch() {
    char name[] = "/tmp/kubalto-run-test-XXXXXX";
    path_ = mkdtemp(name);
  }
  ~Scratch() {
    const std::string command = "rm -rf '" + path_ + "'";
    if (std::system(command.c_str()) != 0) std::perror("rm");
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// U = 45: no cube in 338 units, a fraction of a second.
RunDescription NoCubes() {
  RunDescription description;
  description.bound = 45;
  description.threads = 2;
  return description;
}

InputError Refusal(const RunDescription& description, const SessionOptions& options) {
  StringFront front;
  try {
    RunSession(description, options, front);
  } catch (const InputError& error) {
    EXPECT_TRUE(front.text.empty()) << front.text;
    return error;
  }
  ADD_FAILURE() << "not refused";
  return {};
}

TEST(SessionRefusals, CarryWhatAFrontEndWordsThemWith) {
  Scratch dir;
  SessionOptions files;
  files.output = dir / "out";
  files.checkpoint = dir / "cp";
  StringFront front;
  ASSERT_EQ(RunSession(NoCubes(), files, front).end, SessionResult::End::kDone);

  // One file under two names.
  SessionOptions same = files;
  same.checkpoint = dir / "./out";
  InputError error = Refusal(NoCubes(), same);
  EXPECT_EQ(error.kind, InputErrorKind::kOutputIsCheckpoint) << error.message;
  EXPECT_EQ(error.file, files.output);
  EXPECT_EQ(error.other_file, same.checkpoint);

  // A checkpoint of the same bound with another cube limit: the first
  // field that differs, with the checkpoint's value and the request's.
  RunDescription limited = NoCubes();
  limited.max_cubes = 5;
  error = Refusal(limited, files);
  EXPECT_EQ(error.kind, InputErrorKind::kCheckpointOfOtherRun) << error.message;
  EXPECT_EQ(error.file, files.checkpoint);
  ASSERT_TRUE(error.difference.has_value());
  EXPECT_EQ(error.difference->field, IdentityField::kCubeLimit);
  EXPECT_EQ(error.difference->there, "0");
  EXPECT_EQ(error.difference->here, "5");
  EXPECT_NE(error.message.find("cube limit 0 there, 5 here"), std::string::npos) << error.message;

  RunDescription beyond = NoCubes();
  beyond.units = UnitRange{300, 400};
  error = Refusal(beyond, {});
  EXPECT_EQ(error.kind, InputErrorKind::kUnitsBeyondRun) << error.message;
  EXPECT_EQ(error.units, (UnitRange{300, 400}));
  EXPECT_EQ(error.unit_count, 338u);

  SessionOptions costs = files;
  costs.output = dir / "other-out";
  costs.checkpoint = dir / "other-cp";
  costs.unit_costs = dir / "";  // a directory: no log can be opened there
  error = Refusal(NoCubes(), costs);
  EXPECT_EQ(error.kind, InputErrorKind::kUnitCostLogUnopenable) << error.message;
  EXPECT_EQ(error.file, costs.unit_costs);
  EXPECT_FALSE(error.reason.empty());

  // The unit cost log on the output or the checkpoint, by another name:
  // which of them it is, for the front end's wording.
  for (const auto& [field, name] :
       {std::pair{"output", dir / "./out"}, std::pair{"checkpoint", dir / "/cp"}}) {
    SessionOptions log_on = files;
    log_on.unit_costs = name;
    error = Refusal(NoCubes(), log_on);
    EXPECT_EQ(error.kind, InputErrorKind::kUnitCostLogIsRunFile) << error.message;
    EXPECT_EQ(error.field, field);
    EXPECT_EQ(error.file, name);
    EXPECT_EQ(error.other_file, std::string(field) == "output" ? files.output : files.checkpoint);
  }

  // A file that is no checkpoint at all.
  const std::string stranger = dir / "stranger";
  ASSERT_EQ(WriteFileAtomically(stranger, "{\"a\":1}\n"), "");
  SessionOptions foreign = costs;
  foreign.unit_costs.clear();
  foreign.checkpoint = stranger;
  error = Refusal(NoCubes(), foreign);
  EXPECT_EQ(error.kind, InputErrorKind::kNotACheckpoint) << error.message;
  EXPECT_EQ(error.file, stranger);
}

// A front end that overrides nothing takes the run's lines and its
// notices: the run goes to its end as it would with any other.
TEST(SessionObserverDefaults, ARunEndsWithAnObserverOfDefaults) {
  const std::atomic<bool> interrupt{false};
  SessionOptions options;
  options.interrupt = &interrupt;
  SessionObserver quiet;
  const SessionResult result = RunSession(NoCubes(), options, quiet);
  EXPECT_EQ(result.end, SessionResult::End::kDone);
  EXPECT_TRUE(result.completed);
}

// Each unit's line in the log, once: on one thread to the stream too (the
// plain search in one piece has no units, so that run takes the runner,
// with the same lines to the stream).
TEST(UnitCostLog, HoldsEveryUnitOnceForAnyThreadCount) {
  Scratch dir;
  for (const int threads : {1, 2}) {
    RunDescription description = NoCubes();
    description.threads = threads;
    SessionOptions plain;
    plain.format = Format::kJsonl;
    StringFront without_log;
    ASSERT_EQ(RunSession(description, plain, without_log).end, SessionResult::End::kDone);

    SessionOptions logged = plain;
    logged.unit_costs = dir / ("costs" + std::to_string(threads));
    StringFront with_log;
    ASSERT_EQ(RunSession(description, logged, with_log).end, SessionResult::End::kDone);
    const auto without_seconds = [](const std::string& text) {
      return text.substr(0, text.find("\"seconds\"")) + text.substr(text.find(",\"bound\""));
    };
    EXPECT_EQ(without_seconds(with_log.text), without_seconds(without_log.text));

    std::ifstream log(logged.unit_costs);
    std::vector<int> seen(338);
    size_t unit = 0;
    double seconds = 0;
    while (log >> unit >> seconds) {
      ASSERT_LT(unit, seen.size());
      ++seen[unit];
    }
    EXPECT_EQ(seen, std::vector<int>(338, 1)) << threads << " threads";
  }
}

// A log that cannot be written ends the run as an output that cannot: no
// summary, and a checkpoint that does not call the run finished.
TEST(UnitCostLog, AFullDiskEndsTheRun) {
  Scratch dir;
  SessionOptions options;
  options.format = Format::kJsonl;
  options.output = dir / "out";
  options.checkpoint = dir / "cp";
  options.unit_costs = "/dev/full";
  StringFront front;
  const SessionResult result = RunSession(NoCubes(), options, front);
  EXPECT_EQ(result.end, SessionResult::End::kWriteFailed);
  EXPECT_NE(result.error.find("'/dev/full': No space left on device"), std::string::npos)
      << result.error;
  const std::optional<Checkpoint> checkpoint = ReadCheckpoint(options.checkpoint);
  ASSERT_TRUE(checkpoint.has_value());
  EXPECT_FALSE(checkpoint->finished);
}

// The closing message's first line says how the run ended, on the
// sequential path (one thread) and on the runner alike.
TEST(ClosingMessage, SaysHowTheRunEnded) {
  RunDescription census;
  census.mode = RunMode::kCensus;
  census.bound = 40;
  RunDescription seeded;  // U = 100 from the default seeds: cubes at once
  seeded.seeds_on = true;
  seeded.seeds = kDefaultSeeds;
  seeded.max_cubes = 2;
  const RunDescription endless;  // U = 100 in full: hours
  const std::atomic<bool> stopped{true};
  struct Case {
    RunDescription description;
    int threads;
    double time_limit;
    const std::atomic<bool>* interrupt;
    std::string first_line;
  };
  const std::atomic<bool> never{false};
  const std::vector<Case> cases = {
      {NoCubes(), 1, 0, &never, "search complete"},
      {NoCubes(), 2, 0, &never, "search complete"},
      {census, 2, 0, &never, "census (rule central, bound 40) complete"},
      {seeded, 1, 0, &never, "search stopped at the cube limit"},
      {seeded, 2, 0, &never, "search stopped at the cube limit"},
      {endless, 1, 0.2, &never, "search stopped by the time limit"},
      {endless, 2, 0.2, &never, "search stopped by the time limit"},
      {endless, 2, 0, &stopped, "search stopped"},
  };
  for (const Case& c : cases) {
    RunDescription description = c.description;
    description.threads = c.threads;
    SessionOptions options;
    options.time_limit = c.time_limit;
    options.interrupt = c.interrupt;
    StringFront front;
    const SessionResult result = RunSession(description, options, front);
    EXPECT_EQ(result.closing_message.substr(0, result.closing_message.find('\n')), c.first_line)
        << c.threads << " threads: " << result.closing_message;
  }
}

// In a child process of its own: the handlers stay installed there, and the
// stop request, once set, stays set.
class StopSignalsDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// A session with no interrupt of its own arms the signals itself: SIGINT,
// sent once the run reports progress, stops it, and the process goes on to
// say so. Exits with 0 when it did.
[[noreturn]] void SessionStoppedBySigint() {
  InstallStopSignals();
  RunDescription endless;  // U = 100 in full: hours
  endless.threads = 2;
  StringFront front;
  bool sent = false;
  front.on_progress = [&sent] {
    if (!std::exchange(sent, true)) kill(getpid(), SIGINT);
  };
  // A run that missed the signal ends here, not hours later.
  SessionOptions bounded;
  bounded.time_limit = 120;
  const SessionResult result = RunSession(endless, bounded, front);
  const bool stopped = sent && result.end == SessionResult::End::kStopped &&
                       result.totals.seconds < bounded.time_limit && StopRequested().load() &&
                       StopSignalNumber().load() == SIGINT &&
                       result.closing_message.rfind("search stopped by signal 2\n", 0) == 0;
  std::_Exit(stopped ? 0 : 1);
}

TEST_F(StopSignalsDeathTest, EndTheProcessUntilARunArmsThem) {
  EXPECT_EXIT(
      {
        InstallStopSignals();
        raise(SIGTERM);
      },
      ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_EXIT(SessionStoppedBySigint(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kubalto::run
