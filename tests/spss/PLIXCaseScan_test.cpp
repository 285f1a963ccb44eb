// The case scan: every case once, in blocks whatever their size, values as
// the file holds them, and a stop that comes from another thread.

#include "spss/PLIXCaseScan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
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
