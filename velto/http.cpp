/*
 * Performs blocking GETs and form POSTs through libcurl and reports each as a body or an error
 * text. The client's constructor settles the certificate roots and, when reuse is on, the shared
 * caches. An exchange then borrows a handle, sets its options afresh, runs it, and gives it back
 * before turning the result code into an error. Idle handles sit behind one mutex, while the TLS
 * session and DNS caches have locks of their own. Handles must be gone before those caches are.
 */
#include "velto/http.h"

#include <curl/curl.h>
#include <dirent.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>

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

// An empty value counts as unset: with HTTPS_PROXY="" and https_proxy="proxy:3128" the result is
// "proxy:3128".
std::string firstSet(const Environment& env, const char* upper, const char* lower) {
  std::string v = envValue(env, upper);
  return v.empty() ? envValue(env, lower) : v;
}

bool isHttps(std::string_view url) {
  // The length test comes first because a string_view need not end in a null byte.
  return url.size() >= 8 && strncasecmp(url.data(), "https://", 8) == 0;
}

// True for a directory holding OpenSSL's hashed certificate names ("1a2b3c4d.0"): looking
// certificates up there costs far less than loading a whole bundle per handle.
bool isHashedCertDir(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return false;
  bool found = false;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    // Eight lowercase hex digits plus ".0" make ten characters; testing the size first also keeps
    // substr(8) from throwing on shorter names. One match settles the answer.
    if (name.size() == 10 && name.substr(8) == ".0" &&
        name.substr(0, 8).find_first_not_of("0123456789abcdef") == std::string_view::npos) {
      found = true;
      break;
    }
  }
  ::closedir(d);
  return found;
}

// Lives on the stack of the exchange and points into its reply, so it is valid only while that
// transfer runs.
struct BodySink {
  std::string* body;
  size_t limit;
  bool overflow = false;
};

size_t collectBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  size_t n = size * count;
  // Checked before appending, so the body never exceeds the limit. With a limit of 10 and 8 bytes
  // held, a chunk of 2 is kept, while a chunk of 3 is refused whole.
  if (sink->body->size() + n > sink->limit) {
    sink->overflow = true;
    return 0;  // makes libcurl end the exchange with a write error
  }
  sink->body->append(data, n);
  return n;
}

}  // namespace

ProxyChoice ChooseProxy(std::string_view url, const Environment& env) {
  ProxyChoice choice;
  choice.proxy = isHttps(url) ? firstSet(env, "HTTPS_PROXY", "https_proxy")
                              : firstSet(env, "HTTP_PROXY", "http_proxy");
  if (!choice.proxy.empty() && choice.proxy.find("://") == std::string::npos)
    choice.proxy = "http://" + choice.proxy;
  choice.noProxy = firstSet(env, "NO_PROXY", "no_proxy");
  return choice;
}

void HttpGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    ::signal(SIGPIPE, SIG_IGN);  // a peer that hangs up must not end the daemon
    curl_global_init(CURL_GLOBAL_DEFAULT);
  });
}

// The TLS session and DNS caches all handles share, behind one lock per kind of data.
struct HttpClient::Shared {
  CURLSH* share = nullptr;
  std::mutex locks[CURL_LOCK_DATA_LAST];

  Shared() {
    share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Shared::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
    // The callbacks get this pointer back, so the object must keep its address while the share
    // exists.
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }
  ~Shared() { curl_share_cleanup(share); }

  // The access kind is ignored: readers exclude each other just as writers do.
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Shared*>(user)->locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Shared*>(user)->locks[data].unlock();
  }
};

HttpClient::HttpClient(HttpSettings settings) : config(std::move(settings)) {
  HttpGlobalInit();
  // An explicit setting wins over the variable. Both variables are read once here, whereas the
  // proxy variables are read at every exchange.
  caFile = !config.caFile.empty() ? config.caFile : envValue(config.environment, "SSL_CERT_FILE");
  caDir = !config.caDir.empty() ? config.caDir : envValue(config.environment, "SSL_CERT_DIR");
  if (caFile.empty() && caDir.empty() && isHashedCertDir(settings::kCaDir))
    caDir = settings::kCaDir;
  if (config.reuse) shared = std::make_unique<Shared>();
}

