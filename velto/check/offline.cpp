#include "velto/check/offline.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "quire/quire.h"
#include "quire/text.h"
#include "velto/base/address.h"
#include "velto/check/check_warnings.h"
#include "velto/notify/notify.h"
#include "velto/notify/receivers.h"
#include "velto/provider/provider.h"
#include "velto/run/sources.h"

namespace velto {
namespace {

// Why a section is not one velto reads, or empty when it is a domain section it uses.
std::string sectionVerdict(const quire::Quire& ini, std::string_view name,
                           const std::string& common) {
  if (name == common) return "";
  std::string lower = quire::AsciiLowered(name);
  bool domainShaped = IsDomainSection(name);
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

// Two sections of one name, one of them on any line: they may choose the same record.
void sameRecordWarnings(const Config& config, Report& out) {
  const auto& list = config.DomainList;
  for (size_t i = 0; i < list.size(); ++i)
    for (size_t j = i + 1; j < list.size(); ++j) {
      const DomainConfig &a = list[i], &b = list[j];
      if (a.Domain != b.Domain || a.Prefix != b.Prefix || a.Remark != b.Remark) continue;
      if (!a.Line.empty() && !b.Line.empty()) continue;  // two lines: two records
      for (const std::string& type : a.Types)
        if (b.Has(type))
          out.Warning() << "  warning: [" << a.Section << "] and [" << b.Section
                        << "] may both set the " << type << " record of " << DnsName(a)
                        << ", since one takes any line: give each its own line (or remark), or "
                           "remove one\n";
    }
}

// What would be told, and to whom: the receivers' hosts only, since their URLs hold tokens.
bool notifyLines(const NotifyConfig& notify, Report& out) {
  if (notify.url.empty() && notify.ping.empty() && notify.body.empty() && notify.header.empty() &&
      notify.secret.empty() && notify.pingFail.empty())
    return true;
  // Messages are a help, the records the job: notify that cannot work never stops velto.
  if (auto problem = NotifyProblem(notify)) {
    out.Info() << "  " << Padded("notify") << "off: " << *problem << "\n";
    out.Warning() << "  warning: notify cannot be used (" << *problem
                  << "): velto updates the records and sends no message\n";
    return true;
  }
  if (!notify.url.empty()) {
    HttpRequest sample = NotifyRequest(notify, {"test", {}, "", "", ""}, "", {});
    Service service = ServiceOf(notify.url);
    std::string name(ServiceName(service));
    out.Info() << "  " << Padded("notify") << (sample.body ? "POST" : "GET") << " to "
               << ReceiverHost(notify.url) << (name.empty() ? "" : " (" + name + ")")
               << (notify.body.empty() && sample.body ? ", the body " + name + " takes" : "")
               << (!notify.secret.empty() ? ", signed with notify_secret " + LastFour(notify.secret)
                   : Signs(service)       ? ", unsigned"
                                          : "")
               << ": updated (records set), failing (a name's third failure in a row), recovered, "
                  "held (a hold begins); at most one a kind and name an hour\n";
  }
  if (!notify.ping.empty())
    out.Info() << "  " << Padded("ping") << "GET to " << ReceiverHost(notify.ping)
               << " after a run in which every name holds its address, at most every 5 minutes\n";
  if (!notify.pingFail.empty())
    out.Info() << "  " << Padded("ping_fail") << "GET to " << ReceiverHost(notify.pingFail)
               << " once when a name starts failing, again only after every name recovers\n";
  return true;
}

// Where the status file goes, and whether velto can put it there: a warning at most, since it
// stops no update.
void statusFileLines(const std::string& path, Report& out) {
  if (path.empty()) return;
  const std::string label = Padded("status file");
  if (std::optional<std::string> bad = StatusFileProblem(path)) {
    out.Warning() << "  " << label << "not written: " << *bad
                  << "; the records are kept all the same\n";
    return;
  }
  std::string folder = path.substr(0, path.rfind('/') + 1);
  // Under the shipped unit velto-check runs in velto's own sandbox, as velto's user.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    out.Warning() << "  " << label << path << ": velto cannot write in " << folder << " ("
                  << std::strerror(errno) << "); the records are kept all the same\n";
  } else {
    out.Info() << "  " << label << path << ", replaced after each run that changes it\n";
  }
  if (::access("/run/systemd/system", F_OK) == 0 && !path.starts_with("/run/velto/"))
    out.Info() << "  " << Padded("") << "under the shipped systemd unit velto may write only in "
               << "/run/velto (its RuntimeDirectory): status_file = /run/velto/status.prom\n";
}

}  // namespace

// What the file's bytes say before any key is read: a byte-order mark, keys above the first
// header, UTF-16. False when velto cannot use it as it is.
bool FileFindings(const quire::Quire& ini, Report& out) {
  bool good = true;
  std::string_view data = ini.Data();
  if (data.starts_with("\xEF\xBB\xBF")) {
    out.Problem()
        << "  the file starts with a UTF-8 byte-order mark: its first line is read as a key, so a\n"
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
    out.Warning() << "  keys above the first section header are ignored: " << keys << "\n";
  }
  if (data.starts_with("\xFF\xFE") || data.starts_with("\xFE\xFF") ||
      (data.size() >= 2 && (data[0] == '\0' || data[1] == '\0'))) {
    out.Problem()
        << "  the file is UTF-16 (saved as \"Unicode\"): velto reads UTF-8 only; save it as "
           "UTF-8 without a byte-order mark\n";
    good = false;
  }
  return good;
}

// One line per section: what velto makes of it. False when a domain-shaped one is unusable.
bool SectionLines(const quire::Quire& ini, Report& out) {
  const std::string common = "BuiltCommon";
  bool good = true;
  for (std::string_view name : ini.GetNames()) {
    if (name == common) continue;
    std::string verdict = sectionVerdict(ini, name, common);
    std::string label = std::string("[").append(name).append("]");
    if (name == "common") {
      out.Info() << "  " << Padded(label) << "the credential and settings\n";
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
      out.Info() << "  " << Padded(label) << "used: " << DnsName(prefix, zone) << ", " << types;
      for (const char* key : {"line", "remark", "create", "ttl", "host_id", "ipv4", "ipv6"})
        if (std::string_view v = ini.GetString(name, key); !v.empty())
          out << ", " << key << " " << v;
      out << "\n";
      if (ParseHostId(ini.GetString(name, "host_id")).fromMac)
        out.Warning() << "  " << Padded(label)
                      << "host_id from a MAC is right only where the host forms its address from "
                         "its MAC (EUI-64): many phones and desktops use random or stable-privacy "
                         "identifiers instead; compare with the address the host shows\n";
    } else {
      // A section velto skips is a problem; one that is no domain section only a warning.
      bool unusable = verdict.find("velto reads") == std::string::npos;
      out.Weighed(unusable ? Priority::Error : Priority::Warning)
          << "  " << Padded(label) << verdict << "\n";
      if (unusable) good = false;
    }
  }
  return good;
}

// The credential, verbose, the API and where each family's address comes from. False when a
// source is unusable.
bool SettingLines(const quire::Quire& ini, const Config& config, Report& out) {
  std::string id(ini.GetString("common", "id")), token(ini.GetString("common", "token"));
  // The token as velto has it: from token, or from token_file.
  if (size_t comma = config.LoginToken.find(','); token.empty() && comma != std::string::npos)
    token = config.LoginToken.substr(comma + 1);
  if (config.UsesCloudApi()) {
    out.Info().Unblotted() << "  " << Padded("credential") << "Tencent Cloud API 3.0, SecretId "
                           << config.SecretId << ", SecretKey " << LastFour(config.SecretKey)
                           << "\n";
  } else if (!config.LoginToken.empty()) {
    // Only what is no secret, whatever the file holds: an id with a comma or letters in it is
    // a pasted token.
    std::string head = id.substr(0, id.find(','));
    std::string shown = IsTokenId(id) ? id : IsTokenId(head) ? head + " and more" : LastFour(id);
    out.Info().Unblotted() << "  " << Padded("credential") << "DNSPod token, id " << shown
                           << ", token " << LastFour(token) << "\n";
  } else {
    out.Problem() << "  " << Padded("credential")
                  << "none complete: [common] needs id and token, or "
                  << "secret_id and secret_key\n";
  }
  if (config.Once)
    out.Info()
        << "  " << Padded("once")
        << "on: one run, then exit 0 (every name holds its address), 1 (a name failed) or 3 (the "
           "account or a domain was refused)\n";
  out.Info() << "  " << Padded("verbose")
             << (config.Verbose ? "on: a reason after each failed line"
                                : "off: only the three kinds of line")
             << "\n";
  Endpoints site = EndpointsOf(config.Service);
  out.Info() << "  " << Padded("API")
             << (config.UsesCloudApi()
                     ? "Tencent Cloud API 3.0 (" + site.cloudOrigin.substr(8) + ")"
                     : "the DNSPod token API (" + site.apiOrigin + ")")
             << ", " << (config.Service == Site::Mainland ? "dnspod.cn" : "dnspod.com")
             << "'s accounts (service = " << SiteName(config.Service) << ")\n";
  bool good = true;
  if (!config.BadService.empty()) {
    out.Problem() << "  " << Padded("service") << config.WhyEmpty() << ": velto would not run\n";
    good = false;
  }
  for (Family family : {Family::V4, Family::V6}) {
    std::vector<SourceGroup> uses = SourceGroups(config, family);
    for (const SourceGroup& use : uses) {
      bool usable = use.source->kind != AddressSource::Kind::Invalid;
      out.Weighed(usable ? Priority::Info : Priority::Error)
          << "  " << Padded(family == Family::V4 ? "IPv4 address" : "IPv6 address")
          << SourceLine(*use.source, family);
      if (uses.size() > 1) out << ", for " << JoinedNames(NamesOf(config, use));
      out << "\n";
      good = good && usable;
    }
  }
  statusFileLines(config.StatusFile, out);
  for (const auto& [section, why] : config.Refused) {
    out.Problem() << "  " << Padded("[" + section + "]") << "not used: " << why << "\n";
    good = false;
  }
  sameRecordWarnings(config, out);
  return notifyLines(config.Notify, out) && good;
}

}  // namespace velto
