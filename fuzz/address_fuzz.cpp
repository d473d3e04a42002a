// The address parser and formatter: the canonical form is stable.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "velto/base/address.h"

// Text that does not parse is passed over; the rest must come back from its canonical text with
// the same bytes, and formatting those must give the same text again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = velto::ParseIp(text);
  if (!parsed) return 0;
  std::string canonical = velto::CanonicalAddress(*parsed);
  auto again = velto::ParseIp(canonical);
  if (!again || again->bytes != parsed->bytes) std::abort();
  if (velto::CanonicalAddress(*again) != canonical) std::abort();
  return 0;
}
