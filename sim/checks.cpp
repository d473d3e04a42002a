/*
 * Checks text and answers with an empty string when there is nothing to report. SecretRuns turns
 * each 8-character window of the secrets into a number and looks up the windows of a text in that
 * set. LineProblem tests a line's shape from left to right, and HoldTooLong reads a duration out
 * of a line and holds it to the limit of the code found there.
 */
#include "sim/checks.h"

#include <cstdlib>

#include "sim/watch.h"

namespace velto::sim {

namespace {

// Eight bytes fill the 64 bits exactly, so two different folded windows never share a number. The
// cast keeps a byte above 127 from spreading its sign over the bytes already packed.
uint64_t folded(std::string_view eight) {
  uint64_t out = 0;
  for (char c : eight)
    out = out << 8 | static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return out;
}

}  // namespace

// A secret of 10 characters gives 3 windows; one shorter than 8 gives none.
SecretRuns::SecretRuns(const std::vector<std::string>& secrets) {
  for (const std::string& s : secrets)
    for (size_t i = 0; i + 8 <= s.size(); ++i)
      runs.insert(folded(std::string_view(s).substr(i, 8)));
}

std::string SecretRuns::FoundIn(std::string_view text) const {
  if (runs.empty()) return "";
  for (size_t i = 0; i + 8 <= text.size(); ++i)
    if (runs.count(folded(text.substr(i, 8)))) return std::string(text.substr(i, 8));
  return "";
}

std::string LineProblem(std::string_view line, bool verbose) {
  if (line.empty() || line.back() != '\n') return "a line without its line feed";
  if (line.find('\n') != line.size() - 1) return "a line feed inside a line";
  constexpr std::string_view shape = "dddd/dd/dd dd:dd:dd ";
  if (line.size() < shape.size()) return "no timestamp";
  for (size_t i = 0; i < shape.size(); ++i)
    if (shape[i] == 'd' ? (line[i] < '0' || line[i] > '9') : line[i] != shape[i])
      return "no timestamp";
  if (verbose) return "";
  std::string_view m = line.substr(shape.size());
  constexpr std::string_view head = "公网IP：";
  if (!m.starts_with(head)) return "not one of the three formats";
  m.remove_prefix(head.size());
  size_t address = m.find_first_not_of("0123456789abcdef.:");
  if (address == 0 || address == std::string_view::npos) return "not one of the three formats";
  m.remove_prefix(address);
  if (m == "，没有变化\n") return "";
  constexpr std::string_view name = "，域名记录：";
  if (m.starts_with(name) && (m.ends_with("，刷新成功\n") || m.ends_with("，刷新失败\n")))
    return "";
  return "not one of the three formats";
}

std::string HoldTooLong(std::string_view line) {
  size_t calls = line.find("): no calls for ");
  if (calls == std::string_view::npos) return "";
  // The marker is 16 characters long with its own " for " at offset 11, so a search from 15, its
  // closing space, finds the one before the length.
  size_t length = line.find(" for ", calls + 15);
  if (length == std::string_view::npos) return "a hold line without its length";
  long minutes = std::strtol(std::string(line.substr(length + 5, 8)).c_str(), nullptr, 10);
  std::string code;
  for (std::string_view from : {"(DNSPod code ", "(Tencent Cloud "}) {
    size_t at = line.find(from);
    // Only a code ahead of the marker counts, and the marker's own colon ensures that the search
    // for the code's end finds one.
    if (at == std::string_view::npos || at > calls) continue;
    at += from.size();
    code = std::string(line.substr(at, line.find(':', at) - at));
  }
  const Code* known = CodeOf(code);
  if (!known) return "";  // a code the world never sends: nothing to hold it to
  long longest = known->leastMinutes == 1 ? 30 : 6 * 60;
  if (minutes <= longest) return "";
  return code + " held " + std::to_string(minutes) + " minutes, longer than its " +
         std::to_string(longest);
}

}  // namespace velto::sim
