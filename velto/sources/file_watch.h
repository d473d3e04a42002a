// The kernel's word that a file source was written, created, removed or renamed over: inotify
// on the files' folders (Linux; elsewhere there is no such word, and the grid finds a change).
#pragma once

#include <string>
#include <vector>

#include "velto/base/fd.h"

namespace velto {

class FileWatch {
 public:
  explicit FileWatch(const std::vector<std::string>& paths);

  // Something to poll: -1 when nothing is watched.
  int Descriptor() const { return fd.fd; }
  bool Watching() const { return fd.Open(); }
  // Reads the events waiting; true when one concerns a file watched.
  bool Drain();

 private:
  std::vector<std::string> names;  // the files' own names, in the folders watched
  Fd fd;
};

}  // namespace velto
