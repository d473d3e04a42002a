#include "velto/text/blotter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "velto/base/encode.h"

namespace velto {

namespace {

// One byte of the text as a secret would read in it, and the source bytes it came from.
struct Unit {
  unsigned char byte;
  size_t start, end;
};

// The text with percent-encoding and JSON escapes undone, one byte at a time.
class Decoder {
 public:
  explicit Decoder(std::string_view text) : text(text) {}

  // The next byte when it stands for itself and starts no invisible character: most of them.
  bool NextOrdinary(Unit& u) {
    if (pendingAt < pending.size() || at >= text.size()) return false;
    unsigned char c = static_cast<unsigned char>(text[at]);
    if (c == '%' || c == '\\' || c == 0xC2 || c == 0xE2 || c == 0xEF) return false;
    u = {c, at, at + 1};
    ++at;
    return true;
  }

  bool Next(Unit& u) {
    if (pendingAt < pending.size()) {
      u = {pending[pendingAt++], spanStart, spanEnd};
      return true;
    }
    if (at >= text.size()) return false;
    size_t start = at;
    unsigned char c = static_cast<unsigned char>(text[at]);
    if (c == '%' && at + 2 < text.size() && HexDigitValue(text[at + 1]) >= 0 &&
        HexDigitValue(text[at + 2]) >= 0) {
      c = static_cast<unsigned char>(HexDigitValue(text[at + 1]) * 16 +
                                     HexDigitValue(text[at + 2]));
      at += 3;
    } else if (c == '\\' && at + 1 < text.size()) {
      char e = text[at + 1];
      unsigned code = 0;
      if (e == 'u' && readHex4(at + 2, code)) {
        at += 6;
        // A surrogate pair stands for one character.
        unsigned low = 0;
        if (code >= 0xD800 && code <= 0xDBFF && at + 1 < text.size() && text[at] == '\\' &&
            text[at + 1] == 'u' && readHex4(at + 2, low) && low >= 0xDC00 && low <= 0xDFFF) {
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          at += 6;
        }
        encode(code, start);
        return Next(u);
      }
      static constexpr std::string_view kSimple = "\"\\/bfnrt", kMeans = "\"\\/\b\f\n\r\t";
      size_t k = kSimple.find(e);
      if (k != std::string_view::npos) {
        c = static_cast<unsigned char>(kMeans[k]);
        at += 2;
      } else {
        at += 1;
      }
    } else {
      at += 1;
    }
    u = {c, start, at};
    return true;
  }

 private:
  bool readHex4(size_t from, unsigned& code) const {
    if (from + 4 > text.size()) return false;
    code = 0;
    for (size_t i = 0; i < 4; ++i) {
      int v = HexDigitValue(text[from + i]);
      if (v < 0) return false;
      code = code * 16 + static_cast<unsigned>(v);
    }
    return true;
  }
  void encode(unsigned code, size_t start) {
    pending.clear();
    pendingAt = 0;
    spanStart = start;
    spanEnd = at;
    if (code < 0x80) {
      pending.push_back(static_cast<unsigned char>(code));
    } else if (code < 0x800) {
      pending.push_back(static_cast<unsigned char>(0xC0 | (code >> 6)));
      pending.push_back(static_cast<unsigned char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      pending.push_back(static_cast<unsigned char>(0xE0 | (code >> 12)));
      pending.push_back(static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F)));
      pending.push_back(static_cast<unsigned char>(0x80 | (code & 0x3F)));
    } else {
      pending.push_back(static_cast<unsigned char>(0xF0 | (code >> 18)));
      pending.push_back(static_cast<unsigned char>(0x80 | ((code >> 12) & 0x3F)));
      pending.push_back(static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F)));
      pending.push_back(static_cast<unsigned char>(0x80 | (code & 0x3F)));
    }
  }

  std::string_view text;
  size_t at = 0;
  std::vector<unsigned char> pending;
  size_t pendingAt = 0, spanStart = 0, spanEnd = 0;
};

