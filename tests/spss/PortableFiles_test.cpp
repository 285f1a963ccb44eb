// Portable files of other programs: the public ones read to what PSPP's
// pspp-convert makes of them (its output committed beside them), and every
// system file of the corpus, written as .por by PSPP's EXPORT, reads to the
// same cells as the .sav it came from.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "export/ExportTestSupport.h"
#include "foundation/QOVCodePage.h"
#include "spss/KUVPortable.h"
#include "spss/PLIXData.h"
#include "support/Csv.h"

namespace fs = std::filesystem;

namespace {

const fs::path kPortable = fs::path(TABULIX_SOURCE_DIR) / "tests/spss/portable";
const fs::path kCorpus = TABULIX_CORPUS_DIR;

std::string Trim(std::string_view s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(' ') - b + 1));
}

// Every case's fields as the exports write them: trimmed, in UTF-8 unless
// `raw`, numbers their field cannot hold in full.
std::vector<std::vector<std::string>> Cells(TPLIXData& doc, bool raw = false) {
  doc.Scan(nullptr);
  const TQOVSPSSVarList& d = doc.Dictionary();
  std::vector<std::vector<std::string>> rows;
  if (doc.CaseCount() == 0) return rows;
  doc.Reader()->KeepWideValues = true;
  doc.ReadCases(0, doc.CaseCount() - 1, [&](std::string_view line) {
    auto& row = rows.emplace_back();
    for (std::size_t i = 0; i < d.Count(); ++i) {
      const TQOVSPSSVar& v = *d.Items(i);
      const std::string_view field = line.substr(static_cast<std::size_t>(v.Position - 1), static_cast<std::size_t>(v.Width));
      row.push_back(v.IsString && !raw ? ToUtf8(Trim(field), d.Encoding) : Trim(field));
    }
    for (const TKUVWideValue& w : doc.Reader()->WideValues()) row[static_cast<std::size_t>(w.Variable)] = w.Text;
  });
  return rows;
}

}  // namespace

TEST(PortablePublicFiles, ReadAsPsppConvertReadsThem) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(kPortable / "public"))
    if (e.path().extension() == ".por") files.push_back(e.path());
  ASSERT_EQ(files.size(), 3u);
  for (const fs::path& por : files) {
    SCOPED_TRACE(por.filename().string());
    fs::path want = por;
    want.replace_extension(".pspp.csv");
    const auto expected = ParseCsv(ReadTextFile(want.string()));
    ASSERT_FALSE(expected.empty());
    TPLIXData doc(por.string());
    EXPECT_TRUE(doc.Dictionary().Warnings.empty()) << doc.Dictionary().Warnings.front();
    const auto got = Cells(doc);
    ASSERT_EQ(got.size() + 1, expected.size());
    const TQOVSPSSVarList& d = doc.Dictionary();
    ASSERT_EQ(expected[0].size(), d.Count());
    for (std::size_t r = 0; r < got.size(); ++r)
      for (std::size_t c = 0; c < d.Count(); ++c) {
        const std::string& ours = got[r][c];
        const std::string theirs = Trim(expected[r + 1][c]);
        const TQOVSPSSVar& v = *d.Items(c);
        if (v.IsString || ours.empty() || theirs.empty()) {
          EXPECT_EQ(ours, theirs) << "case " << r + 1 << ", " << v.Name;
          continue;
        }
        // PSPP writes numbers in full, we in the variable's format.
        const double a = std::strtod(ours.c_str(), nullptr), b = std::strtod(theirs.c_str(), nullptr);
        EXPECT_LE(std::fabs(a - b), 0.5 * std::pow(10.0, -v.Decimals) + 1e-9 * std::fabs(b))
            << "case " << r + 1 << ", " << v.Name << ": " << ours << " vs " << theirs;
      }
  }
}

