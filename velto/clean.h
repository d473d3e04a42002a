// What outside text must become before any output: no control character that could forge or
// hide a line, valid UTF-8, a bounded length, and no run of a secret's characters.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velto {

// C0 controls, DEL and C1 controls become "\xNN"; a byte that is not part of valid UTF-8
// becomes U+FFFD. Every other character is kept.
std::string CleanText(std::string_view text);

// Only the C0 controls and DEL become "\xNN": what every log line gets, so that no text can
// end a line or move the terminal, while the bytes of a name in another encoding stay.
std::string EscapeControls(std::string_view text);

// One piece of outside text (a provider's message or code, a record's value): cleaned, and
// cut to `limit` bytes on a character boundary, with "…" when cut.
inline constexpr size_t kOutsidePieceLimit = 512;
std::string OutsidePiece(std::string_view text, size_t limit = kOutsidePieceLimit);

// Finds every run of characters of the secrets in a text, in time linear in the text's length
// (a suffix automaton per secret): any run of 8 or more consecutive characters of one (the
// whole secret when it is shorter, from 4 characters up), in any ASCII case, also when its
// characters are percent-encoded or JSON-escaped or zero-width characters stand among them.
class SecretBlotter {
 public:
  SecretBlotter();
  explicit SecretBlotter(const std::vector<std::string>& secrets);
  ~SecretBlotter();
  SecretBlotter(SecretBlotter&&) noexcept;
  SecretBlotter& operator=(SecretBlotter&&) noexcept;

  // `text` with each run found replaced by "***".
  std::string Blot(std::string_view text) const;

  struct Automaton;

 private:
  std::vector<std::unique_ptr<Automaton>> automata;
};

}  // namespace velto
