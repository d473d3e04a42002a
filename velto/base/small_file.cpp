/*
 * Reads one small regular file whole into a string, or gives the reason it could not. The checks
 * are made on the open descriptor, not on the path, so the file judged is the file read.
 */
#include "velto/base/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "velto/base/fd.h"

namespace velto {

FileReading ReadAddressFile(const std::string& path) {
  // O_NONBLOCK: a FIFO put in the file's place must not stop the run until someone writes.
  Fd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.Open()) return {{}, Error{path + ": " + std::strerror(errno)}};
  struct stat st {};
  if (fstat(fd.fd, &st) != 0) return {{}, Error{path + ": " + std::strerror(errno)}};
  if (!S_ISREG(st.st_mode)) return {{}, Error{path + " is not a regular file"}};
  if (st.st_size > static_cast<off_t>(kAddressFileLimit))
    return {{}, Error{path + " is larger than " + std::to_string(kAddressFileLimit) + " bytes"}};
  // One byte over the limit: a file of 4096 bytes stops with got at 4096 and passes, while a
  // longer one fills byte 4097 and is refused below.
  std::string text(kAddressFileLimit + 1, '\0');
  size_t got = 0;
  while (got < text.size()) {
    ssize_t n = read(fd.fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {{}, Error{path + ": " + std::strerror(errno)}};
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  // It grew while being read.
  if (got > kAddressFileLimit)
    return {{}, Error{path + " is larger than " + std::to_string(kAddressFileLimit) + " bytes"}};
  text.resize(got);
  return {std::move(text), std::nullopt};
}

}  // namespace velto
