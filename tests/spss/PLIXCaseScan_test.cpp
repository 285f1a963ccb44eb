// The case scan: every case once, in blocks whatever their size, values as
// the file holds them, and a stop that comes from another thread.

#include "spss/PLIXCaseScan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <thread>

#include "foundation/QOVLang.h"
#include "foundation/QOVStrings.h"
#include "spss/PLIXData.h"
#include "support/SavBuilder.h"

namespace {

// Numbers whose print format hides digits (F4.1, F2.0) and strings across
// segments, in every compression.
SavBuilder Values(int count, int compression) {
  SavBuilder b;
  b.compression = compression;
  b.vars = {{"X", 0, 1, 4}, {"LONG", 300}, {"N", 0, 0, 2}};
  for (int i = 0; i < count; ++i)
    b.cases.push_back({i % 7 == 0 ? Sys() : Num(i / 3.0), Str(std::string(static_cast<std::size_t>(i % 290), 'a' + i % 26) + "|"),
                       Num(i * 1000.0)});
  return b;
}

struct TSeen {
  std::vector<double> X, N;
  std::vector<std::string> Long;
  std::vector<std::int64_t> Firsts;
};

TSeen ScanAll(TPLIXData& doc, std::vector<int> vars, std::size_t blockCases) {
  TSeen seen;
  TPLIXCaseScan scan(doc.Dictionary(), doc.Source(), vars);
  scan.BlockCases = blockCases;
  scan.OnBlock = [&](const TPLIXCaseBlock& block) {
    EXPECT_EQ(block.First, static_cast<std::int64_t>(seen.X.size()));
    seen.Firsts.push_back(block.First);
    for (std::size_t r = 0; r < block.Count; ++r) {
      seen.X.push_back(block.Number(2, r));
      seen.Long.emplace_back(block.Text(1, r));
      seen.N.push_back(block.Number(0, r));
    }
  };
  scan.Run();
  EXPECT_EQ(scan.CasesRead(), static_cast<std::int64_t>(seen.X.size()));
  return seen;
}

}  // namespace

TEST(CaseScan, EveryCaseOnceWithExactValuesInAnyBlockSize) {
  for (int compression : {0, 1, 2}) {
    const int count = 100;
    TPLIXData doc(Values(count, compression).WriteTemp("scan" + std::to_string(compression)));
    for (std::size_t block : {1u, 7u, 50u, 99u, 100u, 101u}) {
      // Columns in an order of their own: N, LONG, X.
      const TSeen seen = ScanAll(doc, {2, 1, 0}, block);
      ASSERT_EQ(seen.X.size(), static_cast<std::size_t>(count)) << compression << "/" << block;
      EXPECT_EQ(seen.Firsts.size(), (count + block - 1) / block);
      for (int i = 0; i < count; ++i) {
        if (i % 7 == 0) EXPECT_TRUE(IsSystemMissing(seen.X[static_cast<std::size_t>(i)]));
        else EXPECT_EQ(seen.X[static_cast<std::size_t>(i)], i / 3.0) << i;  // not 0.3 as F4.1 shows it
        EXPECT_EQ(seen.N[static_cast<std::size_t>(i)], i * 1000.0) << i;  // not ** as F2.0 shows it
        const std::string text = std::string(static_cast<std::size_t>(i % 290), 'a' + i % 26) + "|";
        EXPECT_EQ(seen.Long[static_cast<std::size_t>(i)], text + std::string(300 - text.size(), ' '));
      }
    }
  }
}

TEST(CaseScan, NoVariablesStillCountsTheCases) {
  TPLIXData doc(Values(10, 1).WriteTemp("scannone"));
  TPLIXCaseScan scan(doc.Dictionary(), doc.Source(), {});
  std::size_t rows = 0;
  scan.OnBlock = [&](const TPLIXCaseBlock& block) { rows += block.Count; };
  scan.Run();
  EXPECT_EQ(rows, 10u);
}

// Stop from another thread while blocks arrive: the scan ends with EKUVStopped
// before reaching the end; a Stop before Run stops at once.
TEST(CaseScan, StopFromAnotherThread) {
  TPLIXData doc(Values(20000, 1).WriteTemp("scanstop"));
  TPLIXCaseScan scan(doc.Dictionary(), doc.Source(), {0});
  scan.BlockCases = 16;
  std::atomic<int> blocks{0};
  scan.OnBlock = [&](const TPLIXCaseBlock&) {
    if (++blocks == 3) {
      std::thread stopper([&scan] { scan.Stop(); });
      stopper.join();
    }
  };
  EXPECT_THROW(scan.Run(), EKUVStopped);
  EXPECT_LT(scan.CasesRead(), 20000);

  TPLIXCaseScan early(doc.Dictionary(), doc.Source(), {0});
  early.Stop();
  EXPECT_THROW(early.Run(), EKUVStopped);
  EXPECT_EQ(early.CasesRead(), 0);
}

