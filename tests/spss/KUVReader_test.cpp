#include "spss/KUVReader.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>

#include <zlib.h>

#include "foundation/QOVLang.h"
#include "spss/PLIXData.h"
#include "support/SavBuilder.h"

namespace {

// Field texts of every case line (CR LF checked and removed).
std::vector<std::string> ReadAllLines(const std::string& path, std::vector<double>* progress = nullptr,
                                      std::vector<std::string>* warnings = nullptr) {
  TKUVReaderSPSS r;
  r.FileName = path;
  std::vector<std::string> lines;
  r.OnCase = [&](std::string_view line) {
    EXPECT_GE(line.size(), 2u);
    EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
    lines.emplace_back(line.substr(0, line.size() - 2));
  };
  if (progress) r.OnProgress = [&](double f) { progress->push_back(f); };
  r.ReadAll();
  if (warnings) *warnings = r.Warnings();
  return lines;
}

std::vector<std::uint8_t> Codes(std::initializer_list<int> codes) {
  std::vector<std::uint8_t> v;
  for (int c : codes) v.push_back(static_cast<std::uint8_t>(c));
  return v;
}

void AppendDouble(std::vector<std::uint8_t>& v, double d) {
  std::uint64_t u = std::bit_cast<std::uint64_t>(d);
  const auto* p = reinterpret_cast<const std::uint8_t*>(&u);
  v.insert(v.end(), p, p + 8);
}

void AppendText(std::vector<std::uint8_t>& v, const char* eight) { v.insert(v.end(), eight, eight + 8); }

}  // namespace

TEST(CaseReader, CompressedCodesRenderAsFields) {
  // N: F8.2, D: F1.0, S: A3 -- one case per control block.
  SavBuilder b;
  b.vars = {{"N", 0, 2, 8}, {"D", 0, 0, 1}, {"S", 3}};
  b.useRawData = true;
  auto& d = b.rawData;
  d = Codes({105, 103, 253, 100, 110, 254, 255, 253});
  AppendText(d, "abc     ");
  AppendDouble(d, 12.25);
  auto tail = Codes({0, 0, 0, 0, 252, 0, 0, 0});
  d.insert(d.end(), tail.begin(), tail.end());
  b.headerCaseCount = -1;
  auto lines = ReadAllLines(b.WriteTemp("codes"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "    5.003abc");
  EXPECT_EQ(lines[1], "     .00*   ");
  // 255 then 253: third case would be N sysmis, D = 12.25 -> "*" but it
  // ends at code 252 with two values only, so it is not delivered.
}

TEST(CaseReader, FaultyCodesNeverOverrunFields) {
  // 254 on a number reads no data; 255 and 1..251 inside a long string are blanks;
  // a HIGHEST value in a narrow field is stars, not an overrun.
  SavBuilder b;
  b.vars = {{"N", 0, 0, 3}, {"S", 20}, {"M", 0, 0, 2}};
  b.useRawData = true;
  auto& d = b.rawData;
  d = Codes({254, 253, 255, 120, 253, 252, 0, 0});
  AppendText(d, "ABCDEFGH");
  AppendDouble(d, HighestValue);
  b.headerCaseCount = 1;
  auto lines = ReadAllLines(b.WriteTemp("faulty"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "   ABCDEFGH            **");
}

struct ReaderFixture {
  SavBuilder b;
  ReaderFixture() {
    b.vars = {{"ID", 0, 0, 6}, {"SCORE", 0, 2, 8}, {"NAME", 20}, {"CODE", 0, 0, 1}, {"LONG", 300}, {"LAST", 0, 1, 5}};
    b.labels.push_back({{{1, "one"}}, {1}});
    for (int i = 0; i < 257; ++i) {
      SavCase c;
      c.push_back(Num(i));
      c.push_back(i % 7 == 0 ? Sys() : Num(i * 1.25 - 40));
      c.push_back(Str(i % 5 == 0 ? "" : "name " + std::to_string(i)));
      c.push_back(Num(i % 10));
      std::string long_;
      for (int k = 0; k < 300; ++k) long_.push_back(static_cast<char>('A' + (k + i) % 26));
      c.push_back(Str(i % 3 == 0 ? "short" : long_));
      c.push_back(i % 11 == 0 ? Sys() : Num(1000.0 / (i + 1)));
      b.cases.push_back(c);
    }
  }
};

TEST(CaseReader, AllCompressionFormsGiveTheSameLines) {
  ReaderFixture f;
  f.b.compression = 1;
  auto bytecode = ReadAllLines(f.b.WriteTemp("twin1"));
  ASSERT_EQ(bytecode.size(), 257u);
  EXPECT_EQ(bytecode[1].substr(0, 14), "     1  -38.75");
  EXPECT_EQ(bytecode[0].substr(6, 8), "        ");  // system-missing is blank
  // NAME (columns 15-34) and CODE (35) between the numbers and LONG.
  EXPECT_EQ(bytecode[1].substr(14, 21), "name 1              1");
  EXPECT_EQ(bytecode[5].substr(14, 21), "                    5");
  std::string expectLong;
  for (int k = 0; k < 300; ++k) expectLong.push_back(static_cast<char>('A' + (k + 1) % 26));
  EXPECT_EQ(bytecode[1].substr(35, 300), expectLong);

  f.b.compression = 0;
  EXPECT_EQ(ReadAllLines(f.b.WriteTemp("twin0")), bytecode);
  f.b.compression = 2;
  f.b.zlibBlockSize = 1000;  // many blocks, units straddling their borders
  EXPECT_EQ(ReadAllLines(f.b.WriteTemp("twin2")), bytecode);
  f.b.compression = 1;
  f.b.bigEndian = true;
  EXPECT_EQ(ReadAllLines(f.b.WriteTemp("twinbe")), bytecode);
}

// Compressed files are indexed by checkpoints: every case must be reached
// from its checkpoint, alone or as the start of a range of any length,
// whether or not the header gives the case count.
void ExpectRandomReadsMatch(TPLIXData& doc, const std::vector<std::string>& all, const std::string& what) {
  const auto n = static_cast<std::int64_t>(all.size());
  ASSERT_EQ(doc.CaseCount(), n) << what;
  auto read = [&](std::int64_t first, std::int64_t last) {
    std::vector<std::string> got;
    doc.ReadCases(first, last, [&](std::string_view line) { got.emplace_back(line.substr(0, line.size() - 2)); });
    return got;
  };
  for (std::int64_t k = 0; k < n; ++k) {
    auto got = read(k, k);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0], all[static_cast<std::size_t>(k)]) << what << " case " << k;
  }
  const std::int64_t every = TKUVReaderSPSS::CheckpointEvery;
  for (std::int64_t first : {std::int64_t{0}, std::int64_t{1}, every - 1, every, every + 1, n / 2, n - 1}) {
    if (first < 0 || first >= n) continue;
    for (std::int64_t count : {std::int64_t{2}, every + 3, n}) {
      const std::int64_t last = std::min(n - 1, first + count - 1);
      EXPECT_EQ(read(first, last), std::vector<std::string>(all.begin() + first, all.begin() + last + 1))
          << what << " cases " << first << ".." << last;
    }
  }
  EXPECT_THROW(read(n - 1, n), ESPSSFileError) << what;
}

