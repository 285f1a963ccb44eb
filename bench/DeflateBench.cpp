// The workbook's deflate encoder beside zlib's level 1 (what the writer used
// before, streamed in the same 1 MB pieces) and libdeflate's level 1 (whole
// buffer at once, which a streaming writer cannot use): CPU seconds of the
// compressing thread, input speed and output size of each, on one file (a
// sheet's XML from deflate-bench.sh). Our stream is inflated by zlib and
// compared with the input before anything is reported.
//
//   deflate-bench FILE [ROUNDS]

#include <libdeflate.h>
#include <time.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "export/KUVDeflate.h"

namespace {

// Pieces of 1 MB, fed to both streaming encoders the same way.
constexpr std::size_t kPiece = 1 << 20;

// CPU time of the calling thread only, so time spent waiting or in other threads is not counted.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Takes the produced bytes after every piece so the encoder is drained as it goes, and the bytes
// left after Finish last; the whole stream is returned so InflatesBack can check it.
std::string Ours(const std::string& in) {
  TKUVDeflate d;
  std::string out;
  for (std::size_t at = 0; at < in.size(); at += kPiece) {
    d.Write(reinterpret_cast<const unsigned char*>(in.data()) + at, std::min(kPiece, in.size() - at));
    const auto made = d.Take();
    out.append(reinterpret_cast<const char*>(made.data()), made.size());
  }
  d.Finish();
  const auto made = d.Take();
  out.append(reinterpret_cast<const char*>(made.data()), made.size());
  return out;
}

std::size_t Zlib(const std::string& in) {
  z_stream z{};
  // Raw deflate (negative window bits, no zlib header) at level 1; only the output's size is kept,
  // and the buffer is reused.
  deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::vector<unsigned char> out(1 << 18);
  std::size_t total = 0;
  // The <= lets an empty input run once with Z_FINISH. With 2 MB in, the second piece reaches the
  // end and finishes; without the break, at would then equal 2 MB and the loop would run again on
  // a finished stream.
  for (std::size_t at = 0; at <= in.size(); at += kPiece) {
    const std::size_t piece = std::min(kPiece, in.size() - at);
    const int flush = at + piece >= in.size() ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data() + at));
    z.avail_in = static_cast<uInt>(piece);
    int rc;
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      rc = deflate(&z, flush);
      total += out.size() - z.avail_out;
    } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    if (flush == Z_FINISH) break;
  }
  deflateEnd(&z);
  return total;
}

std::size_t Libdeflate(const std::string& in) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(1);
  // Sized by the bound so one call compresses the whole buffer.
  std::vector<char> out(libdeflate_deflate_compress_bound(c, in.size()));
  const std::size_t n = libdeflate_deflate_compress(c, in.data(), in.size(), out.data(), out.size());
  libdeflate_free_compressor(c);
  return n;
}

bool InflatesBack(const std::string& deflated, const std::string& in) {
  z_stream z{};
  inflateInit2(&z, -MAX_WBITS);
  // One byte more than the input gives room to a stream that inflates past it, so back then
  // differs in length.
  std::string back(in.size() + 1, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
  z.avail_in = static_cast<uInt>(deflated.size());
  z.next_out = reinterpret_cast<Bytef*>(back.data());
  z.avail_out = static_cast<uInt>(back.size());
  const int rc = inflate(&z, Z_FINISH);
  back.resize(z.total_out);
  inflateEnd(&z);
  return rc == Z_STREAM_END && back == in;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: deflate-bench FILE [ROUNDS]\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  const std::string in((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Three rounds by default; a count that atoi reads as 0 or less becomes 1.
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  // Checked before any timing, so no figures are printed for a stream that does not inflate back
  // to the input.
  if (!InflatesBack(Ours(in), in)) {
    std::fprintf(stderr, "deflate-bench: our stream does not inflate to the input\n");
    return 1;
  }
  std::printf("%zu bytes in, median CPU of %d rounds\n%-22s %9s %9s %12s %7s\n", in.size(), rounds, "encoder", "cpu-s",
              "MB/s", "bytes out", "ratio");
  const auto report = [&](const char* name, auto&& run) {
    std::vector<double> times;
    std::size_t size = 0;
    for (int r = 0; r < rounds; ++r) {
      const double start = ThreadSeconds();
      size = run();
      times.push_back(ThreadSeconds() - start);
    }
    std::sort(times.begin(), times.end());
    // The middle of the sorted times, the upper one for an even count: 4 rounds take times[2].
    const double t = times[times.size() / 2];
    std::printf("%-22s %9.3f %9.0f %12zu %7.2f\n", name, t, static_cast<double>(in.size()) / t / 1e6, size,
                static_cast<double>(in.size()) / static_cast<double>(size));
  };
  report("ours (streaming)", [&] { return Ours(in).size(); });
  report("zlib 1 (streaming)", [&] { return Zlib(in); });
  report("libdeflate 1 (whole)", [&] { return Libdeflate(in); });
  return 0;
}
