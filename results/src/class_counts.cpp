/*
 * Keeps the counts of a census by extent and, within an extent, by entry 8 of the central form,
 * and carries them to and from JSON. Adding a class puts its tally into both maps, so that the
 * subtotals of an extent add up to its tally in by_extent. JsonMembers() writes both maps, and
 * FromJson() checks that sum again on reading. Tallies are plain sums, so the order in which
 * classes are counted or parts are merged does not change the result.
 */
#include "kubalto/results/class_counts.h"

#include <array>
#include <charconv>
#include <optional>
#include <string_view>

#include "json_lite.h"
#include "kubalto/results/checkpoint.h"
#include "kubalto/results/number_text.h"
#include "kubalto/results/result_format.h"

namespace kubalto::results {
namespace {

void AddTally(ClassTally& into, const ClassTally& tally) {
  into.classes += tally.classes;
  into.cubes += tally.cubes;
  // Unsigned addition wraps by definition, so what passes 64 bits is dropped alike however the
  // sums are grouped.
  into.fingerprint += tally.fingerprint;  // modulo 2^64
}

std::string TallyText(const ClassTally& tally) {
  return "{\"classes\":" + std::to_string(tally.classes) +
         ",\"cubes\":" + std::to_string(tally.cubes) + ",\"fingerprint\":\"" +
         FingerprintText(tally.fingerprint) + "\"}";
}

// Reads back what FingerprintText() writes: exactly 16 lower-case digits, leading zeros included.
std::optional<uint64_t> ParseFingerprint(const std::string& text) {
  if (text.size() != 16) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<uint64_t>(digit);
  }
  return value;
}

ClassTally TallyOf(const JsonValue& object) {
  ClassTally tally;
  tally.classes = IntegerField(object, "classes", 0, kMaxCount);
  tally.cubes = IntegerField(object, "cubes", 0, kMaxCount);
  const std::optional<uint64_t> fingerprint = ParseFingerprint(StringField(object, "fingerprint"));
  if (!fingerprint) throw JsonFieldError{"a \"fingerprint\" is not 16 hexadecimal digits"};
  tally.fingerprint = *fingerprint;
  return tally;
}

// A key must be the very text std::to_string() gives for its number. '064' is refused even if it
// parses as 64, because 64 prints as '64'; otherwise two spellings could name one extent.
int64_t KeyNumber(const std::string& key, int64_t lowest, int64_t highest, const char* what) {
  const std::optional<int64_t> value = ParseInteger(key);
  if (!value || std::to_string(*value) != key || *value < lowest || *value > highest)
    throw JsonFieldError{"'" + key + "' is no " + what};
  return *value;
}

}  // namespace

std::string FingerprintText(uint64_t fingerprint) {
  std::string text(16, '0');
  for (size_t i = 16; i-- > 0; fingerprint >>= 4) text[i] = "0123456789abcdef"[fingerprint & 15];
  return text;
}

uint64_t ClassFingerprint(const Cube& central_form) {
  // The bytes EntryList writes, made in place: a census passes every class
  // it counts through here.
  std::array<char, 2 + 64 * 21> text;  // 20 characters and a comma an entry at most
  // The buffer is 2 + 64 * 21 = 1346 bytes. Brackets and commas are written without a test against
  // end, so a cube of more than 64 entries would need a larger one. Changing a single byte written
  // here changes the fingerprints, which then no longer match those in saved counts.
  char* at = text.data();
  char* const end = text.data() + text.size();
  *at++ = '[';
  for (size_t i = 0; i < central_form.size(); ++i) {
    if (i) *at++ = ',';
    at = std::to_chars(at, end, central_form[i]).ptr;
  }
  *at++ = ']';
  return Fnv1a(kFnvOffset, std::string_view(text.data(), static_cast<size_t>(at - text.data())));
}

// Index 7 holds entry 8, as entries are counted from 1. The orbit is halved: one of 96 counts as
// 48 cubes.
CountedClass CountOf(const Cube& central_form, int64_t extent, int orbit) {
  return {.extent = extent,
          .central_entry8 = central_form[7],
          .cubes = orbit / 2,
          .fingerprint = ClassFingerprint(central_form)};
}

void ClassCounts::Add(const Cube& central_form, int64_t extent, int orbit) {
  Add(CountOf(central_form, extent, orbit));
}

