#include "velto/sources/file_watch.h"

#ifdef __linux__
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#endif

namespace velto {

#ifdef __linux__

namespace {

// "/run/wan4.addr": "/run" and "wan4.addr".
std::pair<std::string, std::string> splitPath(const std::string& path) {
  size_t slash = path.rfind('/');
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

FileWatch::FileWatch(const std::vector<std::string>& watched) : paths(watched) {
  if (paths.empty()) return;
  fd.Reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  Rearm();
}

void FileWatch::Rearm() {
  if (!fd.Open()) return;
  // The folder, not the file: a file renamed over its old self is a new inode.
  constexpr uint32_t mask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MODIFY |
                            IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
  names.clear();
  for (const std::string& path : paths) {
    std::vector<std::string> places = {path};
    // Through a link, the target's folder is where it is written.
    char target[PATH_MAX];
    if (::realpath(path.c_str(), target) && path != target) places.emplace_back(target);
    for (const std::string& place : places) {
      auto [folder, name] = splitPath(place);
      names.push_back(name);
      inotify_add_watch(fd.fd, folder.c_str(), mask);  // a folder not there yet: the next tick
    }
  }
}

bool FileWatch::Drain() {
  bool changed = false, lost = false;
  // Events are whole records; a buffer of 4 KiB holds many.
  alignas(inotify_event) char events[4096];
  for (ssize_t got; (got = read(fd.fd, events, sizeof events)) > 0;)
    for (char* at = events; at < events + got;) {
      auto* e = reinterpret_cast<inotify_event*>(at);
      if (e->len > 0 && std::find(names.begin(), names.end(), e->name) != names.end())
        changed = true;
      // The folder itself went, or was renamed: its watch is gone with it.
      if (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_Q_OVERFLOW)) lost = true;
      at += sizeof(inotify_event) + e->len;
    }
  if (lost) {
    Rearm();
    changed = true;  // the file may have changed with its folder
  }
  return changed;
}

#else

FileWatch::FileWatch(const std::vector<std::string>&) {}
bool FileWatch::Drain() { return false; }
void FileWatch::Rearm() {}

#endif

}  // namespace velto
