/*
 * Reads a small file whole and takes one address from its first meaningful line. ProbeFile gets
 * the text through the reader it is handed, which can be ReadAddressFile or another function of
 * that shape, and parses it without touching the file system itself. Each failure ends the probe
 * with an Error beside an empty result.
 */
#include "velto/file_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "quire/text.h"
#include "velto/address.h"
#include "velto/clean.h"
#include "velto/fd.h"

namespace velto {

FileReading ReadAddressFile(const std::string& path) {
  // O_NONBLOCK: a FIFO put in the file's place must not stop the run until someone writes.
  Fd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.Open()) return {{}, Error{path + ": " + std::strerror(errno)}};
  struct stat st {};
  // Asks the open descriptor, not the path, so the checks hold for the very file read below even
  // if the path is replaced meanwhile.
  if (fstat(fd.fd, &st) != 0) return {{}, Error{path + ": " + std::strerror(errno)}};
  if (!S_ISREG(st.st_mode)) return {{}, Error{path + " is not a regular file"}};
  if (st.st_size > static_cast<off_t>(kAddressFileLimit))
    return {{}, Error{path + " is larger than " + std::to_string(kAddressFileLimit) + " bytes"}};
  // One byte beyond the limit: 4096 bytes still pass, while a 4097th shows that the file outgrew
  // the size checked above.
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

AddressReply ProbeFile(const FileReader& read, const std::string& path, Family family) {
  FileReading reading = read(path);
  if (reading.error) return {{}, reading.error};
  std::string_view rest = reading.text;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = quire::TrimSpace(rest.substr(0, end));
    // Without a final newline `end` is npos, and npos + 1 wraps to 0, which would scan the same
    // line again forever.
    rest = end == std::string_view::npos ? "" : rest.substr(end + 1);
    if (line.empty() || line[0] == '#') continue;
    std::optional<IpAddress> address = ParseIp(line);
    // The first meaningful line decides: a bad one is an error, and later lines are not tried.
    if (!address)
      return {{},
              Error{path + " holds \"" + CleanText(std::string(line.substr(0, 64))) +
                    "\", which is not one address"}};
    if (std::string problem = PublishProblem(*address, family); !problem.empty())
      return {{}, Error{path + " holds " + problem}};
    return {CanonicalAddress(*address), std::nullopt};
  }
  return {{}, Error{path + " holds no address"}};
}

}  // namespace velto
