// Reading cases while the index is still being built: what a reader gets from
// a part of the index must be what it gets from the whole one.

#include "spss/PLIXData.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "foundation/QOVLang.h"
#include "support/SavBuilder.h"

namespace {

// Strings of every length, numbers with and without compressed codes, and
// system-missing values: cases of varying size in the compressed forms.
SavBuilder VaryingCases(int count) {
  SavBuilder b;
  b.vars = {{"ID", 0, 0, 7}, {"X", 0, 2, 9}, {"S", 30}, {"C", 0, 0, 2}};
  for (int i = 0; i < count; ++i)
    b.cases.push_back({Num(i), i % 9 == 0 ? Sys() : Num(i * 0.37 - 100),
                       Str(std::string(static_cast<std::size_t>(i % 31), static_cast<char>('a' + i % 26))), Num(i % 50)});
  return b;
}

std::vector<std::string> Lines(TKUVReader& reader, std::int64_t first, std::int64_t last) {
  std::vector<std::string> got;
  reader.OnCase = [&](std::string_view line) { got.emplace_back(line); };
  reader.ReadRange(first, last);
  return got;
}

std::vector<std::string> Lines(TPLIXData& doc, std::int64_t first, std::int64_t last) {
  std::vector<std::string> got;
  doc.ReadCases(first, last, [&](std::string_view line) { got.emplace_back(line); });
  return got;
}

std::vector<std::string> AllLines(const std::string& path) {
  TKUVReaderSPSS reader;
  reader.FileName = path;
  std::vector<std::string> all;
  reader.OnCase = [&](std::string_view line) { all.emplace_back(line); };
  reader.ReadAll();
  return all;
}

std::vector<std::string> Slice(const std::vector<std::string>& all, std::int64_t first, std::int64_t last) {
  return {all.begin() + first, all.begin() + last + 1};
}

}  // namespace

// The indexer is held still at several points (from its progress report, on
// its own thread); meanwhile a second reader sharing the index reads what is
// ready, and after the end everything again.
TEST(IndexWhileReading, CasesReadBeforeTheIndexEndsEqualThoseReadAfter) {
  SavBuilder b = VaryingCases(3000);
  b.zlibBlockSize = 4096;  // many blocks
  for (int comp : {0, 1, 2}) {
    for (int header : {-2, -1}) {
      b.compression = comp;
      b.headerCaseCount = header;
      const std::string path = b.WriteTemp("growing" + std::to_string(comp));
      const std::vector<std::string> all = AllLines(path);
      ASSERT_EQ(all.size(), 3000u);
      const auto n = static_cast<std::int64_t>(all.size());
      auto source = TKUVByteSource::OpenFile(path);
      TQOVSPSSVarList indexerDict, readerDict;
      indexerDict.LoadFromSource(*source);
      readerDict.LoadFromSource(*source);

      TKUVReaderSPSS indexer, reader;
      indexer.SetDictionary(&indexerDict);
      indexer.SetSource(source.get());
      reader.SetDictionary(&readerDict);
      reader.SetSource(source.get());
      reader.ShareIndex(indexer);

      std::mutex lock;
      std::condition_variable changed;
      int reports = 0;
      bool held = false;
      indexer.OnProgress = [&](double) {
        std::unique_lock guard(lock);
        // Held after 130, 1000 and 2210 cases (reports come every tenth case).
        if (++reports != 13 && reports != 100 && reports != 221) return;
        held = true;
        changed.notify_all();
        changed.wait(guard, [&] { return !held; });
      };
      std::thread thread([&] { indexer.BuildIndex(); });
      int pauses = 0;
      for (int k = 0; k < 3; ++k) {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return held; });
        const std::int64_t ready = reader.IndexedCount();
        const std::string what = "compression " + std::to_string(comp) + " at report " + std::to_string(reports);
        EXPECT_FALSE(reader.Indexed()) << what;
        if (comp != 0) {
          // Whole checkpoints only, and never more than was decoded.
          EXPECT_EQ(ready % TKUVReaderSPSS::CheckpointEvery, 0) << what;
          EXPECT_LE(ready, reports * 10) << what;
          EXPECT_GT(ready, reports * 10 - TKUVReaderSPSS::CheckpointEvery) << what;
        }
        if (ready > 0) {
          ++pauses;
          EXPECT_EQ(Lines(reader, 0, ready - 1), Slice(all, 0, ready - 1)) << what;
          EXPECT_EQ(Lines(reader, ready - 1, ready - 1), Slice(all, ready - 1, ready - 1)) << what;
          EXPECT_EQ(Lines(reader, ready / 2, ready / 2 + 1), Slice(all, ready / 2, ready / 2 + 1)) << what;
        }
        // What is not indexed yet is refused, not guessed.
        if (ready < n) {
          EXPECT_THROW(Lines(reader, ready, ready), ESPSSFileError) << what;
        }
        held = false;
        changed.notify_all();
      }
      thread.join();
      EXPECT_EQ(pauses, 3);
      ASSERT_TRUE(reader.Indexed());
      ASSERT_EQ(reader.IndexedCount(), n);
      EXPECT_EQ(Lines(reader, 0, n - 1), all) << comp;
      EXPECT_EQ(Lines(reader, n - 1, n - 1), Slice(all, n - 1, n - 1)) << comp;
    }
  }
}

