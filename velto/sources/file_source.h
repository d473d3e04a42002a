// An address read from a file that the router's own scripts keep (a PPP hook, another tool):
// no command is run, only the file read.
#pragma once

#include <string>

#include "velto/base/clock.h"
#include "velto/base/small_file.h"
#include "velto/base/source.h"

namespace velto {

// The probe of a file source: the first line that is neither blank nor a `#` comment must be
// exactly one address that can be published for `family`. Errors say why not, quoting no more
// than the line. An address other than `publishedLast` counts only when the file reads the same
// again a second later: a script writing it in place must not get half of it published.
inline constexpr std::chrono::seconds kFileSettle{1};
AddressReply ProbeFile(const FileReader& read, const std::string& path, Family family,
                       const std::string& publishedLast = {}, const Clocks& clocks = {});

}  // namespace velto
