#include "velto/net/http.h"

#include <curl/curl.h>
#include <dirent.h>
#include <signal.h>
#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>

#include "quire/text.h"
#include "velto/base/url.h"
#include "velto/net/trust.h"

namespace velto {

Environment ProcessEnvironment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

namespace {

std::string envValue(const Environment& env, const char* name) {
  auto v = env(name);
  return v ? *v : std::string();
}

std::string firstSet(const Environment& env, const char* upper, const char* lower) {
  std::string v = envValue(env, upper);
  return v.empty() ? envValue(env, lower) : v;
}

bool isHttps(std::string_view url) {
  return url.size() >= 8 && strncasecmp(url.data(), "https://", 8) == 0;
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// True when curl speaks TLS through OpenSSL, which looks a hashed folder's certificates up one
// by one; mbedTLS reads every file of a folder at each handshake (on OpenWrt the bundle too),
// so there the bundle alone is cheaper.
bool looksUpHashedDirs() {
  const curl_version_info_data* v = curl_version_info(CURLVERSION_NOW);
  return v != nullptr && v->ssl_version != nullptr && strncmp(v->ssl_version, "OpenSSL", 7) == 0;
}

// True for a directory holding OpenSSL's hashed certificate names ("1a2b3c4d.0"): looking
// certificates up there costs far less than loading a whole bundle per handle.
bool isHashedCertDir(const std::string& dir) {
  std::unique_ptr<DIR, DirCloser> d(::opendir(dir.c_str()));
  if (!d) return false;
  while (dirent* e = ::readdir(d.get())) {
    std::string_view name = e->d_name;
    if (name.size() == 10 && name.substr(8) == ".0" &&
        name.substr(0, 8).find_first_not_of("0123456789abcdef") == std::string_view::npos)
      return true;
  }
  return false;
}

// What the write and header callbacks share with the exchange.
struct Transfer {
  CURL* handle;
  const HttpRequest* request;
  HttpReply* reply;
  long status = 0;
  bool overflow = false;
  bool outOfMemory = false;
  bool foreignRedirect = false;
};

size_t collectBody(char* data, size_t size, size_t count, void* user) noexcept {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (t->reply->body.size() + n > t->request->maxBody) {
    t->overflow = true;
    if (t->request->judgedByStatus) {
      try {
        t->reply->body.append(data, t->request->maxBody - t->reply->body.size());
      } catch (...) {
        t->outOfMemory = true;
      }
    }
    return 0;  // makes libcurl end the exchange with a write error
  }
  try {
    t->reply->body.append(data, n);
  } catch (...) {
    t->outOfMemory = true;
    return 0;
  }
  return n;
}

std::string_view headerValue(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || strncasecmp(line.data(), name.data(), name.size()) != 0)
    return {};
  line.remove_prefix(name.size());
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' '))
    line.remove_suffix(1);
  return line;
}

// Sees the headers of every response on the way; refuses a redirect that would carry a
// credential to another origin before libcurl follows it.
size_t readHeader(char* data, size_t size, size_t count, void* user) noexcept {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  std::string_view line(data, n);
  try {
    if (line.starts_with("HTTP/")) {
      size_t sp = line.find(' ');
      t->status =
          sp == std::string_view::npos ? 0 : std::atol(std::string(line.substr(sp + 1, 3)).c_str());
      t->reply->date.clear();
    } else if (auto date = headerValue(line, "date:"); !date.empty()) {
      t->reply->date = std::string(date);
    } else if (auto to = headerValue(line, "location:");
               !to.empty() && t->request->credential && t->status / 100 == 3) {
      char* current = nullptr;
      curl_easy_getinfo(t->handle, CURLINFO_EFFECTIVE_URL, &current);
      if (current == nullptr || !SameOrigin(current, to)) {
        t->foreignRedirect = true;
        return 0;
      }
    }
  } catch (...) {
    t->outOfMemory = true;
    return 0;
  }
  return n;
}

}  // namespace

bool GoesThroughProxy(std::string_view url, const ProxyChoice& choice) {
  if (choice.proxy.empty()) return false;
  std::optional<UrlParts> parts = SplitUrl(url);
  std::string name(parts ? BareHost(parts->host) : std::string_view());
  std::string_view list = choice.noProxy;
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string entry = quire::AsciiLowered(quire::TrimSpace(list.substr(0, comma)));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    if (entry == "*") return false;
    if (entry.starts_with('.')) entry.erase(0, 1);
    if (entry.empty()) continue;
    if (name == entry || (name.size() > entry.size() && name.ends_with("." + entry))) return false;
  }
  return true;
}

