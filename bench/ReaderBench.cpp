// Times the case reader on one file: BuildIndex, a full ReadAll, one-case
// ReadRange; prints index bytes per case and peak memory.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "spss/KUVReader.h"
#include "spss/PLIXData.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: reader-bench FILE.sav\n");
    return 2;
  }
  const std::string file = argv[1];
  const double mb = static_cast<double>(std::filesystem::file_size(file)) / 1e6;

  auto t0 = std::chrono::steady_clock::now();
  TPLIXData doc(file);
  doc.Scan(nullptr);
  const double index = Seconds(t0);
  const auto cases = doc.CaseCount();

  TKUVReaderSPSS reader;
  reader.SetDictionary(&doc.Dictionary());
  reader.FileName = file;
  std::size_t bytes = 0;
  reader.OnCase = [&](std::string_view line) { bytes += line.size(); };
  t0 = std::chrono::steady_clock::now();
  reader.ReadAll();
  const double all = Seconds(t0);

  t0 = std::chrono::steady_clock::now();
  const int probes = 200;
  for (int i = 0; i < probes; ++i) doc.ReadCases(cases * i / probes, cases * i / probes, [](std::string_view) {});
  const double one = Seconds(t0) / probes;

  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("%-40s %8.1f MB %9lld cases %4d vars | BuildIndex %7.3f s (%6.0f MB/s) | ReadAll %7.3f s (%5.2f M cases/s) | "
              "ReadRange(1) %6.1f us | index %5.1f B/case | peak RSS %6.1f MB\n",
              std::filesystem::path(file).filename().c_str(), mb, static_cast<long long>(cases), doc.VariableCount(),
              index, mb / index, all, static_cast<double>(cases) / all / 1e6, one * 1e6,
              cases ? static_cast<double>(doc.Reader()->IndexBytes()) / static_cast<double>(cases) : 0.0,
              static_cast<double>(ru.ru_maxrss) / 1024.0);
  return bytes > 0 || cases == 0 ? 0 : 1;
}
