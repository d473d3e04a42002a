/*
 * Builds the Config in two passes: the INI's own keys first, then the secrets that sit in separate
 * files. ReadSecretFiles walks kSecretFiles, checks each named file step by step and hands the
 * outcome to place, which writes it into the Config field for that key. A failed check writes an
 * empty secret and adds a problem to the returned list, and the loop goes on to the next file.
 */
#include "velto/config/config_file.h"

#include "quire/quire.h"
#include "quire/text.h"

namespace velto {

namespace {

// Where a secret read from its file goes, as ConfigFrom would have put it from its key.
void place(const quire::Quire& ini, Config& config, std::string_view key,
           const std::string& secret) {
  if (key == "token") {
    // The token is stored joined to its id: id "12" and secret "ab" give "12,ab". If either half
    // is empty the whole token is left empty, never half a pair.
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
    // Clears the secret as well as reporting it, so a value that ConfigFrom already took from the
    // INI key does not survive a conflict.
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
    std::string text = std::move(reading.text);
    // The line feed goes first, so that a file ending in "\r\n" loses both bytes.
    if (text.ends_with('\n')) text.pop_back();
    if (text.ends_with('\r')) text.pop_back();
    // An editor's byte-order mark and blanks around the secret are never part of it.
    std::string_view secret = text;
    bool bom = secret.starts_with("\xEF\xBB\xBF");
    if (bom) secret.remove_prefix(3);
    std::string_view trimmed = quire::TrimSpace(secret);
    if (trimmed.empty()) {
      fail(path + " is empty");
    } else if (trimmed.find('\0') != std::string_view::npos) {
      fail(path + " holds a NUL byte, which no secret holds: write the secret alone");
    } else if (trimmed.find_first_of("\r\n") != std::string_view::npos) {
      fail(path + " holds more than one line: the secret alone goes in it");
    } else {
      // The secret is still used here; the entry is only a note. Sizes are compared after the mark
      // is removed, so its three bytes do not count as blanks.
      if (bom || trimmed.size() != secret.size())
        problems.push_back(
            {f.fileKey,
             std::string(bom ? "a byte-order mark" : "") +
                 (bom && trimmed.size() != secret.size() ? " and " : "") +
                 (trimmed.size() != secret.size() ? "blanks around the secret" : "") + " in " +
                 path + " are not part of it: velto leaves them out",
             false});
      place(ini, config, f.key, std::string(trimmed));
    }
  }
  return problems;
}

Config GetIniConfig(const std::string& path) {
  quire::Quire ini;
  if (ini.LoadFile(path)) return {};  // unreadable and missing look alike: nothing to do
  Config config = ConfigFrom(ini);
  // Has to follow ConfigFrom, whose values it overwrites. The returned problems are dropped here.
  ReadSecretFiles(ini, config);
  return config;
}

}  // namespace velto