// The decoded text less the characters that show nothing (zero-width space, joiners, word
// joiner, byte-order mark, soft hyphen), with ASCII letters in lower case.
class Canonical {
 public:
  explicit Canonical(std::string_view text) : decoder(text) {}

  bool Next(Unit& u) {
    if (count == 0 && decoder.NextOrdinary(u)) {
      if (u.byte >= 'A' && u.byte <= 'Z') u.byte = static_cast<unsigned char>(u.byte + 32);
      return true;
    }
    for (;;) {
      if (!fill(1)) return false;
      if (dropInvisible()) continue;
      u = ahead[0];
      shift(1);
      if (u.byte >= 'A' && u.byte <= 'Z') u.byte = static_cast<unsigned char>(u.byte + 32);
      return true;
    }
  }

 private:
  bool fill(size_t n) {
    while (count < n) {
      if (!decoder.Next(ahead[count])) return false;
      ++count;
    }
    return true;
  }
  void shift(size_t n) {
    for (size_t i = n; i < count; ++i) ahead[i - n] = ahead[i];
    count -= n;
  }
  bool starts(std::initializer_list<unsigned char> bytes) {
    if (!fill(bytes.size())) return false;
    size_t i = 0;
    for (unsigned char b : bytes)
      if (ahead[i++].byte != b) return false;
    return true;
  }
  bool dropInvisible() {
    unsigned char first = ahead[0].byte;
    if (first == 0xC2 && starts({0xC2, 0xAD})) return shift(2), true;
    if (first == 0xEF && starts({0xEF, 0xBB, 0xBF})) return shift(3), true;
    if (first != 0xE2) return false;
    for (unsigned char last : {0x8B, 0x8C, 0x8D})
      if (starts({0xE2, 0x80, last})) return shift(3), true;
    if (starts({0xE2, 0x81, 0xA0})) return shift(3), true;
    return false;
  }

  Decoder decoder;
  std::array<Unit, 4> ahead{};
  size_t count = 0;
};

}  // namespace

// The suffix automaton of secrets (lower case, apart by a separator no text byte stands for)
// over the bytes they use, made total: from any state any byte leads somewhere, so a step is
// one look-up and no loop. One automaton serves every secret of the same threshold.
struct SecretBlotter::Automaton {
  std::array<int32_t, 256> symbol{};  // byte (either case) -> its column; `alphabet` if unused
  int32_t stride = 0;                 // columns: the secret's bytes and one for all others
  // state * stride + column -> the row (state * stride) it leads to, and the units matched
  // after it, or -1 for one more than before.
  struct Move {
    int32_t row, matchedAfter;
  };
  std::vector<Move> moves;
  size_t secretLength = 0, threshold = 0;

