// What one name's turn comes to: the holds, back-off, re-listing and flap guard that its
// provider's answer sets in what runs remember, and the lines it makes. Folded with no I/O,
// under the state's lock, before any line is written: tables test it.
#pragma once

#include <string>
#include <string_view>

#include "velto/base/clock.h"
#include "velto/base/source.h"
#include "velto/config/config.h"
#include "velto/provider/provider.h"
#include "velto/run/run.h"

namespace velto {

// The log's three formats.
inline constexpr std::string_view kNoChange = "公网IP：%s，没有变化\n";
inline constexpr std::string_view kFailed = "公网IP：%s，域名记录：%s.%s，刷新失败\n";
inline constexpr std::string_view kSucceeded = "公网IP：%s，域名记录：%s.%s，刷新成功\n";

// A run on the 30-second grid must not miss a due time by the milliseconds it started late.
inline constexpr auto kSlack = std::chrono::seconds(1);

// Whether `h` covers `now`.
bool Holding(const Hold& h, SteadyTime now);

// A line that ends in a time, kept apart so that each reader writes the time its own way.
struct TimedLine {
  std::string text{};  // up to the time
  SteadyTime when{};
  bool empty() const { return text.empty(); }
};

// One name's turn: its place among the file's names, whether it held the value (a re-listing),
// and the value its record gets.
struct NameTurn {
  size_t index, count;
  bool recheck;
  std::string value;
};

struct Folded {
  std::string line;       // succeeded or failed; empty for a re-listing that changed nothing
  TimedLine hold, flap;   // a hold or a flap guard that began, for the reason lines
  unsigned failures = 0;  // in a row, when the name failed on its own
};

// Folds `out` into the name's state `n` and the holds of `state` at `now`.
Folded FoldOutcome(RunState& state, NameState& n, const DomainConfig& d, Family family,
                   const NameTurn& turn, const HoldOutcome& out, SteadyTime now);

}  // namespace velto