TEST(PortableRoundTrip, EverySystemFileExportedByPsppReadsToTheSameCells) {
  if (std::system("command -v pspp >/dev/null 2>&1") != 0) GTEST_SKIP() << "pspp is not installed";
  if (!fs::exists(kCorpus / "public")) GTEST_SKIP() << "no corpus";
  const std::string out = ExportTemp("por-roundtrip");
  fs::remove_all(out);
  const TCommandResult made = RunCommand((kPortable / "make-por.sh").string() + " " +
                                         ShellQuoted((kCorpus / "public").string()) + " " + ShellQuoted(out));
  ASSERT_EQ(made.ExitCode, 0) << made.Err;
  int compared = 0, roundedUp = 0;
  for (const auto& e : fs::recursive_directory_iterator(out)) {
    if (e.path().extension() != ".por") continue;
    const fs::path rel = fs::relative(e.path(), out);
    fs::path sav = kCorpus / "public" / rel;
    sav.replace_extension(".sav");
    if (!fs::exists(sav)) sav.replace_extension(".zsav");
    SCOPED_TRACE(rel.string());
    ASSERT_TRUE(IsPortableFile(e.path().string()));
    // Files PSPP reads only by repairing them (INDEX.md): its .por holds the
    // repair (widened formats, labels dropped, names and long strings recoded).
    static const std::set<std::string> kRepaired = {
        "alebastrov__SPSS-XPorter/testAutoMode6.por", "alebastrov__SPSS-XPorter/testAutoMode7.por",
        "alebastrov__SPSS-XPorter/testAutoMode8.por", "alebastrov__SPSS-XPorter/testAutoMode11.por"};
    if (kRepaired.count(rel.string())) continue;
    TPLIXData por(e.path().string()), system(sav.string());
    const TQOVSPSSVarList &p = por.Dictionary(), &s = system.Dictionary();
    ASSERT_EQ(p.Count(), s.Count());
    for (std::size_t i = 0; i < p.Count(); ++i) {
      // Portable files hold strings of up to 255 bytes and names of up to 8.
      EXPECT_EQ(p.Items(i)->Width, s.Items(i)->IsString ? std::min(s.Items(i)->Width, 255) : s.Items(i)->Width);
      EXPECT_EQ(ToUtf8(p.Items(i)->Label, p.Encoding), ToUtf8(s.Items(i)->Label, s.Encoding));
      // PSPP's EXPORT leaves out the missing values of strings.
      if (!s.Items(i)->IsString) {
        EXPECT_EQ(p.Items(i)->MissingCount, s.Items(i)->MissingCount) << p.Items(i)->Name;
      }
      if (s.Items(i)->Width <= 255) {
        EXPECT_EQ(p.Items(i)->ValueLabels->Count(), s.Items(i)->ValueLabels->Count()) << p.Items(i)->Name;
      }
    }
    // PSPP writes the dictionary in UTF-8 but the strings of the cases as
    // they were (Windows-1252 stays Windows-1252): compared as bytes too.
    const auto pc = Cells(por), sc = Cells(system), pb = Cells(por, true), sb = Cells(system, true);
    ASSERT_EQ(pc.size(), sc.size());
    EXPECT_TRUE(por.Reader()->Warnings().empty());
    for (std::size_t r = 0; r < pc.size(); ++r)
      for (std::size_t c = 0; c < p.Count(); ++c) {
        const std::string& want = sc[r][c];
        // PSPP writes numbers with about 16 digits: 5.3649999999999998 comes
        // back as 5.365, which rounds up. One unit of the last decimal is that.
        if (!s.Items(c)->IsString && pc[r][c] != want && !want.empty() && !pc[r][c].empty() &&
            std::fabs(std::strtod(pc[r][c].c_str(), nullptr) - std::strtod(want.c_str(), nullptr)) <=
                1.0001 * std::pow(10.0, -s.Items(c)->Decimals)) {
          ++roundedUp;
          continue;
        }
        if (s.Items(c)->IsString && pb[r][c] == sb[r][c]) continue;
        if (s.Items(c)->Width > 255) {  // cut at 255 bytes, maybe inside a character
          EXPECT_TRUE(SameUpToCutCharacter(pc[r][c], want.substr(0, std::min(want.size(), pc[r][c].size()))))
              << "case " << r + 1 << ", " << s.Items(c)->Name;
        } else {
          ASSERT_EQ(pc[r][c], want) << "case " << r + 1 << ", " << s.Items(c)->Name;
        }
      }
    ++compared;
  }
  EXPECT_GE(compared, 80);
  EXPECT_LT(roundedUp, 10) << "values rounded differently";
  RecordProperty("RoundedDifferently", roundedUp);
}
