// Times the case reader on one file: BuildIndex, a full ReadAll, random
// access (one case, a screen of rows, the last row right after indexing);
// prints the index's size and the peak memory after indexing and at the end.

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <type_traits>
#include <vector>

#include "BenchClock.h"
#include "spss/KUVReader.h"
#include "spss/PLIXData.h"

namespace {

// The delimited exports' decoding alone: each case's trimmed fields packed
// into memory used again and again, with nobody writing them out. 0 for an
// engine built before the reader could pack (a BASE of speed-bench.sh).
template <class TReader>
double TimePacked(TReader& reader, TPLIXData& doc, const std::string& file) {
  if constexpr (requires { reader.PackSpans = nullptr; reader.PackRoom(); }) {
    using TSpan = std::remove_pointer_t<decltype(reader.PackSpans)>;
    reader.SetDictionary(&doc.Dictionary());
    reader.FileName = file;
    reader.PackFields = true;
    const std::size_t room = reader.PackRoom();
    std::vector<char> text(std::max<std::size_t>(std::size_t(1) << 20, 4 * room));
    std::vector<TSpan> spans(doc.Dictionary().Count());
    auto aim = [&] {
      reader.PackBase = text.data();
      reader.PackText = text.data();
      reader.PackSpans = spans.data();
    };
    aim();
    reader.OnCase = [&](std::string_view) {
      if (static_cast<std::size_t>(text.data() + text.size() - reader.PackText) < room) aim();
    };
    const auto t0 = std::chrono::steady_clock::now();
    reader.ReadAll();
    return Seconds(t0);
  } else {
    return 0;
  }
}

}  // namespace

// The middle of the times taken.
double Median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  const std::size_t n = times.size();
  return n == 0 ? 0 : n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: reader-bench FILE.sav [--no-readall] [--rounds N]\n");
    return 2;
  }
  const std::string file = argv[1];
  bool readAll = true;
  int rounds = 1;  // of ReadAll and packed, whose median is printed: one run swings on a busy machine
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--no-readall") readAll = false;
    else if (arg == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
  }
  const double mb = static_cast<double>(std::filesystem::file_size(file)) / 1e6;

  auto t0 = std::chrono::steady_clock::now();
  TPLIXData doc(file);
  doc.Scan(nullptr);
  const double index = Seconds(t0);
  const auto cases = doc.CaseCount();
  const double openedMB = PeakMB();

  // The viewer's jump to the end: the first read after indexing.
  t0 = std::chrono::steady_clock::now();
  std::size_t got = 0;
  if (cases > 0) doc.ReadCases(cases - 1, cases - 1, [&](std::string_view) { ++got; });
  const double last = Seconds(t0);

  std::vector<double> alls, packs;
  std::size_t bytes = 0;
  for (int r = 0; readAll && r < rounds; ++r) {
    TKUVReaderSPSS reader;
    reader.SetDictionary(&doc.Dictionary());
    reader.FileName = file;
    reader.OnCase = [&](std::string_view line) { bytes += line.size(); };
    t0 = std::chrono::steady_clock::now();
    reader.ReadAll();
    alls.push_back(Seconds(t0));
    TKUVReaderSPSS packer;
    packs.push_back(TimePacked(packer, doc, file));
  }
  const double all = Median(alls);
  const double packed = Median(packs);

  // Random cases all over the file, then screens of 50 rows.
  std::mt19937_64 rng(42);
  const int probes = 2000;
  std::vector<std::int64_t> at(probes);
  for (auto& k : at) k = cases > 0 ? static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(cases)) : 0;
  t0 = std::chrono::steady_clock::now();
  if (cases > 0)
    for (std::int64_t k : at) doc.ReadCases(k, k, [&](std::string_view) { ++got; });
  const double one = Seconds(t0) / probes;
  t0 = std::chrono::steady_clock::now();
  if (cases > 0)
    for (std::int64_t k : at) {
      const std::int64_t first = std::min<std::int64_t>(k, std::max<std::int64_t>(cases - 50, 0));
      doc.ReadCases(first, std::min<std::int64_t>(first + 49, cases - 1), [&](std::string_view) { ++got; });
    }
  const double screen = Seconds(t0) / probes;

  std::printf("%-34s %8.1f MB %9lld cases | BuildIndex %7.3f s | ReadAll %7.3f s (%5.2f M cases/s) | packed %7.3f s | "
              "1 case %6.1f us | 50 rows %6.1f us | last row %6.1f us | index %8.3f MB (%5.2f B/case) | "
              "peak RSS opened %6.1f MB, end %6.1f MB\n",
              std::filesystem::path(file).filename().c_str(), mb, static_cast<long long>(cases), index, all,
              all > 0 ? static_cast<double>(cases) / all / 1e6 : 0.0, packed, one * 1e6, screen * 1e6, last * 1e6,
              static_cast<double>(doc.Reader()->IndexBytes()) / 1e6,
              cases ? static_cast<double>(doc.Reader()->IndexBytes()) / static_cast<double>(cases) : 0.0, openedMB,
              PeakMB());
  return (bytes > 0 || !readAll || cases == 0) && (got > 0 || cases == 0) ? 0 : 1;
}
