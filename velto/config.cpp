/*
 * Reads an INI document into a Config: a login token joined from two keys, an API credential, a
 * verbosity switch and the names to keep. GetIniConfig loads the file and hands the document to
 * ConfigFrom, which uses ParseTypes and IsYes to turn text into values. A domain section that
 * fails a check is left out without a message, so a bad file yields a smaller Config and not an
 * error.
 */
#include "velto/config.h"

#include "quire/quire.h"

namespace velto {

Config GetIniConfig(const std::string& path) {
  quire::Quire ini;
  if (ini.LoadFile(path)) return {};  // unreadable and missing look alike: nothing to do
  return ConfigFrom(ini);
}

Config ConfigFrom(const quire::Quire& ini) {
  Config config;
  std::string_view id = ini.GetString("common", "id");
  std::string_view token = ini.GetString("common", "token");
  // Both halves or nothing: id 12 and token ab give "12,ab", while either alone leaves LoginToken
  // empty.
  if (!id.empty() && !token.empty()) {
    config.LoginToken.append(id).append(",").append(token);
  }
  config.Verbose = IsYes(ini.GetString("common", "verbose"));
  config.SecretId = std::string(ini.GetString("common", "secret_id"));
  config.SecretKey = std::string(ini.GetString("common", "secret_key"));
  for (std::string_view name : ini.GetNames("^domain<.+>$")) {
    std::string_view domain = ini.GetString(name, "domain");
    std::string_view prefix = ini.GetString(name, "prefix");
    std::optional<std::vector<std::string>> types = ParseTypes(ini.GetString(name, "type"));
    if (!domain.empty() && !prefix.empty() && types)
      config.DomainList.push_back({std::string(domain), std::string(prefix), std::move(*types),
                                   std::string(ini.GetString(name, "line"))});
  }
  return config;
}

std::optional<std::vector<std::string>> ParseTypes(std::string_view value) {
  std::vector<std::string> types;
  auto word = [](std::string_view w, std::string_view type) {
    if (w.size() != type.size()) return false;
    // Clearing bit 0x20 turns a (0x61) into A (0x41). The types hold nothing but A, and no byte
    // other than these two gives 0x41, so no digit or sign can match.
    for (size_t i = 0; i < w.size(); ++i)
      if ((w[i] & ~0x20) != type[i]) return false;
    return true;
  };
  size_t at = 0;
  while (at < value.size()) {
    size_t end = value.find_first_of(" \t", at);
    std::string_view w = value.substr(at, end == std::string_view::npos ? end : end - at);
    at = end == std::string_view::npos ? value.size() : end + 1;
    // Two blanks in a row leave an empty word between them, which is no error.
    if (w.empty()) continue;
    std::string type = word(w, "A") ? "A" : word(w, "AAAA") ? "AAAA" : "";
    if (type.empty()) return std::nullopt;
    for (const auto& t : types)
      if (t == type) return std::nullopt;  // said twice: a typo, not a wish
    types.push_back(type);
  }
  // Reached with no types for an empty value and for one of blanks alone.
  if (types.empty()) types.push_back("A");
  // A before AAAA, whatever the order written.
  if (types.size() == 2 && types[0] == "AAAA") std::swap(types[0], types[1]);
  return types;
}

bool IsYes(std::string_view value) {
  for (std::string_view yes : {"yes", "true", "on", "1"}) {
    if (value.size() != yes.size()) continue;
    bool same = true;
    for (size_t i = 0; i < yes.size(); ++i) {
      // Only letters fold: 0x11 | 0x20 would read as "1".
      char c = value[i] >= 'A' && value[i] <= 'Z' ? static_cast<char>(value[i] + 32) : value[i];
      same = same && c == yes[i];
    }
    if (same) return true;
  }
  return false;
}

}  // namespace velto
