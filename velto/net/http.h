// HTTP exchanges on libcurl: a POST or a GET, the whole body or the client's error.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velto/base/error.h"
#include "velto/base/settings.h"
#include "velto/base/transport.h"

namespace velto {

// Looks up an environment variable; nothing when it is unset.
using Environment = std::function<std::optional<std::string>(const char* name)>;
Environment ProcessEnvironment();

struct ProxyChoice {
  std::string proxy;    // empty: connect directly
  std::string noProxy;  // hosts that bypass the proxy, as NO_PROXY gives them
};

// HTTP_PROXY (else http_proxy) for http URLs, HTTPS_PROXY (else https_proxy) for https ones,
// http:// assumed when the value names no scheme; NO_PROXY (else no_proxy). ALL_PROXY is not
// used.
ProxyChoice ChooseProxy(std::string_view url, const Environment& env);

// Whether an exchange with `url` goes through `choice`'s proxy: one is set and NO_PROXY does
// not name the host ("*", the host, or a domain it is in, with or without a leading dot).
bool GoesThroughProxy(std::string_view url, const ProxyChoice& choice);

// Whether `to`, resolved against `from`, has the same scheme, host and port (a missing port is
// the scheme's own).
bool SameOrigin(std::string_view from, std::string_view to);

struct HttpSettings {
  std::chrono::milliseconds timeout = settings::kExchangeTimeout;  // the whole exchange
  std::string caFile;  // trusted roots; empty: SSL_CERT_FILE, else the platform's
  std::string caDir;   // hashed roots; empty: SSL_CERT_DIR, else the platform's
  std::string userAgent =
      std::string("velto/") + settings::kVersion + " (" + settings::kEmail + ")";
  Environment environment = ProcessEnvironment();
  bool reuse = true;  // keep handles, with their connections and trust store, across exchanges
};

// Call once before any thread starts: initialises libcurl and ignores SIGPIPE. Also done by
// the first HttpClient.
void HttpGlobalInit();

// Makes exchanges from any number of threads. Each exchange borrows an idle handle, so the
// exchanges of one run in a row share its connections; TLS sessions and DNS answers are shared
// between all handles.
class HttpClient {
 public:
  explicit HttpClient(HttpSettings settings = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Never throws: running out of memory is an error of this exchange.
  HttpReply Exchange(const HttpRequest& request) noexcept;

  // Connections opened so far (each HTTPS one a TLS handshake) and exchanges made.
  uint64_t ConnectionsOpened() const { return connections; }
  uint64_t ExchangesMade() const { return exchanges; }

  struct Handle;  // an owned CURL easy handle
  struct Shared;  // the caches all handles share

 private:
  std::unique_ptr<Handle> borrow();
  void giveBack(std::unique_ptr<Handle> handle);
  HttpReply exchange(const HttpRequest& request);

  HttpSettings config;
  std::string caFile, caDir;
  std::unique_ptr<Shared> shared;
  std::mutex idleLock;
  std::vector<std::unique_ptr<Handle>> idle;
  std::atomic<uint64_t> connections{0}, exchanges{0};
};

// The client as a transport; it must outlive the function.
Transport HttpTransport(HttpClient& client);

}  // namespace velto
