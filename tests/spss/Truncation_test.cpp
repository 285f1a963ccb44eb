// A file cut at any byte either fails with a clear error naming it, or
// yields a correct prefix of its cases: never a crash, never a wrong case.

#include <gtest/gtest.h>

#include <filesystem>

#include "spss/KUVReader.h"
#include "spss/PLIXData.h"
#include "support/SavBuilder.h"

namespace fs = std::filesystem;

namespace {

// Reads every case of a file as text through TPLIXData's random access, then again with the
// sequential reader. It fails if the two differ in count or in any line, and it returns the
// random-access lines.
std::vector<std::string> Lines(const std::string& path) {
  TPLIXData doc(path);
  doc.Scan(nullptr);
  std::vector<std::string> lines;
  // ReadCases takes an inclusive range, hence CaseCount() - 1, and is skipped when there are no
  // cases.
  if (doc.CaseCount() > 0)
    doc.ReadCases(0, doc.CaseCount() - 1, [&](std::string_view l) { lines.emplace_back(l); });
  // Sequential reading must agree with random access.
  TKUVReaderSPSS r;
  r.FileName = path;
  std::size_t k = 0;
  r.OnCase = [&](std::string_view l) {
    EXPECT_LT(k, lines.size());
    if (k < lines.size()) {
      EXPECT_EQ(l, lines[k]);
    }
    ++k;
  };
  r.ReadAll();
  EXPECT_EQ(k, lines.size());
  return lines;
}

}  // namespace

// Corpus files are used only when present; the bundled sample is always tried.
TEST(Truncation, EveryCutOfSmallRealFilesIsAnErrorOrAPrefix) {
  const fs::path corpus = fs::path(TABULIX_CORPUS_DIR) / "public";
  std::vector<fs::path> files = {fs::path(TABULIX_SOURCE_DIR) / "samples/sample.sav"};
  for (const char* f : {"almus-the-dan__spss_sav/compression_none.sav", "almus-the-dan__spss_sav/compression_zlib.sav",
                        "fbiagi__SPSS-.NET-Reader/BigEndian.sav", "Roche__pyreadstat/sample.sav"})
    if (fs::exists(corpus / f)) files.push_back(corpus / f);
  const std::string cut = TempDir() + "/cut.sav";
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    const auto full = Lines(file.string());
    ASSERT_FALSE(full.empty());
    const auto bytes = ReadFileBytes(file.string());
    int errors = 0, prefixes = 0;
    // Each length from 0 to one byte short of the whole is written to the same cut.sav and read
    // anew. Each file must give both an error and a prefix at least once.
    for (std::size_t len = 0; len < bytes.size(); ++len) {
      WriteFileBytes(cut, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(len)));
      try {
        const auto got = Lines(cut);
        ASSERT_LE(got.size(), full.size()) << len;
        for (std::size_t k = 0; k < got.size(); ++k) ASSERT_EQ(got[k], full[k]) << "cut at " << len;
        ++prefixes;
      } catch (const ESPSSFileError& e) {
        ASSERT_NE(std::string(e.what()).find(cut), std::string::npos) << e.what();
        ++errors;
      }
    }
    EXPECT_GT(errors, 0);
    EXPECT_GT(prefixes, 0);
  }
}
