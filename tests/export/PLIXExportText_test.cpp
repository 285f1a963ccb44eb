// "Dates as text" and "Text as UTF-8" in tab and comma-separated exports.

#include "export/PLIXExportText.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "export/ExportTestSupport.h"
#include "export/PLIXExport.h"
#include "foundation/QOVCodePage.h"
#include "support/Csv.h"
#include "support/GzFile.h"

namespace fs = std::filesystem;

namespace {

// The data in the source tree and the corpus are found through directories given at build time.
// The command line program's path is given the same way.
const std::string kData = std::string(TABULIX_SOURCE_DIR) + "/tests/spss/data/";
const std::string kCorpus = std::string(TABULIX_CORPUS_DIR) + "/public/";
const std::string kCli = TABULIX_CLI_PATH;

// Opens the file in the given encoding and exports it as tab (0), CSV (1) or fixed ASCII (2), with
// the two text options, and returns what was written.
std::string Export(const std::string& sav, const std::string& encoding, int format, bool dates, bool utf8,
                   const std::string& name) {
  TPLIXData doc(sav, encoding);
  TPLIXExportSettings s;
  s.DataFileName = ExportTemp(name);
  s.DataFormat = static_cast<std::uint8_t>(format);
  s.DatesAsText = dates;
  s.TextAsUtf8 = utf8;
  // Removing the earlier output means nothing of an earlier run is read back, and nothing is moved
  // to a backup name.
  if (fs::exists(s.DataFileName)) fs::remove(s.DataFileName);
  DoExport(s, doc, sav, TExportUi{});
  return ReadFile(s.DataFileName);
}

bool HasTwoDigitYear(const std::string& text) {
  // "11-AUG-10", "08/11/10", "10223", "3 Q 10"...: no run of four digits.
  int run = 0, longest = 0;
  // The run resets to 0 on each non-digit, and longest keeps the largest run. For "11-AUG-2010"
  // the run reaches 4, so the text does not count as a two-digit year.
  for (char c : text) longest = std::max(longest, run = std::isdigit(static_cast<unsigned char>(c)) ? run + 1 : 0);
  // A text with a colon holds a time, and is never treated as a two-digit year.
  return longest < 4 && text.find(':') == std::string::npos;
}

}  // namespace

// Every date and time cell of the corpus files with dates, exported as text,
// is PSPP's text of it; where PSPP has none or asterisks the number stays, so
// no value is lost; every other cell is as in the export in seconds.
TEST(ExportText, DatesAsTextMatchPsppOnCorpusFiles) {
  if (!fs::exists(kCorpus)) GTEST_SKIP() << "corpus not found at " << kCorpus;
  int files = 0, texts = 0, numbers = 0;
  for (const auto& entry : fs::directory_iterator(kData + "corpus_dates")) {
    std::string rel = entry.path().filename().string();
    // Drops the last seven characters of the expected file's name.
    rel = rel.substr(0, rel.size() - 7);
    // The second "__" becomes a folder separator. For example, "a__b__c.sav" gives "a__b/c.sav"
    // under the corpus.
    rel.replace(rel.find("__", rel.find("__") + 2), 2, "/");
    SCOPED_TRACE(rel);
    const auto pspp = ParseCsv(ReadGzFile(entry.path().string()));
    // Both exports are CSV, one with dates as text and one in seconds. Every cell that is not a
    // date is compared against the seconds export.
    const auto text = ParseCsv(Export(kCorpus + rel, "", 1, true, false, "dates.csv"));
    const auto seconds = ParseCsv(Export(kCorpus + rel, "", 1, false, false, "seconds.csv"));
    ASSERT_EQ(text.size(), seconds.size());
    if (text.empty()) continue;
    TQOVSPSSVarList dict;
    dict.LoadFromFile(kCorpus + rel);
    ASSERT_EQ(text.size(), pspp.size());
    for (std::size_t c = 0; c < text[0].size(); ++c) {
      const TQOVSPSSVar* v = dict.Items(c);
      std::size_t pc = 0;  // PSPP's column of the variable
      // Finds PSPP's column by comparing upper-cased names in UTF-8. When no column matches, pc
      // ends equal to the column count.
      while (pc < pspp[0].size() && UpperCaseInEncoding(pspp[0][pc], "UTF-8") !=
                                           UpperCaseInEncoding(ToUtf8(v->Name, dict.Encoding), "UTF-8"))
        ++pc;
      for (std::size_t r = 1; r < text.size(); ++r) {
        if (!HasDateTimeFormat(*v) || pc == pspp[0].size()) {
          EXPECT_EQ(text[r][c], seconds[r][c]) << v->Name;
          continue;
        }
        const std::string& want = pspp[r][pc];
        // A single blank from PSPP must come out as an empty field.
        if (want == " ") {
          EXPECT_EQ(text[r][c], "") << v->Name;
        } else if (want == "." || want.find('*') != std::string::npos) {
          EXPECT_EQ(text[r][c], seconds[r][c]) << v->Name << " case " << r;
          ++numbers;
        } else if (!(HasTwoDigitYear(want) && DefaultDateEpoch() != 1957)) {
          EXPECT_EQ(text[r][c], want) << v->Name << " case " << r;
          ++texts;
        }
      }
    }
    ++files;
  }
  std::printf("dates as text: %d files, %d date texts as PSPP's, %d values kept as numbers\n", files, texts, numbers);
  // The lower bounds make sure the comparison really ran over many files and values.
  EXPECT_GE(files, 15);
  EXPECT_GT(texts, 1000);
  EXPECT_GT(numbers, 0);
}

