/*
 * Builds the text a run writes for its results and for its identity, and reads the identity back
 * from JSON. A cube or class line is made in two steps: the tail comes from the entries alone, and
 * the running number is put in front of it later. RunIdentity::JsonMembers is the shared piece:
 * the summary lines embed its output, FromJson parses the same members, and DifferenceFrom then
 * tells in words where two identities part. JsonMembers and FromJson must therefore change
 * together. Nothing here writes to a file or keeps state between calls.
 */
#include "cli/result_format.h"

#include <charconv>
#include <cstdio>
#include <limits>
#include <locale>
#include <sstream>

#include "engine/search_driver.h"

namespace kubalto::cli {
namespace {

// This order is the one written to JSON, and FromJson puts the values back by position. Reordering
// it would silently change the meaning of identities already written.
std::array<int32_t, 7> SeedList(const Seeds& s) {
  return {s.seed8, s.seed10, s.seed11, s.seed12, s.seed13, s.seed14, s.seed15};
}

// Serves both JsonMembers, which adds the brackets, and DifferenceFrom, which compares the texts.
// With seeds off the stored values are ignored, so two runs without seeds are equal whatever their
// Seeds hold.
std::string SeedsText(bool seeds_on, const Seeds& seeds) {
  if (!seeds_on) return "none";
  std::string text;
  for (int32_t seed : SeedList(seeds)) {
    if (!text.empty()) text += ',';
    text += std::to_string(seed);
  }
  return text;
}

}  // namespace

std::string SecondsText(double seconds) {
  // to_chars, not printf: a decimal point in every locale.
  char text[400];  // room for any double in fixed notation
  // With three fixed decimals, 2.5 becomes "2.500".
  const auto [end, error] =
      std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 3);
  if (error != std::errc()) return "0.000";
  // to_chars writes no terminating zero, so the string is cut at the end pointer it returned.
  return std::string(text, end);
}

// The result has neither a leading nor a trailing comma; a caller that puts members before or
// after it supplies its own. For units 3 to 7 of 10 it ends in "units":[3,7],"unit_count":10,
// where 7 is the first unit not in the slice.
std::string RunIdentity::JsonMembers() const {
  std::ostringstream text;
  text.imbue(std::locale::classic());  // no digit grouping, whatever the global locale
  // A plain run's identity reads as it always did; a census names itself.
  if (census) text << "\"mode\":\"census\",\"rule\":\"" << RuleName(rule) << "\",";
  text << "\"bound\":" << bound << ",\"seeds\":";
  if (seeds_on) {
    text << '[' << SeedsText(true, seeds) << ']';
  } else {
    // null, not an empty list: FromJson demands seven values of a list and takes null as seeds
    // off.
    text << "null";
  }
  text << ",\"reduce\":" << (reduce ? "true" : "false") << ",\"max_cubes\":" << max_cubes
       << ",\"units\":[" << units.first << ',' << units.end << "],\"unit_count\":" << unit_count;
  return text.str();
}

