// The digests both signers use (API 3.0's TC3 and the robots'), kept apart from either so that
// one crypto library serves them all: libcrypto (digest_openssl.cpp) or mbedTLS
// (digest_mbedtls.cpp), whichever the build's curl speaks TLS through.
#pragma once

#include <string>
#include <string_view>

namespace velto {

// HMAC-SHA256 of `data` keyed with `key`, as raw bytes.
std::string HmacSha256(std::string_view key, std::string_view data);

// Lower-case hex of SHA-256 over `data`.
std::string Sha256Hex(std::string_view data);

}  // namespace velto
