/*
 * Checks, with tables of cases, the steps that decide which DNS record a name stands for and
 * whether a new one may be made. ListPages gathers pages from a callable into a Listing,
 * ChooseRecord takes the wanted record from that Listing or explains why there is none, and
 * NothingToKeep says whether the Listing proves the name free. PagedZone plays the provider,
 * serving slices of a vector and noting the offsets asked. The Listing's flags tie the steps
 * together: complete and empty decide how much its silence about a record proves.
 */
#include "velto/records/record.h"

#include <gtest/gtest.h>

namespace velto {
namespace {

// Each row gives ChooseRecord a list in the provider's order and the id it must pick. Order
// matters within a row: {paused, abroad} must give 2, since enabled beats position, while
// {defaultLine, abroad} gives 1, since among equals the first wins.
TEST(ChooseRecord, TakesTheNamesRecordOnItsLineEnabledFirst) {
  FoundRecord defaultLine{"1", "home", "A", "198.51.100.1", "默认", "600"};
  FoundRecord abroad{"2", "home", "A", "198.51.100.2", "境外", "600"};
  FoundRecord paused{"3", "home", "A", "198.51.100.3", "默认", "600", false};
  FoundRecord pausedAbroad{"4", "home", "A", "198.51.100.4", "境外", "600", false};
  FoundRecord aaaa{"5", "home", "AAAA", "2001:db8::5", "默认", "600"};
  FoundRecord other{"6", "www", "A", "198.51.100.6", "默认", "600"};
  FoundRecord noId{"", "home", "A", "198.51.100.7", "默认", "600"};
  FoundRecord kept{"8", "home", "A", "198.51.100.8", "默认", "600", true, "", "velto"};
  FoundRecord otherTool{"9", "home", "A", "198.51.100.9", "默认", "600", true, "", "lb"};
  FoundRecord veltoOld{"12", "home", "A", "198.51.100.12", "默认", "600", true, "", "velto-old"};
  FoundRecord noLine{"10", "home", "A", "198.51.100.10", "", "600"};
  // A record whose weight could not be read: its other fields are as far as they came.
  FoundRecord unreadable{"11",   "home",
                         "A",    "198.51.100.11",
                         "默认", "600",
                         true,   "",
                         "",     "cannot decode object into text records.weight"};
  // Copies with one field changed, so a row shows what that field alone does: on 境外 the record
  // does not disturb a section that names 默认, but without a name it still fails the lookup, as it
  // may be the one wanted.
  FoundRecord unreadableAbroad = unreadable;
  unreadableAbroad.line = "境外";
  FoundRecord nameless = unreadable;
  nameless.name = "";
  struct Case {
    const char* name;
    std::vector<FoundRecord> records;
    std::string type, line;
    std::string chosen;  // its id; empty: "record not found" with `detail`
    std::string detail = "";
    std::string remark = "";
    bool partial = false;  // the list did not come whole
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
      // remark: only the record of that remark, even after an enabled one of another.
      {"the remark set", {otherTool, kept}, "A", "", "8", "", "velto"},
      {"the remark matches none",
       {otherTool, defaultLine},
       "A",
       "",
       "",
       "record not found: no A record named «home» with remark «velto»; its remarks: «lb», "
       "«(none)»",
       "velto"},
      {"the remark compares byte for byte", {kept}, "A", "", "", "", "Velto"},
      // Another tool's record whose remark begins with this one is not this one's.
      {"the whole remark, not one it begins", {veltoOld, kept}, "A", "", "8", "", "velto"},
      // A record without a line is never sent back without one.
      {"a record without a line is passed over", {noLine, abroad}, "A", "", "2"},
      // A record of the name and type that cannot be read fails the name: the next one is
      // not the record that answers.
      {"an unreadable record first",
       {unreadable, paused},
       "A",
       "",
       "",
       "record 11 of «home» (A) cannot be read (cannot decode object into text "
       "records.weight): velto sets no other record in its place"},
      {"an unreadable record after the chosen one",
       {defaultLine, unreadable},
       "A",
       "",
       "",
       "record 11 of «home» (A) cannot be read (cannot decode object into text "
       "records.weight): velto sets no other record in its place"},
      {"an unreadable record that does not say its name",
       {nameless, defaultLine},
       "A",
       "",
       "",
       "record 11 of «home» (A) cannot be read (cannot decode object into text "
       "records.weight): velto sets no other record in its place"},
      {"an unreadable record on another line than the one set",
       {unreadableAbroad, defaultLine},
       "A",
       "默认",
       "1"},
      {"an unreadable record of another type", {unreadable, aaaa}, "AAAA", "", "5"},
      // Paging stops only at an enabled record: from a partial list a paused one may stand
      // before the enabled one the section means.
      {"a disabled one from a list that did not come whole",
       {other, paused},
       "A",
       "",
       "",
       "record not found: record 3 of «home» (A) is paused, and the list did not come whole: an "
       "enabled one may follow it, so velto sets neither",
       "",
       true},
      {"an enabled one from a list that stopped at it",
       {paused, defaultLine},
       "A",
       "",
       "1",
       "",
       "",
       true},
  };
  for (const auto& c : cases) {
    Listing listing{c.records, c.records.size()};
    // A whole list lets a paused record answer; with partial set, {other, paused} must end in an
    // error although record 3 matches.
    listing.complete = !c.partial;
    Lookup found = ChooseRecord(listing, {"home", c.type, c.line, c.remark});
    if (c.detail.empty() && c.chosen.empty()) {  // not found, whatever the words
      EXPECT_TRUE(found.error) << c.name;
      continue;
    }
    if (c.chosen.empty()) {
      // ASSERT rather than EXPECT, because the next lines read through the optional error. A
      // failure here ends the whole test, so the rows after it do not run.
      ASSERT_TRUE(found.error) << c.name;
      EXPECT_EQ(found.error->message, "record not found") << c.name;
      EXPECT_EQ(found.error->detail, c.detail) << c.name;
    } else {
      ASSERT_FALSE(found.error) << c.name << ": " << found.error->detail;
      EXPECT_EQ(found.record.id, c.chosen) << c.name;
    }
  }
}

TEST(ChooseRecord, SaysHowManyCameAndHowManyTheZoneHolds) {
  // One record is kept but 100 are said to have come, so the message must quote the returned count
  // and not the size of the vector.
  Listing listing{{{"1", "home", "TXT", "x", "默认", "600"}}, 100};
  listing.total = 141;
  Lookup found = ChooseRecord(listing, {"home", "A"});
  ASSERT_TRUE(found.error);
  EXPECT_EQ(found.error->detail,
            "record not found: no A record named «home» among the 100 records returned (the zone "
            "says it holds 141)");
  listing.returned = 12000;
  listing.cutShort = true;
  found = ChooseRecord(listing, {"home", "A"});
  EXPECT_EQ(found.error->detail,
            "record not found: no A record named «home» among the 12000 records returned (the "
            "zone says it holds 141); the list was cut short at 12000 records");
}

// A provider that pages as DNSPod does: `pageSize` at most, whatever is asked.
struct PagedZone {
  std::vector<FoundRecord> records;
  size_t pageSize;
  bool sayTotal = true;
  std::optional<Error> failAt{};  // the page from this offset fails
  size_t failOffset = 0;
  std::vector<size_t> asked{};
  size_t claim = 0;       // the total the provider says; 0: the records it holds
  bool samePage = false;  // it answers every offset with the first page
  Listing operator()(size_t offset) {
    // Noted before samePage rewrites the offset, so asked shows what the caller wanted and not
    // what was served.
    asked.push_back(offset);
    if (samePage) offset = 0;
    Listing page;
    // The failing page leaves before any record is copied. Code 10 is the provider's word for no
    // records and also raises empty; another code, or none, is a plain failure.
    if (failAt && offset == failOffset) {
      page.error = failAt;
      page.empty = failAt->code == "10";
      return page;
    }
    // With 5 records and pages of 2, offset 4 gives one record. An offset at or past the end gives
    // a page with no records and no error, which a case below relies on.
    for (size_t i = offset; i < records.size() && page.records.size() < pageSize; ++i)
      page.records.push_back(records[i]);
    page.returned = page.records.size();
    page.total = !sayTotal ? 0 : claim ? claim : records.size();
    return page;
  }
};

// Puts the wanted records behind fillers of another type, numbered from 100. txtThen(3, {a}) holds
// 100, 101, 102 and 7, which places a at offset 3.
std::vector<FoundRecord> txtThen(size_t txt, std::vector<FoundRecord> rest) {
  std::vector<FoundRecord> out;
  for (size_t i = 0; i < txt; ++i)
    out.push_back({std::to_string(100 + i), "home", "TXT", "t", "默认", "600"});
  for (auto& r : rest) out.push_back(r);
  return out;
}

// Paging ends when the records counted reach the zone's total, when an enabled match has come,
// when a page is short and no total is known, or at the cap. With 5 records, pages of 2 and no
// total, offsets 0 and 2 give full pages and offset 4 gives one record, which ends the list as
// whole.
TEST(ListPages, PagesUntilTheRecordOrTheEnd) {
  FoundRecord a{"7", "home", "A", "198.51.100.7", "默认", "600"};
  FoundRecord paused{"8", "home", "A", "198.51.100.8", "默认", "600", false};
  struct Case {
    const char* name;
    PagedZone zone;
    // The page size ListPages asks for; the zone serves its own pageSize regardless. With 100
    // served for 3000 asked, the next offset must be 100, the records that came, and not 3000.
    size_t limit;
    std::vector<size_t> asked;
    // complete speaks of the whole zone, not of success: 52 records with a match in the first 51
    // stop after one page, complete false and the record still chosen. At the cap the A record
    // behind 12000 others is not reached, and chosen stays empty.
    bool complete, cutShort = false;
    std::string chosen = "";
  } cases[] = {
      {"one page holds all", {txtThen(3, {a}), 100}, 100, {0}, true, false, "7"},
      {"the record past the first page", {txtThen(140, {a}), 100}, 100, {0, 100}, true, false, "7"},
      // The provider sends fewer than asked (100 for 3000): its total says there is more.
      {"a short page while the zone says more",
       {txtThen(140, {a}), 100},
       3000,
       {0, 100},
       true,
       false,
       "7"},
      {"a full page that holds the record is enough",
       {txtThen(50, {a, a}), 51},
       51,
       {0},
       false,
       false,
       "7"},
      // A disabled record does not settle it: an enabled one may follow.
      {"a disabled one on the first page",
       {txtThen(1, {paused, a}), 2},
       2,
       {0, 2},
       true,
       false,
       "7"},
      {"a zone that never says its total",
       {txtThen(4, {a}), 2, false},
       2,
       {0, 2, 4},
       true,
       false,
       "7"},
      {"the cap", {txtThen(12000, {a}), 3000}, 3000, {0, 3000, 6000, 9000}, false, true},
  };
  for (auto& c : cases) {
    PagedZone zone = c.zone;
    // std::ref makes the calls land on this very zone, so its asked can be read afterwards; a copy
    // would note the offsets out of sight.
    Listing listing = ListPages(std::ref(zone), c.limit, {"home", "A"});
    EXPECT_FALSE(listing.error) << c.name;
    EXPECT_EQ(zone.asked, c.asked) << c.name;
    EXPECT_EQ(listing.complete, c.complete) << c.name;
    EXPECT_EQ(listing.cutShort, c.cutShort) << c.name;
    Lookup found = ChooseRecord(listing, {"home", "A"});
    EXPECT_EQ(found.error ? "" : found.record.id, c.chosen) << c.name;
  }
}

TEST(ListPages, AFailedPageFailsTheListButAnEmptyLastOneEndsIt) {
  FoundRecord a{"7", "home", "A", "198.51.100.7", "默认", "600"};
  // Two full pages and no total, so the end shows only when offset 4 answers code 10. After
  // records have come, that word closes the list: no error, complete set, and no A record to keep.
  PagedZone zone{txtThen(4, {}), 2, false, Error{"record not found", Reach::Name, "", "10"}, 4};
  Listing listing = ListPages(std::ref(zone), 2, {"home", "A"});
  EXPECT_FALSE(listing.error);
  EXPECT_TRUE(listing.complete);
  EXPECT_TRUE(NothingToKeep(listing, {"home", "A"}));

  // The second page fails for another reason, so the whole list fails though its first page was
  // read. The A record on the third page goes unseen, and NothingToKeep must not take that for
  // absence.
  PagedZone broken{txtThen(4, {a}), 2, false, Error{"json: cut short"}, 2};
  listing = ListPages(std::ref(broken), 2, {"home", "A"});
  ASSERT_TRUE(listing.error);
  EXPECT_FALSE(listing.empty);
  EXPECT_FALSE(NothingToKeep(listing, {"home", "A"}));

  // With no records on the first page, error stays set but empty is raised too, so NothingToKeep
  // has to give empty more weight than error.
  PagedZone none{{}, 2, false, Error{"record not found", Reach::Name, "", "10"}, 0};
  listing = ListPages(std::ref(none), 2, {"home", "A"});
  ASSERT_TRUE(listing.error);
  EXPECT_TRUE(listing.empty);
  EXPECT_TRUE(NothingToKeep(listing, {"home", "A"}));
}

// A list is whole only when the records counted reach the count the provider gave: anything
// less made a create that left two records on one line.
TEST(ListPages, AListTheProvidersOwnCountShowsShortIsNeverWhole) {
  Error noRecords{"record not found", Reach::Name, "", "10"};
  // In these rows the zone holds 4 records while claim gives a larger total. The third row serves
  // the first page again at offset 2: the repeat brings nothing new, so paging stops there.
  struct Case {
    const char* name;
    PagedZone zone;
    std::vector<size_t> asked;
  } cases[] = {
      {"a later page says there are none, the count says 6",
       {txtThen(4, {}), 2, true, noRecords, 4, {}, 6},
       {0, 2, 4}},
      {"a page of no records at an offset below the count",
       {txtThen(4, {}), 2, true, std::nullopt, 0, {}, 6},
       {0, 2, 4}},
      // A provider that serves one page for every offset: two calls, not a hundred.
      {"the same page for every offset",
       {txtThen(4, {}), 2, true, std::nullopt, 0, {}, 200, true},
       {0, 2}},
  };
  for (auto& c : cases) {
    PagedZone zone = c.zone;
    Listing listing = ListPages(std::ref(zone), 2, {"home", "A"});
    // Falling short of the count is not an error: what came can still be searched, but it cannot
    // prove that a record is absent.
    EXPECT_FALSE(listing.error) << c.name;
    EXPECT_EQ(zone.asked, c.asked) << c.name;
    EXPECT_FALSE(listing.complete) << c.name;
    EXPECT_FALSE(NothingToKeep(listing, {"home", "A"})) << c.name;
    EXPECT_FALSE(listing.notes.empty()) << c.name;  // the verbose line says why
  }
}

// A true answer opens the way to a create, so doubt must come out false: a record without a line,
// or an unreadable one, might stand on the line wanted. The remark does not narrow the question,
// since a record with another remark still fills the line.
TEST(NothingToKeep, OnlyACompleteListWithoutTheRecordOnItsLine) {
  FoundRecord other{"1", "home", "A", "198.51.100.1", "电信", "600"};
  FoundRecord paused{"2", "home", "A", "198.51.100.2", "默认", "600", false};
  FoundRecord txt{"3", "home", "TXT", "t", "默认", "600"};
  FoundRecord noLine{"4", "home", "A", "198.51.100.4", "", "600"};
  FoundRecord unreadable{"5", "", "", "", "", "", true, "", "", "Name is missing"};
  auto complete = [](std::vector<FoundRecord> r) {
    Listing l{r, r.size()};
    l.complete = true;
    return l;
  };
  struct Case {
    const char* name;
    // The last two rows fill the listing member by member. They part at the sixth, the provider's
    // word that there are no records, which turns a failed list into proof of an empty name.
    Listing listing;
    RecordWanted wanted;
    bool safe;
  } cases[] = {
      {"nothing of the type", complete({txt}), {"home", "A"}, true},
      {"a disabled record of the type", complete({paused}), {"home", "A"}, false},
      {"a record on another line, none wanted", complete({other}), {"home", "A"}, false},
      {"a record on another line than the one wanted",
       complete({other}),
       {"home", "A", "默认"},
       true},
      {"a record with another remark on the line",
       complete({paused}),
       {"home", "A", "默认", "velto"},
       false},
      {"a record without a line", complete({noLine}), {"home", "A", "默认"}, false},
      {"a record that cannot be read", complete({unreadable}), {"home", "A"}, false},
      {"a list cut short", {{txt}, 1}, {"home", "A"}, false},
      {"a failed list",
       {{}, 0, 0, false, false, false, {}, Error{"HTTP 502"}},
       {"home", "A"},
       false},
      {"the provider's no records",
       {{}, 0, 0, false, false, true, {}, Error{"record not found"}},
       {"home", "A"},
       true},
  };
  for (const auto& c : cases) EXPECT_EQ(NothingToKeep(c.listing, c.wanted), c.safe) << c.name;
}

}  // namespace
}  // namespace velto
