#include "velto/config.h"

#include "quire/quire.h"

namespace velto {

Config GetIniConfig(const std::string& path) {
  Config config;
  quire::Quire ini;
  if (ini.LoadFile(path)) return config;  // unreadable and missing look alike: nothing to do

  std::string_view id = ini.GetString("common", "id");
  std::string_view token = ini.GetString("common", "token");
  if (!id.empty() && !token.empty()) {
    config.LoginToken.append(id).append(",").append(token);
  }
  config.Verbose = IsYes(ini.GetString("common", "verbose"));
  config.SecretId = std::string(ini.GetString("common", "secret_id"));
  config.SecretKey = std::string(ini.GetString("common", "secret_key"));
  for (std::string_view name : ini.GetNames("^domain<.+>$")) {
    std::string_view domain = ini.GetString(name, "domain");
    std::string_view prefix = ini.GetString(name, "prefix");
    if (!domain.empty() && !prefix.empty())
      config.DomainList.push_back({std::string(domain), std::string(prefix)});
  }
  return config;
}

bool IsYes(std::string_view value) {
  for (std::string_view yes : {"yes", "true", "on", "1"}) {
    if (value.size() != yes.size()) continue;
    bool same = true;
    for (size_t i = 0; i < yes.size(); ++i) same = same && (value[i] | 0x20) == yes[i];
    if (same) return true;
  }
  return false;
}

}  // namespace velto
