// The daemon's settings, read once from the INI configuration file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velto/base/address.h"
#include "velto/base/settings.h"
#include "velto/base/source.h"

namespace quire {
class Quire;
}

namespace velto {

// One name to keep up to date: the record `Prefix` inside the zone `Domain`.
struct DomainConfig {
  std::string Domain;
  std::string Prefix;
  // The record types kept up to date, "A" and/or "AAAA", from the section's `type`.
  std::vector<std::string> Types = {"A"};
  // The section's `line` (as DNSPod names it: 默认, 电信, Default...): only a record on that
  // line is kept. Empty: any line.
  std::string Line{};
  // The section's `host_id`: the AAAA record gets the probed address's prefix (a /64, or the
  // length given) followed by the host's own bits (a LAN host behind this router). Nothing: the
  // probed address itself.
  std::optional<HostId> HostIdBits{};
  // The section's `remark`: only the record whose DNSPod remark (备注) is exactly this is kept.
  // Empty: any remark.
  std::string Remark{};
  // The section's `create`: a name without a record of its type (on its line, with its remark)
  // gets one, when a complete list shows that it is safe.
  bool Create = false;
  // The section's `ttl`, used only when creating: DNSPod's own default when empty.
  std::string Ttl{};
  // The section's own `ipv4` and `ipv6`; nothing (absent or empty): [common]'s.
  std::optional<AddressSource> Ipv4Source{}, Ipv6Source{};
  // The section's name in the file ("domain<home>"), as the status file names it.
  std::string Section{};

  bool Has(std::string_view type) const {
    for (const auto& t : Types)
      if (t == type) return true;
    return false;
  }
};

// DNSPod's two sites, each with its accounts and its hosts: dnspod.cn (dnsapi.cn,
// dnspod.tencentcloudapi.com) and dnspod.com (api.dnspod.com, dnspod.intl.tencentcloudapi.com).
enum class Site { Mainland, International };

// The site the build's hosts are on: mainland unless it was built for api.dnspod.com or the
// international API 3.0 host.
Site BuildSite();

// [common] service: "mainland" or "international" in any case; empty: the build's. Nothing for
// anything else (the file is then unusable).
std::optional<Site> ParseSite(std::string_view value);
inline const char* SiteName(Site s) { return s == Site::Mainland ? "mainland" : "international"; }

// The name as DNS writes it: "home.example.org", and the zone itself for prefix @. (The log's
// three formats give prefix and domain as they are.)
std::string DnsName(std::string_view prefix, std::string_view domain);
inline std::string DnsName(const DomainConfig& d) { return DnsName(d.Prefix, d.Domain); }

// The record type two sections would both set ("A"), or empty: the same name, remark and line.
// (A section of any line and one of a given line may choose two records, or one: velto-check
// warns of that.)
std::string SharedRecord(const DomainConfig& a, const DomainConfig& b);

// Why a domain section is skipped ("no domain (or an empty one)"...), or empty when it is used.
std::string DomainSectionProblem(const quire::Quire& ini, std::string_view name);

// A section's `ttl`: a whole number of seconds from 1 to 604800, as DNSPod takes it; nothing
// for anything else (the section is then unusable).
std::optional<std::string> ParseTtl(std::string_view value);

// Why [common] status_file cannot be used ("status_file \"velto.prom\" is not an absolute
// path"), or nothing. It never stops an update.
std::optional<std::string> StatusFileProblem(std::string_view path);

// A section's `type`: empty or absent means A; otherwise "A", "AAAA" or both, in any case,
// apart by white space. Nothing for anything else: the section is then unusable.
std::optional<std::vector<std::string>> ParseTypes(std::string_view value);

// "web", "web via NAME", either followed by the user's URLs ("web https://4.ipw.cn/"),
// "interface NAME", "file PATH" (the words in any case, PATH absolute), or empty; anything else
// is Invalid.
AddressSource ParseAddressSource(std::string_view value);

// Why `url` cannot be a web source the file names: https://, or http:// to a host on the LAN
// only (anyone on the way could answer a plain one), with no user or password. Nothing when it
// can.
std::optional<std::string> SourceUrlProblem(std::string_view url);
inline constexpr size_t kMostSourceUrls = 8;

// Why an Invalid source gives no address:
// `ipv6 = "eth0" is neither web, web via NAME, interface NAME nor file PATH`.
std::string SourceProblem(const AddressSource& source, Family family);

// [common] notify, notify_body, notify_header, ping, notify_secret and ping_fail: where velto
// tells of what matters.
struct NotifyConfig {
  std::string url{};       // notify: the receiver; empty: no messages
  std::string body{};      // notify_body: POSTed with the placeholders filled; empty: a GET,
                           // or the body a known receiver takes
  std::string header{};    // notify_header: one more "Name: value" request header
  std::string ping{};      // ping: the heartbeat's URL; empty: none
  std::string secret{};    // notify_secret: signs each message to 钉钉 or 飞书; empty: unsigned
  std::string pingFail{};  // ping_fail: GET once when a name starts failing; empty: none
};

// The parts of the notification settings that may hold a token: in the URLs, the user, the
// password and every path segment and query value but plain words under 12 characters; in
// the header's value and the body, each run of 12 or more letters, digits, "_" or "-".
std::vector<std::string> NotifySecrets(const NotifyConfig& notify);

struct Config {
  std::string LoginToken;  // token id, a comma, token text; empty when either is missing
  std::vector<DomainConfig> DomainList;
  bool Verbose = false;  // [common] verbose: a line of reasons after each failure
  // [common] secret_id and secret_key: Tencent Cloud API 3.0's credential. When both are
  // there, every name goes through API 3.0; otherwise through the token.
  std::string SecretId{}, SecretKey{};

