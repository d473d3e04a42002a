// The command line: one option, -c, with the option syntax and messages users know from Go
// programs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velto {

struct Flags {
  std::string config;       // the value of -c, or the default
  bool ok = true;           // false: print `diagnostics` on stderr and exit with status 2
  std::string diagnostics;  // the error line (if any) and the usage text
};

// Parses the arguments after the program name. Parsing stops at the first argument that does
// not start with "-", at a lone "-", or after "--"; what follows is ignored.
Flags ParseFlags(std::string_view program, const std::vector<std::string_view>& args,
                 const std::string& defaultConfig);

// The three-line usage text, each line ended by LF.
std::string UsageText(std::string_view program, std::string_view defaultConfig);

// `text` as a double-quoted string with quotes, backslashes and unprintable characters escaped.
std::string QuoteText(std::string_view text);

}  // namespace velto
