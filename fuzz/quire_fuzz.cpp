// The INI parser: after any load the document's invariants hold, and writing it out and
// loading that again gives the same document wherever the input avoids the known exceptions.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "quire/quire.h"
#include "quire/text.h"
#include "tests/quire/dump.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

// The invariants, as far as the interface shows them.
void checkInvariants(const quire::Quire& q) {
  std::vector<std::string_view> names = q.GetNames();
  require(!names.empty() && names[0] == "BuiltCommon");
  std::set<std::string_view> seen(names.begin(), names.end());
  require(seen.size() == names.size());
  for (std::string_view name : names) {
    std::vector<std::string_view> keys = q.GetNameKeys(name);
    std::set<std::string_view> unique(keys.begin(), keys.end());
    require(unique.size() == keys.size());
    for (std::string_view key : keys) {
      require(!key.empty());
      require(key.find('\n') == std::string_view::npos);
      require(q.GetString(name, key).find('\n') == std::string_view::npos);
    }
  }
}

// RE2's \s, which decides whether the writer quotes a value.
bool reSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The documented cases that String() cannot carry: a value with white space at an end that is
// not in \s (so it is written bare and trimmed on reading), and a key starting with "[" whose
// value ends with "]" (the line reads back as a header).
bool roundTrips(const quire::Quire& q) {
  for (std::string_view name : q.GetNames()) {
    for (std::string_view key : q.GetNameKeys(name)) {
      std::string_view value = q.GetString(name, key);
      bool quotedForSpace = !value.empty() && (reSpace(value.front()) || reSpace(value.back()));
      if (!quotedForSpace && quire::TrimSpace(value).size() != value.size()) return false;
      if (key.front() == '[' && !value.empty() && value.back() == ']' && !quotedForSpace) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quire::Quire q;
  q.SetData(std::string_view(reinterpret_cast<const char*>(data), size));
  checkInvariants(q);
  std::string text = q.String();
  quire::Quire again;
  again.SetData(text);
  checkInvariants(again);
  if (roundTrips(q)) require(quire::Dump(again) == quire::Dump(q));
  return 0;
}
