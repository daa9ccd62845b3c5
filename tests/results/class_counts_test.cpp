#include "kubalto/results/class_counts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "kubalto/engine/fnv1a.h"
#include "kubalto/results/result_format.h"

namespace kubalto::results {
namespace {

// A class's fingerprint is FNV-1a over the text of its entries as a class
// line writes them; it is made without that text, so hold the two together
// on entries of every width, the longest included.
TEST(ClassFingerprint, IsTheHashOfTheEntryList) {
  Cube widest;
  for (size_t i = 0; i < widest.size(); ++i)
    widest[i] = i % 2 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  Cube mixed;
  for (size_t i = 0; i < mixed.size(); ++i)
    mixed[i] = (static_cast<int64_t>(i) - 31) * (i % 5 == 0 ? 1000003 : 1);
  for (const Cube& cube : {widest, mixed, Cube{}})
    EXPECT_EQ(ClassFingerprint(cube), Fnv1a(kFnvOffset, EntryList(cube)));
}

}  // namespace
}  // namespace kubalto::results
