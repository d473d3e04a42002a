// A small file read whole, bounded and without blocking: the file sources' addresses and the
// secrets kept in files of their own.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "velto/base/error.h"

namespace velto {

// What a file holds, or why it cannot be read.
struct FileReading {
  std::string text;
  std::optional<Error> error;
};
using FileReader = std::function<FileReading(const std::string& path)>;

// The largest file read: an address source's, a secret's.
inline constexpr size_t kAddressFileLimit = 4096;

// The system's reader: a regular file (a link to one is followed) of at most 4 KiB, opened so
// that a FIFO or a device cannot block or feed it.
FileReading ReadAddressFile(const std::string& path);

}  // namespace velto
