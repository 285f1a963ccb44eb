// The deflate encoder: every stream inflated by zlib back to its input, at
// the edges of its own machinery (the gathered input's chunk, the block's
// symbols, the first block's fixed codes and the codes of the next ones,
// the 32 KB window, the last block, matches of the longest length), written
// in pieces of several sizes; Huffman codes cut to their length limit; and
// a sheet's XML at about zlib's ratio.

#include "export/KUVDeflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

namespace {

std::string Noise(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(random() & 0xFF);
  return s;
}

// Rows of a sheet as the workbook writer makes them.
std::string SheetRows(int count, unsigned seed) {
  std::mt19937 random(seed);
  std::string s;
  for (int r = 1; r <= count; ++r) {
    s += "<row r=\"" + std::to_string(r) + "\">";
    for (int c = 0; c < 12; ++c)
      s += "<c s=\"3\"><v>" + std::to_string(random() % (c < 6 ? 10 : 100000)) + "</v></c>";
    s += "<c t=\"inlineStr\"><is><t>R" + std::to_string(random()) + "</t></is></c></row>";
  }
  return s;
}

struct TInflated {
  int Code;
  std::string Data;
  bool AllRead;
};

TInflated Inflate(const std::string& deflated, std::size_t expected) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
  std::string out(expected + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
  z.avail_in = static_cast<uInt>(deflated.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int code = inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  const bool all = z.avail_in == 0;
  inflateEnd(&z);
  return {code, out, all};
}

std::string Deflate(TKUVDeflate& d, const std::string& data, std::size_t piece) {
  std::string out;
  const auto take = [&] {
    const auto made = d.Take();
    out.append(reinterpret_cast<const char*>(made.data()), made.size());
  };
  for (std::size_t at = 0; at < data.size(); at += piece) {
    d.Write(reinterpret_cast<const unsigned char*>(data.data()) + at, std::min(piece, data.size() - at));
    take();
  }
  d.Finish();
  take();
  return out;
}

}  // namespace

TEST(Deflate, StreamsInflateToTheirInput) {
  struct TCase {
    const char* What;
    std::string Data;
    std::size_t Chunk, BlockSymbols;
  };
  const std::string noise = Noise(100000, 1);
  const std::string seen = Noise(40000, 2);
  const TCase cases[] = {
      {"empty", "", 1 << 18, 1 << 15},
      {"one byte", "x", 1 << 18, 1 << 15},
      {"three bytes, shorter than a match", "abc", 1 << 18, 1 << 15},
      {"sheet rows across many chunks and blocks", SheetRows(3000, 3), 1 << 14, 1 << 12},
      {"sheet rows in the default sizes", SheetRows(3000, 4), 1 << 18, 1 << 15},
      {"one byte over and over: matches of 258 at distance 1", std::string(300000, 'a'), 1 << 16, 1 << 15},
      // Literals of every byte, in the fixed codes' 8- and 9-bit ranges and in codes made for them.
      {"incompressible", noise, 1 << 15, 1 << 15},
      {"a repeat exactly at the window's far end", seen.substr(0, 32768) + seen.substr(0, 1000), 1 << 18, 1 << 15},
      {"a repeat just past the window", seen.substr(0, 32769) + seen.substr(0, 1000), 1 << 18, 1 << 15},
      {"input exactly one chunk", SheetRows(60, 5).substr(0, 4096), 4096, 1 << 15},
      {"input one byte past a chunk", SheetRows(60, 5).substr(0, 4097), 4096, 1 << 15},
      {"input one byte short of a chunk", SheetRows(60, 5).substr(0, 4095), 4096, 1 << 15},
      // 70 bytes no match can take: 10 full blocks, the last one only its end.
      {"literals exactly filling the blocks", Noise(70, 6), 1 << 18, 7},
      {"one symbol a block", SheetRows(5, 7), 1 << 18, 1},
  };
  for (const TCase& c : cases)
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{65536}}) {
      if (piece == 1 && c.Data.size() > 50000) continue;
      TKUVDeflate d(c.Chunk, c.BlockSymbols);
      const std::string deflated = Deflate(d, c.Data, piece);
      const TInflated back = Inflate(deflated, c.Data.size());
      EXPECT_EQ(back.Code, Z_STREAM_END) << c.What << ", pieces of " << piece;
      EXPECT_TRUE(back.AllRead) << c.What << ": bytes after the final block";
      EXPECT_TRUE(back.Data == c.Data) << c.What << ", pieces of " << piece;
      if (c.Data == noise) {
        EXPECT_LT(deflated.size(), noise.size() + noise.size() / 100) << c.What;
      }
    }
}

