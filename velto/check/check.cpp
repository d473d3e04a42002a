#include "velto/check/check.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <new>
#include <sstream>

#include "quire/quire.h"
#include "quire/text.h"
#include "velto/base/address.h"
#include "velto/check/check_warnings.h"
#include "velto/config/config.h"
#include "velto/config/config_file.h"
#include "velto/notify/notify.h"
#include "velto/notify/receivers.h"
#include "velto/process/flags.h"
#include "velto/provider/provider.h"
#include "velto/run/sources.h"
#include "velto/sources/host_addresses.h"
#include "velto/text/blotter.h"
#include "velto/text/clean.h"

namespace velto {
namespace {

constexpr int kLabel = 28;  // the width of the first column

std::string padded(std::string text, size_t width = kLabel) {
  // Columns line up on characters, not bytes: count UTF-8 lead bytes.
  size_t shown = 0;
  for (unsigned char c : text) shown += (c & 0xC0) != 0x80;
  if (shown < width) text.append(width - shown, ' ');
  return text + " ";
}

// Starts a line the report writes with nothing of a secret but its last four characters.
constexpr char kUnblotted = '\x01';

std::string lastFour(const std::string& secret) {
  std::string out = secret.size() <= 8 ? "(" : "ending in ";
  if (secret.size() <= 8) return out.append(std::to_string(secret.size())).append(" characters)");
  return out.append(secret, secret.size() - 4, 4);
}

// Why a section is not one velto reads, or empty when it is a domain section it uses.
std::string sectionVerdict(const quire::Quire& ini, std::string_view name,
                           const std::string& common) {
  if (name == common) return "";
  std::string lower = quire::AsciiLowered(name);
  bool domainShaped = quire::PatternTest(kDomainSection, name).matched;
  if (!domainShaped) {
    if (lower.starts_with("domain<") && lower.ends_with(">") && name.size() > 8)
      return "not used: the name must start with \"domain<\" in lower case";
    if (lower == "domain<>") return "not used: nothing between \"domain<\" and \">\"";
    if (lower.starts_with("domain"))
      return "not used: a domain section is named domain<something>, as [domain<home>]";
    return "not used: velto reads [common] and [domain<...>] sections only";
  }
  // The parser's own reason: velto skips the section for exactly this.
  std::string why = DomainSectionProblem(ini, name);
  return why.empty() ? "" : "not used: " + why;
}

std::string why(const Error& e) { return e.detail.empty() ? e.message : e.detail; }

struct Probed {
  std::string address;  // empty: no usable answer from any source
};

// Every address of an interface source, with what velto makes of it, and the address it
// would publish.
Probed askInterface(const InterfaceReader& read, const std::string& name, Family family,
                    std::ostream& out) {
  InterfaceReading reading = read(name);
  if (reading.error) {
    out << "  " << padded(name) << "not usable: " << reading.error->message << "\n";
    return {};
  }
  InterfaceChoice choice = ChooseInterfaceAddress(reading.addresses, family);
  for (const AddressVerdict& v : choice.verdicts)
    out << "  " << (v.chosen ? "* " : "  ") << DescribeInterfaceAddress(v.address) << ": " << v.why
        << "\n";
  if (choice.address.empty())
    out << "  " << padded(name) << "not usable: no " << (family == Family::V4 ? "IPv4" : "IPv6")
        << " address of it is worth publishing\n";
  else
    out << "  " << padded(name) << choice.address << "  usable\n";
  return {choice.address};
}

// Asks each source of a family, one line each.
Probed askSources(const Transport& transport, const std::vector<std::string>& urls, Family family,
                  std::ostream& out) {
  Probed best;
  for (const std::string& url : urls) {
    EchoSources one({url});
    AddressReply r = ProbePublicAddress(transport, one, family, Clocks{});
    if (!r.error) {
      out << "  " << padded(url) << r.address << "  usable\n";
      if (best.address.empty()) best.address = r.address;
    } else {
      std::string why = r.passedOver.empty() ? r.error->message : r.passedOver[0];
      if (why.starts_with(url + ": ")) why = why.substr(url.size() + 2);
      out << "  " << padded(url) << "not usable: " << why << "\n";
    }
  }
  return best;
}

// A record as the report shows it: every field the provider wrote cleaned before it is
// composed, so that no value can start a line of its own.
std::string recordLine(const FoundRecord& r) {
  std::string out = "id " + OutsidePiece(r.id, 64) + ", " + OutsidePiece(r.type, 16) + ", line " +
                    OutsidePiece(r.line, 64) + ", " + (r.enabled ? "enabled" : "disabled") +
                    ", TTL " + OutsidePiece(r.ttl, 16) + ", " + OutsidePiece(r.value);
  if (!r.remark.empty()) out += ", remark «" + OutsidePiece(r.remark, 128) + "»";
  if (!r.unreadable.empty()) out += " (unreadable: " + OutsidePiece(r.unreadable) + ")";
  return out;
}

// The warning for two records of the name and type on one line when nothing tells them apart.
void sameLineWarning(const Listing& listing, const DomainConfig& d, const std::string& type,
                     std::ostream& out) {
  if (!d.Remark.empty()) return;
  std::vector<std::pair<std::string, std::vector<std::string>>> byLine;  // in order of first sight
  for (const FoundRecord& r : listing.records) {
    if (r.name != d.Prefix || r.type != type || (!d.Line.empty() && r.line != d.Line)) continue;
    auto it =
        std::find_if(byLine.begin(), byLine.end(), [&](auto& l) { return l.first == r.line; });
    if (it == byLine.end()) it = byLine.insert(byLine.end(), {r.line, {}});
    it->second.push_back(OutsidePiece(r.id, 64));
  }
  for (const auto& [line, ids] : byLine) {
    if (ids.size() < 2) continue;
    std::string all;
    for (const std::string& id : ids) all += (all.empty() ? "" : ", ") + id;
    out << "    warning: " << (ids.size() == 2 ? "two" : std::to_string(ids.size())) << " " << type
        << " records on line " << OutsidePiece(line, 64) << " (ids " << all
        << ") and the section sets neither remark nor a line that tells them "
        << "apart: velto keeps the first enabled one; set remark = to choose\n";
  }
}

// Every record of the name and type, with the one velto would keep marked; false when there
// is none to keep (nor one velto would create).
bool reportRecords(const Provider& provider, const DomainConfig& d, const std::string& type,
                   const std::string& address, std::ostream& out) {
  Listing listing;
  try {
    listing = provider.list(d, type);
  } catch (const std::bad_alloc&) {  // one name's report lost, not the whole check
    listing.error = Error{"out of memory"};
  }
  std::string label = DnsName(d) + " " + type;
  RecordWanted wanted = WantedOf(d, type);
  Lookup found = ChooseRecord(listing, wanted);
  bool creates = found.error && d.Create && NothingToKeep(listing, wanted);
  if (creates) {
    out << "  " << padded(label) << "no record: velto would create " << d.Prefix << " ("
        << provider.describeNew(d, type) << ")" << (address.empty() ? "" : " holding " + address)
        << "\n";
  } else if (found.error) {
    out << "  " << padded(label) << OutsidePiece(why(*found.error)) << "\n";
    if (d.Create)
      out << "    create = yes, but velto creates only after a complete list that shows no " << type
          << " record on the line: it would create nothing\n";
  } else {
    const FoundRecord& r = found.record;
    out << "  " << padded(label) << "record " << OutsidePiece(r.id, 64) << ", line "
        << OutsidePiece(r.line, 64) << ", value " << OutsidePiece(r.value);
    if (address.empty())
      out << ": no address to compare with\n";
    else if (SameValue(type, r.value, address))
      out << ": holds " << address << ", nothing to do\n";
    else
      out << ": velto would set it to " << address << "\n";
  }
  std::vector<std::string> lines;
  for (const FoundRecord& r : listing.records) {
    if (r.name != d.Prefix || r.type != type) continue;
    bool kept = !found.error && r.id == found.record.id;
    out << "    " << (kept ? "* " : "  ") << recordLine(r)
        << (kept ? "  (velto keeps this one)" : "") << "\n";
    if (std::find(lines.begin(), lines.end(), r.line) == lines.end()) lines.push_back(r.line);
  }
  for (const std::string& note : listing.notes) out << "    " << OutsidePiece(note) << "\n";
  if (lines.size() > 1 && d.Line.empty()) {
    std::string all;
    for (const auto& l : lines) all += (all.empty() ? "" : ", ") + OutsidePiece(l, 64);
    out << "    warning: " << type << " records on " << lines.size() << " lines (" << all
        << ") and the section sets no line: velto keeps the first enabled one; add line = "
        << "to choose\n";
  }
  sameLineWarning(listing, d, type, out);
  return !found.error || creates;
}

// What the file's bytes say before any key is read: a byte-order mark, keys above the first
// header, UTF-16. False when velto cannot use it as it is.
bool fileFindings(const quire::Quire& ini, std::ostream& out) {
  bool good = true;
  std::string_view data = ini.Data();
  if (data.starts_with("\xEF\xBB\xBF")) {
    out << "  the file starts with a UTF-8 byte-order mark: its first line is read as a key, so a\n"
           "  first [common] line is lost; save it without one\n";
    good = false;
  }
  std::vector<std::string_view> stray = ini.GetNameKeys("");
  if (!stray.empty()) {
    std::string keys;
    for (auto k : stray) {
      if (!keys.empty()) keys += ", ";
      keys += k;
    }
    out << "  keys above the first section header are ignored: " << keys << "\n";
  }
  if (data.starts_with("\xFF\xFE") || data.starts_with("\xFE\xFF") ||
      (data.size() >= 2 && (data[0] == '\0' || data[1] == '\0'))) {
    out << "  the file is UTF-16 (saved as \"Unicode\"): velto reads UTF-8 only; save it as "
           "UTF-8 without a byte-order mark\n";
    good = false;
  }
  return good;
}

// One line per section: what velto makes of it. False when a domain-shaped one is unusable.
bool sectionLines(const quire::Quire& ini, std::ostream& out) {
  const std::string common = "BuiltCommon";
  bool good = true;
  for (std::string_view name : ini.GetNames()) {
    if (name == common) continue;
    std::string verdict = sectionVerdict(ini, name, common);
    std::string label = std::string("[").append(name).append("]");
    if (name == "common") {
      out << "  " << padded(label) << "the credential and settings\n";
    } else if (verdict.empty()) {
      std::string types;
      std::vector<std::string> list = ParseTypes(ini.GetString(name, "type")).value();
      for (const auto& t : list) {
        if (!types.empty()) types += ' ';
        types += t;
      }
      // The name as DNS writes it, and every setting the section gives, so that a user can
      // see each was read before going online.
      std::string_view prefix = ini.GetString(name, "prefix"), zone = ini.GetString(name, "domain");
      out << "  " << padded(label) << "used: "
          << DnsName(prefix, zone)
          << ", " << types;
      for (const char* key : {"line", "remark", "create", "ttl", "host_id", "ipv4", "ipv6"})
        if (std::string_view v = ini.GetString(name, key); !v.empty())
          out << ", " << key << " " << v;
      out << "\n";
    } else {
      out << "  " << padded(label) << verdict << "\n";
      if (verdict.find("velto reads") == std::string::npos) good = false;
    }
  }
  return good;
}

// The records a group's source serves: "home.example.org", with " (电信)" when it has a line.
std::vector<std::string> namesOf(const Config& config, const SourceGroup& group) {
  std::vector<std::string> out;
  for (size_t i : group.names) {
    const DomainConfig& d = config.DomainList[i];
    out.push_back(DnsName(d) + (d.Line.empty() ? "" : " (" + d.Line + ")"));
  }
  return out;
}

std::string joinedNames(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// Two sections that would set one record: each run writes it twice, with two values when
// their sources differ.
void sameRecordWarnings(const Config& config, std::ostream& out) {
  const auto& list = config.DomainList;
  for (size_t i = 0; i < list.size(); ++i)
    for (size_t j = i + 1; j < list.size(); ++j) {
      const DomainConfig &a = list[i], &b = list[j];
      if (a.Domain != b.Domain || a.Prefix != b.Prefix || a.Remark != b.Remark) continue;
      // An empty line means any line: it may be the other's record.
      if (!a.Line.empty() && !b.Line.empty() && a.Line != b.Line) continue;
      for (const std::string& type : a.Types)
        if (b.Has(type))
          out << "  warning: two sections would set the " << type << " record of " << a.Prefix
              << "." << a.Domain << (a.Line.empty() ? "" : " on line " + a.Line)
              << ": give each its own line (or remark), or remove one\n";
    }
}

bool usesFamily(const Config& config, Family family) {
  for (const auto& d : config.DomainList)
    if (d.Has(family == Family::V4 ? "A" : "AAAA")) return true;
  return false;
}

// What would be told, and to whom: the receivers' hosts only, since their URLs hold tokens.
bool notifyLines(const NotifyConfig& notify, std::ostream& out) {
  if (notify.url.empty() && notify.ping.empty() && notify.body.empty() && notify.header.empty() &&
      notify.secret.empty() && notify.pingFail.empty())
    return true;
  // Messages are a help, the records the job: notify that cannot work never stops velto.
  if (auto problem = NotifyProblem(notify)) {
    out << "  " << padded("notify") << "off: " << *problem << "\n";
    out << "  warning: notify cannot be used (" << *problem
        << "): velto updates the records and sends no message\n";
    return true;
  }
  if (!notify.url.empty()) {
    HttpRequest sample = NotifyRequest(notify, {"test", {}, "", "", ""}, "", {});
    Service service = ServiceOf(notify.url);
    std::string name(ServiceName(service));
    out << "  " << padded("notify") << (sample.body ? "POST" : "GET") << " to "
        << ReceiverHost(notify.url) << (name.empty() ? "" : " (" + name + ")")
        << (notify.body.empty() && sample.body ? ", the body " + name + " takes" : "")
        << (!notify.secret.empty() ? ", signed with notify_secret " + lastFour(notify.secret)
            : Signs(service)       ? ", unsigned"
                                   : "")
        << ": updated (records set), failing (a name's third failure in a row), recovered, "
           "held (a hold begins); at most one a kind and name an hour\n";
  }
  if (!notify.ping.empty())
    out << "  " << padded("ping") << "GET to " << ReceiverHost(notify.ping)
        << " after a run in which every name holds its address, at most every 5 minutes\n";
  if (!notify.pingFail.empty())
    out << "  " << padded("ping_fail") << "GET to " << ReceiverHost(notify.pingFail)
        << " once when a name starts failing, again only after every name recovers\n";
  return true;
}

// The credential, verbose, the API and where each family's address comes from. False when a
// source is unusable.
bool settingLines(const quire::Quire& ini, const Config& config, std::ostream& out) {
  std::string id(ini.GetString("common", "id")), token(ini.GetString("common", "token"));
  // The token as velto has it: from token, or from token_file.
  if (size_t comma = config.LoginToken.find(','); token.empty() && comma != std::string::npos)
    token = config.LoginToken.substr(comma + 1);
  if (config.UsesCloudApi()) {
    out << kUnblotted << "  " << padded("credential") << "Tencent Cloud API 3.0, SecretId "
        << config.SecretId << ", SecretKey " << lastFour(config.SecretKey) << "\n";
  } else if (!config.LoginToken.empty()) {
    // Only what is no secret, whatever the file holds: an id with a comma or letters in it is
    // a pasted token.
    std::string head = id.substr(0, id.find(','));
    std::string shown = IsTokenId(id) ? id : IsTokenId(head) ? head + " and more" : lastFour(id);
    out << kUnblotted << "  " << padded("credential") << "DNSPod token, id " << shown << ", token "
        << lastFour(token) << "\n";
  } else {
    out << "  " << padded("credential") << "none complete: [common] needs id and token, or "
        << "secret_id and secret_key\n";
  }
  if (config.Once)
    out << "  " << padded("once")
        << "on: one run, then exit 0 (every name holds its address), 1 (a name failed) or 3 (the "
           "account or a domain was refused)\n";
  out << "  " << padded("verbose")
      << (config.Verbose ? "on: a reason after each failed line"
                         : "off: only the three kinds of line")
      << "\n";
  out << "  " << padded("API")
      << (config.UsesCloudApi()
              ? "Tencent Cloud API 3.0 (" + std::string(settings::kCloudHost) + ")"
              : "the DNSPod token API (" + std::string(settings::kApiOrigin) + ")")
      << "\n";
  bool good = true;
  for (Family family : {Family::V4, Family::V6}) {
    std::vector<SourceGroup> uses = SourceGroups(config, family);
    for (const SourceGroup& use : uses) {
      out << "  " << padded(family == Family::V4 ? "IPv4 address" : "IPv6 address")
          << SourceLine(*use.source, family);
      if (uses.size() > 1) out << ", for " << joinedNames(namesOf(config, use));
      out << "\n";
      good = good && use.source->kind != AddressSource::Kind::Invalid;
    }
  }
  sameRecordWarnings(config, out);
  return notifyLines(config.Notify, out) && good;
}

// -t: one test message and one heartbeat, and what the receivers answered.
int notifyTest(const CheckOptions& options, const Config& config, std::ostream& out) {
  const NotifyConfig& notify = config.Notify;
  if (notify.url.empty() && notify.ping.empty()) {
    out << "velto-check -t: neither notify nor ping is set: nothing to send\n";
    return 1;
  }
  if (NotifyProblem(notify)) {
    out << "velto-check -t: nothing sent\n";
    return 1;
  }
  bool good = true;
  if (!notify.url.empty()) {
    NotifyEvent event{"test", {}, "", "", "a test message from velto-check"};
    for (const DomainConfig& d : config.DomainList)
      event.names.push_back(DnsName(d));
    WallTime now = std::chrono::system_clock::now();
    HttpRequest request = Signed(ServiceOf(notify.url), notify.secret,
                                 NotifyRequest(notify, event, ThisHostName(), now), now);
    Delivery d = Deliver(options.transport, request);
    out << "  " << padded("notify") << ReceiverHost(notify.url) << " answered " << d.said
        << (d.accepted ? ": accepted" : ": not accepted") << "\n";
    good = d.accepted;
  }
  if (!notify.ping.empty()) {
    Delivery d = Deliver(options.transport, PingRequest(notify.ping));
    out << "  " << padded("ping") << ReceiverHost(notify.ping) << " answered " << d.said
        << (d.accepted ? ": accepted" : ": not accepted") << "\n";
    good = good && d.accepted;
  }
  out << (good ? "velto-check -t: accepted\n" : "velto-check -t: not accepted\n");
  return good ? 0 : 1;
}

// Online: each family's sources, then every name's records. False when something is unusable.
bool onlineReport(const CheckOptions& options, const Config& config, std::ostream& out) {
  bool good = true;
  for (Family family : {Family::V4, Family::V6}) {
    const auto& urls = family == Family::V4 ? options.echoUrls : options.echo6Urls;
    if (!usesFamily(config, family) || config.SourceOf(family).kind != AddressSource::Kind::Web)
      continue;
    bool proxied = false;
    for (const std::string& url : urls)
      proxied = proxied || (options.throughProxy && options.throughProxy(url));
    if (proxied)
      out << "  warning: a proxy carries the " << (family == Family::V4 ? "IPv4" : "IPv6")
          << " probes: the sources see the proxy's address, not this host's; velto would publish "
             "that\n";
  }
  // Each source of each family asked once, as a run asks it.
  std::map<std::string, Probed> probed;  // by family and source name
  auto key = [](Family family, const AddressSource& s) {
    return (family == Family::V4 ? "4 " : "6 ") + SourceName(s);
  };
  InterfaceReader read = options.readInterface ? options.readInterface : ReadInterface;
  EchoSources web4(options.echoUrls), web6(options.echo6Urls);
  SourceProbe probe = MakeProbe({options.transport, &web4, &web6, read, {}});
  for (Family family : {Family::V4, Family::V6}) {
    const char* name = family == Family::V4 ? "IPv4" : "IPv6";
    std::map<std::string, std::string> viaAnswered;  // address -> interface
    std::vector<SourceGroup> uses = SourceGroups(config, family);
    for (const SourceGroup& use : uses) {
      const AddressSource& source = *use.source;
      Probed& p = probed[key(family, source)];
      if (source.kind == AddressSource::Kind::Interface) {
        out << "address source, " << name << ": interface " << source.interface << "\n";
        p = askInterface(read, source.interface, family, out);
      } else if (source.kind == AddressSource::Kind::Web && source.interface.empty()) {
        out << "address sources, " << name << "\n";
        p = askSources(options.transport,
                       family == Family::V4 ? options.echoUrls : options.echo6Urls, family, out);
      } else {
        out << "address source, " << name << ": " << SourceName(source) << "\n";
        if (source.kind == AddressSource::Kind::Web && read(source.interface).error)
          out << "  warning: there is no interface "
              << source.interface << " on this host now: its names get no address until there is\n";
        AddressReply r = probe(source, family, "");
        for (const std::string& note : r.passedOver) out << "  " << note << "\n";
        if (r.error)
          out << "  " << padded(SourceName(source)) << "not usable: " << r.error->message << "\n";
        else
          out << "  " << padded(SourceName(source)) << r.address << "  usable\n";
        p.address = r.address;
        if (source.kind == AddressSource::Kind::Web && !r.address.empty()) {
          auto [other, fresh] = viaAnswered.emplace(r.address, source.interface);
          if (!fresh)
            out << "  warning: web via " << other->second << " and web via "
                << source.interface << " both answer " << r.address
                << ": both leave through one WAN, so their lines get the same address\n";
        }
      }
      if (uses.size() > 1)
        out << "  " << padded("for") << joinedNames(namesOf(config, use)) << "\n";
      good = good && !p.address.empty();
    }
  }

  // Only `list`: the provider is never asked to change anything.
  Provider provider = ChooseProvider(config, options.transport, options.endpoints);
  out << "records, through "
      << (config.UsesCloudApi() ? "Tencent Cloud API 3.0" : "the DNSPod token API") << "\n";
  for (const DomainConfig& d : config.DomainList) {
    for (const std::string& type : d.Types) {
      Family family = type == "A" ? Family::V4 : Family::V6;
      std::string address = probed[key(family, config.SourceOf(d, family))].address;
      if (type == "AAAA" && d.HostIdBits && !address.empty()) {
        address = WithHostId(address, *d.HostIdBits);
        out << "  " << padded(DnsName(d) + " AAAA") << "with host_id: " << address
            << "\n";
      }
      good = reportRecords(provider, d, type, address, out) && good;
    }
  }
  return good;
}

// The report as written, before cleaning; `secrets` gets what the file holds that must not
// be shown.
int report(const CheckOptions& options, std::ostream& out, std::vector<std::string>& secrets) {
  out << "velto-check: " << options.path << "\n";
  quire::Quire own;
  std::string unreadable = options.unreadable;
  if (!options.ini)
    if (auto e = own.LoadFile(options.path)) unreadable = e->message;
  const quire::Quire& ini = options.ini ? *options.ini : own;
  if (!unreadable.empty()) {
    out << "  cannot read it: " << unreadable << "\n";
    out << "velto would not run: it would print its banner and exit 0\n";
    return 1;
  }
  bool good = fileFindings(ini, out);
  Config config = ConfigFrom(ini);  // read as velto reads it, from the one load
  std::vector<SecretFileProblem> secretFiles = ReadSecretFiles(ini, config);
  secrets = config.Secrets();
  OwnershipWarnings(options.path, !secrets.empty(), out);
  for (const SecretFile& f : kSecretFiles)
    if (std::string path(ini.GetString("common", f.fileKey)); !path.empty())
      OwnershipWarnings(path, true, out);
  for (const SecretFileProblem& p : secretFiles) {
    out << "  " << padded(p.key) << "not usable: " << p.why << "\n";
    good = false;
  }
  LineWarnings(ini.Data(), out);
  ValueWarnings(ini, config, out);
  good = sectionLines(ini, out) && good;
  good = settingLines(ini, config, out) && good;
  if (options.sendTest) return notifyTest(options, config, out);
  if (config.Empty()) {
    bool noCredential = config.LoginToken.empty() && !config.UsesCloudApi();
    out << "velto would not run: "
        << (noCredential && config.DomainList.empty() ? "no credential and no usable domain section"
            : config.DomainList.empty()               ? "no usable domain section"
                                                      : "no credential")
        << "; it would print its banner and exit 0\n";
    return 1;
  }
  if (options.offline) {
    out << "velto would run: " << config.DomainList.size() << " name"
        << (config.DomainList.size() == 1 ? "" : "s") << " (offline: nothing asked)\n";
    return good ? 0 : 1;
  }
  good = onlineReport(options, config, out) && good;
  out << (good ? "velto would run, and everything above is usable\n"
               : "velto would run, but something above is not usable\n");
  return good ? 0 : 1;
}

}  // namespace

Priority CheckLinePriority(std::string_view line) {
  for (std::string_view problem : {"not usable", "velto would not run", "cannot read it"})
    if (line.find(problem) != std::string_view::npos) return Priority::Error;
  if (line.find("warning: ") != std::string_view::npos ||
      line.find(": not accepted") != std::string_view::npos)
    return Priority::Warning;
  return Priority::Info;
}

int Check(const CheckOptions& options, std::ostream& out) {
  // Every line goes out as velto's reason lines do: a provider's message may echo the token,
  // and a record or a section name may hold anything.
  std::ostringstream raw;
  std::vector<std::string> secrets;
  int status = report(options, raw, secrets);
  SecretBlotter blotter(secrets);
  std::string text = raw.str();
  for (size_t at = 0; at < text.size();) {
    size_t lf = text.find('\n', at);
    if (lf == std::string::npos) lf = text.size();
    std::string_view raw = std::string_view(text).substr(at, lf - at);
    // The credential line shows no secret, only its last four: a secret that holds its words
    // ("token ; the DNSPod token") must not blot it out.
    std::string line =
        raw.starts_with(kUnblotted) ? CleanText(raw.substr(1)) : CleanText(blotter.Blot(raw));
    if (options.journal) out << '<' << static_cast<int>(CheckLinePriority(line)) << '>';
    out << line << "\n";
    at = lf + 1;
  }
  return status;
}

int ParseCheckArguments(const std::vector<std::string>& args, CheckOptions& options,
                        std::ostream& out, std::ostream& err) {
  std::string usage = "usage: velto-check [-n | -t] [-r] [-c path]\n";
  usage += "  -c path  the configuration velto would read (default: the service's, ";
  usage += settings::kServiceConfig;
  usage += ")\n  -n       offline: read the file only, ask no source and no provider\n";
  usage += "  -t       send one test message to notify and one heartbeat to ping\n";
  usage += "  -r       then, if velto would run, run velto on the same file in this process\n";
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-n") {
      options.offline = true;
    } else if (a == "-t") {
      options.sendTest = true;
    } else if (a == "-r") {
      options.thenRun = true;
    } else if (a == "-c" || a == "--c") {
      if (i + 1 == args.size()) {
        err << "velto-check: -c needs a path\n" << usage;
        return 2;
      }
      options.path = args[++i];
    } else if (a.starts_with("-c=") || a.starts_with("--c=")) {
      options.path = a.substr(a.find('=') + 1);
    } else if (a == "-h" || a == "-help" || a == "--help") {
      out << usage;
      return 0;
    } else {
      err << "velto-check: unknown argument " << QuoteText(a) << "\n" << usage;
      return 2;
    }
  }
  if (options.offline && options.sendTest) {
    err << "velto-check: -n asks nothing, -t sends: give one of them\n" << usage;
    return 2;
  }
  if (options.thenRun && options.sendTest) {
    err << "velto-check: -t sends a test, -r runs velto: give one of them\n" << usage;
    return 2;
  }
  return -1;
}

}  // namespace velto