TEST(CaseScan, ProgressReachesTheEnd) {
  TPLIXData doc(Values(50, 2).WriteTemp("scanprogress"));
  TPLIXCaseScan scan(doc.Dictionary(), doc.Source(), {0});
  scan.BlockCases = 10;
  std::vector<double> fractions;
  scan.OnProgress = [&](double f) { fractions.push_back(f); };
  scan.Run();
  ASSERT_FALSE(fractions.empty());
  EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
  EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
}

// Read through the packed fields, numbers are the very doubles of the case
// lines and strings the same without their blanks, in every compression and
// through ranges too.
TEST(CaseScan, PackedGivesTheSameValues) {
  for (int compression : {0, 1, 2}) {
    SavBuilder b = Values(300, compression);
    b.cases[5][1] = Str("  leading blanks");
    TPLIXData doc(b.WriteTemp("scanpacked" + std::to_string(compression)));
    doc.Scan(nullptr);
    const TSeen lines = ScanAll(doc, {2, 1, 0}, 64);
    for (bool range : {false, true}) {
      TPLIXCaseScan scan(doc.Dictionary(), doc.Source(), {2, 1, 0});
      scan.Packed = true;
      scan.BlockCases = 64;
      std::size_t k = range ? 10 : 0;
      scan.OnBlock = [&](const TPLIXCaseBlock& block) {
        for (std::size_t r = 0; r < block.Count; ++r, ++k) {
          const double x = block.Number(2, r), n = block.Number(0, r);
          EXPECT_EQ(std::memcmp(&lines.X[k], &x, 8), 0) << compression << " " << k;
          EXPECT_EQ(std::memcmp(&lines.N[k], &n, 8), 0) << compression << " " << k;
          EXPECT_EQ(TrimControl(block.Text(1, r)), TrimControl(lines.Long[k])) << compression << " " << k;
        }
      };
      if (range) scan.RunRange(10, 250, *doc.Reader());
      else scan.Run();
      EXPECT_EQ(k, range ? 251u : 300u);
    }
  }
}

namespace {

// Every block of a scan: where it starts, how many cases, and their values.
struct TBlocks {
  std::vector<std::pair<std::int64_t, std::size_t>> Shapes;
  std::vector<double> X, N;
  std::vector<std::string> Long;
  bool operator==(const TBlocks&) const = default;
};

TBlocks Blocks(TPLIXData& doc, std::size_t blockCases, bool split, std::size_t aheadBytes = std::size_t(64) << 20) {
  TBlocks seen;
  TPLIXCaseScan scan(doc.Dictionary(), doc.Source(), {2, 1, 0});
  scan.BlockCases = blockCases;
  scan.AheadBytes = aheadBytes;
  if (split) scan.ShareIndex(*doc.Reader());
  std::vector<double> fractions;
  scan.OnProgress = [&](double f) { fractions.push_back(f); };
  scan.OnBlock = [&](const TPLIXCaseBlock& block) {
    seen.Shapes.emplace_back(block.First, block.Count);
    for (std::size_t r = 0; r < block.Count; ++r) {
      seen.N.push_back(block.Number(0, r));
      seen.Long.emplace_back(block.Text(1, r));
      seen.X.push_back(block.Number(2, r));
    }
  };
  scan.Run();
  EXPECT_EQ(scan.CasesRead(), static_cast<std::int64_t>(seen.X.size()));
  EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
  if (!seen.X.empty()) {
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
  }
  return seen;
}

}  // namespace

// Through the document's index the later half is read on a second thread:
// the blocks, their edges and their values are those of a single pass,
// whether the cases fill the blocks exactly or not, for one block, one case
// and none, and when the second thread may hold only one block ahead.
TEST(CaseScan, TwoThreadsHandOnTheBlocksOfOnePass) {
  for (int compression : {0, 1, 2}) {
    for (int count : {0, 1, 6, 7, 8, 13, 100}) {
      TPLIXData doc(Values(count, compression).WriteTemp("scansplit" + std::to_string(compression)));
      doc.Scan(nullptr);
      for (std::size_t block : {1u, 3u, 7u, 64u}) {
        const TBlocks one = Blocks(doc, block, false);
        ASSERT_EQ(one.X.size(), static_cast<std::size_t>(count));
        EXPECT_EQ(Blocks(doc, block, true), one) << compression << "/" << count << "/" << block;
        EXPECT_EQ(Blocks(doc, block, true, 1), one) << compression << "/" << count << "/" << block;
      }
    }
  }
}

