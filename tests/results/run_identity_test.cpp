// A run's identity as its checkpoints and slices record it: it reads back
// as written for any run, and two identities differ in the first field
// that tells their cubes apart.
#include <gtest/gtest.h>

#include "json_lite.h"
#include "kubalto/engine/search_driver.h"
#include "kubalto/engine/work_units.h"
#include "kubalto/results/run_description.h"

namespace kubalto::results {
namespace {

// The largest bound has some 2 * 10^16 units; its checkpoints and slices
// must read back like any other.
TEST(RunIdentity, OfTheLargestRunReadsBack) {
  RunIdentity identity;
  identity.description.bound = kMaxUpperBound;
  identity.unit_count = WorkPlan::Make(kMaxUpperBound, false, {}).unit_count();
  ASSERT_GT(identity.unit_count, size_t{1} << 54);
  identity.description.units = UnitRange{identity.unit_count - 7, identity.unit_count};
  const std::string members = identity.JsonMembers();
  std::string error;
  const std::optional<JsonValue> json = ParseJson("{" + members + "}", error);
  ASSERT_TRUE(json.has_value()) << error;
  const RunIdentity read = RunIdentity::FromJson(*json);
  EXPECT_EQ(read.DifferenceFrom(identity), std::nullopt);
  EXPECT_EQ(read.units().first, identity.units().first);
}

// A census names its engine, since each engine cuts its own units. Files
// written before there was a second engine name none and read as the
// first; a name that is no engine is refused.
TEST(RunIdentity, OfACensusNamesItsEngine) {
  RunIdentity identity;
  identity.description.mode = RunMode::kCensus;
  identity.description.bound = 69;
  identity.unit_count = 196608;
  identity.description.units = UnitRange{0, identity.unit_count};
  const std::string members = identity.JsonMembers();
  ASSERT_NE(members.find("\"engine\":\"search-order\","), std::string::npos) << members;
  const auto read = [](const std::string& text) {
    std::string error;
    const std::optional<JsonValue> json = ParseJson("{" + text + "}", error);
    EXPECT_TRUE(json.has_value()) << error;
    return RunIdentity::FromJson(*json);
  };
  EXPECT_EQ(read(members).DifferenceFrom(identity), std::nullopt);
  std::string unnamed = members;
  unnamed.erase(unnamed.find("\"engine\":"), std::string("\"engine\":\"search-order\",").size());
  EXPECT_EQ(read(unnamed).DifferenceFrom(identity), std::nullopt);
  std::string other = members;
  other.replace(other.find("search-order"), 12, "fast-order");
  EXPECT_THROW(read(other), JsonFieldError);
  RunIdentity orbit = identity;
  orbit.description.engine = CensusEngine::kOrbitOrder;
  const RunIdentity orbit_read = read(orbit.JsonMembers());
  EXPECT_EQ(orbit_read.description.engine, CensusEngine::kOrbitOrder);
  EXPECT_EQ(orbit_read.DifferenceFrom(identity), "engine orbit-order there, search-order here");
}

}  // namespace
}  // namespace kubalto::results

namespace kubalto::results {
namespace {

// Valid JSON escapes are read as what they stand for; broken ones are
// refused with a reason.
TEST(JsonStrings, ReadUnicodeEscapes) {
  const struct {
    const char* json;
    const char* text;  // nullptr: refused
  } cases[] = {
      {R"({"a":"c\u0065ntral"})", "central"},
      {R"({"a":"\u00e9\u20ac"})", "\xc3\xa9\xe2\x82\xac"},
      {R"({"a":"\ud83d\ude00"})", "\xf0\x9f\x98\x80"},
      {R"({"a":"\ud83d"})", nullptr},
      {R"({"a":"\ude00"})", nullptr},
      {R"({"a":"\u00g0"})", nullptr},
  };
  for (const auto& c : cases) {
    std::string error;
    const std::optional<JsonValue> json = ParseJson(c.json, error);
    if (c.text == nullptr) {
      EXPECT_FALSE(json) << c.json;
      continue;
    }
    ASSERT_TRUE(json) << c.json << ": " << error;
    EXPECT_EQ(json->Find("a")->text, c.text);
  }
}

}  // namespace
}  // namespace kubalto::results
