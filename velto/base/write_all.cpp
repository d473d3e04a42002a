/*
 * Writes a whole text to a descriptor, going on after short writes and retrying when a signal
 * interrupts.
 */
#include "velto/base/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace velto {

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace velto
