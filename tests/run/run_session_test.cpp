// A session's refusals are values a front end can word itself: each names
// its kind and carries the files, units or difference the front end's
// wording needs, and none reaches the front end's stream. A session started
// without an interrupt of its own answers the stop signals by itself.
#include "kubalto/run/run_session.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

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
                       StopSignalNumber().load() == SIGINT;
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
