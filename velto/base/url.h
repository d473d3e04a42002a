// A URL taken apart once, by libcurl's own parser, so that every room reads a host as libcurl
// will reach it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velto {

struct UrlParts {
  std::string scheme;          // lower case
  std::string user, password;  // as written, still percent-encoded
  // Lower case, numeric IPv4 forms ("0x08080808", "134744072") normalised to dotted quads,
  // IPv6 in brackets.
  std::string host;
  std::string port;         // as written; empty when none is
  std::string defaultPort;  // `port`, else the scheme's own
  std::string path;         // "/" at least
  std::string query;        // without its '?'; empty when none
};

// `url` resolved against `base` when that is not empty (a redirect's Location); nothing when
// libcurl cannot parse it or it is no http(s) URL.
std::optional<UrlParts> SplitUrl(std::string_view url, std::string_view base = {});

// A query's "name=value" pairs in order, as written (still percent-encoded); a pair without
// "=" has an empty value.
std::vector<std::pair<std::string_view, std::string_view>> QueryPairs(std::string_view query);

// The host without IPv6's brackets.
std::string_view BareHost(std::string_view host);

// "host" or "host:port", as libcurl writes the Host header: no port when it is the scheme's.
std::string HostHeader(const UrlParts& url);

// A host that plain http may reach: this host or one on its LAN (an address that is not public,
// a single label, or a name under .lan, .local, .home.arpa or .internal).
bool IsLanHost(std::string_view host);

// Who runs a host, as near as a name tells without the public suffix list: its last two labels,
// or three under a second level such as com.cn or co.uk; an address is its own.
std::string RegistrableDomain(std::string_view host);

}  // namespace velto
