// The option parser: never crashes; an accepted command line yields a value that was given
// (or the default), and a refused one always ends in the usage text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "velto/process/flags.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string in(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  size_t at = 0;
  for (size_t nul; (nul = in.find('\0', at)) != std::string::npos; at = nul + 1)
    parts.push_back(in.substr(at, nul - at));
  parts.push_back(in.substr(at));
  std::vector<std::string_view> args(parts.begin(), parts.end());
  const std::string def = "/etc/velto/velto.ini";
  velto::Flags f = velto::ParseFlags("velto", args, def);
  std::string usage = velto::UsageText("velto", def);
  if (f.ok) {
    if (!f.diagnostics.empty()) std::abort();
    bool given = f.config == def;
    for (std::string_view a : args) given = given || a.ends_with(f.config);
    if (!given) std::abort();
  } else if (!f.diagnostics.ends_with(usage)) {
    std::abort();
  }
  return 0;
}
