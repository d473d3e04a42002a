/*
 * Turns the command line into CheckOptions in one pass from left to right, then refuses flags that
 * contradict each other. A bad argument or a help request ends the pass at once, with the flags
 * before it already set in options, so these are complete only when -1 comes back.
 */
#include "velto/check/check.h"
#include "velto/process/flags.h"

namespace velto {

int ParseCheckArguments(const std::vector<std::string>& args, CheckOptions& options, TextOut& out,
                        TextOut& err) {
  std::string usage = "usage: velto-check [-n | -t] [-r] [-c path]\n";
  usage += "  -c path  the configuration velto would read (default: the service's, ";
  usage += settings::kServiceConfig;
  usage += ")\n  -n       offline: read the file only, ask no source and no provider\n";
  usage += "  -t       send one test message to notify and one heartbeat to ping\n";
  usage += "  -r       then, if velto would run, run velto on the same file in this process\n";
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-n") {
      options.offline = true;
    } else if (a == "-t") {
      options.sendTest = true;
    } else if (a == "-r") {
      options.thenRun = true;
    } else if (a == "-c" || a == "--c") {
      if (i + 1 == args.size()) {
        err << "velto-check: -c needs a path\n" << usage;
        return 2;
      }
      // The increment steps over the path, so one that begins with "-" is not read as a flag.
      options.path = args[++i];
    } else if (a.starts_with("-c=") || a.starts_with("--c=")) {
      // Cuts at the first '=', so a path may hold more of them: "-c=a=b" gives "a=b".
      options.path = a.substr(a.find('=') + 1);
    } else if (a == "-h" || a == "-help" || a == "--help") {
      out << usage;
      return 0;
    } else {
      err << "velto-check: unknown argument " << QuoteText(a) << "\n" << usage;
      return 2;
    }
  }
  // Tested after the loop, so the order of the flags does not matter.
  if (options.offline && options.sendTest) {
    err << "velto-check: -n asks nothing, -t sends: give one of them\n" << usage;
    return 2;
  }
  if (options.thenRun && options.sendTest) {
    err << "velto-check: -t sends a test, -r runs velto: give one of them\n" << usage;
    return 2;
  }
  return -1;
}

}  // namespace velto
