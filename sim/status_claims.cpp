/*
 * Holds the address claims in a status file against the provider's records. Each claim line leads
 * by its section number to a config section, from there to a name of the world, and then to that
 * name's records. The first claim that is false or cannot be read is returned as text, and an
 * empty result means none was found.
 */
#include "sim/status_claims.h"

#include "velto/records/record.h"

namespace velto::sim {

namespace {

// The value of `key="..."` in a sample's labels (velto's own escape-free values), or empty.
std::string_view label(std::string_view line, std::string_view key) {
  // The opening quote is part of the needle, so a key followed by other characters does not match.
  std::string needle = std::string(key) + "=\"";
  size_t at = line.find(needle);
  if (at == std::string_view::npos) return {};
  at += needle.size();
  size_t end = line.find('"', at);
  return end == std::string_view::npos ? std::string_view{} : line.substr(at, end - at);
}

}  // namespace

std::string FalseStatusClaim(std::string_view text, const Config& config, const World& world,
                             SteadyTime now) {
  // Takes lines that end in a newline; a last piece without one is not looked at.
  for (size_t at = 0, lf; (lf = text.find('\n', at)) != std::string_view::npos; at = lf + 1) {
    std::string_view line = text.substr(at, lf - at);
    if (!line.starts_with("velto_record_address{")) continue;
    std::string_view section = label(line, "section"), type = label(line, "type"),
                     address = label(line, "address");
    if (!section.starts_with("domain<") || !section.ends_with(">") || address.empty() ||
        !line.ends_with("} 1"))
      return "a claim the checker cannot read: " + std::string(line);
    // Cuts off "domain<" and ">": "domain<12>" has ten characters, so two are read from position 7
    // and give 12.
    size_t k = std::stoul(std::string(section.substr(7, section.size() - 8)));
    if (k >= config.DomainList.size()) return "a claim for no section: " + std::string(line);
    const DomainConfig& d = config.DomainList[k];
    const std::vector<Named>& named = world.Names();
    for (size_t i = 0; i < named.size(); ++i) {
      const Named& n = named[i];
      if (n.domain != d.Domain || n.prefix != d.Prefix || n.type != type || n.line != d.Line)
        continue;
      // Leaves the search for this claim, not the whole check: the next line is still read.
      if (auto e = world.editedAt.find(i);
          e != world.editedAt.end() && now < e->second + kEditBlindness)
        break;
      bool holds = false;
      for (const fakes::FakeRecord& r : world.Records(n.domain))
        if (r.name == n.prefix && r.type == n.type && (n.remark.empty() || r.remark == n.remark) &&
            (n.line.empty() || r.line == n.line))
          holds = holds || SameValue(n.type, r.value, std::string(address));
      // One matching record that holds the address is enough, even if others of the name differ.
      if (!holds) return std::string(line);
      break;
    }
  }
  return "";
}

}  // namespace velto::sim
