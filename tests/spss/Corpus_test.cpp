// Every real file of the shared corpus decodes to the values its reference
// conversion holds, or fails with a clear error when it is not readable.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>

#include "foundation/QOVCodePage.h"
#include "foundation/QOVStrings.h"
#include "spss/KUVReader.h"
#include "spss/PLIXData.h"
#include "support/Csv.h"

namespace fs = std::filesystem;

namespace {

// A cell of PSPP's CSV of a corpus file (row 0 is the header); empty when there is none.
std::string PsppCell(const std::string& rel, std::size_t row, std::size_t column) {
  static std::string cachedFor;
  static std::vector<std::vector<std::string>> rows;
  if (cachedFor != rel) {
    cachedFor = rel;
    const fs::path ref = fs::path(TABULIX_CORPUS_DIR) / "refs" / (rel + ".pspp.csv");
    rows = fs::exists(ref) ? ParseCsv(ReadTextFile(ref.string())) : std::vector<std::vector<std::string>>{};
  }
  if (row >= rows.size() || column >= rows[row].size()) return {};
  return std::string(TrimControl(rows[row][column]));
}


const fs::path kCorpus = TABULIX_CORPUS_DIR;

std::vector<fs::path> CorpusFiles() {
  std::vector<fs::path> files;
  if (!fs::exists(kCorpus / "public")) return files;
  for (auto& e : fs::recursive_directory_iterator(kCorpus / "public")) {
    auto ext = e.path().extension().string();
    if (e.is_regular_file() && (ext == ".sav" || ext == ".zsav")) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Files no reader can take: empty, or encrypted.
bool Unreadable(const fs::path& p) {
  return fs::file_size(p) == 0 || p.filename() == "test-encrypted.sav";
}

bool ParseNumber(const std::string& s, double& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  return end && *end == '\0';
}

}  // namespace

TEST(Corpus, EveryFileMatchesItsReference) {
  auto files = CorpusFiles();
  if (files.empty()) GTEST_SKIP() << "no corpus at " << kCorpus;
  int compared = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    const std::string rel = fs::relative(file, kCorpus).string();
    if (Unreadable(file)) {
      try {
        TPLIXData doc(file.string());
        ADD_FAILURE() << "read an unreadable file";
      } catch (const ESPSSFileError& e) {
        const bool encrypted = file.filename() == "test-encrypted.sav";
        EXPECT_NE(std::string(e.what()).find(encrypted ? "encrypted" : "not an SPSS data file"), std::string::npos)
            << e.what();
      }
      continue;
    }
    std::unique_ptr<TPLIXData> doc;
    ASSERT_NO_THROW(doc = std::make_unique<TPLIXData>(file.string()));
    TQOVSPSSVarList& dict = doc->Dictionary();
    std::vector<std::string> lines;
    TKUVReaderSPSS reader;
    reader.SetDictionary(&dict);
    reader.FileName = file.string();
    reader.OnCase = [&](std::string_view l) { lines.emplace_back(l); };
    ASSERT_NO_THROW(reader.ReadAll());

    // Reference: ReadStat's CSV (raw numbers), else PSPP's.
    fs::path ref = kCorpus / "refs" / (rel + ".readstat.csv");
    bool rawNumbers = true;
    std::string text = fs::exists(ref) ? ReadTextFile(ref.string()) : "";
    if (text.find("Error") == 0 || text.empty()) {
      ref = kCorpus / "refs" / (rel + ".pspp.csv");
      rawNumbers = false;
      text = fs::exists(ref) ? ReadTextFile(ref.string()) : "";
    }
    if (text.empty()) continue;
    auto rows = ParseCsv(text);
    ASSERT_FALSE(rows.empty());
    ASSERT_EQ(rows[0].size(), dict.Count());
    ASSERT_EQ(lines.size(), rows.size() - 1);
    ++compared;
    int mismatches = 0;
    for (std::size_t r = 1; r < rows.size() && mismatches < 5; ++r) {
      const std::string& line = lines[r - 1];
      for (std::size_t c = 0; c < dict.Count() && mismatches < 5; ++c) {
        const TQOVSPSSVar* v = dict[c];
        std::string field = line.substr(static_cast<std::size_t>(v->Position - 1), static_cast<std::size_t>(v->Width));
        std::string expect = rows[r].size() > c ? rows[r][c] : "";
        if (v->IsString) {
          // A character cut by the width can only be told in UTF-8.
          std::string_view raw = TrimControl(field);
          if (IsUtf8Encoding(dict.Encoding)) raw = TrimPartialUtf8(raw);
          std::string got = ToUtf8(raw, dict.Encoding);
          std::string want(TrimControl(expect));
          // Readers differ on a character cut by the width; compare what both hold.
          // ReadStat cuts a string of the largest width by one character;
          // PSPP's reading of the same cell then decides.
          if (!SameUpToCutCharacter(got, want) && !SameUpToCutCharacter(got, PsppCell(rel, r, c))) {
            ADD_FAILURE() << "row " << r << " " << v->Name << ": '" << got.substr(0, 200) << "' vs '"
                          << want.substr(0, 200) << "' (" << got.size() << " and " << want.size() << " bytes)";
            ++mismatches;
          }
          continue;
        }
        std::string got(TrimControl(field));
        double want;
        if (!ParseNumber(expect, want)) {
          if (expect.empty() || expect == ".") {
            if (!got.empty()) { ADD_FAILURE() << "row " << r << " " << v->Name << ": '" << got << "' vs blank"; ++mismatches; }
          }
          continue;  // a date or time as text
        }
        if (!rawNumbers && expect.find('/') != std::string::npos) continue;
        double g;
        // Stars only where SPSS shows them too: no digit fits the field at all.
        if (!got.empty() && got.find_first_not_of('*') == std::string::npos) {
          char digits[64];
          int need = std::snprintf(digits, sizeof digits, "%.0f", want);
          if (need > v->Width && v->Width < 6) continue;
        }
        if (!ParseNumber(got, g)) {
          ADD_FAILURE() << "row " << r << " " << v->Name << ": '" << got << "' vs " << expect;
          ++mismatches;
          continue;
        }
        // Tolerance from the decimals shown (a value too wide for its format
        // loses decimals first).
        auto dot = got.find('.');
        int shown = dot == std::string::npos ? 0 : static_cast<int>(got.size() - dot - 1);
        double tol = 0.5 * std::pow(10.0, -shown) + 1e-9 * std::fabs(want);
        // A value wider than its format shows as SPSS shows it: mantissa and exponent.
        if (auto e = got.find('E'); e != std::string::npos) {
          int digits = dot == std::string::npos || dot > e ? 0 : static_cast<int>(e - dot - 1);
          tol = 0.5 * std::pow(10.0, std::atoi(got.c_str() + e + 1) - digits);
        }
        if (std::fabs(g - want) > tol) {
          ADD_FAILURE() << "row " << r << " " << v->Name << ": " << got << " vs " << expect;
          ++mismatches;
        }
      }
    }
  }
  EXPECT_GT(compared, 80);
}

// Random reads of real files: every case read on its own, through the index,
// is the case a sequential read gives.
TEST(Corpus, RandomReadsMatchSequentialReads) {
  auto files = CorpusFiles();
  if (files.empty()) GTEST_SKIP() << "no corpus at " << kCorpus;
  for (const fs::path& file : files) {
    if (Unreadable(file)) continue;
    SCOPED_TRACE(file.string());
    std::unique_ptr<TPLIXData> doc;
    try {
      doc = std::make_unique<TPLIXData>(file.string());
    } catch (const ESPSSFileError&) {
      continue;  // what the test above expects of the file is its business
    }
    std::vector<std::string> all;
    TKUVReaderSPSS reader;
    reader.SetDictionary(&doc->Dictionary());
    reader.FileName = file.string();
    reader.OnCase = [&](std::string_view l) { all.emplace_back(l); };
    reader.ReadAll();
    doc->Scan(nullptr);
    ASSERT_EQ(doc->CaseCount(), static_cast<std::int64_t>(all.size()));
    const auto n = static_cast<std::int64_t>(all.size());
    for (std::int64_t k = 0; k < n; ++k) {
      std::vector<std::string> got;
      doc->ReadCases(k, k, [&](std::string_view l) { got.emplace_back(l); });
      ASSERT_EQ(got, std::vector<std::string>{all[static_cast<std::size_t>(k)]}) << "case " << k;
    }
    // Ranges that cross checkpoints, from inside one.
    for (std::int64_t first = 0; first < n; first += 37) {
      const std::int64_t last = std::min(n - 1, first + 150);
      std::vector<std::string> got;
      doc->ReadCases(first, last, [&](std::string_view l) { got.emplace_back(l); });
      ASSERT_EQ(got, std::vector<std::string>(all.begin() + first, all.begin() + last + 1)) << "from " << first;
    }
  }
}

// The string comparison above lets through a character cut by the field width
// and nothing else: a blanked or shortened string fails.
TEST(Corpus, StringComparisonAllowsOnlyACutCharacter) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"abc", "abc", true},
      {"", "abc", false},
      {"ab", "abc", false},
      {"caf", "caf\xC3\xA9", false},                   // a whole character lost
      {"\xE0\xB0\xAC", "\xE0\xB0\xAC\xE0\xB0", true},  // the bytes of a cut character
      {"\xE0\xB0\xAC", "\xE0\xB0\xAC??", true},         // PSPP's marks for them
      {"\xE0\xB0\xAC\xEF\xBF\xBD", "\xE0\xB0\xAC??", false},
      {"x", "x?", true},
      {"x", "x???????", false},
  };
  for (const Case& c : cases) EXPECT_EQ(SameUpToCutCharacter(c.a, c.b), c.same) << c.a << " | " << c.b;
}
