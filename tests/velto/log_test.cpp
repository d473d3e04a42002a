#include "velto/text/log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <thread>

namespace velto {
namespace {

// 2026-01-02 03:04:05 UTC
const auto kWhen = std::chrono::system_clock::from_time_t(1767323045);

Clocks wallAt(WallTime when) {
  Clocks c;
  c.wall = [when] { return when; };
  return c;
}

TEST(Log, PrefixesTheLocalDateAndTime) {
  const char* saved = std::getenv("TZ");
  std::string before = saved ? saved : "";
  for (auto [tz, prefix] :
       {std::pair{"UTC0", "2026/01/02 03:04:05 "}, std::pair{"CST-8", "2026/01/02 11:04:05 "},
        std::pair{"EST5", "2026/01/01 22:04:05 "}}) {
    setenv("TZ", tz, 1);
    tzset();
    EXPECT_EQ(TimestampPrefix(kWhen), prefix) << tz;
  }
  if (saved)
    setenv("TZ", before.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(Log, SubstitutesValuesAsPlainText) {
  EXPECT_EQ(
      Substitute("公网IP：%s，域名记录：%s.%s，刷新成功\n", {"203.0.113.7", "home", "example.org"}),
      "公网IP：203.0.113.7，域名记录：home.example.org，刷新成功\n");
  EXPECT_EQ(Substitute("%s.%s!", {"%s%d", "100%"}), "%s%d.100%!");
  EXPECT_EQ(Substitute("a%sb", {}), "a%sb");
}

TEST(Log, WritesWholeLinesWithOneFinalLineFeed) {
  std::vector<std::string> lines;
  Logger log([&](std::string_view l) { lines.emplace_back(l); }, wallAt(kWhen));
  setenv("TZ", "UTC0", 1);
  tzset();
  log.Print("one\n");
  log.Print("two");
  EXPECT_EQ(lines,
            (std::vector<std::string>{"2026/01/02 03:04:05 one\n", "2026/01/02 03:04:05 two\n"}));
}

TEST(Log, LinesFromManyThreadsStayWhole) {
  std::string all;
  Logger log([&](std::string_view l) { all.append(l); }, wallAt(kWhen));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) log.Print(std::string(50, static_cast<char>('a' + t)) + "\n");
    });
  for (auto& t : threads) t.join();
  size_t lines = 0;
  for (size_t at = 0; at < all.size(); at = all.find('\n', at) + 1, ++lines) {
    std::string_view line(all.data() + at, all.find('\n', at) - at);
    ASSERT_EQ(line.size(), 20u + 50u);
    EXPECT_EQ(line.substr(20).find_first_not_of(line[20]), std::string_view::npos);
  }
  EXPECT_EQ(lines, 800u);
}

TEST(Log, InTheJournalEachLineStartsWithItsPriority) {
  std::vector<std::string> lines;
  setenv("TZ", "UTC0", 1);
  tzset();
  Logger journal([&](std::string_view l) { lines.emplace_back(l); }, wallAt(kWhen), true);
  journal.Print("failed", Priority::Error);
  journal.Print("why", Priority::Warning);
  journal.Print("done");
  Logger plain([&](std::string_view l) { lines.emplace_back(l); }, wallAt(kWhen), false);
  plain.Print("failed", Priority::Error);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "<3>2026/01/02 03:04:05 failed\n", "<4>2026/01/02 03:04:05 why\n",
                       "<6>2026/01/02 03:04:05 done\n", "2026/01/02 03:04:05 failed\n"}));
}

TEST(Log, TheJournalIsStderrOnlyWhenJournalStreamNamesIt) {
  struct stat err {};
  ASSERT_EQ(fstat(2, &err), 0);
  std::string own = std::to_string(err.st_dev) + ":" + std::to_string(err.st_ino);
  EXPECT_TRUE(IsJournalStream(own.c_str()));
  struct stat other {};
  ASSERT_EQ(stat("/", &other), 0);
  std::string elsewhere = std::to_string(other.st_dev) + ":" + std::to_string(other.st_ino);
  if (elsewhere != own) {
    EXPECT_FALSE(IsJournalStream(elsewhere.c_str()));
  }
  for (const char* bad :
       {static_cast<const char*>(nullptr), "not a stream", "", ":", "12:", ":12", "12", "12;34"})
    EXPECT_FALSE(IsJournalStream(bad)) << (bad ? bad : "null");
  // What follows the inode is no part of it, as systemd's own readers take it.
  EXPECT_TRUE(IsJournalStream((own + "\n").c_str()));
}

}  // namespace
}  // namespace velto
