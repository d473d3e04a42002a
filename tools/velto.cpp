// velto: keeps the A and AAAA records of DNSPod-hosted names on this host's public addresses.
#ifdef __OpenBSD__
#include <err.h>
#include <unistd.h>

#include <cstdlib>
#endif

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "velto/base/settings.h"
#include "velto/base/text_out.h"
#include "velto/base/write_all.h"
#include "velto/config/config.h"
#include "velto/config/config_file.h"
#include "velto/net/http.h"
#include "velto/process/flags.h"
#include "velto/process/programs.h"
#include "velto/process/relative_file.h"
#include "velto/process/startup.h"
#include "velto/run/daemon.h"
#include "velto/run/sources.h"
#include "velto/text/log.h"

namespace velto {

void Welcome(int fd) {
  const std::string rule(40, '-');
  TextOut out;
  out << "welcome to our website " << settings::kWebsite << "\n"
      << rule << "\n"
      << "腾讯扣扣：" << settings::kImNumber << "\n"
      << "电子邮箱：" << settings::kEmail << "\n"
      << rule << "\n";
  WriteAll(fd, out.text);
}

int VeltoProgram(int argc, char** argv) {
  OpenMissingStandardDescriptors();
  IgnoreBrokenPipes();
  EndOnSignals();
  ForgetTlsKeyLog();
  Welcome(STDOUT_FILENO);

  std::string defaultConfig =
      *settings::kDefaultConfig
          ? settings::kDefaultConfig
          : RelativeFile("velto.ini", ExecutablePath(argc > 0 ? argv[0] : nullptr));
  std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  Flags flags = ParseFlags(argc > 0 ? argv[0] : "velto", args, defaultConfig);
  if (!flags.ok) {
    WriteAll(STDERR_FILENO, flags.diagnostics);
    return 2;
  }

  Config config = GetIniConfig(flags.config);
  if (config.Empty()) {
    // A daemon with nothing to keep stays quiet; a job that checked nothing must not say it
    // worked.
    if (!config.Once) return 0;
    WriteAll(STDERR_FILENO, "velto: once = yes, but nothing was checked: " + config.WhyEmpty() +
                                " (velto-check -n says why)\n");
    return 1;
  }
  KeepSecretsOutOfCores();
  SettleTimeZone();

#ifdef __OpenBSD__
  // The configuration is read; from here on only sockets, name look-ups and the trusted roots
  // that each TLS handshake reads, and nothing else of the file system is even visible.
  for (const char* env : {"SSL_CERT_FILE", "SSL_CERT_DIR"})
    if (const char* path = std::getenv(env); path && *path) unveil(path, "r");
  for (const char* path : {settings::kCaDir, "/etc/ssl", "/etc/resolv.conf", "/etc/hosts"})
    unveil(path, "r");  // a path that does not exist is no error worth stopping for
  for (const std::string& path : FilesToWatch(config)) unveil(path.c_str(), "r");  // file sources
  if (!config.StatusFile.empty() && !StatusFileProblem(config.StatusFile))
    unveil(config.StatusFile.substr(0, config.StatusFile.rfind('/') + 1).c_str(), "rwc");
  if (unveil(nullptr, nullptr) == -1) err(1, "unveil");
  // An interface source reads the interface list (a routing sysctl) and its addresses' flags.
  if (pledge(PledgePromises(config).c_str(), nullptr) == -1) err(1, "pledge");
#endif

  KeepMallocSmall();
  HttpGlobalInit();  // before the first run's thread starts
  HttpSettings httpSettings;
  httpSettings.userAgent = config.UserAgent();
  HttpClient http(httpSettings);
  // Under systemd each line carries its priority, so journalctl -p warning shows the failures.
  Logger log(StandardErrorSink(), {}, IsJournalStream(std::getenv("JOURNAL_STREAM")));
  if (std::string zone = TimeZoneProblem(std::getenv("TZ"), std::getenv("TZDIR"));
      config.Verbose && !zone.empty())
    log.Print(zone, Priority::Warning);
  if (config.Once) return static_cast<int>(RunOnce(config, http, log));
  if (RunDaemon(config, http, log) == ScheduleEnd::CannotRun) {
    WriteAll(STDERR_FILENO,
             "velto: cannot start an update run: no thread and no memory to spare\n");
    return 1;
  }
  return 0;
}

}  // namespace velto