// The document's own scan on its thread: the rows it serves meanwhile, after
// FinishScan, and after a scan stopped half-way are the file's rows.
TEST(IndexWhileReading, TheDocumentScansOnItsOwnThread) {
  SavBuilder b = VaryingCases(20000);
  for (int comp : {1, 2}) {
    b.compression = comp;
    const std::string path = b.WriteTemp("docscan" + std::to_string(comp));
    const std::vector<std::string> all = AllLines(path);
    const auto n = static_cast<std::int64_t>(all.size());

    TPLIXData doc(path);
    doc.StartScan();
    EXPECT_TRUE(doc.Scanning());
    // The header's count until the cases are counted.
    EXPECT_EQ(doc.CaseCount(), n);
    while (!doc.ScanEnded()) {
      const std::int64_t ready = doc.ReadyCount();
      if (ready > 0) {
        ASSERT_EQ(Lines(doc, ready - 1, ready - 1), Slice(all, ready - 1, ready - 1)) << comp;
      }
    }
    doc.FinishScan();
    EXPECT_FALSE(doc.Scanning());
    EXPECT_EQ(doc.ReadyCount(), n);
    EXPECT_EQ(doc.CaseCount(), n);
    EXPECT_EQ(Lines(doc, 0, n - 1), all);
    EXPECT_EQ(doc.Reader()->IndexedCount(), n);

    // Stopped at once: what was indexed stays readable; the document can go
    // in the middle of a scan.
    TPLIXData stopped(path);
    stopped.StartScan();
    stopped.CancelScan();
    EXPECT_FALSE(stopped.Scanning());
    const std::int64_t ready = stopped.ReadyCount();
    EXPECT_LE(ready, n);
    if (ready > 0) {
      EXPECT_EQ(Lines(stopped, 0, ready - 1), Slice(all, 0, ready - 1));
    }
    TPLIXData closedEarly(path);
    closedEarly.StartScan();
  }
}

// Another encoding chosen while the scan runs: the scan goes on and its index
// serves the new dictionary.
TEST(IndexWhileReading, ReencodingDuringTheScanKeepsTheIndex) {
  SavBuilder b = VaryingCases(5000);
  b.encoding = "WINDOWS-1250";
  b.cases[7][2] = Str("\xA3\xF3\x64\x9F");  // "Łódź"
  const std::string path = b.WriteTemp("reencode");
  TPLIXData doc(path);
  doc.StartScan();
  doc.Reencode("ISO-8859-2");
  doc.FinishScan();
  EXPECT_EQ(doc.Dictionary().Encoding, "ISO-8859-2");
  EXPECT_EQ(doc.CaseCount(), 5000);
  EXPECT_EQ(Lines(doc, 7, 7)[0].substr(16, 4), "\xA3\xF3\x64\x9F");
}

TEST(IndexWhileReading, AnErrorOfTheScanComesFromFinishScan) {
  SavBuilder b;
  b.vars = {{"X", 0}};
  b.terminate = false;
  LangManager().SetLanguage("enu");
  TPLIXData doc(b.WriteTemp("noend"));
  doc.StartScan();
  try {
    doc.FinishScan();
    FAIL();
  } catch (const ESPSSFileError& e) {
    EXPECT_NE(std::string(e.what()).find("holds no case data"), std::string::npos);
  }
  EXPECT_FALSE(doc.Scanning());
  EXPECT_EQ(doc.ReadyCount(), 0);
}
