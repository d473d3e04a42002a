/*
 * Turns a broken property and its detail into the text a violation shows.
 */
#include "sim/properties.h"

namespace velto::sim {

std::string Broke(Property property, const std::string& detail) {
  for (const PropertyText& p : kProperties)
    if (p.property == property) return std::string(p.name) + ": " + detail;
  // A property without a row keeps its detail but goes unnamed.
  return detail;
}

}  // namespace velto::sim
