/*
 * Asks the address sources and the DNS provider what a run would ask them, and reports what velto
 * would then do with each record. OnlineReport makes one map of answers, keyed by family and
 * source name: reportSources must fill it first, because reachLines then looks in it for signs of
 * NAT and reportNames takes from it the address each record is compared with. A source that fails
 * leaves an empty address there, so the later steps still run and say what they can without it.
 * NotifyTest stands apart from that path: it sends through the same transport and turns the
 * receivers' answers into an exit status.
 */
#include "velto/check/online.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <set>

#include "velto/base/address.h"
#include "velto/base/url.h"
#include "velto/notify/notify.h"
#include "velto/notify/receivers.h"
#include "velto/provider/provider.h"
#include "velto/run/sources.h"
#include "velto/sources/host_addresses.h"
#include "velto/text/clean.h"

namespace velto {
namespace {

struct Probed {
  std::string address;  // empty: no usable answer from any source
};

// Every address of an interface source, with what velto makes of it, and the address it
// would publish.
Probed askInterface(const InterfaceReader& read, const std::string& name, Family family,
                    Report& out) {
  InterfaceReading reading = read(name);
  // An unreadable interface returns an empty address, which is how reportSources learns that this
  // source failed.
  if (reading.error) {
    out.Problem() << "  " << Padded(name) << "not usable: " << reading.error->message << "\n";
    return {};
  }
  InterfaceChoice choice = ChooseInterfaceAddress(reading.addresses, family);
  for (const AddressVerdict& v : choice.verdicts)
    out.Info() << "  " << (v.chosen ? "* " : "  ") << DescribeInterfaceAddress(v.address) << ": "
               << v.why << "\n";
  // The interface was read, but no address of it was chosen; the verdict lines just written give
  // the reason for each one.
  if (choice.address.empty())
    out.Problem() << "  " << Padded(name) << "not usable: no "
                  << (family == Family::V4 ? "IPv4" : "IPv6")
                  << " address of it is worth publishing\n";
  else
    out.Info() << "  " << Padded(name) << choice.address << "  usable\n";
  return {choice.address};
}

// Asks each source of a family, one line each.
Probed askSources(const Transport& transport, const std::vector<std::string>& urls, Family family,
                  Report& out) {
  // The first usable answer in list order becomes the address; the later URLs are still asked, so
  // that each gets its line, but cannot replace it.
  Probed best;
  for (const std::string& url : urls) {
    // One URL at a time, since a probe of the whole list would give one reply and not say how each
    // source fares.
    EchoSources one({url});
    AddressReply r = ProbePublicAddress(transport, one, family, Clocks{});
    if (!r.error) {
      out.Info() << "  " << Padded(url) << r.address << "  usable\n";
      if (best.address.empty()) best.address = r.address;
    } else {
      std::string why = r.passedOver.empty() ? r.error->message : r.passedOver[0];
      // The URL is already the line's label, so a reason that repeats it loses that start: for a
      // URL of 20 characters, 22 are cut, the 2 being the colon and the space.
      if (why.starts_with(url + ": ")) why = why.substr(url.size() + 2);
      out.Problem() << "  " << Padded(url) << "not usable: " << why << "\n";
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
                     Report& out) {
  // A remark is what the section uses to tell records on one line apart, so with one set there is
  // nothing to warn of.
  if (!d.Remark.empty()) return;
  std::vector<std::pair<std::string, std::vector<std::string>>> byLine;  // in order of first sight
  for (const FoundRecord& r : listing.records) {
    // Only records the section could mean are counted: its name and type, and its line when it
    // sets one. Without a line, each line is counted for itself.
    if (r.name != d.Prefix || r.type != type || (!d.Line.empty() && r.line != d.Line)) continue;
    auto it =
        std::find_if(byLine.begin(), byLine.end(), [&](auto& l) { return l.first == r.line; });
    if (it == byLine.end()) it = byLine.insert(byLine.end(), {r.line, {}});
    // Cleaned on the way in, so the ids can be joined below as they are.
    it->second.push_back(OutsidePiece(r.id, 64));
  }
  for (const auto& [line, ids] : byLine) {
    // Records on lines X, X and Y make a group of two ids and a group of one: X is warned of, Y is
    // not.
    if (ids.size() < 2) continue;
    std::string all;
    for (const std::string& id : ids) all += (all.empty() ? "" : ", ") + id;
    out.Warning() << "    warning: " << (ids.size() == 2 ? "two" : std::to_string(ids.size()))
                  << " " << type << " records on line " << OutsidePiece(line, 64) << " (ids " << all
                  << ") and the section sets neither remark nor a line that tells them "
                  << "apart: velto keeps the first enabled one; set remark = to choose\n";
  }
}

// Every record of the name and type, with the one velto would keep marked; false when there
// is none to keep (nor one velto would create).
bool reportRecords(const Provider& provider, const DomainConfig& d, const std::string& type,
                   const std::string& address, Site site, Report& out) {
  Listing listing;
  try {
    listing = provider.list(d, type);
  } catch (const std::bad_alloc&) {  // one name's report lost, not the whole check
    // The error marks the list as failed, so that an empty listing is not taken for the provider's
    // answer that there are no records.
    listing.error = Error{"out of memory"};
  }
  std::string label = DnsName(d) + " " + type;
  RecordWanted wanted = WantedOf(d, type);
  Lookup found = ChooseRecord(listing, wanted);
  // A failed lookup counts as a creation only when the section allows it and the listing shows
  // nothing to keep. This flag also makes the name count as good in the return value.
  bool creates = found.error && d.Create && NothingToKeep(listing, wanted);
  if (creates) {
    out.Info() << "  " << Padded(label) << "no record: velto would create " << d.Prefix << " ("
               << provider.describeNew(d, type) << ")"
               << (address.empty() ? "" : " holding " + address) << "\n";
  } else if (found.error) {
    // The reason may carry the provider's own words, so it is cleaned like a record's fields.
    out.Problem() << "  " << Padded(label) << OutsidePiece(Why(*found.error)) << "\n";
    if (std::string hint = OtherSiteHint(*found.error, site); !hint.empty())
      out.Info() << "    " << hint << "\n";
    // With create set, this point is reached only because NothingToKeep refused; the line explains
    // why the setting does not help here.
    if (d.Create)
      out.Info() << "    create = yes, but velto creates only after a complete list that shows no "
                 << type << " record on the line: it would create nothing\n";
  } else {
    const FoundRecord& r = found.record;
    out.Info() << "  " << Padded(label) << "record " << OutsidePiece(r.id, 64) << ", line "
               << OutsidePiece(r.line, 64) << ", value " << OutsidePiece(r.value);
    // Finishes the line begun above. The address is empty when the name's source gave none, and
    // the record is then shown without a verdict.
    if (address.empty())
      out << ": no address to compare with\n";
    else if (SameValue(type, r.value, address))
      out << ": holds " << address << ", nothing to do\n";
    else
      out << ": velto would set it to " << address << "\n";
  }
  // The distinct lines the matching records are on, in the order of the listing, for the warning
  // below.
  std::vector<std::string> lines;
  for (const FoundRecord& r : listing.records) {
    if (r.name != d.Prefix || r.type != type) continue;
    // The lookup's record is looked at only when the lookup succeeded; after a failure no record
    // is marked.
    bool kept = !found.error && r.id == found.record.id;
    out.Info() << "    " << (kept ? "* " : "  ") << recordLine(r)
               << (kept ? "  (velto keeps this one)" : "") << "\n";
    if (std::find(lines.begin(), lines.end(), r.line) == lines.end()) lines.push_back(r.line);
  }
  for (const std::string& note : listing.notes) out << "    " << OutsidePiece(note) << "\n";
  // This warns of records spread over several lines; sameLineWarning covers several on the same
  // line. A name with records on X, X and Y gets both warnings when it sets neither line nor
  // remark.
  if (lines.size() > 1 && d.Line.empty()) {
    std::string all;
    for (const auto& l : lines) all += (all.empty() ? "" : ", ") + OutsidePiece(l, 64);
    out.Warning()
        << "    warning: " << type << " records on " << lines.size() << " lines (" << all
        << ") and the section sets no line: velto keeps the first enabled one; add line = "
        << "to choose\n";
  }
  sameLineWarning(listing, d, type, out);
  return !found.error || creates;
}

bool usesFamily(const Config& config, Family family) {
  for (const auto& d : config.DomainList)
    if (d.Has(family == Family::V4 ? "A" : "AAAA")) return true;
  return false;
}

// The web sources a source of `family` asks: its own, else the built-in ones.
const std::vector<std::string>& sourceUrls(const CheckOptions& options, const AddressSource& source,
                                           Family family) {
  // The result is a reference, so the options and the source must outlive its use.
  return UrlsOf(source, family == Family::V4 ? options.echoUrls : options.echo6Urls);
}

// A source's answer by family and source name.
std::string key(Family family, const AddressSource& s) {
  // The family goes in front because one source can serve both: an interface used for IPv4 and
  // IPv6 has two entries, and neither answer overwrites the other.
  return (family == Family::V4 ? "4 " : "6 ") + SourceName(s);
}

// Each family's sources asked once, as a run asks them; `probed` gets each one's answer. False
// when one gives none.
bool reportSources(const CheckOptions& options, const Config& config,
                   std::map<std::string, Probed>& probed, Report& out) {
  bool good = true;
  for (Family family : {Family::V4, Family::V6}) {
    if (!usesFamily(config, family) || config.SourceOf(family).kind != AddressSource::Kind::Web)
      continue;
    bool proxied = false;
    // One proxied URL is enough for the warning. The hook is optional, so it is tested before it
    // is called.
    for (const std::string& url : sourceUrls(options, config.SourceOf(family), family))
      proxied = proxied || (options.throughProxy && options.throughProxy(url));
    if (proxied)
      out.Warning()
          << "  warning: a proxy carries the " << (family == Family::V4 ? "IPv4" : "IPv6")
          << " probes: the sources see the proxy's address, not this host's; velto would publish "
             "that\n";
  }
  InterfaceReader read = options.readInterface ? options.readInterface : ReadInterface;
  // The probe is given pointers to these two, so they must live as long as it does.
  EchoSources web4(options.echoUrls), web6(options.echo6Urls);
  SourceProbe probe = MakeProbe({options.transport, &web4, &web6, read, {}});
  for (Family family : {Family::V4, Family::V6}) {
    const char* name = family == Family::V4 ? "IPv4" : "IPv6";
    // Made anew for each family, so only answers of one family are compared.
    std::map<std::string, std::string> viaAnswered;  // address -> interface
    std::vector<SourceGroup> uses = SourceGroups(config, family);
    for (const SourceGroup& use : uses) {
      const AddressSource& source = *use.source;
      // Creates the entry even if the source then fails, with an empty address. The reference
      // stays good while later sources are added, since a map does not move its elements.
      Probed& p = probed[key(family, source)];
      // Three ways to ask: an interface is read and every address of it judged; plain web sources
      // are asked one by one; whatever is left, such as web through a named interface, goes
      // through the probe.
      if (source.kind == AddressSource::Kind::Interface) {
        out.Info() << "address source, " << name << ": interface " << source.interface << "\n";
        p = askInterface(read, source.interface, family, out);
      } else if (source.kind == AddressSource::Kind::Web && source.interface.empty()) {
        out.Info() << "address sources, " << name << (source.urls.empty() ? "" : ", the file's")
                   << "\n";
        p = askSources(options.transport, sourceUrls(options, source, family), family, out);
      } else {
        out.Info() << "address source, " << name << ": " << SourceName(source) << "\n";
        if (source.kind == AddressSource::Kind::Web) {
          bool proxied = false;
          for (const std::string& url : sourceUrls(options, source, family))
            proxied = proxied || (options.throughProxy && options.throughProxy(url));
          if (proxied)
            out.Info() << "  " << SourceName(source)
                       << " asks its sources itself, never through the proxy (which would "
                          "answer with its own address)\n";
        }
        // This extra reading only explains a failure to come; the probe below is made either way.
        if (source.kind == AddressSource::Kind::Web && read(source.interface).error)
          out.Warning()
              << "  warning: there is no interface "
              << source.interface << " on this host now: its names get no address until there is\n";
        AddressReply r = probe(source, family, "");
        for (const std::string& note : r.passedOver) out << "  " << note << "\n";
        if (r.error)
          out.Problem() << "  " << Padded(SourceName(source)) << "not usable: " << r.error->message
                        << "\n";
        else
          out.Info() << "  " << Padded(SourceName(source)) << r.address << "  usable\n";
        p.address = r.address;
        if (source.kind == AddressSource::Kind::Web && !r.address.empty()) {
          // emplace keeps the first interface seen with an address. If ppp0 and then ppp1 get the
          // same answer, the second call adds nothing, fresh is false and other still names ppp0.
          auto [other, fresh] = viaAnswered.emplace(r.address, source.interface);
          if (!fresh)
            out.Warning() << "  warning: web via " << other->second << " and web via "
                          << source.interface << " both answer " << r.address
                          << ": both leave through one WAN, so their lines get the same address\n";
        }
      }
      if (source.kind == AddressSource::Kind::Web) {
        // Sources are counted by registrable domain, not by host: a.example.com and b.example.com
        // are one operator, and adding c.example.net makes two. A URL that cannot be split adds
        // none.
        std::set<std::string> operators;
        for (const std::string& url : sourceUrls(options, source, family))
          if (std::optional<UrlParts> parts = SplitUrl(url))
            operators.insert(RegistrableDomain(parts->host));
        if (operators.size() < 2)
          out.Info() << "  " << Padded("confirmation")
                     << "none: the sources are one operator's, so a new address is written on "
                        "its word alone (a second operator's source would catch a proxy's)\n";
      }
      if (uses.size() > 1)
        out.Info() << "  " << Padded("for") << JoinedNames(NamesOf(config, use)) << "\n";
      // One source without an address makes the whole result false, but the loop goes on so that
      // the rest are reported too.
      good = good && !p.address.empty();
    }
  }
  return good;
}

// The system's resolver: every address a host name has, of either family.
std::vector<std::string> resolveHost(const std::string& host) {
  std::vector<std::string> out;
  addrinfo hints{};
  // Without a socket type, getaddrinfo may list each address once for every type. The family stays
  // unset, which asks for both.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // A name that does not resolve gives an empty list, so reachLines has nothing to say about it.
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return out;
  // Frees the whole list on every way out; the loop only walks it.
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(found, ::freeaddrinfo);
  for (addrinfo* a = found; a; a = a->ai_next) {
    IpAddress ip;
    if (a->ai_family == AF_INET)
      ip = Ipv4FromBytes(&reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr);
    else if (a->ai_family == AF_INET6)
      std::memcpy(ip.bytes.data(), &reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr, 16);
    else
      continue;
    out.push_back(CanonicalAddress(ip));
  }
  return out;
}

// What would keep the address from being reached, or the sources from seeing it: NAT on the
// way (from the host's own view) and a proxy in fake-IP mode (from how the sources resolve).
void reachLines(const CheckOptions& options, const Config& config,
                const std::map<std::string, Probed>& probed, Report& out) {
  // A set, so a host that several sources or both families share is resolved and warned of once.
  std::set<std::string> hosts;
  for (Family family : {Family::V4, Family::V6})
    for (const SourceGroup& use : SourceGroups(config, family))
      if (use.source->kind == AddressSource::Kind::Web)
        for (const std::string& url : sourceUrls(options, *use.source, family))
          // Through a proxy named in the environment the proxy resolves it: nothing to see.
          if (std::optional<UrlParts> parts = SplitUrl(url);
              parts && !(options.throughProxy && options.throughProxy(url)))
            hosts.insert(parts->host);
  auto resolve = options.resolve ? options.resolve : resolveHost;
  for (const std::string& host : hosts)
    for (const std::string& address : resolve(std::string(BareHost(host)))) {
      std::optional<IpAddress> ip = ParseIp(address);
      if (!ip || !IsIpv4(*ip) || ip->bytes[12] != 198 || (ip->bytes[13] & 0xFE) != 18) continue;
      out.Warning() << "  warning: " << host << " resolves to " << address
                    << ", an address a proxy in fake-IP mode hands out: velto's requests to it "
                       "go through the proxy, and the source sees the proxy's exit; exempt "
                    << host << " from fake-IP (fake-ip-filter) and route it directly\n";
      // One such address is enough: each host is warned of at most once.
      break;
    }
  // Only the answer filed under a default AddressSource is judged. When no name uses that source,
  // or it gave no address, there is nothing to hold against the host's own view.
  auto web4 = probed.find(key(Family::V4, AddressSource{}));
  if (web4 == probed.end() || web4->second.address.empty()) return;
  NatFinding nat =
      JudgeNat(options.hostView ? options.hostView() : ReadHostView(), web4->second.address);
  if (nat.text.empty()) return;
  if (nat.warning)
    out.Warning() << "  warning: " << nat.text << "\n";
  else
    out.Info() << "  " << nat.text << "\n";
}

// Every name's records, compared with what its source answered. False when one cannot be kept.
bool reportNames(const CheckOptions& options, const Config& config,
                 std::map<std::string, Probed>& probed, Report& out) {
  bool good = true;
  // Only `list`: the provider is never asked to change anything.
  Provider provider = ChooseProvider(config, options.transport, options.endpoints);
  out.Info() << "records, through "
             << (config.UsesCloudApi() ? "Tencent Cloud API 3.0" : "the DNSPod token API") << "\n";
  for (const DomainConfig& d : config.DomainList) {
    for (const std::string& type : d.Types) {
      Family family = type == "A" ? Family::V4 : Family::V6;
      // The key is built as in reportSources, so this finds the answer of the very source the
      // section uses. With no entry the address is empty, and the records are still listed.
      std::string address = probed[key(family, config.SourceOf(d, family))].address;
      // Done before the comparison, because the record is to hold the address with the section's
      // host part, not the one the source saw.
      if (type == "AAAA" && d.HostIdBits && !address.empty()) {
        address = WithHostId(address, *d.HostIdBits);
        out.Info() << "  " << Padded(DnsName(d) + " AAAA") << "with host_id: " << address << "\n";
      }
      // The call stands left of && so that it runs even after an earlier name failed; the other
      // way round, the first failure would silence all the names after it.
      good = reportRecords(provider, d, type, address, config.Service, out) && good;
    }
  }
  return good;
}

}  // namespace

bool OnlineReport(const CheckOptions& options, const Config& config, Report& out) {
  std::map<std::string, Probed> probed;
  bool good = reportSources(options, config, probed, out);
  reachLines(options, config, probed, out);
  // Called before good is looked at, so the records are reported even when a source failed.
  return reportNames(options, config, probed, out) && good;
}

// -t: one test message and one heartbeat, and what the receivers answered.
int NotifyTest(const CheckOptions& options, const Config& config, Report& out) {
  const NotifyConfig& notify = config.Notify;
  if (notify.url.empty() && notify.ping.empty()) {
    out.Problem() << "velto-check -t: neither notify nor ping is set: nothing to send\n";
    return 1;
  }
  // Settings that cannot work send nothing, not even the heartbeat. The reason itself is written
  // by notifyLines, not here.
  if (NotifyProblem(notify)) {
    out.Problem() << "velto-check -t: nothing sent\n";
    return 1;
  }
  bool good = true;
  if (!notify.url.empty()) {
    NotifyEvent event{"test", {}, "", "", "a test message from velto-check"};
    for (const DomainConfig& d : config.DomainList) event.names.push_back(DnsName(d));
    // One moment for both the message and its signature, so that the two cannot disagree about the
    // time.
    WallTime now = std::chrono::system_clock::now();
    // The request is complete before it is signed; the signature is the last thing added.
    HttpRequest request = Signed(ServiceOf(notify.url), notify.secret,
                                 NotifyRequest(notify, event, ThisHostName(), now), now);
    Delivery d = Deliver(options.transport, request);
    // A refusal is written as a warning only, yet it still makes the exit status 1.
    out.Weighed(d.accepted ? Priority::Info : Priority::Warning)
        << "  " << Padded("notify") << ReceiverHost(notify.url) << " answered " << d.said
        << (d.accepted ? ": accepted" : ": not accepted") << "\n";
    good = d.accepted;
  }
  // Sent whether or not the message was accepted, so one run tests both; either refusal makes the
  // result 1.
  if (!notify.ping.empty()) {
    Delivery d = Deliver(options.transport, PingRequest(notify.ping));
    out.Weighed(d.accepted ? Priority::Info : Priority::Warning)
        << "  " << Padded("ping") << ReceiverHost(notify.ping) << " answered " << d.said
        << (d.accepted ? ": accepted" : ": not accepted") << "\n";
    good = good && d.accepted;
  }
  out.Weighed(good ? Priority::Info : Priority::Warning)
      << (good ? "velto-check -t: accepted\n" : "velto-check -t: not accepted\n");
  return good ? 0 : 1;
}

}  // namespace velto