  Automaton(const std::vector<std::string_view>& secrets, size_t runLength) {
    threshold = runLength;
    std::vector<int32_t> columns;  // the secrets' bytes as columns, -1 between two secrets
    int32_t alphabet = 0;
    std::array<int32_t, 256> seen;
    seen.fill(-1);
    for (std::string_view secret : secrets) {
      if (!columns.empty()) columns.push_back(-1);
      for (char c : secret) {
        unsigned char b = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        if (seen[b] < 0) seen[b] = alphabet++;
        columns.push_back(seen[b]);
      }
      secretLength = std::max(secretLength, secret.size());
    }
    int32_t separator = alphabet++;  // a column no byte maps to: no run can cross it
    for (int32_t& c : columns)
      if (c < 0) c = separator;
    stride = alphabet + 1;
    for (int b = 0; b < 256; ++b) {
      int lowerB = b >= 'A' && b <= 'Z' ? b + 32 : b;
      symbol[b] = seen[lowerB] < 0 ? alphabet : seen[lowerB];
    }

    // The automaton proper: partial transitions, suffix links, lengths.
    std::vector<int32_t> next, link, length;
    auto add = [&](int32_t len, int32_t suffixLink) {
      length.push_back(len);
      link.push_back(suffixLink);
      next.resize(next.size() + static_cast<size_t>(alphabet), -1);
      return static_cast<int32_t>(length.size() - 1);
    };
    auto at = [&](int32_t state, int32_t col) -> int32_t& {
      return next[static_cast<size_t>(state) * alphabet + col];
    };
    add(0, -1);
    int32_t last = 0;
    for (int32_t col : columns) {
      int32_t cur = add(length[last] + 1, -1);
      int32_t p = last;
      while (p != -1 && at(p, col) == -1) {
        at(p, col) = cur;
        p = link[p];
      }
      if (p == -1) {
        link[cur] = 0;
      } else {
        int32_t q = at(p, col);
        if (length[p] + 1 == length[q]) {
          link[cur] = q;
        } else {
          int32_t clone = add(length[p] + 1, link[q]);
          for (int32_t k = 0; k < alphabet; ++k) at(clone, k) = at(q, k);
          while (p != -1 && at(p, col) == q) {
            at(p, col) = clone;
            p = link[p];
          }
          link[q] = link[cur] = clone;
        }
      }
      last = cur;
    }

    // Total: a missing transition is the one of the longest suffix that continues. States in
    // order of length, so that each suffix link's row is done before the rows that use it:
    // one look-up a cell, where walking the links would be quadratic on a run of one letter.
    size_t states = length.size();
    std::vector<int32_t> order(states);
    for (size_t q = 0; q < states; ++q) order[q] = static_cast<int32_t>(q);
    std::stable_sort(order.begin(), order.end(),
                     [&](int32_t x, int32_t y) { return length[x] < length[y]; });
    moves.assign(states * static_cast<size_t>(stride), {0, 0});
    auto cellOf = [&](int32_t state, int32_t col) {
      return static_cast<size_t>(state) * static_cast<size_t>(stride) + static_cast<size_t>(col);
    };
    for (int32_t q : order) {
      for (int32_t col = 0; col < alphabet; ++col) {
        Move& m = moves[cellOf(q, col)];
        if (at(q, col) != -1) {
          m = {at(q, col) * stride, -1};
        } else if (link[q] == -1) {
          m = {0, 0};  // the root, with nowhere to go: nothing matched
        } else {
          // As from the suffix link, where a direct step has matched that state's length and one.
          const Move& from = moves[cellOf(link[q], col)];
          m = {from.row, from.matchedAfter < 0 ? length[link[q]] + 1 : from.matchedAfter};
        }
      }
    }
  }

  // Where a walk over one text stands: the state, how many units it has matched, the source
  // starts of the last units, and the runs found (source byte ranges, in order, merged).
  struct Walk {
    const Automaton* automaton;
    size_t mask;
    std::vector<size_t> starts;
    int32_t state = 0;
    size_t matched = 0;
    std::vector<std::pair<size_t, size_t>> spans{};

    explicit Walk(const Automaton& a) : automaton(&a) {
      size_t ring = 1;
      while (ring < a.secretLength) ring <<= 1;
      mask = ring - 1;
      starts.resize(ring);
    }

    void mark(size_t from, size_t to) {
      if (!spans.empty() && from <= spans.back().second)
        spans.back().second = std::max(spans.back().second, to);
      else
        spans.push_back({from, to});
    }

    void step(unsigned char byte, size_t start, size_t end, size_t i) {
      const Automaton& a = *automaton;
      starts[i & mask] = start;
      Move m = a.moves[static_cast<size_t>(state + a.symbol[byte])];
      state = m.row;
      matched = m.matchedAfter < 0 ? matched + 1 : static_cast<size_t>(m.matchedAfter);
      if (matched >= a.threshold) mark(starts[(i + 1 - matched) & mask], end);
    }
  };
};

SecretBlotter::SecretBlotter(const std::vector<std::string>& secrets) {
  // Every secret of 8 characters or more shares one automaton (a run of 8 of any of them);
  // a shorter one, from 4 up, is found only whole, in one of its own.
  std::vector<std::string_view> long_;
  for (const std::string& s : secrets) {
    if (s.size() >= 8)
      long_.push_back(s);
    else if (s.size() >= 4)
      automata.push_back(std::make_unique<Automaton>(std::vector<std::string_view>{s}, s.size()));
  }
  if (!long_.empty()) automata.push_back(std::make_unique<Automaton>(long_, 8));
}
SecretBlotter::SecretBlotter() = default;
SecretBlotter::~SecretBlotter() = default;
SecretBlotter::SecretBlotter(SecretBlotter&&) noexcept = default;
SecretBlotter& SecretBlotter::operator=(SecretBlotter&&) noexcept = default;