  AddressSource Ipv4Source{}, Ipv6Source{};
  NotifyConfig Notify{};
  // [common] contact: the address the User-Agent gives DNSPod; empty: the build's.
  std::string Contact{};
  // [common] once: one run, then exit with what came of it (for cron or a timer).
  bool Once = false;
  // [common] service: the site whose hosts every call goes to.
  Site Service = BuildSite();
  // [common] service when it names neither site: the file is then Empty, and says why.
  std::string BadService{};
  // Domain sections left out because an earlier one sets the same record (the two would set it
  // by turns for ever): each one's name and why.
  std::vector<std::pair<std::string, std::string>> Refused{};
  // [common] status_file: where each run's state goes for monitors; empty: nowhere. Only an
  // absolute path is used (StatusFileProblem).
  std::string StatusFile{};

  const AddressSource& SourceOf(Family family) const {
    return family == Family::V4 ? Ipv4Source : Ipv6Source;
  }
  // The section's own source of the family, else [common]'s.
  const AddressSource& SourceOf(const DomainConfig& d, Family family) const {
    const std::optional<AddressSource>& own = family == Family::V4 ? d.Ipv4Source : d.Ipv6Source;
    return own ? *own : SourceOf(family);
  }

  // "velto/<version> (<contact>)": DNSPod asks every API client for a way to reach its user.
  std::string UserAgent() const {
    return std::string("velto/") + settings::kVersion + " (" +
           (Contact.empty() ? settings::kEmail : Contact) + ")";
  }

  bool UsesCloudApi() const { return !SecretId.empty() && !SecretKey.empty(); }

  // What must never be shown: the token's secret part, the SecretKey, and what may be a
  // token in the notification settings.
  std::vector<std::string> Secrets() const {
    std::vector<std::string> out;
    size_t comma = LoginToken.find(',');
    if (comma != std::string::npos) out.push_back(LoginToken.substr(comma + 1));
    if (!SecretKey.empty()) out.push_back(SecretKey);
    for (std::string& piece : NotifySecrets(Notify)) out.push_back(std::move(piece));
    return out;
  }

  // True when there is nothing to do: no complete credential, no usable domain section, or no
  // site to call.
  bool Empty() const {
    return (LoginToken.empty() && !UsesCloudApi()) || DomainList.empty() || !BadService.empty();
  }
  // Why Empty: "no credential", "no usable domain section", or both; or the bad service.
  std::string WhyEmpty() const {
    if (!BadService.empty())
      return "service \"" + BadService + "\" is neither mainland nor international";
    bool noCredential = LoginToken.empty() && !UsesCloudApi();
    return noCredential && DomainList.empty() ? "no credential and no usable domain section"
           : DomainList.empty()               ? "no usable domain section"
                                              : "no credential";
  }
};

// The keys the file's sections are read for, by kind of section, and the names of the domain
// sections: what velto-check holds a file to.
inline constexpr std::string_view kCommonKeys[] = {"id",
                                                   "token",
                                                   "secret_id",
                                                   "secret_key",
                                                   "verbose",
                                                   "ipv4",
                                                   "ipv6",
                                                   "notify",
                                                   "notify_body",
                                                   "notify_header",
                                                   "ping",
                                                   "notify_secret",
                                                   "ping_fail",
                                                   "contact",
                                                   "once",
                                                   "token_file",
                                                   "secret_key_file",
                                                   "notify_secret_file",
                                                   "status_file",
                                                   "service"};
inline constexpr std::string_view kDomainKeys[] = {"domain", "prefix", "type", "line", "host_id",
                                                   "remark", "create", "ttl",  "ipv4", "ipv6"};

// True for a section velto reads as a name's: "domain<", something, ">" (the pattern
// "^domain<.+>$", matched by hand, so that the daemon carries no regular-expression engine).
constexpr bool IsDomainSection(std::string_view name) {
  return name.size() > 8 && name.starts_with("domain<") && name.ends_with('>') &&
         name.find('\n') == std::string_view::npos;
}

// The names of one family that share a source, in the file's order: each distinct source is
// asked once a run, however many sections name it.
struct SourceGroup {
  const AddressSource* source;  // into the Config
  std::string name;             // SourceName of it
  std::vector<size_t> names;    // positions in the DomainList
};
// Each distinct source the family's names use, in the order of their first name.
std::vector<SourceGroup> SourceGroups(const Config& config, Family family);

// The mapping alone, from a document already loaded.
Config ConfigFrom(const quire::Quire& ini);

// "yes", "true", "on" or "1", in any case: how a user says a switch is on.
bool IsYes(std::string_view value);

}  // namespace velto