// The order of reading matters: the bound is needed to check the seeds, and the unit count to
// check the units. Members it does not know are passed over, which lets a checkpoint keep its own
// members in the same object.
RunIdentity RunIdentity::FromJson(const JsonValue& object) {
  RunIdentity identity;
  // A missing "mode" means a plain search, as JsonMembers writes the member for a census only. The
  // rule is then not looked at and keeps its default.
  if (object.Find("mode") != nullptr) {
    const std::string mode = StringField(object, "mode");
    if (mode != "census") throw JsonFieldError{"\"mode\" is not \"census\""};
    identity.census = true;
    const std::string rule = StringField(object, "rule");
    if (rule == RuleName(CanonicalRule::kCentral)) {
      identity.rule = CanonicalRule::kCentral;
    } else if (rule == RuleName(CanonicalRule::kExtreme)) {
      identity.rule = CanonicalRule::kExtreme;
    } else {
      throw JsonFieldError{"\"rule\" is neither \"central\" nor \"extreme\""};
    }
  }
  identity.bound = IntegerField(object, "bound", kMinUpperBound, kMaxUpperBound);
  const JsonValue& seeds = Field(object, "seeds");
  if (seeds.kind == JsonValue::Kind::kArray) {
    if (seeds.items.size() != 7) throw JsonFieldError{"\"seeds\" does not hold seven values"};
    int32_t values[7];
    for (size_t i = 0; i < 7; ++i) {
      const std::optional<int64_t> seed = seeds.items[i].kind == JsonValue::Kind::kNumber
                                              ? ParseInteger(seeds.items[i].text)
                                              : std::nullopt;
      // The range check sees the full 64-bit value, before the cast below narrows it to 32 bits.
      if (!seed || !SeedInRange(identity.bound, *seed))
        throw JsonFieldError{"\"seeds\" holds a value that is no seed for bound " +
                             std::to_string(identity.bound)};
      values[i] = static_cast<int32_t>(*seed);
    }
    identity.seeds_on = true;
    // Filled by position, so the member order of Seeds has to match SeedList for an identity to
    // survive writing and reading.
    identity.seeds = {values[0], values[1], values[2], values[3], values[4], values[5], values[6]};
  } else if (seeds.kind != JsonValue::Kind::kNull) {
    throw JsonFieldError{"\"seeds\" is neither a list nor null"};
  }
  identity.reduce = BoolField(object, "reduce");
  identity.max_cubes = IntegerField(object, "max_cubes", 0, std::numeric_limits<int64_t>::max());
  // Any count a plan can have: (U - 32) * (2U - 64) pairs alone pass 2^54
  // at the largest bound. Whether it fits this run is for the caller to
  // compare with its own plan.
  identity.unit_count = static_cast<size_t>(
      IntegerField(object, "unit_count", 0, std::numeric_limits<int64_t>::max()));
  const JsonValue& units = Field(object, "units");
  // Both stay empty if "units" is not a list of exactly two numbers, so one test below catches a
  // wrong shape as well as a wrong range.
  std::optional<int64_t> first, end;
  if (units.kind == JsonValue::Kind::kArray && units.items.size() == 2 &&
      units.items[0].kind == JsonValue::Kind::kNumber &&
      units.items[1].kind == JsonValue::Kind::kNumber) {
    first = ParseInteger(units.items[0].text);
    end = ParseInteger(units.items[1].text);
  }
  // With a unit count of 10, [3,7] passes and so does the empty [4,4]; [7,3] and [3,11] are
  // refused. The casts to size_t below rely on the test for a negative start.
  if (!first || !end || *first < 0 || *end < *first ||
      *end > static_cast<int64_t>(identity.unit_count))
    throw JsonFieldError{"\"units\" is not a range A,B within the unit count"};
  identity.units = {static_cast<size_t>(*first), static_cast<size_t>(*end)};
  return identity;
}

