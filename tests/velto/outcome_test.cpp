#include "velto/run/outcome.h"

#include <gtest/gtest.h>

#include <functional>

namespace velto {
namespace {

using std::chrono::minutes;

TEST(FoldOutcome, EachAnswerSetsWhatRunsRememberAndTheLinesItMakes) {
  const SteadyTime now = SteadyTime{} + std::chrono::hours(100);
  const DomainConfig d{"example.org", "home"};
  Error account{"login failed", Reach::Account, "", "-1"};
  Error domain{"domain locked", Reach::Domain, "", "-15"};
  Error throttle{"too frequent", Reach::Account, "", "RequestLimitExceeded", true};
  Error name{"record not found"};
  struct Case {
    const char* name;
    std::function<void(RunState&, NameState&)> before;
    HoldOutcome out;
    bool recheck = false;
    std::string line;    // "ok", "failed" or ""
    std::string hold;    // the start of the hold's line; empty: none began
    minutes account{0};  // the account hold's length after
    unsigned failures = 0;
  } cases[] = {
      {"a change",
       [](RunState&, NameState& n) { n.held = "198.51.100.4"; },
       {std::nullopt, true},
       false,
       "ok",
       "",
       minutes(0),
       0},
      {"a re-listing that found the record holding it",
       [](RunState&, NameState&) {},
       {std::nullopt, false},
       true,
       "",
       "",
       minutes(0),
       0},
      {"a re-listing that had to set it again",
       [](RunState&, NameState&) {},
       {std::nullopt, true},
       true,
       "ok",
       "",
       minutes(0),
       0},
      {"the name fails on its own, the third time in a row",
       [](RunState&, NameState& n) { n.failures = 2; },
       {name},
       false,
       "failed",
       "",
       minutes(0),
       3},
      {"the account refused",
       [](RunState&, NameState&) {},
       {account},
       false,
       "failed",
       "the provider refused the account (login failed): no calls for any name for 60 minutes",
       minutes(60),
       0},
      {"the account refused again after its hold: twice as long",
       [](RunState& s, NameState&) {
         s.account = {true, SteadyTime{} + std::chrono::hours(99), minutes(60), "-1"};
       },
       {account},
       false,
       "failed",
       "the provider refused the account",
       minutes(120),
       0},
      {"refused while the hold is on (a run in flight): no second hold",
       [](RunState& s, NameState&) {
         s.account = {true, SteadyTime{} + std::chrono::hours(101), minutes(60), "-1"};
       },
       {account},
       false,
       "failed",
       "",
       minutes(60),
       0},
      {"a rate limit holds a minute",
       [](RunState&, NameState&) {},
       {throttle},
       false,
       "failed",
       "the provider refused the account (too frequent): no calls for any name for 1 minutes",
       minutes(1),
       0},
      {"the domain refused",
       [](RunState&, NameState&) {},
       {domain},
       false,
       "failed",
       "the provider refused example.org (domain locked): no calls for its names for 60 minutes",
       minutes(0),
       0},
      {"a name's own failure between two refusals: the next starts afresh",
       [](RunState& s, NameState&) { s.account.length = minutes(240); },
       {name},
       false,
       "failed",
       "",
       minutes(0),
       1},
  };
  // A run in flight when another began the domain's or the account's hold succeeds: the hold
  // stands.
  {
    RunState state;
    NameState n;
    state.domains[d.Domain] = {true, now + minutes(30), minutes(60), "-15"};
    state.account = {true, now + minutes(30), minutes(60), "-1"};
    FoldOutcome(state, n, d, Family::V4, {0, 1, false, "203.0.113.7"}, {std::nullopt, true}, now);
    EXPECT_TRUE(Holding(state.domains[d.Domain], now));
    EXPECT_TRUE(Holding(state.account, now));
    EXPECT_EQ(state.domains[d.Domain].length, minutes(0));  // the next refusal starts afresh
    EXPECT_EQ(state.account.length, minutes(0));
  }
  for (const Case& c : cases) {
    RunState state;
    NameState n;
    c.before(state, n);
    Folded f = FoldOutcome(state, n, d, Family::V4, {0, 1, c.recheck, "203.0.113.7"}, c.out, now);
    std::string line = f.line.empty()                                 ? ""
                       : f.line.find("刷新成功") != std::string::npos ? "ok"
                                                                      : "failed";
    EXPECT_EQ(line, c.line) << c.name;
    EXPECT_TRUE(f.hold.text.starts_with(c.hold) && (c.hold.empty() == f.hold.empty()))
        << c.name << ": " << f.hold.text;
    EXPECT_EQ(state.account.length, c.account) << c.name;
    EXPECT_EQ(n.failures, c.failures) << c.name;
    if (!c.out.error) {
      EXPECT_EQ(n.held, "203.0.113.7") << c.name;
      EXPECT_GT(n.recheck, now) << c.name;  // listed again within the hour
    }
    if (c.failures > 1) {
      EXPECT_EQ(n.due, now + Backoff(c.failures)) << c.name;
    }
  }
}

}  // namespace
}  // namespace velto
