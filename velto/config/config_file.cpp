#include "velto/config/config_file.h"

#include "quire/quire.h"

namespace velto {

namespace {

// Where a secret read from its file goes, as ConfigFrom would have put it from its key.
void place(const quire::Quire& ini, Config& config, std::string_view key,
           const std::string& secret) {
  if (key == "token") {
    std::string_view id = ini.GetString("common", "id");
    config.LoginToken = id.empty() || secret.empty() ? "" : std::string(id) + "," + secret;
  } else if (key == "secret_key") {
    config.SecretKey = secret;
  } else {
    config.Notify.secret = secret;
  }
}

}  // namespace

std::vector<SecretFileProblem> ReadSecretFiles(const quire::Quire& ini, Config& config,
                                               const FileReader& read) {
  std::vector<SecretFileProblem> problems;
  for (const SecretFile& f : kSecretFiles) {
    std::string path(ini.GetString("common", f.fileKey));
    if (path.empty()) continue;
    auto fail = [&](std::string why) {
      problems.push_back({f.fileKey, std::move(why)});
      place(ini, config, f.key, "");
    };
    if (!ini.GetString("common", f.key).empty()) {
      fail(std::string("both ") + f.key + " and " + f.fileKey + " give it: keep one");
      continue;
    }
    if (!path.starts_with('/')) {
      fail(path + ": the path must be absolute");
      continue;
    }
    FileReading reading = read(path);
    if (reading.error) {
      fail(reading.error->message);
      continue;
    }
    std::string secret = std::move(reading.text);
    if (secret.ends_with('\n')) secret.pop_back();
    if (secret.ends_with('\r')) secret.pop_back();
    if (secret.empty()) {
      fail(path + " is empty");
    } else if (secret.find_first_of("\r\n") != std::string::npos) {
      fail(path + " holds more than one line: the secret alone goes in it");
    } else {
      place(ini, config, f.key, secret);
    }
  }
  return problems;
}

Config GetIniConfig(const std::string& path) {
  quire::Quire ini;
  if (ini.LoadFile(path)) return {};  // unreadable and missing look alike: nothing to do
  Config config = ConfigFrom(ini);
  ReadSecretFiles(ini, config);
  return config;
}

}  // namespace velto