TEST(CaseReader, RandomAccessMatchesSequentialForEveryCase) {
  ReaderFixture f;
  for (int count : {-2, -1}) {
    for (int comp : {0, 1, 2}) {
      f.b.compression = comp;
      f.b.headerCaseCount = count;
      f.b.zlibBlockSize = 4096;
      std::string path = f.b.WriteTemp("ra" + std::to_string(comp));
      auto all = ReadAllLines(path);
      ASSERT_EQ(all.size(), 257u);
      TPLIXData doc(path);
      doc.Scan(nullptr);
      // At most a byte per case, whatever the form.
      EXPECT_LE(doc.Reader()->IndexBytes(), 257u) << comp;
      if (comp == 0) {
        EXPECT_EQ(doc.Reader()->IndexBytes(), 0u);
      }
      ExpectRandomReadsMatch(doc, all, "compression " + std::to_string(comp) + " count " + std::to_string(count));
    }
  }
}

TEST(CaseReader, ProgressEveryTenthCase) {
  SavBuilder b;
  b.vars = {{"X", 0}};
  for (int i = 0; i < 25; ++i) b.cases.push_back({Num(i)});
  std::vector<double> progress;
  ReadAllLines(b.WriteTemp("progress"), &progress);
  EXPECT_EQ(progress, (std::vector<double>{0.4, 0.8}));
}