// Reset starts a stream of its own: nothing of the last one is referred to.
TEST(Deflate, ResetStartsAFreshStream) {
  TKUVDeflate d(1 << 12, 1 << 10);
  const std::string first = SheetRows(200, 8), second = SheetRows(200, 8).substr(0, 30000);
  const std::string a = Deflate(d, first, 5000);
  d.Reset();
  const std::string b = Deflate(d, second, 5000);
  EXPECT_TRUE(Inflate(a, first.size()).Data == first);
  const TInflated back = Inflate(b, second.size());
  EXPECT_EQ(back.Code, Z_STREAM_END);
  EXPECT_TRUE(back.Data == second);
}

// Counts like the Fibonacci numbers make the optimal code deeper than
// deflate allows: the lengths are cut to the limit and still fill the code
// space exactly, the commoner symbol never with the longer code.
TEST(Deflate, CodeLengthsKeepTheirLimit) {
  struct TCase {
    const char* What;
    std::vector<std::uint32_t> Counts;
    int MaxBits;
  };
  std::vector<std::uint32_t> fibonacci = {1, 1};
  while (fibonacci.size() < 30) fibonacci.push_back(fibonacci[fibonacci.size() - 1] + fibonacci[fibonacci.size() - 2]);
  std::vector<std::uint32_t> sparse(286, 0);
  sparse[256] = 1;
  const TCase cases[] = {
      {"Fibonacci counts, 15 bits", fibonacci, 15},
      {"Fibonacci counts, 7 bits", std::vector<std::uint32_t>(fibonacci.begin(), fibonacci.begin() + 19), 7},
      {"one symbol in use", sparse, 15},
      {"none in use", std::vector<std::uint32_t>(30, 0), 15},
      {"equal counts", std::vector<std::uint32_t>(19, 5), 7},
  };
  for (const TCase& c : cases) {
    const std::vector<std::uint8_t> lengths = DeflateCodeLengths(c.Counts, c.MaxBits);
    ASSERT_EQ(lengths.size(), c.Counts.size()) << c.What;
    double kraft = 0;
    int coded = 0;
    for (std::size_t s = 0; s < lengths.size(); ++s) {
      EXPECT_LE(lengths[s], c.MaxBits) << c.What;
      if (c.Counts[s] > 0) {
        EXPECT_GT(lengths[s], 0) << c.What << ": symbol " << s;
      }
      if (lengths[s] > 0) {
        kraft += 1.0 / static_cast<double>(1u << lengths[s]);
        ++coded;
      }
      for (std::size_t t = 0; t < lengths.size(); ++t)
        if (c.Counts[s] > c.Counts[t] && lengths[t] > 0) {
          EXPECT_LE(lengths[s], lengths[t]) << c.What;
        }
    }
    EXPECT_GE(coded, 2) << c.What;
    EXPECT_DOUBLE_EQ(kraft, 1.0) << c.What;
  }
}

// The encoder trades search for speed; on a sheet's XML it still compresses
// about as well as zlib's fastest level.
TEST(Deflate, SheetXmlAtAboutZlibsRatio) {
  const std::string xml = SheetRows(20000, 9);
  TKUVDeflate d;
  const std::string ours = Deflate(d, xml, 1 << 20);
  uLongf zlibSize = compressBound(static_cast<uLong>(xml.size()));
  std::string zlibOut(zlibSize, '\0');
  ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(zlibOut.data()), &zlibSize,
                      reinterpret_cast<const Bytef*>(xml.data()), static_cast<uLong>(xml.size()), 1),
            Z_OK);
  EXPECT_LT(static_cast<double>(ours.size()), 1.1 * static_cast<double>(zlibSize))
      << ours.size() << " bytes against zlib's " << zlibSize << " of " << xml.size();
  EXPECT_TRUE(Inflate(ours, xml.size()).Data == xml);
}
