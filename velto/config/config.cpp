/*
 * Maps an INI document to the daemon's Config and explains what it could not use. ConfigFrom reads
 * [common], then puts each domain section through DomainSectionProblem, fills a DomainConfig and
 * compares it with those already accepted by SharedRecord. The Parse functions report bad text
 * through an empty optional or, for address sources, the Invalid kind, whose reason SourceProblem
 * words later. SourceGroups works on the finished Config and gathers the names that ask the same
 * source.
 */
#include "velto/config/config.h"

#include <algorithm>

#include "quire/quire.h"
#include "quire/text.h"
#include "velto/base/url.h"

namespace velto {

Config ConfigFrom(const quire::Quire& ini) {
  Config config;
  std::string_view id = ini.GetString("common", "id");
  std::string_view token = ini.GetString("common", "token");
  if (!id.empty() && !token.empty()) {
    config.LoginToken.append(id).append(",").append(token);
  }
  config.Verbose = IsYes(ini.GetString("common", "verbose"));
  config.SecretId = std::string(ini.GetString("common", "secret_id"));
  config.SecretKey = std::string(ini.GetString("common", "secret_key"));
  config.Contact = std::string(ini.GetString("common", "contact"));
  config.Once = IsYes(ini.GetString("common", "once"));
  config.StatusFile = std::string(ini.GetString("common", "status_file"));
  // An absent service keeps the build's site. An unreadable one is stored in BadService, which
  // makes Empty true, so a misspelt site doesn't quietly become the build's.
  if (std::string_view site = ini.GetString("common", "service"); !site.empty()) {
    if (std::optional<Site> s = ParseSite(site))
      config.Service = *s;
    else
      config.BadService = std::string(site);
  }
  config.Ipv4Source = ParseAddressSource(ini.GetString("common", "ipv4"));
  config.Ipv6Source = ParseAddressSource(ini.GetString("common", "ipv6"));
  config.Notify = {std::string(ini.GetString("common", "notify")),
                   std::string(ini.GetString("common", "notify_body")),
                   std::string(ini.GetString("common", "notify_header")),
                   std::string(ini.GetString("common", "ping")),
                   std::string(ini.GetString("common", "notify_secret")),
                   std::string(ini.GetString("common", "ping_fail"))};
  // The file's order matters here: of two sections that set the same record, the first one read is
  // kept.
  for (std::string_view name : ini.GetNames()) {
    if (!IsDomainSection(name)) continue;
    // velto-check says why, from the same function.
    if (!DomainSectionProblem(ini, name).empty()) continue;
    // Dereferencing ParseTypes relies on DomainSectionProblem having refused a section whose type
    // doesn't parse. ParseTtl further down rests on the same check, so a test dropped there would
    // break this code.
    DomainConfig d{
        std::string(ini.GetString(name, "domain")), std::string(ini.GetString(name, "prefix")),
        *ParseTypes(ini.GetString(name, "type")), std::string(ini.GetString(name, "line"))};
    if (std::string_view hostId = ini.GetString(name, "host_id"); !hostId.empty())
      d.HostIdBits = ParseHostId(hostId).id;
    // Empty, as absent: [common]'s.
    if (std::string_view v = ini.GetString(name, "ipv4"); !v.empty())
      d.Ipv4Source = ParseAddressSource(v);
    if (std::string_view v = ini.GetString(name, "ipv6"); !v.empty())
      d.Ipv6Source = ParseAddressSource(v);
    d.Remark = std::string(ini.GetString(name, "remark"));
    d.Create = IsYes(ini.GetString(name, "create"));
    if (std::string_view ttl = ini.GetString(name, "ttl"); !ttl.empty()) d.Ttl = *ParseTtl(ttl);
    d.Section = std::string(name);
    // The comparison needs d's types, line and remark, so it comes after they are filled. It looks
    // at accepted sections only: one that was refused doesn't block a later one.
    auto earlier =
        std::find_if(config.DomainList.begin(), config.DomainList.end(),
                     [&d](const DomainConfig& e) { return !SharedRecord(e, d).empty(); });
    if (earlier != config.DomainList.end()) {
      // A section is refused whole. After one of type A, a second for the same name, line and
      // remark with type A AAAA loses its AAAA record too.
      config.Refused.push_back(
          {d.Section, "it would set the " + SharedRecord(*earlier, d) + " record of " + DnsName(d) +
                          " that [" + earlier->Section +
                          "] sets, and the two would set it by turns: give each its own line (or "
                          "remark), or remove one"});
      continue;
    }
    config.DomainList.push_back(std::move(d));
  }
  return config;
}

// The fields are compared exactly, letter case included, and an empty line differs from a named
// one. The answer is the first shared type in a's order: A AAAA against AAAA gives AAAA.
std::string SharedRecord(const DomainConfig& a, const DomainConfig& b) {
  if (a.Domain != b.Domain || a.Prefix != b.Prefix || a.Remark != b.Remark || a.Line != b.Line)
    return "";
  for (const std::string& type : a.Types)
    if (b.Has(type)) return type;
  return "";
}

// Sources count as the same when SourceName gives them the same name. If sections 0 and 2 use one
// source and section 1 another, the groups hold {0, 2} and {1}. The source pointers lead into
// config, its DomainList included, so the groups must not be used after either is changed or gone.
std::vector<SourceGroup> SourceGroups(const Config& config, Family family) {
  std::vector<SourceGroup> groups;
  for (size_t i = 0; i < config.DomainList.size(); ++i) {
    const DomainConfig& d = config.DomainList[i];
    if (!d.Has(family == Family::V4 ? "A" : "AAAA")) continue;
    const AddressSource& source = config.SourceOf(d, family);
    std::string name = SourceName(source);
    auto g = std::find_if(groups.begin(), groups.end(),
                          [&](const SourceGroup& e) { return e.name == name; });
    // insert returns the new group's position, which holds even if the vector moved its elements,
    // so the push below serves new and found groups alike.
    if (g == groups.end()) g = groups.insert(groups.end(), {&source, std::move(name), {}});
    g->names.push_back(i);
  }
  return groups;
}

// The first problem found is the one told. An empty answer is also a promise to ConfigFrom that
// type, ttl and host_id parse, so these tests must use the same parsers as it does.
std::string DomainSectionProblem(const quire::Quire& ini, std::string_view name) {
  std::string_view domain = ini.GetString(name, "domain"), prefix = ini.GetString(name, "prefix");
  if (domain.empty()) return "no domain (or an empty one)";
  if (prefix.empty()) return "no prefix (or an empty one); the zone's own name is prefix = @";
  std::string_view type = ini.GetString(name, "type");
  std::optional<std::vector<std::string>> types = ParseTypes(type);
  if (!types) return "type \"" + std::string(type) + "\" is not A, AAAA or \"A AAAA\"";
  if (std::string_view id = ini.GetString(name, "host_id"); !id.empty()) {
    // A suffix for nothing, or no suffix at all.
    if (ParsedHostId parsed = ParseHostId(id); !parsed.id) return parsed.problem;
    if (std::find(types->begin(), types->end(), "AAAA") == types->end())
      return "host_id is for AAAA records; add type = AAAA or type = A AAAA";
  }
  // DNSPod keeps names in lower case: the list after a create would not show the record made,
  // and the next run would make another.
  if (IsYes(ini.GetString(name, "create")) && quire::AsciiLowered(prefix) != prefix)
    return "prefix \"" + std::string(prefix) +
           "\" has upper-case letters, and DNSPod keeps names in lower case: velto would not see "
           "the record it creates, and would create another; write prefix = " +
           quire::AsciiLowered(prefix);
  // A record created with a TTL nobody meant.
  if (std::string_view ttl = ini.GetString(name, "ttl"); !ttl.empty() && !ParseTtl(ttl))
    return "ttl \"" + std::string(ttl) + "\" is not a whole number of seconds from 1 to 604800";
  return "";
}

// Either host is enough to make the build international.
Site BuildSite() {
  return std::string_view(settings::kApiOrigin).find("api.dnspod.com") != std::string_view::npos ||
                 std::string_view(settings::kCloudHost) == settings::kCloudIntlHost
             ? Site::International
             : Site::Mainland;
}

std::optional<Site> ParseSite(std::string_view value) {
  std::string v = quire::AsciiLowered(value);
  if (v.empty()) return BuildSite();
  if (v == "mainland") return Site::Mainland;
  if (v == "international") return Site::International;
  return std::nullopt;
}

std::optional<std::string> StatusFileProblem(std::string_view path) {
  // This test comes first because path[0] and back() below need at least one character.
  if (path.empty()) return std::nullopt;
  // The daemon's working folder is no place anyone would look for it.
  if (path[0] != '/') return "status_file \"" + std::string(path) + "\" is not an absolute path";
  if (path.back() == '/') return "status_file \"" + std::string(path) + "\" names a folder";
  return std::nullopt;
}

std::optional<std::string> ParseTtl(std::string_view value) {
  // Six digits are enough for 604800 and keep stoul far from overflow, and the digit test keeps it
  // from throwing on other text. Refusing a leading zero rules out 0 itself as well as forms such
  // as 0600.
  if (value.empty() || value.size() > 6 || value.find_first_not_of("0123456789") != value.npos ||
      value[0] == '0')
    return std::nullopt;
  if (std::stoul(std::string(value)) > 604800) return std::nullopt;
  return std::string(value);
}

std::optional<std::vector<std::string>> ParseTypes(std::string_view value) {
  std::vector<std::string> types;
  auto word = [](std::string_view w, std::string_view type) {
    return quire::AsciiEqualFold(w, type);
  };
  size_t at = 0;
  while (at < value.size()) {
    // For "aaaa  A" the words are aaaa, an empty one that is skipped, and A; the swap at the end
    // then gives A, AAAA.
    size_t end = value.find_first_of(" \t", at);
    std::string_view w = value.substr(at, end == std::string_view::npos ? end : end - at);
    at = end == std::string_view::npos ? value.size() : end + 1;
    if (w.empty()) continue;
    std::string type = word(w, "A") ? "A" : word(w, "AAAA") ? "AAAA" : "";
    if (type.empty()) return std::nullopt;
    for (const auto& t : types)
      if (t == type) return std::nullopt;  // said twice: a typo, not a wish
    types.push_back(type);
  }
  if (types.empty()) types.push_back("A");
  // A before AAAA, whatever the order written.
  if (types.size() == 2 && types[0] == "AAAA") std::swap(types[0], types[1]);
  return types;
}

// The first word picks the kind and is matched in any case, while interface names, paths and URLs
// keep theirs. A value that fits no form falls through to the end and comes back as Invalid with
// its text, so the caller has to look at kind before using the source.
AddressSource ParseAddressSource(std::string_view value) {
  AddressSource source;
  auto folded = [](std::string_view v) { return quire::AsciiLowered(v); };
  if (value.empty() || folded(value) == "web") return source;
  // The first word, and what follows it less the blanks between.
  auto split = [](std::string_view v) -> std::pair<std::string_view, std::string_view> {
    size_t space = v.find_first_of(" \t");
    if (space == std::string_view::npos) return {v, ""};
    std::string_view rest = v.substr(space + 1);
    // When nothing but blanks follows, find_first_not_of gives npos, and min cuts that to the
    // length of rest, leaving it empty; remove_prefix must not be given more than there is.
    rest.remove_prefix(std::min(rest.size(), rest.find_first_not_of(" \t")));
    return {v.substr(0, space), rest};
  };
  // An interface name is at most 15 bytes and holds no space or slash (Linux and the BSDs).
  auto interfaceName = [](std::string_view name) {
    return !name.empty() && name.size() < 16 &&
           name.find_first_of(" \t/") == std::string_view::npos;
  };
  auto [word, rest] = split(value);
  std::string first = folded(word);
  // What follows must be one name: "interface eth0 eth1" has a blank in rest and ends as Invalid.
  if (first == "interface" && interfaceName(rest)) {
    source.kind = AddressSource::Kind::Interface;
    source.interface = std::string(rest);
    return source;
  }
  if (first == "web") {
    // "web via NAME" first, then the user's URLs, apart by blanks.
    std::string_view urls = rest;
    bool named = true;
    // Without "via" as the next word, all of rest is taken as URLs. For "web via" alone the name
    // is empty, so named turns false and the URL loop doesn't run.
    if (auto [via, after] = split(rest); folded(via) == "via") {
      auto [name, more] = split(after);
      named = interfaceName(name);
      source.interface = std::string(name);
      urls = more;
    }
    std::string problem;
    // Stops at the first bad URL, so problem tells of that one and those after it are not looked
    // at.
    for (std::string_view left = urls; named && !left.empty() && problem.empty();) {
      auto [url, more] = split(left);
      if (std::optional<std::string> bad = SourceUrlProblem(url))
        problem = *bad;
      else
        source.urls.emplace_back(url);
      left = more;
    }
    if (source.urls.size() > kMostSourceUrls)
      problem = "at most " + std::to_string(kMostSourceUrls) + " URLs";
    if (named && problem.empty()) return source;
    // The reset drops an interface or URLs already read, so an Invalid source carries nothing half
    // parsed. The problem is empty when only the interface name was bad, and SourceProblem then
    // falls back to its general message.
    source = {};
    source.problem = problem;
  }
  // The path is the whole of rest, so it may hold blanks: "file /srv/my ip" reads /srv/my ip.
  if (first == "file" && rest.starts_with('/')) {
    source.kind = AddressSource::Kind::File;
    source.path = std::string(rest);
    return source;
  }
  source.kind = AddressSource::Kind::Invalid;
  source.text = std::string(value);
  return source;
}

std::optional<std::string> SourceUrlProblem(std::string_view url) {
  std::string quoted = std::string("\"").append(url).append("\"");
  std::optional<UrlParts> parts = SplitUrl(url);
  // Text that doesn't split must be turned away first, since the tests below read parts.
  if (!parts || parts->host.empty())
    return quoted + " is not an https:// URL (http:// only to a host on the LAN)";
  // An https URL skips this test whatever its host.
  if (parts->scheme == "http" && !IsLanHost(parts->host))
    return quoted +
           " is plain http to a host outside the LAN, which anyone on the way could "
           "answer: use https://";
  if (!parts->user.empty() || !parts->password.empty())
    return quoted + " holds a user or password: a source needs none";
  return std::nullopt;
}

std::string SourceProblem(const AddressSource& source, Family family) {
  // The quote opened before the text is left open here; each return below closes it.
  std::string key = std::string(family == Family::V4 ? "ipv4" : "ipv6") + " = \"" + source.text;
  if (!source.problem.empty()) return key + "\": " + source.problem;
  std::string_view text = source.text;
  // A size over 5 means the word file, one blank and at least one more character, and it guards
  // the read of text[4]. "file ip.txt" gets the message about an absolute path, since
  // ParseAddressSource takes a file only when its path starts with a slash.
  if (text.size() > 5 && quire::AsciiEqualFold(text.substr(0, 4), "file") &&
      (text[4] == ' ' || text[4] == '\t'))
    return key + "\": the file's path must be absolute";
  return key + "\" is neither web, web via NAME, interface NAME nor file PATH";
}

// Anything outside the four words counts as no, an empty value included, so an absent switch is
// off and a misspelt one is too.
bool IsYes(std::string_view value) {
  // Only letters fold: 0x11 | 0x20 would read as "1".
  for (std::string_view yes : {"yes", "true", "on", "1"})
    if (quire::AsciiEqualFold(value, yes)) return true;
  return false;
}

std::string DnsName(std::string_view prefix, std::string_view domain) {
  // @ is the file's sign for the zone itself; joined like other prefixes it would give
  // @.example.org.
  if (prefix == "@") return std::string(domain);
  return std::string(prefix).append(".").append(domain);
}

}  // namespace velto