void ClassCounts::Add(const CountedClass& counted) {
  Add(counted.extent, counted.central_entry8, ClassTally{1, counted.cubes, counted.fingerprint});
}

// Both maps must change together; a tally put into one alone would fail the sum check in
// FromJson().
void ClassCounts::Add(int64_t extent, int64_t central_entry8, const ClassTally& tally) {
  AddTally(by_extent[extent], tally);
  AddTally(subtotals[{extent, central_entry8}], tally);
}

void ClassCounts::Add(const ClassCounts& other) {
  for (const auto& [extent, tally] : other.by_extent) AddTally(by_extent[extent], tally);
  for (const auto& [key, tally] : other.subtotals) AddTally(subtotals[key], tally);
}

// Sums by_extent alone, since the subtotals hold the same classes again and would double the
// total.
ClassTally ClassCounts::Total() const {
  ClassTally total;
  for (const auto& [extent, tally] : by_extent) AddTally(total, tally);
  return total;
}

// Gives the members without the braces around them, which Checkpoint::ToText() adds.
std::string ClassCounts::JsonMembers() const {
  std::string text = "\"by_extent\":{";
  for (const auto& [extent, tally] : by_extent) {
    // A tally ends in '}', so a '{' at the end means the object was just opened and needs no
    // comma.
    if (text.back() != '{') text += ',';
    text += '"' + std::to_string(extent) + "\":" + TallyText(tally);
  }
  text += "},\"subtotals\":{";
  std::optional<int64_t> open;
  // Groups by extent on the way: keys (64, -3), (64, 5), (70, 1) open "64", put a comma inside it,
  // then close it and open "70". Keys of one extent must follow each other, or its object would be
  // opened twice.
  for (const auto& [key, tally] : subtotals) {
    if (open != key.first) {
      if (open) text += "},";
      text += '"' + std::to_string(key.first) + "\":{";
      open = key.first;
    } else {
      text += ',';
    }
    text += '"' + std::to_string(key.second) + "\":" + TallyText(tally);
  }
  if (open) text += '}';
  return text + '}';
}

ClassCounts ClassCounts::FromJson(const JsonValue& object) {
  ClassCounts counts;
  const JsonValue& extents = Field(object, "by_extent");
  const JsonValue& subtotals = Field(object, "subtotals");
  if (extents.kind != JsonValue::Kind::kObject || subtotals.kind != JsonValue::Kind::kObject)
    throw JsonFieldError{"\"by_extent\" or \"subtotals\" is not an object"};
  for (const auto& [key, tally] : extents.members) {
    const int64_t extent = KeyNumber(key, 64, kMaxCount, "extent");
    if (!counts.by_extent.emplace(extent, TallyOf(tally)).second)
      throw JsonFieldError{"\"by_extent\" names extent " + key + " twice"};
  }
  // What the subtotals of each extent come to, for the comparison with by_extent in both
  // directions below.
  std::map<int64_t, ClassTally> added;
  for (const auto& [key, values] : subtotals.members) {
    const int64_t extent = KeyNumber(key, 64, kMaxCount, "extent");
    if (values.kind != JsonValue::Kind::kObject)
      throw JsonFieldError{"the subtotals of extent " + key + " are not an object"};
    for (const auto& [entry, tally] : values.members) {
      const int64_t value = KeyNumber(entry, -kMaxCount, 32, "value of entry 8");
      if (!counts.subtotals.emplace(std::pair{extent, value}, TallyOf(tally)).second)
        throw JsonFieldError{"the subtotals name extent " + key + ", entry 8 " + entry + " twice"};
      AddTally(added[extent], counts.subtotals[{extent, value}]);
    }
  }
  for (const auto& [extent, tally] : counts.by_extent) {
    const auto found = added.find(extent);
    // An extent of zero classes may go without subtotals; if it has some, the sums must still
    // match.
    if (tally.classes == 0 && found == added.end()) continue;
    if (found == added.end() || !(found->second == tally))
      throw JsonFieldError{"the subtotals of extent " + std::to_string(extent) +
                           " do not add up to its tally in \"by_extent\""};
  }
  // The loop above starts from by_extent and cannot see an extent that only the subtotals name.
  for (const auto& [extent, tally] : added)
    if (!counts.by_extent.contains(extent))
      throw JsonFieldError{"the subtotals name extent " + std::to_string(extent) +
                           ", which \"by_extent\" does not"};
  return counts;
}

}  // namespace kubalto::results
