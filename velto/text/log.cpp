/*
 * Builds each log line in full, then hands it to a sink in one call. Print puts an optional
 * journal priority first, then the local time, then the escaped message. The time and text helpers
 * keep no state of their own, so only the sink call is made under the logger's mutex.
 */
#include "velto/text/log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "velto/base/write_all.h"
#include "velto/text/clean.h"

namespace velto {

Sink StandardErrorSink() {
  // A line that cannot be written has nowhere left to be reported.
  return [](std::string_view line) { WriteAll(STDERR_FILENO, line); };
}

std::string Rfc3339(std::chrono::system_clock::time_point when) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::string TimestampPrefix(std::chrono::system_clock::time_point when) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  ::localtime_r(&t, &local);
  char buf[32];
  size_t n = std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &local);
  return std::string(buf, n);
}

std::string Substitute(std::string_view format, std::initializer_list<std::string_view> values) {
  std::string out;
  auto next = values.begin();
  // Dropping the consumed part of the format means inserted values are never searched for
  // placeholders. Spare placeholders stay as they are and spare values are ignored: "%s-%s" with
  // only "a" gives "a-%s".
  for (size_t at; (at = format.find("%s")) != std::string_view::npos && next != values.end();) {
    out.append(format.substr(0, at)).append(*next++);
    format.remove_prefix(at + 2);
  }
  return out.append(format);
}

bool IsJournalStream(const char* journalStream, int fd) {
  if (journalStream == nullptr) return false;
  unsigned long long device = 0, inode = 0;
  if (std::sscanf(journalStream, "%llu:%llu", &device, &inode) != 2) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0) return false;
  // An inode number is unique only within its device, so both must match.
  return static_cast<unsigned long long>(info.st_dev) == device &&
         static_cast<unsigned long long>(info.st_ino) == inode;
}

Logger::Logger(Sink sink, Clocks clocks, bool journal)
    : sink(std::move(sink)), clocks(std::move(clocks)), journal(journal) {
  ::tzset();  // localtime_r need not read TZ by itself
}

void Logger::Print(std::string_view message, Priority priority) {
  // Must come before escaping, which would turn the final LF into "\x0a".
  if (message.ends_with('\n')) message.remove_suffix(1);
  std::string line;
  if (journal) {
    line += '<';
    line += std::to_string(static_cast<int>(priority));
    line += '>';
  }
  line += TimestampPrefix(clocks.wall());
  line.append(EscapeControls(message));
  line += '\n';
  // The mutex is not recursive, so a sink must not call Print on the same logger.
  std::lock_guard<std::mutex> hold(lock);
  sink(line);
}

}  // namespace velto
