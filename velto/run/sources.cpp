#include "velto/run/sources.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "velto/base/url.h"
#include "velto/sources/host_addresses.h"

namespace velto {

namespace {

// Every source the file's names use, of either family, once each.
std::vector<const AddressSource*> sourcesOf(const Config& config) {
  std::vector<const AddressSource*> out;
  for (Family family : {Family::V4, Family::V6})
    for (const SourceGroup& g : SourceGroups(config, family))
      if (std::none_of(out.begin(), out.end(),
                       [&](const AddressSource* seen) { return SourceName(*seen) == g.name; }))
        out.push_back(g.source);
  return out;
}

// The web sources asked through one interface, and a list of the user's own, keep their own
// record of which failed: a WAN that is down must not demote them for the others.
struct OwnLists {
  std::mutex lock;
  std::map<std::string, std::unique_ptr<EchoSources>> lists;  // by family and source

  EchoSources& of(const AddressSource& source, Family family, const EchoSources& builtIn) {
    std::lock_guard<std::mutex> hold(lock);
    auto& list = lists[(family == Family::V4 ? "4 " : "6 ") + SourceName(source)];
    if (!list) list = std::make_unique<EchoSources>(UrlsOf(source, builtIn.Urls()));
    return *list;
  }
};

// The interface's address to bind to, as `reading` has it: the one it would publish, else its
// first of the family that is not link-local.
std::string bindAddress(const InterfaceReading& reading, Family family) {
  if (reading.error) return "";
  InterfaceChoice choice = ChooseInterfaceAddress(reading.addresses, family);
  if (!choice.address.empty()) return choice.address;
  for (const InterfaceAddress& a : reading.addresses) {
    if (IsIpv4(a.address) == (family == Family::V4) && !IsLinkLocal(a.address))
      return CanonicalAddress(a.address);
  }
  return "";
}

}  // namespace

SourceProbe MakeProbe(SourceTools tools) {
  auto own = std::make_shared<OwnLists>();
  if (!tools.readFile) tools.readFile = ReadAddressFile;
  if (!tools.routesThrough) tools.routesThrough = RouteLeavesThrough;
  return [tools = std::move(tools), own](const AddressSource& source, Family family,
                                         const std::string& publishedLast) -> AddressReply {
    switch (source.kind) {
      case AddressSource::Kind::Interface:
        return ProbeInterface(tools.readInterface, source.interface, family, publishedLast);
      case AddressSource::Kind::File:
        return ProbeFile(tools.readFile, source.path, family, publishedLast, tools.clocks);
      case AddressSource::Kind::Invalid:
        return {{}, Error{SourceProblem(source, family)}};
      case AddressSource::Kind::Web:
        break;
    }
    EchoSources& shared = family == Family::V4 ? *tools.web4 : *tools.web6;
    EchoSources& list =
        source.interface.empty() && source.urls.empty() ? shared : own->of(source, family, shared);
    // A new answer is checked with another operator's source before anything is written: a
    // proxy may route the one asked first. The steady state asks no more than one source.
    auto confirmed = [&](AddressReply r, const Binding& binding) {
      if (r.error || r.address == publishedLast) return r;
      return ConfirmAddress(tools.transport, list, family, tools.clocks, std::move(r), {}, binding);
    };
    if (source.interface.empty())
      return confirmed(ProbePublicAddress(tools.transport, list, family, tools.clocks), {});
    // An interface that is not there, or holds no IPv4 address, carries no probe: said at once
    // rather than after every source's time limit. (IPv6 may leave by a link that holds only
    // a link-local address, from one a LAN interface holds.)
    InterfaceReading now = tools.readInterface(source.interface);
    if (now.error) return {{}, *now.error};
    if (family == Family::V4 && bindAddress(now, family).empty())
      return {{}, Error{source.interface + " has no IPv4 address"}};
    Binding binding{source.interface,
                    [&tools, name = source.interface](Family f) {
                      return bindAddress(tools.readInterface(name), f);
                    },
                    [&tools, name = source.interface](const std::string& address) {
                      return tools.routesThrough(address, name);
                    }};
    return confirmed(ProbePublicAddress(tools.transport, list, family, tools.clocks, {}, binding),
                     binding);
  };
}

std::vector<std::string> InterfacesToWatch(const Config& config) {
  std::vector<std::string> out;
  for (const AddressSource* s : sourcesOf(config))
    if (s->kind == AddressSource::Kind::Interface &&
        std::find(out.begin(), out.end(), s->interface) == out.end())
      out.push_back(s->interface);
  return out;
}

std::vector<std::string> FilesToWatch(const Config& config) {
  std::vector<std::string> out;
  for (const AddressSource* s : sourcesOf(config))
    if (s->kind == AddressSource::Kind::File) out.push_back(s->path);
  return out;
}

std::string PledgePromises(const Config& config) {
  bool route = false;
  for (const AddressSource* s : sourcesOf(config))
    route = route || s->kind == AddressSource::Kind::Interface ||
            (s->kind == AddressSource::Kind::Web && !s->interface.empty());
  std::string promises = route ? "stdio rpath inet dns route" : "stdio rpath inet dns";
  // The status file: a temporary file made, its mode set, renamed over the old.
  if (!config.StatusFile.empty() && !StatusFileProblem(config.StatusFile))
    promises += " wpath cpath fattr";
  return promises;
}

std::vector<std::string> ForSite(std::vector<std::string> urls, Site site) {
  if (site != Site::Mainland) return urls;
  std::stable_partition(urls.begin(), urls.end(), [](const std::string& url) {
    std::optional<UrlParts> parts = SplitUrl(url);
    return parts && parts->host.ends_with(".cn");
  });
  return urls;
}

std::string SourceLine(const AddressSource& source, Family family) {
  if (source.kind == AddressSource::Kind::Invalid)
    return "not usable: " + SourceProblem(source, family);
  if (source.kind != AddressSource::Kind::Web) return SourceName(source);
  std::string line = source.urls.empty() ? "the web sources (HTTPS)" : "the file's web sources";
  if (!source.interface.empty()) line += ", through " + source.interface + " only";
  for (size_t i = 0; i < source.urls.size(); ++i) line += (i ? ", " : ": ") + source.urls[i];
  return line;
}

}  // namespace velto