TEST(CaseReader, CaseCountUnknownOrWrong) {
  SavBuilder b;
  b.vars = {{"X", 0}, {"S", 12}};
  for (int i = 0; i < 30; ++i) b.cases.push_back({Num(i + 0.5), Str("s" + std::to_string(i))});
  for (int comp : {0, 1, 2}) {
    b.compression = comp;
    // -1: the writer did not know; every case is found.
    b.headerCaseCount = -1;
    std::string path = b.WriteTemp("unknown" + std::to_string(comp));
    EXPECT_EQ(ReadAllLines(path).size(), 30u) << comp;
    TPLIXData doc(path);
    doc.Scan(nullptr);
    EXPECT_EQ(doc.CaseCount(), 30) << comp;

    // The header promises more than there is: report, don't invent.
    b.headerCaseCount = 40;
    std::vector<std::string> warnings;
    EXPECT_EQ(ReadAllLines(b.WriteTemp("short" + std::to_string(comp)), nullptr, &warnings).size(), 30u);
    EXPECT_FALSE(warnings.empty()) << comp;
  }
}

TEST(CaseReader, TruncatedDataNeverLeaksIntoTheNextCase) {
  ReaderFixture f;
  LangManager().SetLanguage("enu");
  for (int comp : {0, 1, 2}) {
    f.b.compression = comp;
    std::string path = f.b.WriteTemp("trunc-src");
    auto full = ReadAllLines(path);
    auto bytes = ReadFileBytes(path);
    TQOVSPSSVarList dict;
    dict.LoadFromFile(path);
    std::string cut = TempDir() + "/trunc.sav";
    const std::size_t start = static_cast<std::size_t>(dict.DataStart);
    for (std::size_t len = start; len < bytes.size(); len += 1 + (bytes.size() - start) / 97) {
      WriteFileBytes(cut, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(len)));
      std::vector<std::string> lines;
      try {
        lines = ReadAllLines(cut);
      } catch (const ESPSSFileError& e) {
        EXPECT_EQ(comp, 2) << e.what();  // a cut zlib file loses its block index
        continue;
      }
      ASSERT_LE(lines.size(), full.size());
      for (std::size_t k = 0; k < lines.size(); ++k) ASSERT_EQ(lines[k], full[k]) << "cut " << len << " case " << k;
    }
  }
}

TEST(CaseReader, NoDataPartIsAClearError) {
  SavBuilder b;
  b.vars = {{"X", 0}};
  b.terminate = false;
  LangManager().SetLanguage("enu");
  try {
    ReadAllLines(b.WriteTemp("nodata"));
    FAIL();
  } catch (const ESPSSFileError& e) {
    EXPECT_NE(std::string(e.what()).find("holds no case data"), std::string::npos);
  }
}

TEST(DataDocument, QueriesAndOneCase) {
  ReaderFixture f;
  std::string path = f.b.WriteTemp("doc");
  TPLIXData doc(path);
  EXPECT_EQ(doc.VariableCount(), 6);
  EXPECT_EQ(doc.VariableName(2), "NAME");
  EXPECT_EQ(doc.VariablePosition(2), 15);
  EXPECT_EQ(doc.VariableWidth(4), 300);
  EXPECT_FALSE(doc.IsNumeric(4));
  doc.Scan(nullptr);
  int n = 0;
  doc.ReadCases(0, 0, [&](std::string_view) { ++n; });
  EXPECT_EQ(n, 1);

  SavBuilder empty;
  empty.vars = {{"X", 0}};
  TPLIXData none(empty.WriteTemp("nocases"));
  std::vector<double> progress;
  none.Scan([&](double p) { progress.push_back(p); });
  EXPECT_EQ(none.CaseCount(), 0);
}

TEST(CaseReader, AHugeCaseCountInATinyFileAllocatesNothingBig) {
  SavBuilder b;
  b.vars = {{"X", 0}, {"S", 16}};
  for (int i = 0; i < 3; ++i) b.cases.push_back({Num(i + 0.5), Str("abc")});
  b.headerCaseCount = 0x7FFFFFFF;
  for (int comp : {0, 1, 2}) {
    b.compression = comp;
    TPLIXData doc(b.WriteTemp("huge" + std::to_string(comp)));
    doc.Scan(nullptr);
    EXPECT_EQ(doc.CaseCount(), 3) << comp;
    EXPECT_LT(doc.Reader()->IndexBytes(), 4096u) << comp;
    EXPECT_FALSE(doc.Reader()->Warnings().empty()) << comp;
  }
}

