/*
 * Turns a run's checkpoint into JSON text and back, refusing text that does not hold together.
 * ToText() ends with a hash of every byte before the checksum member, so Parse() can hash the text
 * itself rather than the values parsed from it. Parse() works from the outside in: valid JSON, a
 * known version, a matching checksum, then the fields, some of whose ranges rest on the run
 * identity read before them. A JsonFieldError met among the fields leaves as an InputError that
 * names the checkpoint.
 */
#include "kubalto/results/checkpoint.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "json_lite.h"
#include "kubalto/results/input_error.h"
#include "kubalto/results/number_text.h"
#include "kubalto/results/result_format.h"

namespace kubalto::results {
namespace {

// Fills the 16 digits from the right, lowest four bits first, so leading zeros stay: 0x2f gives
// 000000000000002f. ParseHash() needs that fixed width.
std::string HashText(uint64_t hash) {
  std::string text(16, '0');
  for (size_t i = 16; i-- > 0; hash >>= 4) text[i] = "0123456789abcdef"[hash & 15];
  return text;
}

// Takes only what HashText() writes. Sixteen digits of four bits fill the 64 bits exactly, so the
// shift loses nothing; an upper-case 'A' leaves digit at -1 and is refused.
std::optional<uint64_t> ParseHash(const std::string& text) {
  if (text.size() != 16) return std::nullopt;
  uint64_t hash = 0;
  for (char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (digit < 0) return std::nullopt;
    hash = hash << 4 | static_cast<uint64_t>(digit);
  }
  return hash;
}

// Where the checksum starts; it covers every byte before this.
constexpr std::string_view kChecksumKey = ",\"checksum\":\"";

}  // namespace

std::string Checkpoint::ToText() const {
  // The body lacks its closing brace, since the checksum member still follows and cannot be part
  // of what it covers.
  const std::string body =
      "{\"kubalto_checkpoint\":" + std::to_string(kVersion) + "," + identity.JsonMembers() +
      ",\"next_unit\":" + std::to_string(next_unit) +
      ",\"output_bytes\":" + std::to_string(output_bytes) + ",\"output_fnv1a\":\"" +
      HashText(output_hash) + "\",\"cubes\":" + std::to_string(totals.cubes) +
      ",\"progress_updates\":" + std::to_string(totals.progress_updates) +
      ",\"best_upper_bound\":" + std::to_string(totals.best_upper_bound) +
      ",\"seconds\":" + SecondsText(totals.seconds) +
      ",\"finished\":" + (finished ? "true" : "false") +
      (identity.description.counts ? ",\"class_counts\":{" + counts.JsonMembers() + "}"
                                   : std::string());
  return body + std::string(kChecksumKey) + HashText(Fnv1a(kFnvOffset, body)) + "\"}\n";
}

Checkpoint Checkpoint::Parse(const std::string& text, const std::string& path) {
  const std::string what = "checkpoint " + Quoted(path);
  std::string error;
  const std::optional<JsonValue> json = ParseJson(text, error);
  if (!json) throw InputError{what + " is damaged: it is not valid JSON (" + error + ")"};
  const JsonValue* version =
      json->kind == JsonValue::Kind::kObject ? json->Find("kubalto_checkpoint") : nullptr;
  if (version == nullptr)
    throw InputError{.message = what + " is not the checkpoint of a run",
                     .kind = InputErrorKind::kNotACheckpoint,
                     .file = path};
  const std::optional<int64_t> number =
      version->kind == JsonValue::Kind::kNumber ? ParseInteger(version->text) : std::nullopt;
  // The version is judged before the checksum, so that an older checkpoint is reported as old and
  // not as damaged. A number below 1, or none at all, falls through to the next check.
  if (number && *number >= 1 && *number < kVersion)
    throw InputError{.message = what +
                                " was made by an older version, whose checkpoints this one "
                                "cannot trust; remove it and the output to start afresh",
                     .kind = InputErrorKind::kCheckpointTooOld,
                     .file = path};
  if (!number || *number != kVersion)
    throw InputError{what + " has a version this program does not know"};
  // The checksum covers everything before its own member.
  const size_t checksum_at = text.rfind(kChecksumKey);
  const JsonValue* checksum = json->Find("checksum");
  const std::optional<uint64_t> recorded =
      checksum != nullptr && checksum->kind == JsonValue::Kind::kString ? ParseHash(checksum->text)
                                                                        : std::nullopt;
  if (checksum_at == std::string::npos || !recorded ||
      *recorded != Fnv1a(kFnvOffset, std::string_view(text).substr(0, checksum_at)))
    throw InputError{what +
                     " is damaged: its checksum does not match its content (it was changed "
                     "after the run wrote it)"};
  Checkpoint checkpoint;
  try {
    // The identity has to come first: its unit range, cube limit and bound set the limits of
    // fields below.
    checkpoint.identity = RunIdentity::FromJson(*json);
    const RunDescription& run = checkpoint.identity.description;
    const UnitRange units = checkpoint.identity.units();
    // The end of the range is allowed too: next_unit equal to units.end means that no unit is
    // left.
    checkpoint.next_unit = static_cast<size_t>(IntegerField(
        *json, "next_unit", static_cast<int64_t>(units.first), static_cast<int64_t>(units.end)));
    checkpoint.output_bytes = static_cast<uint64_t>(
        IntegerField(*json, "output_bytes", 0, std::numeric_limits<int64_t>::max()));
    const std::optional<uint64_t> hash = ParseHash(StringField(*json, "output_fnv1a"));
    if (!hash) throw JsonFieldError{"\"output_fnv1a\" is not 16 hexadecimal digits"};
    checkpoint.output_hash = *hash;
    checkpoint.totals.cubes = IntegerField(
        *json, "cubes", 0, run.max_cubes > 0 ? std::min(run.max_cubes, kMaxCount) : kMaxCount);
    checkpoint.totals.progress_updates = IntegerField(*json, "progress_updates", 0, kMaxCount);
    // A hunt that found a cube searches below its extent, which is at
    // least 64 for any cube; otherwise the bound is the set-up one. A value
    // outside would start the search's levels outside its value pool.
    const bool hunted = run.reduce && checkpoint.totals.cubes > 0;
    // At bound 100, a hunt that holds a cube may have 64 to 101 here; any other run must have
    // exactly 101, as both limits are then the same.
    checkpoint.totals.best_upper_bound = static_cast<int32_t>(
        IntegerField(*json, "best_upper_bound", hunted ? 64 : run.bound + 1, run.bound + 1));
    checkpoint.totals.seconds = NumberField(*json, "seconds");
    // Written as a negation so that a NaN, for which both comparisons are false, is refused too.
    if (!(checkpoint.totals.seconds >= 0 && checkpoint.totals.seconds <= kMaxSeconds))
      throw JsonFieldError{"\"seconds\" is not a time"};
    checkpoint.finished = BoolField(*json, "finished");
    if (run.counts) checkpoint.counts = ClassCounts::FromJson(Field(*json, "class_counts"));
    // Numbers that contradict each other.
    if (checkpoint.finished && checkpoint.next_unit != units.end)
      throw JsonFieldError{"it is finished but stops at unit " +
                           std::to_string(checkpoint.next_unit)};
    // An unfinished checkpoint may stand at units.end, but it may not hold the full number of
    // cubes: with max_cubes at 5, a count of 5 needs finished to be true.
    if (!checkpoint.finished && run.max_cubes > 0 && checkpoint.totals.cubes >= run.max_cubes)
      throw JsonFieldError{"it counts all the cubes asked for but is not finished"};
  } catch (const JsonFieldError& error) {
    throw InputError{what + " is damaged: " + error.message};
  }
  return checkpoint;
}

}  // namespace kubalto::results
