/*
 * Works out where the executable is and builds the path of a file beside it. On Linux
 * ExecutablePath reads /proc and falls back on argv[0]; FreeBSD and macOS rely on their own call
 * alone; other systems have only argv[0], which ResolveArgv0 follows through PATH. cleanPath and
 * joinPath work on text and never look at the disk, so they leave symbolic links as they are. When
 * no path is found, RelativeFile returns the bare name, which then resolves against the working
 * directory.
 */
#include "velto/process/relative_file.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#if defined(__FreeBSD__)
#include <sys/sysctl.h>
#include <sys/types.h>
#elif defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace velto {
namespace {

// The pieces of `text` between separators, empty ones included.
std::vector<std::string_view> splitAt(std::string_view text, char separator) {
  // The pieces are views into `text`, whose buffer must outlive them. Empty text yields one empty
  // piece, not none.
  std::vector<std::string_view> parts;
  for (size_t i = 0;;) {
    size_t j = text.find(separator, i);
    parts.push_back(text.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i));
    if (j == std::string_view::npos) return parts;
    i = j + 1;
  }
}

// Lexical clean-up of a slash-separated path: no empty or "." elements, ".." folded into the
// element before it, "/.." at the root is "/", and an empty result is ".".
std::string cleanPath(std::string_view path) {
  bool rooted = !path.empty() && path[0] == '/';
  std::vector<std::string_view> parts;
  for (std::string_view part : splitAt(path, '/')) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." with nothing left to fold is kept in a relative path: "a/../../b" becomes "../b",
      // and "../.." stays whole.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
        continue;
      }
      if (rooted) continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out.append(parts[k]);
  }
  return out.empty() ? "." : out;
}

std::string joinPath(std::string_view dir, std::string_view name) {
  std::string out(dir);
  // An empty `dir` would give "/name", a file in the root, so the working directory has to be
  // passed as "." or by its full path.
  if (out.empty() || out.back() != '/') out += '/';
  return out.append(name);
}

[[maybe_unused]] bool isRunnableFile(const std::string& path) {
  struct stat st;
  // The regular-file test matters because a searchable directory also passes X_OK.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

[[maybe_unused]] std::optional<std::string> workingDirectory() {
  char buf[PATH_MAX];
  if (::getcwd(buf, sizeof buf) == nullptr) return std::nullopt;
  return std::string(buf);
}

}  // namespace

std::string DirName(std::string_view path) {
  size_t slash = path.rfind('/');
  // The slash stays in the piece so that "/velto" gives "/" and not the "." of a name without a
  // directory.
  return cleanPath(slash == std::string_view::npos ? "" : path.substr(0, slash + 1));
}

std::optional<std::string> ResolveArgv0(std::string_view argv0, std::string_view pathEnv,
                                        std::string_view cwd,
                                        const std::function<bool(const std::string&)>& runnable) {
  if (argv0.empty()) return std::nullopt;
  if (argv0.find('/') != std::string_view::npos) {
    if (argv0[0] == '/') return cleanPath(argv0);
    return cleanPath(joinPath(cwd, argv0));
  }
  for (std::string_view dir : splitAt(pathEnv, ':')) {
    if (dir.empty()) dir = ".";  // an empty PATH element names the working directory
    std::string candidate = joinPath(dir, argv0);
    if (runnable(candidate)) {
      // With PATH "bin" and `cwd` "/srv", "velto" is tested as "bin/velto" and returned as
      // "/srv/bin/velto". `runnable` gets the relative form, so `cwd` must be the directory it
      // resolves against.
      return candidate[0] == '/' ? cleanPath(candidate) : cleanPath(joinPath(cwd, candidate));
    }
  }
  return std::nullopt;
}

namespace {

// Where argv[0] leads, followed as the shell did.
[[maybe_unused]] std::optional<std::string> fromArgv0(const char* argv0) {
  auto cwd = workingDirectory();
  const char* path = ::getenv("PATH");
  if (argv0 == nullptr || !cwd) return std::nullopt;
  return ResolveArgv0(argv0, path ? path : "", *cwd, isRunnableFile);
}

}  // namespace

std::optional<std::string> ExecutablePath(const char* argv0) {
#if defined(__linux__)
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  // readlink neither terminates the text nor reports truncation, so a completely filled buffer
  // counts as a failure.
  if (n > 0 && static_cast<size_t>(n) < sizeof buf) return std::string(buf, static_cast<size_t>(n));
  return fromArgv0(argv0);  // no /proc (a chroot, an early boot)
#elif defined(__FreeBSD__)
  (void)argv0;
  int mib[4] = {CTL_KERN, KERN_PROC, KERN_PROC_PATHNAME, -1};
  char buf[PATH_MAX];
  size_t len = sizeof buf;
  // The returned length includes the terminating NUL, which is dropped here.
  if (::sysctl(mib, 4, buf, &len, nullptr, 0) == 0 && len > 1) return std::string(buf, len - 1);
  return std::nullopt;
#elif defined(__APPLE__)
  (void)argv0;
  char buf[PATH_MAX];
  uint32_t len = sizeof buf;
  if (_NSGetExecutablePath(buf, &len) != 0) return std::nullopt;
  char real[PATH_MAX];
  // The loader's path may run through a symbolic link; resolving it gives the directory of the
  // real file.
  if (::realpath(buf, real) == nullptr) return std::string(buf);
  return std::string(real);
#else
  // OpenBSD and the rest: no system call tells.
  return fromArgv0(argv0);
#endif
}

std::string RelativeFile(std::string_view name, const std::optional<std::string>& executable) {
  if (!executable) return std::string(name);
  return joinPath(DirName(*executable), name);
}

}  // namespace velto
