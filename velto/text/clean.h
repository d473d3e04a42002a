// What outside text must become before any output: no control character that could forge or
// hide a line, valid UTF-8, and a bounded length.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velto {

// C0 controls, DEL and C1 controls become "\xNN"; bidi controls and the line and paragraph
// separators (U+061C, U+200E/F, U+202A-E, U+2066-9, U+2028/9) become "\uNNNN"; a byte that is
// not part of valid UTF-8 becomes U+FFFD. Every other character is kept.
std::string CleanText(std::string_view text);

// Only the C0 controls and DEL become "\xNN": what every log line gets, so that no text can
// end a line or move the terminal, while the bytes of a name in another encoding stay.
std::string EscapeControls(std::string_view text);

// One piece of outside text (a provider's message or code, a record's value): cleaned, and
// cut to `limit` bytes on a character boundary, with "…" when cut.
inline constexpr size_t kOutsidePieceLimit = 512;
std::string OutsidePiece(std::string_view text, size_t limit = kOutsidePieceLimit);

}  // namespace velto
