/*
 * Joins the encoded fields in the map's name order; every pair adds "=", so only the first lacks
 * "&".
 */
#include "velto/dnspod/form.h"

#include "velto/base/encode.h"

namespace velto {

std::string EncodeForm(const FormFields& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out += '&';
    out += PercentEncode(name, true);
    out += '=';
    out += PercentEncode(value, true);
  }
  return out;
}

}  // namespace velto