TEST(CaseReader, WarningsAreSaidInTheLanguageCurrentWhenShown) {
  SavBuilder b;
  b.vars = {{"X", 0}, {"S", 16}};  // three variable records
  for (int i = 0; i < 3; ++i) b.cases.push_back({Num(i), Str("abc")});
  b.headerCaseCount = 5;
  auto bytes = b.Build();
  const std::int32_t nominalCaseSize = 9;
  std::memcpy(bytes.data() + 68, &nominalCaseSize, 4);
  const std::string path = TempDir() + "/warnings.sav";
  WriteFileBytes(path, bytes);
  struct Case {
    const char* language;
    const char* dictionary;
    const char* cases;
  } cases[] = {
      {"enu", "The header gives 9 segments per case, the file has 3 variable records; the records were used.",
       "The header announces 5 cases, but the file holds fewer (3)."},
      {"plk", "Nagłówek podaje 9 segmentów na przypadek, a plik ma 3 rekordów zmiennych; przyjęto rekordy.",
       "Nagłówek zapowiada 5 przypadków, a plik zawiera mniej (3)."},
  };
  auto resolved = [](const std::vector<std::string>& warnings) {
    std::vector<std::string> texts;
    for (const std::string& w : warnings) texts.push_back(Translate(w));
    return texts;
  };
  // A file read in one language tells its warnings in either, as the user switches.
  for (const char* readIn : {"enu", "plk"}) {
    LangManager().SetLanguage(readIn);
    TPLIXData doc(path);
    doc.Scan(nullptr);
    for (const Case& c : cases) {
      LangManager().SetLanguage(c.language);
      EXPECT_EQ(resolved(doc.Dictionary().Warnings), std::vector<std::string>{c.dictionary}) << readIn;
      EXPECT_EQ(resolved(doc.Reader()->Warnings()), std::vector<std::string>{c.cases}) << readIn;
    }
  }
  LangManager().SetLanguage("enu");
}

TEST(CaseReader, ADamagedZlibBlockEndsTheDataThereAndSaysSo) {
  ReaderFixture f;
  f.b.compression = 2;
  f.b.zlibBlockSize = 4096;
  std::string path = f.b.WriteTemp("zdamaged-src");
  const auto full = ReadAllLines(path);
  auto bytes = ReadFileBytes(path);
  for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 32; ++i) bytes[i] ^= 0x33;
  std::string damaged = TempDir() + "/zdamaged.sav";
  WriteFileBytes(damaged, bytes);
  TPLIXData doc(damaged);
  doc.Scan(nullptr);
  ASSERT_GT(doc.CaseCount(), 0);
  ASSERT_LT(doc.CaseCount(), 257);
  EXPECT_FALSE(doc.Reader()->Warnings().empty());
  const std::int64_t last = doc.CaseCount() - 1;
  doc.ReadCases(last, last, [&](std::string_view l) {
    EXPECT_EQ(l.substr(0, l.size() - 2), full[static_cast<std::size_t>(last)]);
  });
}

// Blocks are inflated ahead on another thread while the cases are decoded;
// wherever the damage is, the cases before its block arrive, those after it
// do not, and the warning names the first case lost, as a reader inflating
// block by block would.
TEST(CaseReader, ADamagedZlibBlockAnywhereStopsTheReadThere) {
  ReaderFixture f;
  f.b.compression = 2;
  f.b.zlibBlockSize = 2048;
  std::string path = f.b.WriteTemp("zany-src");
  const auto full = ReadAllLines(path);
  const auto bytes = ReadFileBytes(path);
  TQOVSPSSVarList dict;
  dict.LoadFromFile(path);
  LangManager().SetLanguage("enu");
  std::size_t previous = 0;
  const std::size_t start = static_cast<std::size_t>(dict.DataStart) + 24;
  for (std::size_t at = start; at + 64 < bytes.size() * 9 / 10; at += (bytes.size() - start) / 23) {
    auto damaged = bytes;
    for (std::size_t i = at; i < at + 16; ++i) damaged[i] ^= 0x5A;
    const std::string file = TempDir() + "/zany.sav";
    WriteFileBytes(file, damaged);
    std::vector<std::string> warnings;
    std::vector<std::string> lines;
    try {
      lines = ReadAllLines(file, nullptr, &warnings);
    } catch (const ESPSSFileError& e) {
      // The damage hit the list of blocks or the first one.
      EXPECT_NE(std::string(e.what()).find("damaged"), std::string::npos) << at << ": " << e.what();
      continue;
    }
    ASSERT_LE(lines.size(), full.size());
    for (std::size_t k = 0; k < lines.size(); ++k) ASSERT_EQ(lines[k], full[k]) << "damage at " << at << " case " << k;
    EXPECT_GE(lines.size(), previous) << "damage at " << at;  // later damage loses fewer cases
    previous = lines.size();
    if (lines.size() < full.size()) {
      ASSERT_FALSE(warnings.empty());
      const bool named = warnings[0].find("from " + std::to_string(lines.size() + 1) + " on") != std::string::npos ||
                         warnings[0].find("read one by one") != std::string::npos;
      EXPECT_TRUE(named) << warnings[0];
    }
  }
}