TEST(ExportText, Utf8FromAChosenEncoding) {
  const std::string sav = kData + "encodings/polish_declared_cp1252.sav";
  // The file is read as WINDOWS-1250, so its bytes decode to Polish letters, which are then
  // written as UTF-8.
  EXPECT_EQ(Export(sav, "WINDOWS-1250", 1, false, true, "pl.csv"),
            "miasto,płeć\r\nŁódź,1\r\nZażółć,2\r\nKraków,1\r\n");
  // Without UTF-8 the bytes are the file's own.
  EXPECT_EQ(Export(sav, "WINDOWS-1250", 0, false, false, "pl.tab"),
            std::string("miasto\tp\xB3" "e\xE6\r\n\xA3\xF3" "d\x9F\t1\r\nZa\xBF\xF3\xB3\xE6\t2\r\nKrak\xF3w\t1\r\n"));
  // Fixed ASCII keeps the source bytes, its columns count them.
  EXPECT_EQ(Export(sav, "WINDOWS-1250", 2, false, true, "pl.asc"), Export(sav, "WINDOWS-1250", 2, false, false, "pl2.asc"));
}

// The corpus's windows-1252 file in UTF-8 is byte for byte the export of its
// UTF-8 twin; a UTF-8 file stays as it is.
TEST(ExportText, Utf8OfCorpusTwins) {
  const std::string cp1252 = kCorpus + "almus-the-dan__spss_sav/encoding_windows1252.sav";
  const std::string utf8 = kCorpus + "almus-the-dan__spss_sav/encoding_utf8.sav";
  if (!fs::exists(cp1252)) GTEST_SKIP() << "corpus not found at " << kCorpus;
  const std::string converted = Export(cp1252, "", 0, false, true, "twin1.tab");
  // Converting the windows-1252 file must change its bytes, and must equal the UTF-8 twin's export
  // with the option on or off.
  EXPECT_NE(converted, Export(cp1252, "", 0, false, false, "twin2.tab"));
  EXPECT_EQ(converted, Export(utf8, "", 0, false, false, "twin3.tab"));
  EXPECT_EQ(converted, Export(utf8, "", 0, false, true, "twin4.tab"));
  EXPECT_NE(converted.find("1\tcafé\r\n2\tnaïve\r\n"), std::string::npos) << converted;
}

