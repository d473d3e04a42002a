#include "velto/check/check.h"

#include <cstdlib>

#include "quire/quire.h"
#include "velto/check/check_warnings.h"
#include "velto/check/offline.h"
#include "velto/check/online.h"
#include "velto/check/report.h"
#include "velto/config/config.h"
#include "velto/config/config_file.h"
#include "velto/process/startup.h"
#include "velto/run/sources.h"
#include "velto/text/blotter.h"
#include "velto/text/clean.h"

namespace velto {
namespace {

// The report as written, before cleaning; `secrets` gets what the file holds that must not
// be shown.
int report(const CheckOptions& options, Report& out, std::vector<std::string>& secrets) {
  out.Info() << "velto-check: " << options.path << "\n";
  quire::Quire own;
  std::string unreadable = options.unreadable;
  if (!options.ini)
    if (auto e = own.LoadFile(options.path)) unreadable = e->message;
  const quire::Quire& ini = options.ini ? *options.ini : own;
  if (!unreadable.empty()) {
    out.Problem() << "  cannot read it: " << unreadable << "\n";
    out.Problem() << "velto would not run: it would print its banner and exit 0\n";
    return 1;
  }
  bool good = FileFindings(ini, out);
  Config config = ConfigFrom(ini);  // read as velto reads it, from the one load
  std::vector<SecretFileProblem> secretFiles = ReadSecretFiles(ini, config);
  secrets = config.Secrets();
  // Every line of these is a warning.
  TextOut warnings;
  OwnershipWarnings(options.path, !secrets.empty(), warnings);
  for (const SecretFile& f : kSecretFiles)
    if (std::string path(ini.GetString("common", f.fileKey)); !path.empty())
      OwnershipWarnings(path, true, warnings);
  out.Warning() << warnings.text;
  for (const SecretFileProblem& p : secretFiles) {
    if (!p.unusable) {
      out.Warning() << "  warning: " << p.key << ": " << p.why << "\n";
      continue;
    }
    out.Problem() << "  " << Padded(p.key) << "not usable: " << p.why << "\n";
    good = false;
  }
  if (std::string zone = TimeZoneProblem(std::getenv("TZ"), std::getenv("TZDIR")); !zone.empty())
    out.Warning() << "  warning: " << zone << "\n";
  warnings.text.clear();
  LineWarnings(ini.Data(), warnings);
  ValueWarnings(ini, config, warnings);
  out.Warning() << warnings.text;
  good = SectionLines(ini, out) && good;
  good = SettingLines(ini, config, out) && good;
  if (options.sendTest) return NotifyTest(options, config, out);
  if (config.Empty()) {
    out.Problem() << "velto would not run: " << config.WhyEmpty()
                  << (config.Once ? "; with once = yes it would say so and exit 1\n"
                                  : "; it would print its banner and exit 0\n");
    return 1;
  }
  if (options.offline) {
    out.Info() << "velto would run: " << config.DomainList.size() << " name"
               << (config.DomainList.size() == 1 ? "" : "s") << " (offline: nothing asked)\n";
    return good ? 0 : 1;
  }
  // The built-in sources in the order the file's site asks them.
  CheckOptions online = options;
  online.echoUrls = ForSite(options.echoUrls, config.Service);
  online.echo6Urls = ForSite(options.echo6Urls, config.Service);
  good = OnlineReport(online, config, out) && good;
  out.Weighed(good ? Priority::Info : Priority::Error)
      << (good ? "velto would run, and everything above is usable\n"
               : "velto would run, but something above is not usable\n");
  return good ? 0 : 1;
}

}  // namespace

int Check(const CheckOptions& options, TextOut& out) {
  Report report;
  std::vector<std::string> secrets;
  int status = velto::report(options, report, secrets);
  // Every line goes out as velto's reason lines do: a provider's message may echo the token,
  // and a record or a section name may hold anything.
  SecretBlotter blotter(secrets);
  for (const ReportLine& line : report.Lines()) {
    if (options.journal) out << '<' << static_cast<int>(line.priority) << '>';
    out << CleanText(line.unblotted ? line.text : blotter.Blot(line.text)) << "\n";
  }
  return status;
}

}  // namespace velto