// Stops at the first difference, so the order of the tests decides which one the user is told
// about. A field added to RunIdentity needs a test here too, or runs that differ in it count as
// equal.
std::optional<std::string> RunIdentity::DifferenceFrom(const RunIdentity& here,
                                                       const std::string& this_label,
                                                       const std::string& here_label) const {
  auto differ = [&](const std::string& what, const std::string& there, const std::string& ours) {
    return what + " " + there + " " + this_label + ", " + ours + " " + here_label;
  };
  if (census != here.census)
    return differ("mode", census ? "census" : "search", here.census ? "census" : "search");
  // Modes are equal by now, so testing one side for a census is enough. For two plain searches the
  // rule has no effect and is not compared.
  if (census && rule != here.rule) return differ("rule", RuleName(rule), RuleName(here.rule));
  if (bound != here.bound)
    return differ("bound", std::to_string(bound), std::to_string(here.bound));
  const std::string seeds_there = SeedsText(seeds_on, seeds);
  const std::string seeds_here = SeedsText(here.seeds_on, here.seeds);
  if (seeds_there != seeds_here) return differ("seeds", seeds_there, seeds_here);
  if (reduce != here.reduce)
    return differ("reduction", reduce ? "on" : "off", here.reduce ? "on" : "off");
  if (max_cubes != here.max_cubes)
    return differ("--max-cubes", std::to_string(max_cubes), std::to_string(here.max_cubes));
  if (unit_count != here.unit_count)
    return differ("unit count", std::to_string(unit_count), std::to_string(here.unit_count));
  // Here the end is exclusive: units 3 to 6 show as 3:7, while the closing messages write the same
  // slice as 3..6.
  if (units != here.units)
    return differ("units", std::to_string(units.first) + ":" + std::to_string(units.end),
                  std::to_string(here.units.first) + ":" + std::to_string(here.units.end));
  return std::nullopt;
}

// In JSON Lines the tail closes an object that CubeLine opens, so neither half is valid on its
// own. Both formats end in a newline.
std::string CubeLineTail(Format format, const Cube& cube, int64_t extent,
                         int32_t best_upper_bound) {
  std::string tail;
  tail.reserve(320);
  if (format == Format::kJsonl) {
    tail += ",\"extent\":" + std::to_string(extent) +
            ",\"best_upper_bound\":" + std::to_string(best_upper_bound) + ",\"entries\":[";
    for (size_t i = 0; i < cube.size(); ++i) {
      if (i) tail += ',';
      tail += std::to_string(cube[i]);
    }
    tail += "]}\n";
  } else {
    tail += ": extent " + std::to_string(extent) + ", best upper bound " +
            std::to_string(best_upper_bound) + ":";
    for (int64_t v : cube) tail += ' ' + std::to_string(v);
    tail += '\n';
  }
  return tail;
}

// Number 5 gives {"cube":5 or "cube 5" in front of the tail; the tail begins with its own comma or
// colon.
std::string CubeLine(Format format, int64_t number, const std::string& tail) {
  return (format == Format::kJsonl ? "{\"cube\":" : "cube ") + std::to_string(number) + tail;
}

// The last two braces close the inner summary object and the line's outer one.
std::string SummaryLine(const RunTotals& totals, bool completed, const RunIdentity& identity) {
  return "{\"summary\":{\"cubes\":" + std::to_string(totals.cubes) +
         ",\"completed\":" + (completed ? "true" : "false") +
         ",\"best_upper_bound\":" + std::to_string(totals.best_upper_bound) +
         ",\"progress_updates\":" + std::to_string(totals.progress_updates) +
         ",\"seconds\":" + SecondsText(totals.seconds) + "," + identity.JsonMembers() + "}}\n";
}

// The stream gets the classic locale so that large counts appear without digit grouping.
std::string ClosingMessage(const RunTotals& totals, bool completed, const RunIdentity& identity) {
  std::ostringstream message;
  message.imbue(std::locale::classic());
  message << "computation terminated";
  if (totals.cubes == 0) message << "\nno solution was found.";
  if (totals.cubes == 1) message << "\nexactly one solution was found.";
  if (totals.cubes > 1) message << '\n' << totals.cubes << " solutions were found.";
  message << '\n';
  // Printed with an inclusive end, hence the minus one: a range of 3 to 7 reads "units 3..6".
  if (!identity.whole_run())
    message << "units " << identity.units.first << ".." << identity.units.end - 1 << " of "
            << identity.unit_count << '\n';
  if (!completed) message << "(stopped before the end of the search)\n";
  message << "best upper bound " << totals.best_upper_bound << ", " << totals.progress_updates
          << " progress updates, " << SecondsText(totals.seconds) << " s\n";
  return message.str();
}

