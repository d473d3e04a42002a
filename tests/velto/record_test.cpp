#include "velto/record.h"

#include <gtest/gtest.h>

namespace velto {
namespace {

TEST(ChooseRecord, TakesTheNamesRecordOnItsLineEnabledFirst) {
  FoundRecord defaultLine{"1", "home", "A", "198.51.100.1", "默认", "600"};
  FoundRecord abroad{"2", "home", "A", "198.51.100.2", "境外", "600"};
  FoundRecord paused{"3", "home", "A", "198.51.100.3", "默认", "600", false};
  FoundRecord pausedAbroad{"4", "home", "A", "198.51.100.4", "境外", "600", false};
  FoundRecord aaaa{"5", "home", "AAAA", "2001:db8::5", "默认", "600"};
  FoundRecord other{"6", "www", "A", "198.51.100.6", "默认", "600"};
  FoundRecord noId{"", "home", "A", "198.51.100.7", "默认", "600"};
  struct Case {
    const char* name;
    std::vector<FoundRecord> records;
    std::string type, line;
    std::string chosen;  // its id; empty: "record not found" with `detail`
    std::string detail = "";
  } cases[] = {
      {"the first of the name and type", {other, aaaa, defaultLine, abroad}, "A", "", "1"},
      {"an enabled record wins over an earlier disabled one", {paused, abroad}, "A", "", "2"},
      {"a disabled one when there is nothing else", {other, paused, pausedAbroad}, "A", "", "3"},
      {"the line set", {defaultLine, abroad}, "A", "境外", "2"},
      {"the line set, enabled first", {pausedAbroad, defaultLine, abroad}, "A", "境外", "2"},
      {"the line set, only a disabled one there", {defaultLine, pausedAbroad}, "A", "境外", "4"},
      {"the line matches no record",
       {defaultLine, paused, abroad},
       "A",
       "电信",
       "",
       "record not found: no A record named «home» on line «电信»; its lines: 默认, 境外"},
      {"lines compare byte for byte",
       {defaultLine},
       "A",
       "Default",
       "",
       "record not found: no A record named «home» on line «Default»; its lines: 默认"},
      {"the type", {defaultLine, aaaa}, "AAAA", "", "5"},
      {"none of the type",
       {aaaa, other},
       "A",
       "",
       "",
       "record not found: no A record named «home» among the 2 records returned"},
      {"the record chosen has no id",
       {noId, defaultLine},
       "A",
       "",
       "",
       "record not found: no A record named «home» among the 2 records returned"},
  };
  for (const auto& c : cases) {
    Listing listing{c.records, c.records.size()};
    Lookup found = ChooseRecord(listing, "home", c.type, c.line);
    if (c.chosen.empty()) {
      ASSERT_TRUE(found.error) << c.name;
      EXPECT_EQ(found.error->message, "record not found") << c.name;
      EXPECT_EQ(found.error->detail, c.detail) << c.name;
    } else {
      ASSERT_FALSE(found.error) << c.name << ": " << found.error->detail;
      EXPECT_EQ(found.record.id, c.chosen) << c.name;
    }
  }
}

}  // namespace
}  // namespace velto
