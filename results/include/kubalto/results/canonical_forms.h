// What `canonical` makes of a result file: for each cube read, its
// canonical form, extent, orbit and census unit, or the images the plain
// search finds. It reads as `verify` does (result_check.h): the bound from
// its summary when none is given, and every line checked before it is used.
// Its own output ends with a summary naming the rule and bound, so that
// `verify` and `canonical` read it back.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <string>

#include "kubalto/engine/cube_symmetry.h"
#include "kubalto/results/run_description.h"

namespace kubalto::results {

// Writes a line per cube read to `out` (the canonical form under `rule`
// with the unit of `engine` that holds it,
// or with `images` the distinct images with entry 8 at most 32), then the
// summary; a line per fault to `report`. Returns false, without a summary,
// when a line fails. Throws InputError for input that cannot be read, or a
// bound without census units.
bool WriteCanonicalForms(const std::optional<std::string>& path, std::istream& in,
                         std::optional<int64_t> given_bound, CanonicalRule rule,
                         CensusEngine engine, bool images, std::ostream& out, std::ostream& report);

}  // namespace kubalto::results
