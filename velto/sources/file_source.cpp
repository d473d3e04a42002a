/*
 * Takes a file's first meaningful line as an address, and reads the file again after a pause when
 * that address is new. readOnce does one whole reading with its checks; ProbeFile compares two of
 * them, so an address equal to the one published last costs one read and no wait.
 */
#include "velto/sources/file_source.h"

#include "quire/text.h"
#include "velto/base/address.h"
#include "velto/text/clean.h"

namespace velto {

namespace {

AddressReply readOnce(const FileReader& read, const std::string& path, Family family) {
  FileReading reading = read(path);
  if (reading.error) return {{}, reading.error};
  std::string_view rest = reading.text;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = quire::TrimSpace(rest.substr(0, end));
    // Without a newline left, end is npos: the line is the whole remainder, and the empty rest
    // ends the loop.
    rest = end == std::string_view::npos ? "" : rest.substr(end + 1);
    if (line.empty() || line[0] == '#') continue;
    std::optional<IpAddress> address = ParseIp(line);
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

}  // namespace

AddressReply ProbeFile(const FileReader& read, const std::string& path, Family family,
                       const std::string& publishedLast, const Clocks& clocks) {
  AddressReply first = readOnce(read, path, family);
  if (first.error || first.address == publishedLast) return first;
  clocks.sleepUntil(clocks.now() + kFileSettle);
  AddressReply again = readOnce(read, path, family);
  if (again.error || again.address == first.address) return again;
  return {{},
          Error{path + " is being written: it held " + first.address + ", then " + again.address +
                " a second later"}};
}

}  // namespace velto
