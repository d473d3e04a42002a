// Parts joined with a separator: names in a message, a report, a reason.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velto {

inline std::string Joined(const std::vector<std::string>& parts, std::string_view between) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += between;
    out += p;
  }
  return out;
}

}  // namespace velto
