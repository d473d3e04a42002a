// OpenSSL looks a hashed folder's roots up one at a time, and curl keeps a bundle's loaded
// store between a handle's connections, but only for a bundle alone: with a folder beside it
// (Debian's curl names /etc/ssl/certs by default) it parses the bundle again for every one.
#include "velto/net/trust.h"

namespace velto {

void SetRoots(CURL* h, const std::string& caFile, const std::string& caDir) {
  if (caFile.empty() && caDir.empty()) return;  // curl's own default
  NameRoots(h, caFile, caDir);
}

}  // namespace velto
