// The layout questions each census engine answers about its own units:
// the cells a unit fixes name the unit that holds a cube with those
// values, in every engine and fill order, and only the central rule deals
// costly units ahead of the order.
#include "kubalto/engine/census_units.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kubalto {
namespace {

TEST(CensusUnits, TheCellsOfAUnitPlaceACubeInIt) {
  const struct {
    const char* name;
    CensusEngine engine;
    OrbitOrderChoice order;
  } cases[] = {
      {"search-order", CensusEngine::kSearchOrder, kDefaultOrbitOrder},
      {"orbit-order a", CensusEngine::kOrbitOrder, OrbitOrderChoice::kA},
      {"orbit-order b", CensusEngine::kOrbitOrder, OrbitOrderChoice::kB},
  };
  const int64_t bound = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t units = CensusUnitCount(c.engine, bound);
    ASSERT_EQ(units, 8u * 16u * 16u);  // entry 8 from 25 to 32, 16 x 16 each
    for (size_t unit = 0; unit < units; unit += 37) {
      const CensusUnitCells cells = CellsOfCensusUnit(c.engine, bound, unit, c.order);
      EXPECT_EQ(cells.entries[0], 8);  // every engine fixes entry 8 first
      Cube cube{};
      for (size_t i = 0; i < cells.entries.size(); ++i)
        cube[static_cast<size_t>(cells.entries[i] - 1)] = cells.values[i];
      EXPECT_EQ(CensusUnitOf(c.engine, bound, cube, c.order), unit);
    }
    Cube beyond{};
    beyond[7] = 33;
    EXPECT_EQ(CensusUnitOf(c.engine, bound, beyond, c.order), std::nullopt);
  }
}

TEST(CensusUnits, OnlyTheCentralRuleDealsCostlyUnitsFirst) {
  for (const CensusEngine engine : {CensusEngine::kSearchOrder, CensusEngine::kOrbitOrder}) {
    EXPECT_FALSE(CostlyCensusUnits(engine, CanonicalRule::kExtreme, 40));
    const CostlyUnits costly = CostlyCensusUnits(engine, CanonicalRule::kCentral, 40);
    ASSERT_TRUE(costly);
    const std::vector<size_t> all = costly(0, CensusUnitCount(engine, 40));
    ASSERT_EQ(all.size(), 4u * 256u);   // the upper four of eight values of entry 8
    EXPECT_EQ(all.front(), 7u * 256u);  // the last value first
  }
}

TEST(PlainUnits, AUnitHoldsTheCubesOfItsEntries8And12) {
  // Entry 8 counts up from 65 - U, entry 12 runs outside-in: 25, 40, 26, …
  const int64_t bound = 40;
  const struct {
    int64_t entry8, entry12;
    int64_t unit;
  } cases[] = {{25, 25, 0}, {25, 40, 1}, {25, 26, 2}, {26, 25, 16}, {32, 33, 7 * 16 + 15}};
  for (const auto& c : cases) {
    Cube cube{};
    cube[7] = c.entry8;
    cube[11] = c.entry12;
    EXPECT_EQ(PlainUnitOf(cube, bound), c.unit) << c.entry8 << ", " << c.entry12;
  }
}

}  // namespace
}  // namespace kubalto
