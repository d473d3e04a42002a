/*
 * Gathers streamed text into report lines and formats the pieces they are made of. Text waits in
 * current until a newline files it with the weight and blot flag of that moment; the weight then
 * carries over, the flag is dropped.
 */
#include "velto/check/report.h"

#include "velto/base/join.h"

namespace velto {

void Report::append(const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    size_t lf = text.find('\n', at);
    if (lf == std::string::npos) {
      current.append(text, at, std::string::npos);
      return;
    }
    current.append(text, at, lf - at);
    lines.push_back({priority, std::move(current), unblotted});
    // A moved-from string has no promised content, so it is emptied before the next line uses it.
    current.clear();
    unblotted = false;
    at = lf + 1;
  }
}

std::vector<ReportLine> Report::Lines() const {
  std::vector<ReportLine> out = lines;
  if (!current.empty()) out.push_back({priority, current, unblotted});
  return out;
}

std::string Padded(std::string text, size_t width) {
  size_t shown = 0;
  // Two characters of three bytes count as 2, so at width 28 they get 26 spaces and then the
  // separator.
  for (unsigned char c : text) shown += (c & 0xC0) != 0x80;  // UTF-8 lead bytes
  if (shown < width) text.append(width - shown, ' ');
  return text + " ";
}

std::string LastFour(const std::string& secret) {
  std::string out = secret.size() <= 8 ? "(" : "ending in ";
  if (secret.size() <= 8) return out.append(std::to_string(secret.size())).append(" characters)");
  return out.append(secret, secret.size() - 4, 4);
}

std::vector<std::string> NamesOf(const Config& config, const SourceGroup& group) {
  std::vector<std::string> out;
  for (size_t i : group.names) {
    const DomainConfig& d = config.DomainList[i];
    out.push_back(DnsName(d) + (d.Line.empty() ? "" : " (" + d.Line + ")"));
  }
  return out;
}

std::string JoinedNames(const std::vector<std::string>& names) { return Joined(names, ", "); }

}  // namespace velto
