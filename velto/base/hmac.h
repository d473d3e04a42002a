// The digests both signers use (API 3.0's TC3 and the robots'), kept apart from either so that
// one crypto library serves them all.
#pragma once

#include <string>
#include <string_view>

namespace velto {

// HMAC-SHA256 of `data` keyed with `key`, as raw bytes.
std::string HmacSha256(std::string_view key, std::string_view data);

// Lower-case hex of SHA-256 over `data`.
std::string Sha256Hex(std::string_view data);

// Lower-case hex of raw bytes.
std::string LowerHex(std::string_view bytes);

}  // namespace velto
