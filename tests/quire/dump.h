// The whole of a document as text, one line per section and per key, for comparisons.
#pragma once

#include <string>

#include "quire/quire.h"

namespace quire {

// "[name]" for each section in order, then "key=<value>" for each of its keys.
inline std::string Dump(const Quire& q) {
  std::string out;
  for (std::string_view name : q.GetNames()) {
    out.append("[").append(name).append("]\n");
    for (std::string_view key : q.GetNameKeys(name))
      out.append(key).append("=<").append(q.GetString(name, key)).append(">\n");
  }
  return out;
}

}  // namespace quire