// The cube count is derived, not passed in: an orbit of 48 stands for 24 cubes of the plain
// search. ClassLine puts the number in front, as CubeLine does for cubes.
std::string ClassLineTail(Format format, const Cube& cube, int64_t extent, int orbit) {
  std::string tail;
  tail.reserve(320);
  if (format == Format::kJsonl) {
    tail += ",\"extent\":" + std::to_string(extent) + ",\"orbit\":" + std::to_string(orbit) +
            ",\"cubes\":" + std::to_string(orbit / 2) + ",\"entries\":[";
    for (size_t i = 0; i < cube.size(); ++i) {
      if (i) tail += ',';
      tail += std::to_string(cube[i]);
    }
    tail += "]}\n";
  } else {
    tail += ": extent " + std::to_string(extent) + ", orbit " + std::to_string(orbit) + ", " +
            std::to_string(orbit / 2) + " cubes:";
    for (int64_t v : cube) tail += ' ' + std::to_string(v);
    tail += '\n';
  }
  return tail;
}

std::string ClassLine(Format format, int64_t number, const std::string& tail) {
  return (format == Format::kJsonl ? "{\"class\":" : "class ") + std::to_string(number) + tail;
}

namespace {

// A census's RunTotals has no count of plain cubes, so it is summed from the tallies; an empty map
// gives 0.
int64_t CubesOf(const ByExtent& by_extent) {
  int64_t cubes = 0;
  for (const auto& [extent, tally] : by_extent) cubes += tally.cubes;
  return cubes;
}

}  // namespace

// In a census totals.cubes counts classes, which is why it is written as "classes" while "cubes"
// comes from the tallies. With 2 classes and 30 cubes at extent 64, and 1 class and 24 cubes at
// 66, the line says 3 classes and 54 cubes.
std::string CensusSummaryLine(const RunTotals& totals, bool completed, const RunIdentity& identity,
                              const ByExtent& by_extent) {
  std::ostringstream extents;
  for (const auto& [extent, tally] : by_extent) {
    // A position past zero means an extent has been written already, so commas go only between
    // entries. The map keeps the extents in ascending order, and they are quoted because JSON keys
    // must be strings.
    if (extents.tellp() > 0) extents << ',';
    extents << '"' << extent << "\":{\"classes\":" << tally.classes << ",\"cubes\":" << tally.cubes
            << '}';
  }
  return "{\"summary\":{\"classes\":" + std::to_string(totals.cubes) +
         ",\"cubes\":" + std::to_string(CubesOf(by_extent)) +
         ",\"completed\":" + (completed ? "true" : "false") + ",\"by_extent\":{" + extents.str() +
         "},\"progress_updates\":" + std::to_string(totals.progress_updates) +
         ",\"seconds\":" + SecondsText(totals.seconds) + "," + identity.JsonMembers() + "}}\n";
}

// As in the summary line, totals.cubes is the number of classes here. The per-extent lines come
// from the same map as the cube total, so they add up to it.
std::string CensusClosingMessage(const RunTotals& totals, bool completed,
                                 const RunIdentity& identity, const ByExtent& by_extent) {
  std::ostringstream message;
  message << "census (rule " << RuleName(identity.rule) << ", bound " << identity.bound
          << ") terminated\n"
          << totals.cubes << (totals.cubes == 1 ? " class" : " classes") << ", "
          << CubesOf(by_extent) << " cubes of the plain search\n";
  for (const auto& [extent, tally] : by_extent)
    message << "extent " << extent << ": " << tally.classes << " classes, " << tally.cubes
            << " cubes\n";
  if (!identity.whole_run())
    message << "units " << identity.units.first << ".." << identity.units.end - 1 << " of "
            << identity.unit_count << '\n';
  if (!completed) message << "(stopped before the end of the census)\n";
  message << totals.progress_updates << " progress updates, " << SecondsText(totals.seconds) << " s\n";
  return message.str();
}

}  // namespace kubalto::cli