TEST(ExportText, Utf8VariableDescriptions) {
  const std::string sav = kData + "encodings/polish_declared_cp1252.sav";
  TPLIXData doc(sav, "WINDOWS-1250");
  TPLIXExportSettings s;
  // Only the syntax is written. The data file name is still set, because the syntax names the file
  // it reads.
  s.ExportData = false;
  s.ExportVars = true;
  s.VarsFormat = 1;
  s.VarsFileName = ExportTemp("pl.sps");
  s.DataFileName = ExportTemp("pl.tab");
  s.TextAsUtf8 = true;
  DoExport(s, doc, sav, TExportUi{});
  const std::string syntax = ReadFile(s.VarsFileName);
  EXPECT_NE(syntax.find(" płeć 'Płeć respondenta'"), std::string::npos) << syntax;
  EXPECT_NE(syntax.find("  1 'mężczyzna'"), std::string::npos);
  // The tab file is read by its fields, in UTF-8 like the texts.
  EXPECT_NE(syntax.find("/ENCODING='UTF-8'"), std::string::npos) << syntax;
  EXPECT_NE(syntax.find(" płeć F40.0\r\n"), std::string::npos) << syntax;
}

TEST(ExportText, NothingToChangeGivesNoLayout) {
  auto dict = MakeDict({{"A", 8}, {"S", 4, true}});
  dict->Encoding = "WINDOWS-1252";
  // No layout is made when there is nothing to do: dates asked for without date variables, or
  // neither option. UTF-8 from WINDOWS-1252 does give a layout.
  EXPECT_EQ(TPLIXTextLayout::Create(*dict, true, false), nullptr);  // no date variables
  EXPECT_EQ(TPLIXTextLayout::Create(*dict, false, false), nullptr);
  EXPECT_NE(TPLIXTextLayout::Create(*dict, false, true), nullptr);
}

TEST(ExportText, CommandLineOptions) {
  const std::string dates = kCorpus + "fomcl__savreaderwriter/test_dates.sav";
  const std::string pl = kData + "encodings/polish_declared_cp1252.sav";
  // Runs the command line program through the shell, with its path quoted.
  auto cli = [](const std::string& args) { return RunCommand(ShellQuoted(kCli) + " " + args); };
  if (fs::exists(dates)) {
    TCommandResult r = cli("export " + ShellQuoted(dates) + " --data - --format csv --dates text");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // Skips the header line and compares the first 41 characters of the first case.
    EXPECT_EQ(r.Out.substr(r.Out.find('\n') + 1, 41), "11-AUG-2010 00:00:00,32 WK 2010,11-AUG-10");
    r = cli("export " + ShellQuoted(dates) + " --data - --dates seconds");
    EXPECT_EQ(r.Out.substr(r.Out.find('\n') + 1, 12), "13500864000\t");
  }
  TCommandResult r = cli("export " + ShellQuoted(pl) + " --data - --utf8 --encoding=windows-1250");
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out, "miasto\tpłeć\r\nŁódź\t1\r\nZażółć\t2\r\nKraków\t1\r\n");
  r = cli("info " + ShellQuoted(pl) + " --encoding CP1250");
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  // The info command shows the chosen encoding under its canonical name, beside the one the file
  // declares.
  EXPECT_NE(r.Out.find("Encoding:       WINDOWS-1250"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("Declared:       WINDOWS-1252"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("2. płeć  \"Płeć respondenta\""), std::string::npos) << r.Out;
  // Each of these combinations must end with exit code 2, with nothing written to standard output.
  for (const char* bad : {" --data - --dates days", " --data - --format ascii --utf8",
                          " --data - --format ascii --dates text", " --data - --encoding no-such-code"}) {
    r = cli("export " + ShellQuoted(pl) + bad);
    EXPECT_EQ(r.ExitCode, 2) << bad;
    EXPECT_TRUE(r.Out.empty()) << bad;
  }
  EXPECT_EQ(cli("info " + ShellQuoted(pl) + " --encoding no-such-code").ExitCode, 2);
}
