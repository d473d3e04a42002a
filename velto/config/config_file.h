// The configuration as read from disk: the INI, and the secrets kept in files of their own
// ([common] token_file, secret_key_file and notify_secret_file), so that the INI can live in a
// ConfigMap or a repository and the secret in a container secret or a systemd credential.
#pragma once

#include <string>
#include <vector>

#include "velto/base/small_file.h"
#include "velto/config/config.h"

namespace quire {
class Quire;
}

namespace velto {

// A secret file's key and why it gives no secret; or, when not `unusable`, what velto left out
// of it (blanks around the secret, a byte-order mark).
struct SecretFileProblem {
  std::string key, why;
  bool unusable = true;
};

// The files each secret may come from, by key, and where the secret goes.
struct SecretFile {
  const char* fileKey;  // token_file
  const char* key;      // token
};
inline constexpr SecretFile kSecretFiles[] = {{"token_file", "token"},
                                              {"secret_key_file", "secret_key"},
                                              {"notify_secret_file", "notify_secret"}};

// Reads each secret file the file names into `config`, once: an absolute path to a regular file
// of at most 4 KiB holding one line (its final newline, a byte-order mark and the blanks around
// it dropped; a NUL refused). A secret given both ways, or a
// file that cannot serve, leaves that secret out, and is one of the problems returned.
std::vector<SecretFileProblem> ReadSecretFiles(const quire::Quire& ini, Config& config,
                                               const FileReader& read = ReadAddressFile);

// Reads the file at `path`, and the secret files it names. Never fails: a missing or unreadable
// file, a missing credential and domain sections without both keys all leave their part of the
// Config empty (velto-check says why).
Config GetIniConfig(const std::string& path);

}  // namespace velto
