// velto-check: says what velto would make of its configuration, and, unless -n, what the
// address sources and DNSPod say about each name. It never changes a record. With -r it then
// becomes velto on the same file, so that a container's first process checks before it runs.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "quire/quire.h"
#include "velto/base/settings.h"
#include "velto/base/write_all.h"
#include "velto/check/check.h"
#include "velto/config/config.h"
#include "velto/net/http.h"
#include "velto/process/programs.h"
#include "velto/process/relative_file.h"
#include "velto/process/startup.h"
#include "velto/text/log.h"

namespace velto {

namespace {

// velto beside this executable, in this process's place: the same PID, so the signals a
// container's runtime sends reach velto itself.
int runVelto(const char* argv0, const std::string& config) {
  std::string velto = RelativeFile("velto", ExecutablePath(argv0));
  std::vector<char*> args = {velto.data(), const_cast<char*>("-c"),
                             const_cast<char*>(config.c_str()), nullptr};
  ::execv(velto.c_str(), args.data());
  WriteAll(STDERR_FILENO, "velto-check: cannot run " + velto + ": " + std::strerror(errno) + "\n");
  return 1;
}

}  // namespace

int CheckProgram(int argc, char** argv) {
  OpenMissingStandardDescriptors();
  IgnoreBrokenPipes();
  EndOnSignals();
  ForgetTlsKeyLog();
  KeepSecretsOutOfCores();  // it reads the same secrets velto does
  CheckOptions options;
  options.path = settings::kServiceConfig;
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  TextOut out, err;
  int parsed = ParseCheckArguments(args, options, out, err);
  WriteAll(STDOUT_FILENO, out.text);
  WriteAll(STDERR_FILENO, err.text);
  if (parsed >= 0) return parsed;
  options.journal = IsJournalStream(std::getenv("JOURNAL_STREAM"), 1);
  int status = 0;
  {
    HttpSettings httpSettings;
    // The file's contact, as velto's; the report reads the rest from this one load.
    quire::Quire ini;
    if (auto e = ini.LoadFile(options.path)) options.unreadable = e->message;
    options.ini = &ini;
    httpSettings.userAgent = ConfigFrom(ini).UserAgent();
    HttpClient http(httpSettings);
    options.transport = HttpTransport(http);
    options.throughProxy = [env = ProcessEnvironment()](const std::string& url) {
      return GoesThroughProxy(url, ChooseProxy(url, env));
    };
    status = Check(options, out);
  }
  // All of the report before velto's banner, which comes from the same descriptor after exec.
  WriteAll(STDOUT_FILENO, out.text);
  if (status != 0 || !options.thenRun) return status;
  return runVelto(argc > 0 ? argv[0] : nullptr, options.path);
}

}  // namespace velto