ProxyChoice ChooseProxy(std::string_view url, const Environment& env) {
  ProxyChoice choice;
  choice.proxy = isHttps(url) ? firstSet(env, "HTTPS_PROXY", "https_proxy")
                              : firstSet(env, "HTTP_PROXY", "http_proxy");
  if (!choice.proxy.empty() && choice.proxy.find("://") == std::string::npos)
    choice.proxy = "http://" + choice.proxy;
  choice.noProxy = firstSet(env, "NO_PROXY", "no_proxy");
  return choice;
}

bool SameOrigin(std::string_view from, std::string_view to) {
  std::optional<UrlParts> a = SplitUrl(from);
  std::optional<UrlParts> b = a ? SplitUrl(to, from) : std::nullopt;
  return a && b && a->scheme == b->scheme && a->host == b->host && a->defaultPort == b->defaultPort;
}

void HttpGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    ::signal(SIGPIPE, SIG_IGN);  // a peer that hangs up must not end the daemon
    curl_global_init(CURL_GLOBAL_DEFAULT);
  });
}

struct HttpClient::Handle {
  CURL* curl = curl_easy_init();
  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (curl) curl_easy_cleanup(curl);
  }
};

// The TLS session and DNS caches all handles share, behind one lock per kind of data.
struct HttpClient::Shared {
  CURLSH* share = nullptr;
  std::mutex locks[CURL_LOCK_DATA_LAST];

  Shared() {
    share = curl_share_init();
    if (share == nullptr) return;
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Shared::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;
  ~Shared() {
    if (share) curl_share_cleanup(share);
  }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) noexcept {
    static_cast<Shared*>(user)->locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) noexcept {
    static_cast<Shared*>(user)->locks[data].unlock();
  }
};

HttpClient::HttpClient(HttpSettings settings) : config(std::move(settings)) {
  HttpGlobalInit();
  caFile = !config.caFile.empty() ? config.caFile : envValue(config.environment, "SSL_CERT_FILE");
  caDir = !config.caDir.empty() ? config.caDir : envValue(config.environment, "SSL_CERT_DIR");
  if (caFile.empty() && caDir.empty() && looksUpHashedDirs() && isHashedCertDir(settings::kCaDir))
    caDir = settings::kCaDir;
  if (config.reuse) shared = std::make_unique<Shared>();
}

HttpClient::~HttpClient() {
  idle.clear();
  shared.reset();  // after the handles that use it
}

std::unique_ptr<HttpClient::Handle> HttpClient::borrow() {
  if (config.reuse) {
    std::lock_guard<std::mutex> hold(idleLock);
    if (!idle.empty()) {
      auto h = std::move(idle.back());  // the most recent one still holds the warm connection
      idle.pop_back();
      return h;
    }
  }
  auto h = std::make_unique<Handle>();
  if (h->curl == nullptr) return nullptr;
  return h;
}

void HttpClient::giveBack(std::unique_ptr<Handle> handle) {
  constexpr size_t kMaxIdle = 4;  // one run at a time is the rule; overlaps are rare
  if (!config.reuse) return;
  std::lock_guard<std::mutex> hold(idleLock);
  if (idle.size() < kMaxIdle) idle.push_back(std::move(handle));
}

HttpReply HttpClient::Exchange(const HttpRequest& request) noexcept {
  try {
    return exchange(request);
  } catch (...) {
    HttpReply reply;
    reply.error = Error{"out of memory"};  // may itself fail; then there is nothing to say
    reply.error->cause = reply.error->message;
    return reply;
  }
}

