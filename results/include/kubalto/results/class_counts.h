// The counts of a census without its lines: for every extent the classes,
// the plain search's cubes (half of each orbit) and a fingerprint of the set
// of classes, and the same by extent and entry 8 of the central canonical
// form, fine enough to show where two computations part.
//
// The fingerprint of a class is FNV-1a (64 bits: offset 0xcbf29ce484222325,
// prime 0x100000001b3) over the bytes of its canonical form under the
// central rule written as a class line writes its entries, "[e1,e2,...,e64]"
// (no spaces); the fingerprint of a set of classes is the sum of theirs
// modulo 2^64, written as 16 lowercase hexadecimal digits. A sum does not
// depend on the order the classes come in, so two computations of one bound
// (any engine, rule, fill order, slicing or thread count) agree exactly when
// they found the same classes, up to a chance of about 2^-64; and the part
// of extent at most e of a larger census is the census of bound e.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "kubalto/engine/cube_checker.h"

namespace kubalto::results {

struct JsonValue;

struct ClassTally {
  int64_t classes = 0;
  int64_t cubes = 0;
  uint64_t fingerprint = 0;
  bool operator==(const ClassTally&) const = default;
};

// The fingerprint of one class, from its central canonical form.
uint64_t ClassFingerprint(const Cube& central_form);

// What one class adds to the counts, worked out of the class alone, so that
// the threads of a run can do it apart before the classes meet.
struct CountedClass {
  int64_t extent = 0;
  int64_t central_entry8 = 0;  // entry 8 of the central canonical form
  int64_t cubes = 0;           // the plain search's: half the orbit
  uint64_t fingerprint = 0;
};
CountedClass CountOf(const Cube& central_form, int64_t extent, int orbit);

struct ClassCounts {
  std::map<int64_t, ClassTally> by_extent;
  // By (extent, entry 8 of the central canonical form).
  std::map<std::pair<int64_t, int64_t>, ClassTally> subtotals;

  // A class of this extent and orbit, by its central canonical form.
  void Add(const Cube& central_form, int64_t extent, int orbit);
  void Add(const CountedClass& counted);
  // Classes of one extent and entry 8, counted elsewhere.
  void Add(int64_t extent, int64_t central_entry8, const ClassTally& tally);
  // Another part of the same census (a slice, a later stretch of units).
  void Add(const ClassCounts& other);
  ClassTally Total() const;
  bool operator==(const ClassCounts&) const = default;

  // `"by_extent":{...},"subtotals":{...}`, to go inside an object.
  std::string JsonMembers() const;
  // Reads what JsonMembers writes, and checks that the subtotals add up to
  // their extent's tally; throws JsonFieldError.
  static ClassCounts FromJson(const JsonValue& object);
};

std::string FingerprintText(uint64_t fingerprint);

}  // namespace kubalto::results
