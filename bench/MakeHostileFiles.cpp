// Writes the hostile files of the tests into a folder, for measuring the
// programs on them (bench/hostile-bench.sh):
//   make-hostile-files DIR
#include <cstdio>
#include <string>

#include "support/HostileFiles.h"
#include "support/SavBuilder.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-hostile-files DIR\n");
    return 2;
  }
  for (const THostileFile& f : HostileFiles()) {
    const std::string path = std::string(argv[1]) + "/" + f.Name + ".sav";
    WriteFileBytes(path, f.Build());
    std::printf("%s\n", path.c_str());
  }
  return 0;
}
