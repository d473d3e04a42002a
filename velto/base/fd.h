// One file descriptor and its owner: closed when the owner goes, moved and never copied.
#pragma once

#include <unistd.h>

#include <utility>

namespace velto {

struct Fd {
  int fd = -1;

  Fd() = default;
  explicit Fd(int fd) : fd(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    Reset(std::exchange(other.fd, -1));
    return *this;
  }
  ~Fd() { Reset(); }

  // Closes what it held, and holds `to` from now on.
  void Reset(int to = -1) {
    if (fd >= 0) ::close(fd);
    fd = to;
  }
  bool Open() const { return fd >= 0; }
};

}  // namespace velto
