// An address read from a file that the router's own scripts keep (a PPP hook, another tool):
// no command is run, only the file read.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "velto/error.h"
#include "velto/source.h"

namespace velto {

// What a file holds, or why it cannot be read as a source.
struct FileReading {
  std::string text;
  std::optional<Error> error;
};
using FileReader = std::function<FileReading(const std::string& path)>;

// The largest file read as a source.
inline constexpr size_t kAddressFileLimit = 4096;

// The system's reader: a regular file (a link to one is followed) of at most 4 KiB, opened so
// that a FIFO or a device cannot block or feed it.
FileReading ReadAddressFile(const std::string& path);

// The probe of a file source: the first line that is neither blank nor a `#` comment must be
// exactly one address that can be published for `family`. Errors say why not, quoting no more
// than the line.
AddressReply ProbeFile(const FileReader& read, const std::string& path, Family family);

}  // namespace velto