namespace {

struct HeaderList {
  curl_slist* list = nullptr;
  HeaderList() = default;
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  ~HeaderList() { curl_slist_free_all(list); }
  bool add(const std::string& line) {
    curl_slist* longer = curl_slist_append(list, line.c_str());
    if (longer == nullptr) return false;
    list = longer;
    return true;
  }
};

// The family and the interface the exchange may leave by; returns the interface option, which
// must outlive the transfer.
std::string routeOptions(CURL* h, const HttpRequest& request, const ProxyChoice& proxy) {
  // The family is the one the server sees; through a proxy that is the proxy's own, so the
  // connection to the proxy may take whichever family reaches it.
  if (!GoesThroughProxy(request.url, proxy)) {
    if (request.ipv4Only) curl_easy_setopt(h, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
    if (request.ipv6Only) curl_easy_setopt(h, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V6);
  }
  // "if!" and "host!" fail the exchange when the bind does: never the default route instead.
  // A bound connection is never reused, nor kept for one that is not.
  std::string bound = !request.bindInterface.empty() ? "if!" + request.bindInterface
                      : !request.bindAddress.empty() ? "host!" + request.bindAddress
                                                     : "";
  if (!bound.empty()) {
    curl_easy_setopt(h, CURLOPT_INTERFACE, bound.c_str());
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
  }
  return bound;
}

// What the exchange came to: nothing when it succeeded (or a body judged by its status was only
// cut), else the error named by the exchange, with its cause.
std::optional<Error> failureOf(CURLcode code, const Transfer& transfer, const HttpRequest& request,
                               const char* errorText) {
  if (code == CURLE_OK) return std::nullopt;
  if (transfer.overflow && request.judgedByStatus && !transfer.outOfMemory) return std::nullopt;
  std::string detail;
  if (code == CURLE_TOO_MANY_REDIRECTS) {
    detail = "stopped after 10 redirects";
  } else if (transfer.foreignRedirect) {
    detail = "refused a redirect to another origin";
  } else if (transfer.outOfMemory) {
    detail = "out of memory";
  } else if (transfer.overflow || code == CURLE_FILESIZE_EXCEEDED) {
    detail = "body longer than " + std::to_string(request.maxBody) + " bytes";
  } else {
    detail = errorText[0] != '\0' ? errorText : curl_easy_strerror(code);
  }
  Error e{(request.body ? "Post \"" : "Get \"") + request.url + "\": " + detail};
  e.cause = std::move(detail);
  return e;
}

}  // namespace

HttpReply HttpClient::exchange(const HttpRequest& request) {
  HttpReply reply;
  std::unique_ptr<Handle> handle = borrow();
  if (!handle) return {{}, Error{"cannot create an HTTP handle"}};
  CURL* h = handle->curl;
  curl_easy_reset(h);  // fresh options; connections and caches stay

  bool https = isHttps(request.url);
  ProxyChoice proxy = ChooseProxy(request.url, config.environment);
  // A bound probe asks through its interface itself: a proxy would answer with its own address.
  if (!request.bindInterface.empty() || !request.bindAddress.empty()) proxy = {};
  // A proxy would read a plain-http credential (a LAN receiver's token) in the clear.
  if (!https && request.credential) proxy = {};
  Transfer transfer{h, &request, &reply};
  char errorText[CURL_ERROR_SIZE] = "";
  HeaderList headers;
  for (const std::string& line : request.headers)
    if (!headers.add(line)) throw std::bad_alloc();
  if (request.body && !request.contentType.empty() &&
      !headers.add("Content-Type: " + request.contentType))
    throw std::bad_alloc();

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  auto limit = config.timeout;
  if (request.timeout.count() > 0 && request.timeout < limit) limit = request.timeout;
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 9L);  // ten requests in all
  // Once on TLS, never step down: a redirect to plain http could carry the token in the clear.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
  curl_easy_setopt(h, CURLOPT_USERAGENT, config.userAgent.c_str());
  // Every server and an https:// proxy alike.
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  SetRoots(h, caFile, caDir);
  curl_easy_setopt(h, CURLOPT_PROXY, proxy.proxy.c_str());  // "" keeps libcurl off the env
  curl_easy_setopt(h, CURLOPT_NOPROXY, proxy.noProxy.c_str());
  if (shared && shared->share) curl_easy_setopt(h, CURLOPT_SHARE, shared->share);
  if (!config.reuse) curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
  std::string bound = routeOptions(h, request, proxy);
  if (!request.judgedByStatus)
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBody));
  // A POST redirected stays a POST with its body: libcurl would make a 301, 302 or 303 a GET.
  curl_easy_setopt(h, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collectBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, readHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  if (headers.list) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);
  if (request.body) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
  }

  CURLcode code = curl_easy_perform(h);
  long opened = 0;
  curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &opened);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
  connections += static_cast<uint64_t>(opened);
  exchanges++;
  // Nothing of this frame may stay in the handle.
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  giveBack(std::move(handle));

  reply.error = failureOf(code, transfer, request, errorText);
  reply.bindFailed = code == CURLE_INTERFACE_FAILED;
  return reply;
}

Transport HttpTransport(HttpClient& client) {
  return [&client](const HttpRequest& request) { return client.Exchange(request); };
}

}  // namespace velto
