// A throw-away certificate authority and server certificate, made when a test or demo starts.
#pragma once

#include <string>
#include <vector>

namespace velto::fakes {

struct TestPki {
  std::string caFile;    // the CA certificate, to trust
  std::string certFile;  // the server certificate
  std::string keyFile;   // its private key
};

// Writes a new CA and a server certificate for `names` (host names, or IP literals) into
// `dir`. Returns empty paths when OpenSSL fails.
TestPki MakeTestPki(const std::string& dir, const std::vector<std::string>& names);

// A new private directory under $TMPDIR (or /tmp).
std::string MakeTempDir();

}  // namespace velto::fakes
