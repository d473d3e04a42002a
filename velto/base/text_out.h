// Text built piece by piece with <<, as into an ostream, without iostreams: their locale
// machinery (and the C library's that it pulls in) was a quarter of a router's build.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

namespace velto {

// Appends `piece` as an ostream would print it: text as it is, a char as itself, an integer
// in decimal, a bool as 1 or 0. Anything else does not compile.
template <class T>
void AppendPiece(std::string& to, const T& piece) {
  if constexpr (std::is_same_v<T, char>) {
    to += piece;
  } else if constexpr (std::is_same_v<T, bool>) {
    to += piece ? '1' : '0';
  } else if constexpr (std::is_integral_v<T>) {
    to += std::to_string(piece);
  } else {
    to += std::string_view(piece);
  }
}

struct TextOut {
  std::string text;
  template <class T>
  TextOut& operator<<(const T& piece) {
    AppendPiece(text, piece);
    return *this;
  }
};

}  // namespace velto
