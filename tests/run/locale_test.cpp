// Numbers in run files read and write the same under a locale with a
// decimal comma, as in a process that took its locale from the environment
// (the window's does).
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "json_lite.h"
#include "kubalto/results/number_text.h"
#include "kubalto/results/result_format.h"
#include "kubalto/run/run_terms.h"

namespace kubalto::run {
namespace {

bool DecimalCommaInForce() {
  char text[16];
  std::snprintf(text, sizeof text, "%.1f", 1.5);
  return std::string(text) == "1,5";
}

// Sets LC_NUMERIC to a locale with a decimal comma: an installed one, or
// else one compiled into a temporary directory. False when neither works.
bool UseDecimalComma() {
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
    if (std::setlocale(LC_NUMERIC, name) != nullptr && DecimalCommaInForce()) return true;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kubalto-locale-" + std::to_string(getpid()));
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  const std::string command =
      "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
  // Its exit status also counts warnings; whether the locale loads decides.
  if (std::system(command.c_str()) == -1) return false;
  setenv("LOCPATH", dir.c_str(), 1);
  const bool set = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr && DecimalCommaInForce();
  unsetenv("LOCPATH");
  std::filesystem::remove_all(dir, ignored);  // the loaded locale stays in memory
  return set;
}

TEST(DecimalCommaLocale, RunFileNumbersKeepTheirPoint) {
  if (!UseDecimalComma()) GTEST_SKIP() << "no locale with a decimal comma can be set up here";
  RunTotals totals;
  totals.cubes = 3;
  totals.seconds = 1.372;
  const std::string summary = SummaryLine(totals, true, RunIdentity{});
  std::string error;
  const std::optional<JsonValue> json = ParseJson(summary, error);
  std::setlocale(LC_NUMERIC, "C");

  EXPECT_NE(summary.find("\"seconds\":1.372,"), std::string::npos) << summary;
  ASSERT_TRUE(json) << error;
  EXPECT_DOUBLE_EQ(NumberField(*json->Find("summary"), "seconds"), 1.372);
}

TEST(NumberText, FixedAndParsed) {
  EXPECT_EQ(run::FixedText(1.372, 3), "1.372");
  EXPECT_EQ(run::FixedText(0, 3), "0.000");
  EXPECT_EQ(run::FixedText(1e20, 1), "100000000000000000000.0");
  EXPECT_EQ(run::ParseDecimal("-2.5e1"), -25.0);
  EXPECT_FALSE(run::ParseDecimal("1,5"));
  EXPECT_FALSE(run::ParseDecimal("1e400"));
  EXPECT_FALSE(run::ParseDecimal(""));
}

}  // namespace
}  // namespace kubalto::run
