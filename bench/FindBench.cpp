// Times one find over a file through the engine, as the find bar runs it:
// the document indexed first (timed apart), then TPLIXFind from the first
// cell. Wall and CPU seconds (user + system, both threads of the process).
//
//   find-bench FILE TEXT [--variable NAME] [--values] [--labels] [--whole] [--view]
//
// --view searches through a view order (every case, in file order) as a
// sorted or filtered view does: one pass marks the matching cases first.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "BenchClock.h"
#include "spss/PLIXData.h"
#include "spss/PLIXFind.h"
#include "spss/PLIXSort.h"

namespace {

double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: find-bench FILE TEXT [--variable NAME] [--values] [--labels] [--whole] [--view]\n");
    return 2;
  }
  TPLIXFindOptions options;
  options.Text = argv[2];
  std::string variable;
  bool view = false;
  for (int i = 3; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--variable") && i + 1 < argc) variable = argv[++i];
    else if (!std::strcmp(argv[i], "--values")) options.ShownText = false;
    else if (!std::strcmp(argv[i], "--labels")) options.Labels = true;
    else if (!std::strcmp(argv[i], "--whole")) options.WholeCell = true;
    else if (!std::strcmp(argv[i], "--view")) view = true;
  }
  try {
    auto t0 = std::chrono::steady_clock::now();
    double c0 = CpuSeconds();
    TPLIXData doc(argv[1]);
    doc.Scan(nullptr);
    const double indexWall = Seconds(t0), indexCpu = CpuSeconds() - c0;
    if (!variable.empty()) {
      options.Variable = FindVariable(doc.Dictionary(), variable);
      if (options.Variable < 0) {
        std::fprintf(stderr, "find-bench: no variable %s\n", variable.c_str());
        return 2;
      }
    }
    TPLIXCaseOrder order;
    if (view) {
      order.resize(static_cast<std::size_t>(doc.CaseCount()));
      for (std::size_t k = 0; k < order.size(); ++k) order[k] = static_cast<std::int64_t>(k);
    }
    t0 = std::chrono::steady_clock::now();
    c0 = CpuSeconds();
    TPLIXFind find(doc.Dictionary(), doc.Source(), options);
    find.Indexed = doc.Reader();
    if (view) find.Order = &order;
    const TPLIXFindHit hit = find.Next(0, -1);
    const double wall = Seconds(t0), cpu = CpuSeconds() - c0;
    std::printf("%.3f %.3f %s %lld %d %.3f %.3f\n", wall, cpu, hit.Found ? "found" : "none",
                static_cast<long long>(hit.Case + 1), hit.Variable, indexWall, indexCpu);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "find-bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