// A stop in either half, with the second thread waiting for room or not,
// ends the run with EKUVStopped and the thread with it; an error in the
// handler does the same.
TEST(CaseScan, TwoThreadsStopInEitherHalf) {
  TPLIXData doc(Values(2000, 1).WriteTemp("scansplitstop"));
  doc.Scan(nullptr);
  for (std::size_t ahead : {std::size_t(1), std::size_t(64) << 20}) {
    for (int at : {1, 10, 11, 19}) {  // 20 blocks: the later half starts at the 11th
      TPLIXCaseScan scan(doc.Dictionary(), doc.Source(), {0});
      scan.BlockCases = 100;
      scan.AheadBytes = ahead;
      scan.ShareIndex(*doc.Reader());
      int blocks = 0;
      scan.OnBlock = [&](const TPLIXCaseBlock&) {
        if (++blocks == at) scan.Stop();
      };
      EXPECT_THROW(scan.Run(), EKUVStopped) << at;
      EXPECT_EQ(blocks, at);
      EXPECT_EQ(scan.CasesRead(), at * 100);
    }
    TPLIXCaseScan failing(doc.Dictionary(), doc.Source(), {0});
    failing.BlockCases = 100;
    failing.AheadBytes = ahead;
    failing.ShareIndex(*doc.Reader());
    failing.OnBlock = [](const TPLIXCaseBlock& block) {
      if (block.First == 1500) throw std::runtime_error("handler");
    };
    EXPECT_THROW(failing.Run(), std::runtime_error);
  }
}

// Only the variables asked for are read: one numeric variable after a long
// string (whole groups of eight segments passed over) or before it, and the
// strings' bytes as the case line holds them, leading blanks, tabs and all.
TEST(CaseScan, ChosenVariablesAloneAndStringsAsTheLineHoldsThem) {
  for (int compression : {0, 1, 2}) {
    SavBuilder b = Values(40, compression);
    b.cases[3][1] = Str("  leading blanks");
    b.cases[4][1] = Str("tab at the end\t");
    b.cases[5][1] = Str(std::string("nul\0inside", 10));
    b.cases[6][1] = Str("\t");
    TPLIXData doc(b.WriteTemp("scanchosen" + std::to_string(compression)));
    doc.Scan(nullptr);
    const TSeen all = ScanAll(doc, {2, 1, 0}, 16);
    std::vector<std::string> lines;
    doc.ReadCases(0, 39, [&](std::string_view line) { lines.emplace_back(line); });
    const TQOVSPSSVar& text = *doc.Dictionary().Items(1);
    for (std::size_t k = 0; k < 40; ++k)
      EXPECT_EQ(all.Long[k], lines[k].substr(static_cast<std::size_t>(text.Position - 1), 300)) << compression << " " << k;
    for (int var : {0, 2}) {
      TPLIXCaseScan scan(doc.Dictionary(), doc.Source(), {var});
      std::vector<double> got;
      scan.OnBlock = [&](const TPLIXCaseBlock& block) {
        for (std::size_t r = 0; r < block.Count; ++r) got.push_back(block.Number(0, r));
      };
      scan.Run();
      const std::vector<double>& want = var == 0 ? all.X : all.N;
      ASSERT_EQ(got.size(), want.size());
      for (std::size_t k = 0; k < got.size(); ++k) EXPECT_EQ(std::memcmp(&got[k], &want[k], 8), 0) << var << " " << k;
    }
  }
}

// Portable files (their own decoder, their strings in the case line) give
// the same blocks on two threads as in one pass.
TEST(CaseScan, TwoThreadsOverPortableFiles) {
  const std::filesystem::path dir = std::filesystem::path(TABULIX_SOURCE_DIR) / "tests/spss/portable/public";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".por") continue;
    ++files;
    TPLIXData doc(entry.path().string());
    doc.Scan(nullptr);
    std::vector<int> all(static_cast<std::size_t>(doc.VariableCount()));
    std::iota(all.begin(), all.end(), 0);
    auto cells = [&](bool split) {
      std::vector<std::string> seen;
      TPLIXCaseScan scan(doc.Dictionary(), doc.Source(), all);
      scan.BlockCases = 2;
      if (split) scan.ShareIndex(*doc.Reader());
      scan.OnBlock = [&](const TPLIXCaseBlock& block) {
        seen.push_back("@" + std::to_string(block.First) + "+" + std::to_string(block.Count));
        for (std::size_t r = 0; r < block.Count; ++r)
          for (std::size_t c = 0; c < all.size(); ++c) {
            const double x = block.IsString(c) ? 0 : block.Number(c, r);
            seen.push_back(block.IsString(c) ? std::string(block.Text(c, r)) : std::string(reinterpret_cast<const char*>(&x), 8));
          }
      };
      scan.Run();
      return seen;
    };
    const std::vector<std::string> one = cells(false);
    EXPECT_GT(one.size(), 1u) << entry.path();
    EXPECT_EQ(cells(true), one) << entry.path();
  }
  EXPECT_GE(files, 3);
}
