#include <string_view>

#include "velto/base/braces.h"
#include "velto/base/url.h"
#include "velto/config/config.h"

namespace velto {

// A guess made on each piece's shape: a receiver's URL, header and body carry their secrets
// wherever the service chose.
std::vector<std::string> NotifySecrets(const NotifyConfig& notify) {
  std::vector<std::string> out;
  auto add = [&out](std::string_view piece) {
    if (!piece.empty() && std::find(out.begin(), out.end(), piece) == out.end())
      out.emplace_back(piece);
  };
  auto runs = [&add](std::string_view text) {
    auto word = [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
             c == '_' || c == '-';
    };
    for (size_t at = 0; at < text.size();) {
      size_t end = at;
      while (end < text.size() && word(text[end])) ++end;
      if (end - at >= 12) add(text.substr(at, end - at));
      at = end == at ? at + 1 : end;
    }
  };
  // A URL's words ("robot", "send", "sendMessage") are no secret; anything else in its path or
  // query may be, whatever its shape.
  auto piece = [&add](std::string_view text) {
    constexpr std::string_view kWord = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-_.";
    if (text.size() >= 12 || text.find_first_not_of(kWord) != std::string_view::npos) add(text);
  };
  // The placeholders are filled with what is no secret.
  auto pieces = [&piece](std::string_view text) {
    for (std::optional<Braced> b; (b = NextBraced(text));) {
      piece(text.substr(0, b->open));
      text.remove_prefix(b->close + 1);
    }
    piece(text);
  };
  for (std::string_view url : {std::string_view(notify.url), std::string_view(notify.ping),
                               std::string_view(notify.pingFail)}) {
    std::optional<UrlParts> parts = SplitUrl(url);
    if (!parts) {
      runs(url);
      continue;
    }
    add(parts->user);
    add(parts->password);
    for (std::string_view path = parts->path; !path.empty();) {
      size_t slash = path.find('/');
      pieces(path.substr(0, slash));
      path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    for (const auto& pair : QueryPairs(parts->query)) pieces(pair.second);
  }
  std::string_view header = notify.header;
  runs(header.substr(header.find(':') == std::string_view::npos ? 0 : header.find(':') + 1));
  runs(notify.body);
  add(notify.secret);
  return out;
}

}  // namespace velto
