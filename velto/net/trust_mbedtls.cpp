// curl on mbedTLS parses the whole bundle again for every connection, which on a router's CPU
// costs more than the handshake it serves. The roots are parsed once here and handed to each
// connection's configuration; a bundle that changes on disk (a ca-bundle upgrade) is parsed
// again at the next connection.
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>
#include <sys/stat.h>

#include <ctime>
#include <list>
#include <memory>
#include <mutex>

#include "velto/net/trust.h"

namespace velto {

namespace {

struct Roots {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  mbedtls_x509_crt chain;
  Roots() { mbedtls_x509_crt_init(&chain); }
  Roots(const Roots&) = delete;
  Roots& operator=(const Roots&) = delete;
  ~Roots() { mbedtls_x509_crt_free(&chain); }
};

bool sameFile(const Roots& r, const std::string& path, const struct stat& st) {
  return r.path == path && r.device == st.st_dev && r.inode == st.st_ino && r.size == st.st_size &&
         r.modified.tv_sec == st.st_mtim.tv_sec && r.modified.tv_nsec == st.st_mtim.tv_nsec;
}

// The chains parsed so far. A connection's configuration points into its chain for as long as
// curl keeps the connection, so none is freed before the process ends; a new one is parsed only
// when the file changed, which a router sees a few times a year.
struct RootCache {
  std::mutex lock;
  std::list<Roots> loaded;
};

RootCache& cache() {
  static RootCache c;
  return c;
}

const mbedtls_x509_crt* rootsOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return nullptr;
  RootCache& c = cache();
  std::lock_guard<std::mutex> hold(c.lock);
  for (const Roots& r : c.loaded)
    if (sameFile(r, path, st)) return &r.chain;
  Roots& r = c.loaded.emplace_back();
  // Positive: some entries of the bundle were not understood; the others serve.
  if (mbedtls_x509_crt_parse_file(&r.chain, path.c_str()) < 0 || r.chain.raw.p == nullptr) {
    c.loaded.pop_back();
    return nullptr;
  }
  r.path = path;
  r.device = st.st_dev;
  r.inode = st.st_ino;
  r.size = st.st_size;
  r.modified = st.st_mtim;
  return &r.chain;
}

CURLcode giveRoots(CURL*, void* config, void* roots) noexcept {
  mbedtls_ssl_conf_ca_chain(static_cast<mbedtls_ssl_config*>(config),
                            static_cast<mbedtls_x509_crt*>(roots), nullptr);
  return CURLE_OK;
}

std::string defaultBundle() {
  const curl_version_info_data* v = curl_version_info(CURLVERSION_NOW);
  return v != nullptr && v->cainfo != nullptr ? v->cainfo : "";
}

}  // namespace

void SetRoots(CURL* h, const std::string& caFile, const std::string& caDir) {
  if (!caDir.empty()) {
    // A folder the user named: curl reads it (and the bundle beside it, if named too).
    NameRoots(h, caFile, caDir);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, nullptr);
    return;
  }
  const std::string bundle = caFile.empty() ? defaultBundle() : caFile;
  const mbedtls_x509_crt* roots = bundle.empty() ? nullptr : rootsOf(bundle);
  if (roots == nullptr) {
    // A bundle that cannot be read: curl tries it itself, and says why it cannot.
    NameRoots(h, bundle, "");
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, nullptr);
    return;
  }
  NameRoots(h, "", "");
  curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &giveRoots);
  curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, const_cast<mbedtls_x509_crt*>(roots));
}

}  // namespace velto
