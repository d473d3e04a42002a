// velto and velto-check as one executable, chosen by the name it is started under: velto-check
// is a link to it. Any other name is velto, so velto's command line is unchanged.
#include <string_view>

#include "velto/process/programs.h"

int main(int argc, char** argv) {
  std::string_view name = argc > 0 && argv[0] ? argv[0] : "velto";
  if (size_t slash = name.rfind('/'); slash != std::string_view::npos)
    name.remove_prefix(slash + 1);
  return name == "velto-check" ? velto::CheckProgram(argc, argv) : velto::VeltoProgram(argc, argv);
}
