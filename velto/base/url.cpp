/*
 * Takes http(s) URLs apart through libcurl's URL API and answers questions about the pieces.
 * SplitUrl copies the parts into a UrlParts, from which HostHeader works, while IsLanHost and
 * RegistrableDomain take a host and strip IPv6 brackets with BareHost first. QueryPairs and
 * BareHost return views into their argument, so the text passed in must outlive the result.
 */
#include "velto/base/url.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

#include "quire/text.h"
#include "velto/base/address.h"

namespace velto {

namespace {

struct UrlCloser {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// Owns a string that libcurl allocated, which has to go back through curl_free. Copying is deleted
// because two owners would free it twice.
struct CurlText {
  char* text = nullptr;
  CurlText() = default;
  CurlText(const CurlText&) = delete;
  CurlText& operator=(const CurlText&) = delete;
  ~CurlText() { curl_free(text); }
};

bool set(CURLU* handle, std::string_view url) {
  // The copy supplies the terminating null that libcurl needs and a string_view need not have.
  std::string text(url);
  return curl_url_set(handle, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK;
}

// A missing part reads as empty; any other failure fails the whole URL.
bool get(CURLU* handle, CURLUPart part, std::string& out, unsigned flags = 0) {
  CurlText value;
  CURLUcode code = curl_url_get(handle, part, &value.text, flags);
  if (code == CURLUE_OK) return out = value.text, true;
  return code == CURLUE_NO_USER || code == CURLUE_NO_PASSWORD || code == CURLUE_NO_PORT ||
         code == CURLUE_NO_QUERY;
}

}  // namespace

std::optional<UrlParts> SplitUrl(std::string_view url, std::string_view base) {
  std::unique_ptr<CURLU, UrlCloser> handle(curl_url());
  if (!handle) return std::nullopt;
  if (!base.empty() && !set(handle.get(), base)) return std::nullopt;
  // libcurl reads "https:///k" as the host k; that is a URL with its host left out.
  if (size_t scheme = url.find("://");
      scheme != std::string_view::npos && url.substr(scheme + 3).starts_with('/'))
    return std::nullopt;
  if (!set(handle.get(), url)) return std::nullopt;
  UrlParts p;
  for (auto [part, out, flags] : {
           std::tuple{CURLUPART_SCHEME, &p.scheme, 0u},
           std::tuple{CURLUPART_USER, &p.user, 0u},
           std::tuple{CURLUPART_PASSWORD, &p.password, 0u},
           std::tuple{CURLUPART_HOST, &p.host, 0u},
           std::tuple{CURLUPART_PORT, &p.port, 0u},
           std::tuple{CURLUPART_PORT, &p.defaultPort, unsigned{CURLU_DEFAULT_PORT}},
           std::tuple{CURLUPART_PATH, &p.path, 0u},
           std::tuple{CURLUPART_QUERY, &p.query, 0u},
       })
    if (!get(handle.get(), part, *out, flags)) return std::nullopt;
  p.scheme = quire::AsciiLowered(p.scheme);
  p.host = quire::AsciiLowered(p.host);
  if (p.scheme != "http" && p.scheme != "https") return std::nullopt;
  if (p.path.empty()) p.path.push_back('/');
  return p;
}

std::vector<std::pair<std::string_view, std::string_view>> QueryPairs(std::string_view query) {
  std::vector<std::pair<std::string_view, std::string_view>> out;
  // Only the first '=' of a pair splits it. "a=1&&b" gives ("a", "1"), ("", "") and ("b", ""); a
  // '&' at the very end adds no pair, since nothing is left to read.
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    size_t eq = pair.find('=');
    out.emplace_back(pair.substr(0, eq),
                     eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
  }
  return out;
}

std::string_view BareHost(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    return host.substr(1, host.size() - 2);
  return host;
}

std::string HostHeader(const UrlParts& url) {
  bool own = url.port.empty() || (url.scheme == "https" && url.port == "443") ||
             (url.scheme == "http" && url.port == "80");
  return own ? url.host : url.host + ":" + url.port;
}

// NAT64's prefixes lead out of the LAN.
bool IsLanHost(std::string_view host) {
  if (auto ip = ParseIp(BareHost(host))) {
    bool nat64 = ip->bytes[0] == 0x00 && ip->bytes[1] == 0x64 && ip->bytes[2] == 0xff &&
                 ip->bytes[3] == 0x9b;
    return !nat64 && !IsPublicAddress(*ip);
  }
  if (host.find('.') == std::string::npos) return true;  // a single label: the LAN's own name
  // The match is exact in case, which suits a host from SplitUrl, already lowered.
  for (const char* suffix : {".lan", ".local", ".home.arpa", ".internal"})
    if (host.ends_with(suffix)) return true;
  return false;
}

std::string RegistrableDomain(std::string_view host) {
  host = BareHost(host);
  while (host.ends_with('.')) host.remove_suffix(1);
  if (ParseIp(host)) return std::string(host);
  std::vector<std::string_view> labels;
  // Going on while at equals the size gives even an empty host one empty label, so labels is never
  // empty.
  for (size_t at = 0; at <= host.size();) {
    size_t dot = std::min(host.find('.', at), host.size());
    labels.push_back(host.substr(at, dot - at));
    at = dot + 1;
  }
  size_t keep = 2;
  if (labels.size() >= 3 && labels.back().size() == 2)
    for (const char* level : {"com", "net", "org", "gov", "edu", "ac", "co"})
      if (labels[labels.size() - 2] == level) keep = 3;
  // Returning here also keeps labels.size() - keep from wrapping around in the loop below.
  if (labels.size() <= keep) return std::string(host);
  size_t from = 0;
  for (size_t i = 0; i < labels.size() - keep; ++i) from += labels[i].size() + 1;
  return std::string(host.substr(from));
}

}  // namespace velto
