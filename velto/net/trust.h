// The roots a handle verifies servers and https:// proxies against, set the way the build's TLS
// library reads them best (trust_openssl.cpp or trust_mbedtls.cpp).
#pragma once

#include <curl/curl.h>

#include <string>

namespace velto {

// The roots servers and proxies are verified against: the bundle `caFile` or the hashed folder
// `caDir` (both empty: curl's own default).
void SetRoots(CURL* handle, const std::string& caFile, const std::string& caDir);

// Names curl's own bundle and folder, for servers and proxies alike; empty names none.
inline void NameRoots(CURL* handle, const std::string& file, const std::string& folder) {
  const char* f = file.empty() ? nullptr : file.c_str();
  const char* d = folder.empty() ? nullptr : folder.c_str();
  curl_easy_setopt(handle, CURLOPT_CAINFO, f);
  curl_easy_setopt(handle, CURLOPT_PROXY_CAINFO, f);
  curl_easy_setopt(handle, CURLOPT_CAPATH, d);
  curl_easy_setopt(handle, CURLOPT_PROXY_CAPATH, d);
}

}  // namespace velto
