// The braces a notification's URL and body may hold: "{names}" is a placeholder, "{" alone or a
// JSON object is text. Every room that reads them finds them the same way.
#pragma once

#include <optional>
#include <string_view>

namespace velto {

struct Braced {
  size_t open, close;     // the positions of '{' and of the first '}' after it
  std::string_view word;  // between them
};

// The first '{' at or after `from` that a '}' closes, or nothing.
inline std::optional<Braced> NextBraced(std::string_view text, size_t from = 0) {
  size_t open = text.find('{', from);
  if (open == std::string_view::npos) return std::nullopt;
  size_t close = text.find('}', open);
  if (close == std::string_view::npos) return std::nullopt;
  return Braced{open, close, text.substr(open + 1, close - open - 1)};
}

}  // namespace velto
