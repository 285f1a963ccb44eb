// The program entry of the viewer.

#include "foundation/QOVLang.h"
#include "shell/PLIXApp.h"

int main(int argc, char** argv) {
  const int code = RunApplication<TPLIXApp>(argc, argv);
  FinalizeLangManager();
  return code;
}
