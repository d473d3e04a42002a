// Probe marks: the reaction paths a real fault should reach (a hold beginning, a retry, a
// create held back), each marked by a name. Only a build that defines VELTO_PROBES (the
// simulation's) keeps them, counted in the one table the design allows here; everywhere else a
// mark is nothing, with no cost and no symbol.
#pragma once

#ifdef VELTO_PROBES

#include <map>
#include <string>

namespace velto::probe {

// The path named `name` was taken.
void Mark(const char* name);
// How often each path was taken since the last Clear.
std::map<std::string, unsigned long> Marks();
void Clear();

}  // namespace velto::probe

#define VELTO_PROBE(name) ::velto::probe::Mark(name)

#else

#define VELTO_PROBE(name) static_cast<void>(0)

#endif
