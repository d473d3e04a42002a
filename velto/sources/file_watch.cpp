#include "velto/sources/file_watch.h"

#ifdef __linux__
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#endif

namespace velto {

#ifdef __linux__

FileWatch::FileWatch(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  // The folder, not the file: a file renamed over its old self is a new inode.
  fd.Reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!fd.Open()) return;
  bool any = false;
  for (const std::string& path : paths) {
    size_t slash = path.rfind('/');
    std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    names.push_back(path.substr(slash + 1));
    any =
        inotify_add_watch(fd.fd, folder.c_str(),
                          IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MODIFY) >= 0 ||
        any;
  }
  if (!any) fd.Reset();
}

bool FileWatch::Drain() {
  bool changed = false;
  // Events are whole records; a buffer of 4 KiB holds many.
  alignas(inotify_event) char events[4096];
  for (ssize_t got; (got = read(fd.fd, events, sizeof events)) > 0;)
    for (char* at = events; at < events + got;) {
      auto* e = reinterpret_cast<inotify_event*>(at);
      if (e->len > 0 && std::find(names.begin(), names.end(), e->name) != names.end())
        changed = true;
      at += sizeof(inotify_event) + e->len;
    }
  return changed;
}

#else

FileWatch::FileWatch(const std::vector<std::string>&) {}
bool FileWatch::Drain() { return false; }

#endif

}  // namespace velto