// No exchange may still be running: a borrowed handle is not in the idle list, so it would be
// missed here.
HttpClient::~HttpClient() {
  for (CURL* h : idle) curl_easy_cleanup(h);
  idle.clear();
  shared.reset();  // after the handles that use it
}

// Taking the handle off the list makes the caller its sole user, as libcurl requires of an easy
// handle. Null when libcurl cannot create one.
CURL* HttpClient::borrow() {
  if (config.reuse) {
    std::lock_guard<std::mutex> hold(idleLock);
    if (!idle.empty()) {
      CURL* h = idle.back();  // the most recent one still holds the warm connection
      idle.pop_back();
      return h;
    }
  }
  return curl_easy_init();
}

void HttpClient::giveBack(CURL* handle) {
  constexpr size_t kMaxIdle = 4;  // one run at a time is the rule; overlaps are rare
  if (config.reuse) {
    std::lock_guard<std::mutex> hold(idleLock);
    if (idle.size() < kMaxIdle) {
      idle.push_back(handle);
      return;
    }
  }
  // Reached without reuse or when four handles are already idle; the lock is released by then.
  curl_easy_cleanup(handle);
}

HttpReply HttpClient::Exchange(const HttpRequest& request) {
  HttpReply reply;
  CURL* h = borrow();
  if (h == nullptr) return {{}, Error{"cannot create an HTTP handle"}};
  // The reset also drops the write and form pointers left by the handle's previous exchange, whose
  // targets may be gone.
  curl_easy_reset(h);  // fresh options; connections and caches stay

  bool https = isHttps(request.url);
  ProxyChoice proxy = ChooseProxy(request.url, config.environment);
  BodySink sink{&reply.body, request.maxBody};
  char errorText[CURL_ERROR_SIZE] = "";

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  // Keeps libcurl from using signals for its timeouts, which would not suit a process with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(config.timeout.count()));
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 9L);  // ten requests in all
  // Once on TLS, never step down: a redirect to plain http could carry the token in the clear.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
  curl_easy_setopt(h, CURLOPT_USERAGENT, config.userAgent.c_str());
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, caFile.c_str());
  if (!caDir.empty()) {
    curl_easy_setopt(h, CURLOPT_CAPATH, caDir.c_str());
    // Clears libcurl's built-in bundle, so that only the directory is consulted.
    if (caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
  }
  curl_easy_setopt(h, CURLOPT_PROXY, proxy.proxy.c_str());  // "" keeps libcurl off the env
  curl_easy_setopt(h, CURLOPT_NOPROXY, proxy.noProxy.c_str());
  if (shared) curl_easy_setopt(h, CURLOPT_SHARE, shared->share);
  if (!config.reuse) curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
  if (request.ipv4Only) curl_easy_setopt(h, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
  // Stops a body whose announced length is too large; collectBody catches one that announces none.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBody));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collectBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  if (request.form) {
    // libcurl does not copy the form, so the request must stay unchanged until the transfer ends.
    // Setting it also turns the GET into a POST.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.form->data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.form->size()));
  }

  CURLcode code = curl_easy_perform(h);
  long opened = 0;
  // Zero when a kept connection served the exchange; redirects can make it more than one.
  curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &opened);
  connections += static_cast<uint64_t>(opened);
  exchanges++;
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);  // errorText dies with this frame
  // From here another thread may own the handle, or it may be freed, so the code below uses only
  // local results.
  giveBack(h);

  // An HTTP status such as 404 also ends here, with its body and no error, because
  // CURLOPT_FAILONERROR is not set.
  if (code == CURLE_OK) return reply;
  std::string method = request.form ? "Post \"" : "Get \"";
  if (code == CURLE_TOO_MANY_REDIRECTS) {
    reply.error = Error{method + request.url + "\": stopped after 10 redirects"};
  } else if (sink.overflow || code == CURLE_FILESIZE_EXCEEDED) {
    reply.error = Error{method + request.url + "\": body longer than " +
                        std::to_string(request.maxBody) + " bytes"};
  } else {
    // The buffer holds the more specific message; it stays empty when libcurl wrote none, and the
    // code's general text serves instead.
    std::string detail = errorText[0] != '\0' ? errorText : curl_easy_strerror(code);
    reply.error = Error{method + request.url + "\": " + detail};
  }
  return reply;
}

}  // namespace velto
