// The roots a handle verifies servers and https:// proxies against, set the way the build's TLS
// library reads them best (trust_openssl.cpp or trust_mbedtls.cpp).
#pragma once

#include <curl/curl.h>

#include <string>

namespace velto {

// The roots servers and proxies are verified against: the bundle `caFile` or the hashed folder
// `caDir` (both empty: curl's own default).
void SetRoots(CURL* handle, const std::string& caFile, const std::string& caDir);

}  // namespace velto
