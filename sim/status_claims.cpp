#include "sim/status_claims.h"

#include <regex>

#include "velto/records/record.h"

namespace velto::sim {

std::string FalseStatusClaim(std::string_view text, const Config& config, const World& world,
                             SteadyTime now) {
  static const std::regex claim(
      R"re(^velto_record_address\{section="domain<(\d+)>",name="[^"]*",type="(A|AAAA)",address="([^"]*)"\} 1$)re");
  std::string all(text);
  std::smatch m;
  for (size_t at = 0, lf; (lf = all.find('\n', at)) != std::string::npos; at = lf + 1) {
    std::string line = all.substr(at, lf - at);
    if (!line.starts_with("velto_record_address{")) continue;
    if (!std::regex_match(line, m, claim)) return "a claim the checker cannot read: " + line;
    size_t k = std::stoul(m[1]);
    if (k >= config.DomainList.size()) return "a claim for no section: " + line;
    const DomainConfig& d = config.DomainList[k];
    const std::string type = m[2], address = m[3];
    const std::vector<Named>& named = world.Names();
    for (size_t i = 0; i < named.size(); ++i) {
      const Named& n = named[i];
      if (n.domain != d.Domain || n.prefix != d.Prefix || n.type != type || n.line != d.Line)
        continue;
      if (auto e = world.editedAt.find(i);
          e != world.editedAt.end() && now < e->second + kEditBlindness)
        break;
      bool holds = false;
      for (const fakes::FakeRecord& r : world.Records(n.domain))
        if (r.name == n.prefix && r.type == n.type && (n.remark.empty() || r.remark == n.remark) &&
            (n.line.empty() || r.line == n.line))
          holds = holds || SameValue(n.type, r.value, address);
      if (!holds) return line;
      break;
    }
  }
  return "";
}

}  // namespace velto::sim
