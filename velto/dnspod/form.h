// The form encoding of the legacy API's request bodies.
#pragma once

#include <map>
#include <string>

namespace velto {

// Form fields, one value each, kept sorted by name in byte order.
using FormFields = std::map<std::string, std::string>;

// "name=value" pairs joined by "&"; bytes other than ASCII letters, digits and "-_.~" become
// %XX (a space becomes "+").
std::string EncodeForm(const FormFields& fields);

}  // namespace velto
