// The kernel's word that a file source was written, created, removed, renamed over or had its
// mode changed: inotify on the files' folders, and on the folder of a link's target (Linux;
// elsewhere there is no such word, and the grid finds a change).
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
  // Reads the events waiting; true when one concerns a file watched. A folder that went away
  // (or was renamed) is watched again at once, as far as it is there.
  bool Drain();
  // Watches every folder again: one made anew since, and a link that now points elsewhere.
  // Cheap (a call a folder); the schedule does it each tick.
  void Rearm();

 private:
  std::vector<std::string> paths;
  std::vector<std::string> names;  // the files' own names, and their links' targets'
  Fd fd;
};

}  // namespace velto
