// velto-check: says what velto would make of its configuration, and, unless -n, what the
// address sources and DNSPod say about each name. It never changes a record.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "velto/check.h"
#include "velto/config.h"
#include "velto/config_file.h"
#include "velto/http.h"
#include "velto/log.h"
#include "velto/settings.h"
#include "velto/startup.h"

int main(int argc, char** argv) {
  using namespace velto;
  OpenMissingStandardDescriptors();
  IgnoreBrokenPipes();
  ForgetTlsKeyLog();
  KeepSecretsOutOfCores();  // it reads the same secrets velto does
  CheckOptions options;
  options.path = settings::kServiceConfig;
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (int status = ParseCheckArguments(args, options, std::cout, std::cerr); status >= 0)
    return status;
  options.journal = IsJournalStream(std::getenv("JOURNAL_STREAM"), 1);
  HttpSettings httpSettings;
  httpSettings.userAgent =
      GetIniConfig(options.path).UserAgent();  // the file's contact, as velto's
  HttpClient http(httpSettings);
  options.transport = HttpTransport(http);
  options.throughProxy = [env = ProcessEnvironment()](const std::string& url) {
    return GoesThroughProxy(url, ChooseProxy(url, env));
  };
  return Check(options, std::cout);
}
