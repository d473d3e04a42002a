// The daemon's log: whole lines on standard error, each prefixed with the local date and time.
#pragma once

#include <chrono>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>

#include "velto/base/clock.h"

namespace velto {

using Sink = std::function<void(std::string_view line)>;

// Writes each line to standard error in one write(2).
Sink StandardErrorSink();

// "YYYY/MM/DD HH:MM:SS " in the system's time zone (TZ is honoured).
std::string TimestampPrefix(std::chrono::system_clock::time_point when);

// "2026-12-17T13:52:09Z": a time in a message, which its reader may read anywhere.
std::string Rfc3339(std::chrono::system_clock::time_point when);

// Fills each "%s" of `format`, in order, with the next value taken as plain text: a "%" inside
// a value is printed as it is.
std::string Substitute(std::string_view format, std::initializer_list<std::string_view> values);

// How much a line matters, as syslog ranks it: the journal shows and filters by it.
enum class Priority { Error = 3, Warning = 4, Info = 6 };

// Whether standard error (`fd`) is the journal's stream: JOURNAL_STREAM, as systemd sets it,
// names that descriptor's device and inode ("dev:ino"). Null: not set.
bool IsJournalStream(const char* journalStream, int fd = 2);

class Logger {
 public:
  // With `journal`, each line starts with its priority as sd-daemon(3) reads it ("<3>").
  explicit Logger(Sink sink = StandardErrorSink(), Clocks clocks = {}, bool journal = false);

  // Writes the timestamp and `message` as one line; a missing final LF is added, and control
  // characters inside become "\xNN", so no text can make two lines of one. Lines from
  // different threads never mix.
  void Print(std::string_view message, Priority priority = Priority::Info);

 private:
  Sink sink;
  Clocks clocks;
  bool journal;
  std::mutex lock;
};

}  // namespace velto