// Writers cut zlib data into blocks of 4 MB. A block that claims to inflate
// to more than 16 MB, or is found to when the trailer is missing, is not
// read: the data ends before it, and the warning says why.
TEST(CaseReader, AZlibBlockFarLargerThanWritersMakeEndsTheDataThere) {
  LangManager().SetLanguage("enu");
  SavBuilder b;
  b.vars = {{"X", 0, 3, 8}};
  b.compression = 2;
  b.zlibBlockSize = 64 << 10;
  std::mt19937_64 random(3);
  std::uniform_real_distribution<double> value(0, 1);
  for (int c = 0; c < 21000; ++c) b.cases.push_back({Num(value(random))});
  const auto full = ReadAllLines(b.WriteTemp("zbound-honest"));
  ASSERT_EQ(full.size(), 21000u);
  b.zlibClaimedSize = 20 << 20;  // the blocks after the first, which deflate to 30 KB or more
  const std::string claimed = b.WriteTemp("zbound-claimed");

  // Without a trailer, a block of 17 MB of codes.
  SavBuilder plain;
  plain.vars = {{"X", 0}};
  plain.compression = 2;
  plain.headerCaseCount = -1;
  plain.useRawData = true;
  const std::int64_t dataStart = static_cast<std::int64_t>(plain.Build().size());
  const std::vector<std::uint8_t> codes(17 << 20, 101);
  uLongf packedSize = compressBound(codes.size());
  std::vector<std::uint8_t> packed(packedSize);
  ASSERT_EQ(compress2(packed.data(), &packedSize, codes.data(), codes.size(), 6), Z_OK);
  const std::int64_t header[3] = {dataStart, 0, 0};  // no trailer
  plain.rawData.assign(reinterpret_cast<const std::uint8_t*>(header), reinterpret_cast<const std::uint8_t*>(header + 3));
  plain.rawData.insert(plain.rawData.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packedSize));
  const std::string unlisted = plain.WriteTemp("zbound-unlisted");

  for (const std::string& path : {claimed, unlisted}) {
    SCOPED_TRACE(path);
    std::vector<std::string> warnings;
    const auto lines = ReadAllLines(path, nullptr, &warnings);
    if (path == claimed) {
      ASSERT_GT(lines.size(), 7000u);  // the first block's 64 KB of 9-byte cases
      ASSERT_LT(lines.size(), 7300u);
      EXPECT_TRUE(std::equal(lines.begin(), lines.end(), full.begin()));
    } else {
      EXPECT_EQ(lines.size(), 0u);
    }
    const std::string said = "Tabulix does not read blocks over 16 MB. The cases from " +
                             std::to_string(lines.size() + 1) + " on were left out.";
    EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(),
                            [&](const std::string& w) { return w.find(said) != std::string::npos; }))
        << testing::PrintToString(warnings);
  }
}

// Some writers pad strings with NUL bytes; no text output may carry one.
TEST(CaseReader, ANulInAStringIsABlank) {
  SavBuilder b;
  b.vars = {{"S", 8}, {"T", 3}, {"L", 20}};
  b.cases = {{Str(std::string("ab\0\0\0\0\0\0", 8)), Str(std::string("a\0b", 3)), Str(std::string(20, '\0'))}};
  for (int compression : {0, 1}) {
    b.compression = compression;
    auto lines = ReadAllLines(b.WriteTemp("nul"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "ab      a b" + std::string(20, ' ')) << compression;
  }
}

// Indexing reports as reading does: after every tenth case, and nothing for a
// file without cases; also where the index needs no pass (uncompressed).
TEST(CaseReader, IndexingReportsEveryTenthCase) {
  for (int compression : {0, 1, 2}) {
    for (int count : {0, 25}) {
      SavBuilder b;
      b.compression = compression;
      b.vars = {{"X", 0, 0, 3}};
      for (int i = 0; i < count; ++i) b.cases.push_back({Num(i)});
      TPLIXData doc(b.WriteTemp("index-progress"));
      std::vector<double> progress;
      doc.Scan([&](double p) { progress.push_back(p); });
      const std::vector<double> expected = count == 0 ? std::vector<double>{} : std::vector<double>{0.4, 0.8};
      EXPECT_EQ(progress, expected)
          << "compression " << compression << ", " << count << " cases";
    }
  }
}

