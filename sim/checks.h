// What must never happen in what velto writes and sends, checked as it happens: no run of a
// secret, no line that is not whole or not one of velto's own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace velto::sim {

// Every run of 8 characters of the secrets (in any ASCII case), found the naive way, apart
// from the daemon's own blotter.
class SecretRuns {
 public:
  explicit SecretRuns(const std::vector<std::string>& secrets);
  // The first run found in `text`, or empty.
  std::string FoundIn(std::string_view text) const;

 private:
  std::unordered_set<uint64_t> runs;  // eight folded bytes each
};

// Why `line`, as the logger wrote it, is not a line velto may write, or empty. Without
// `verbose` only the three formats are.
std::string LineProblem(std::string_view line, bool verbose);

// Why the hold `line` tells of is longer than its code may cause (a rate limit 30 minutes,
// any other refusal 6 hours, however often it doubles), or empty (also for any other line).
std::string HoldTooLong(std::string_view line);

}  // namespace velto::sim
