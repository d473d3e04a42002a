// velto-check: says what velto would make of its configuration, and, unless -n, what the
// address sources and DNSPod say about each name. It never changes a record.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "quire/quire.h"
#include "velto/check.h"
#include "velto/config.h"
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
  // The file's contact, as velto's; Check reads the rest, the secret files included, once.
  quire::Quire ini;
  ini.LoadFile(options.path);
  httpSettings.userAgent = ConfigFrom(ini).UserAgent();
  HttpClient http(httpSettings);
  options.transport = HttpTransport(http);
  options.throughProxy = [env = ProcessEnvironment()](const std::string& url) {
    return GoesThroughProxy(url, ChooseProxy(url, env));
  };
  return Check(options, std::cout);
}
