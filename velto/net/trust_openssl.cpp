// OpenSSL looks a hashed folder's roots up one at a time, and curl keeps a bundle's loaded
// store between a handle's connections, but only for a bundle alone: with a folder beside it
// (Debian's curl names /etc/ssl/certs by default) it parses the bundle again for every one.
#include "velto/net/trust.h"

namespace velto {

void SetRoots(CURL* h, const std::string& caFile, const std::string& caDir) {
  if (!caFile.empty()) {
    curl_easy_setopt(h, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(h, CURLOPT_PROXY_CAINFO, caFile.c_str());
    if (caDir.empty()) {
      curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
      curl_easy_setopt(h, CURLOPT_PROXY_CAPATH, nullptr);
    }
  }
  if (!caDir.empty()) {
    curl_easy_setopt(h, CURLOPT_CAPATH, caDir.c_str());
    curl_easy_setopt(h, CURLOPT_PROXY_CAPATH, caDir.c_str());
    if (caFile.empty()) {
      curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
      curl_easy_setopt(h, CURLOPT_PROXY_CAINFO, nullptr);
    }
  }
}

}  // namespace velto
