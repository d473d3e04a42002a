#include "velto/process/startup.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string_view>

#ifdef __linux__
#include <sys/prctl.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace velto {

void OpenMissingStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one, as those below it are open.
    int opened = ::open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

void IgnoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

namespace {

// Async-signal-safe only: getpid, _exit, signal and raise.
extern "C" void endAtOnce(int number) {
  if (::getpid() == 1) ::_exit(128 + number);
  ::signal(number, SIG_DFL);
  ::raise(number);
}

}  // namespace

void EndOnSignals() {
  for (int number : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction action {};
    action.sa_handler = endAtOnce;
    sigemptyset(&action.sa_mask);
    ::sigaction(number, &action, nullptr);
  }
}

void ForgetTlsKeyLog() { ::unsetenv("SSLKEYLOGFILE"); }

void KeepSecretsOutOfCores() {
  struct rlimit none {};
  ::setrlimit(RLIMIT_CORE, &none);
#ifdef __linux__
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

void KeepMallocSmall() {
#if defined(__GLIBC__)
  // Runs are few and short; an arena per overlapping run would each keep a few hundred KiB.
  mallopt(M_ARENA_MAX, 1);
  // Fixed values also stop glibc from raising them after each large free.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
#endif
}

std::string TimeZoneFile(const char* tz, const char* tzdir) {
  if (tz == nullptr) return "/etc/localtime";
  std::string_view name = tz;
  if (name.starts_with(':')) name.remove_prefix(1);
  if (name.empty()) return {};  // UTC, no file
  if (name.starts_with('/')) return std::string(name);
  std::string dir = tzdir && *tzdir ? tzdir : "/usr/share/zoneinfo";
  return dir + "/" + std::string(name);
}

std::string TimeZoneProblem(const char* tz, const char* tzdir) {
  std::string file = TimeZoneFile(tz, tzdir);
  if (tz == nullptr || file.empty() || ::access(file.c_str(), R_OK) == 0) return "";
  // A rule: a name of three letters or more (or <...>), then an offset.
  std::string_view v = tz;
  if (v.starts_with(':')) v.remove_prefix(1);
  size_t letters = 0;
  while (letters < v.size() && std::isalpha(static_cast<unsigned char>(v[letters]))) ++letters;
  bool rule = v.starts_with('<') || (letters >= 3 && letters < v.size() &&
                                     (std::isdigit(static_cast<unsigned char>(v[letters])) ||
                                      v[letters] == '+' || v[letters] == '-'));
  if (rule && v.find('/') == std::string_view::npos) return "";
  return "TZ \"" + std::string(tz) + "\" names a zone this system does not have (no " + file +
         "): the log's times are UTC";
}

void SettleTimeZone() {
  std::string file = TimeZoneFile(std::getenv("TZ"), std::getenv("TZDIR"));
  struct stat info {};
  // A name that is no file at all is read as a rule ("CST-8") or means UTC: no risk there.
  if (file.empty() || ::stat(file.c_str(), &info) != 0 || S_ISREG(info.st_mode)) {
    ::tzset();
    return;
  }
  ::setenv("TZ", "UTC0", 1);
  ::tzset();
}

}  // namespace velto
