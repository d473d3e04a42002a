// The form encoding of the legacy API's request bodies, and percent-encoding for URLs.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace velto {

// Form fields, one value each, kept sorted by name in byte order.
using FormFields = std::map<std::string, std::string>;

// "name=value" pairs joined by "&"; bytes other than ASCII letters, digits and "-_.~" become
// %XX (a space becomes "+").
std::string EncodeForm(const FormFields& fields);

// `text` for a URL's path or query: the same escapes, a space as %20.
std::string PercentEncode(std::string_view text);

}  // namespace velto
