/*
 * Builds the new content in a uniquely named temporary beside the target and swaps it in as the
 * last step, so a failure before then leaves the target untouched.
 */
#include "velto/base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "velto/base/fd.h"
#include "velto/base/write_all.h"

namespace velto {

std::optional<std::string> WriteFileAtomically(const std::string& path, std::string_view text) {
  std::string pattern = path + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  // mkstemp overwrites the X's in place, so it needs a writable, null-terminated buffer.
  name.push_back('\0');
  auto why = [&path](const char* step) {
    return std::string(step) + " " + path + ": " + std::strerror(errno);
  };
  Fd file(::mkstemp(name.data()));
  if (!file.Open()) return why("cannot create a file beside");
  // Each error message is built before this destructor runs, so unlink cannot disturb the errno it
  // reports.
  struct Gone {  // the temporary file, unless it became `path`
    const char* name;
    bool renamed = false;
    ~Gone() {
      if (!renamed) ::unlink(name);
    }
  } gone{name.data()};
  ::fcntl(file.fd, F_SETFD, FD_CLOEXEC);
  if (::fchmod(file.fd, 0644) != 0) return why("cannot set the mode of");
  if (!WriteAll(file.fd, text)) return why("cannot write");
  if (::fsync(file.fd) != 0) return why("cannot sync");
  // Emptying the owner first keeps its destructor from closing the same descriptor number again.
  int closed = ::close(std::exchange(file.fd, -1));
  if (closed != 0) return why("cannot write");
  if (::rename(name.data(), path.c_str()) != 0) return why("cannot rename over");
  gone.renamed = true;
  return std::nullopt;
}

}  // namespace velto