// Every byte of `text` a unit of its own: the loop most text takes. N walks at once, N known
// when compiled, so that their states stay in registers and their chains of look-ups overlap.
template <size_t N>
void rawWalksOf(std::string_view text, SecretBlotter::Automaton::Walk* walks) {
  using Move = SecretBlotter::Automaton::Move;
  const Move* moves[N];
  const int32_t* symbols[N];
  size_t threshold[N], matched[N];
  int32_t row[N];
  for (size_t k = 0; k < N; ++k) {
    moves[k] = walks[k].automaton->moves.data();
    symbols[k] = walks[k].automaton->symbol.data();
    threshold[k] = walks[k].automaton->threshold;
    matched[k] = 0;
    row[k] = 0;
  }
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char byte = static_cast<unsigned char>(text[i]);
    for (size_t k = 0; k < N; ++k) {
      Move m = moves[k][row[k] + symbols[k][byte]];
      row[k] = m.row;
      matched[k] = m.matchedAfter < 0 ? matched[k] + 1 : static_cast<size_t>(m.matchedAfter);
      if (matched[k] >= threshold[k]) [[unlikely]]
        walks[k].mark(i + 1 - matched[k], i + 1);
    }
  }
}

void rawWalks(std::string_view text, std::vector<SecretBlotter::Automaton::Walk>& walks) {
  size_t k = 0;
  for (; k + 2 <= walks.size(); k += 2) rawWalksOf<2>(text, &walks[k]);
  if (k < walks.size()) rawWalksOf<1>(text, &walks[k]);
}

std::string SecretBlotter::Blot(std::string_view text) const {
  if (automata.empty()) return std::string(text);
  std::vector<Automaton::Walk> walks;
  for (const auto& a : automata) walks.emplace_back(*a);
  // Most text has nothing encoded and nothing invisible: then each byte is a unit of its own.
  bool encoded = false;
  for (char c : {'%', '\\', '\xC2', '\xE2', '\xEF'})
    encoded = encoded || std::memchr(text.data(), c, text.size()) != nullptr;
  if (!encoded) {
    rawWalks(text, walks);
  } else {
    Canonical units(text);  // decoded once for every secret
    size_t i = 0;
    for (Unit u; units.Next(u); ++i)
      for (auto& w : walks) w.step(u.byte, u.start, u.end, i);
    // The bytes as they stand too: "%01234567" decodes to \x01 and six characters, while the
    // eight after the "%" may be a secret's.
    std::vector<Automaton::Walk> raw;
    for (const auto& a : automata) raw.emplace_back(*a);
    rawWalks(text, raw);
    for (auto& w : raw) walks.push_back(std::move(w));
  }
  // Each walk's runs are in order: take the earliest of their heads each time.
  std::vector<size_t> next(walks.size(), 0);
  auto earliest = [&]() -> const std::pair<size_t, size_t>* {
    const std::pair<size_t, size_t>* best = nullptr;
    size_t from = 0;
    for (size_t k = 0; k < walks.size(); ++k) {
      if (next[k] == walks[k].spans.size()) continue;
      const auto& span = walks[k].spans[next[k]];
      if (best == nullptr || span.first < best->first) {
        best = &span;
        from = k;
      }
    }
    if (best != nullptr) ++next[from];
    return best;
  };
  std::string out;
  size_t at = 0;
  for (const std::pair<size_t, size_t>* span; (span = earliest()) != nullptr;) {
    auto [from, to] = *span;
    if (to <= at) continue;
    if (out.empty()) out.reserve(text.size());
    if (from > at) out.append(text.substr(at, from - at));
    if (from >= at || !out.ends_with("***")) out += "***";
    at = to;
  }
  if (at == 0) return std::string(text);
  return out.append(text.substr(at));
}

}  // namespace velto
