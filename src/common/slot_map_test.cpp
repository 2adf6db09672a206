/*
 * Checks the key rules of the slot map on small maps: a removed key stays dead even after its slot
 * holds a newer value, and draining hands out what is left and kills those keys too.
 */
#include "common/slot_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace slot_map_test {

namespace {

TEST(SlotMap, StaleKeysNeverReachNewerValues) {
  common::SlotMap<std::string> map;
  const common::SlotKey a = *map.insert("a");
  const common::SlotKey b = *map.insert("b");
  EXPECT_EQ(*map.get(a), "a");
  EXPECT_EQ(map.size(), 2u);

  EXPECT_EQ(map.remove(a).value(), "a");
  EXPECT_EQ(map.get(a), nullptr);
  EXPECT_FALSE(map.remove(a).has_value());  // removing twice does nothing

  // Slot 0 is the only one freed, so it is taken first; its version went from 1 to 2 on removal
  // and becomes 3 here.
  const common::SlotKey c = *map.insert("c");
  EXPECT_EQ(c.index, a.index);  // the slot is reused ...
  EXPECT_NE(c.version, a.version);  // ... under a new version
  EXPECT_EQ(map.get(a), nullptr);
  EXPECT_EQ(*map.get(c), "c");
  EXPECT_EQ(*map.get(b), "b");
  EXPECT_EQ(map.get(common::SlotKey{7, 1}), nullptr);  // never issued
  // Index 0 is occupied here, so only version 0 makes a default key miss.
  EXPECT_EQ(map.get(common::SlotKey{}), nullptr);
}

TEST(SlotMap, DrainVisitsEveryValueOnce) {
  common::SlotMap<int> map;
  std::vector<common::SlotKey> keys;
  for (int i = 0; i < 5; ++i) keys.push_back(*map.insert(i));
  map.remove(keys[2]);
  std::vector<int> seen;
  map.drain([&](common::SlotKey, int v) { seen.push_back(v); });
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 3, 4}));
  EXPECT_TRUE(map.empty());
  for (common::SlotKey k : keys) EXPECT_FALSE(map.contains(k));
  int calls = 0;
  map.drain([&](common::SlotKey, int) { ++calls; });
  EXPECT_EQ(calls, 0);
}

}  // namespace

}  // namespace slot_map_test
