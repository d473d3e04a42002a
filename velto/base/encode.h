// Text made fit for where it goes: a URL's path or query, a form body, a JSON string. The API
// clients and the notifier share these.
#pragma once

#include <string>
#include <string_view>

namespace velto {

// Bytes other than ASCII letters, digits and "-_.~" as %XX; a space as %20, or as "+" in a
// form body.
std::string PercentEncode(std::string_view text, bool spaceAsPlus = false);

// The reverse: each valid %XX as its byte, "+" as a space when `plusAsSpace`; any other byte
// as it is.
std::string PercentDecode(std::string_view text, bool plusAsSpace = false);

// `text` as a JSON string literal: quotes, backslashes and control characters escaped, every
// other byte (UTF-8 included) as it is.
std::string JsonQuote(std::string_view text);

// `bytes` in base64, with its padding.
std::string Base64(std::string_view bytes);

// Lower-case hex of raw bytes.
std::string LowerHex(std::string_view bytes);

// The value of a hexadecimal digit in either case, or -1 for any other character.
int HexDigitValue(char c);

}  // namespace velto
