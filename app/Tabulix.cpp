// The program entry of the viewer.

#include <cstring>
#include <iostream>

#include "foundation/QOVLang.h"
#include "shell/PLIXApp.h"

namespace {

constexpr const char* kUsage =
    "Usage:\n"
    "  tabulix [-lang:enu|-lang:plk] [FILE.sav ...]\n"
    "  tabulix --help | --version\n";

constexpr const char* kHelp =
    "\n"
    "Opens each FILE (an SPSS data file, .sav, .zsav or .por) in its own window. When\n"
    "Tabulix is running already, the files open there instead.\n"
    "\n"
    "Options:\n"
    "  -lang:enu, -lang:plk  Show the program in English or in Polish for this run.\n"
    "  --help                Print this help and end.\n"
    "  --version             Print the version and end.\n"
    "\n"
    "To show or export a file without a window: tabulix-cli --help.\n";

// --help and --version are answered on the terminal, without a window; any other
// parameter is a file or an option of the program. Gives the exit code when answered.
bool AnswerInfoOption(int argc, char** argv, int& code) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::cout << kUsage << kHelp;
      code = 0;
      return true;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::cout << "tabulix " << TABULIX_VERSION << "\n";
      code = 0;
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (int code = 0; AnswerInfoOption(argc, argv, code)) return code;
  const int code = RunApplication<TPLIXApp>(argc, argv);
  FinalizeLangManager();
  return code;
}
