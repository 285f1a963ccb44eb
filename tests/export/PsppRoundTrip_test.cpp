// Exports read back by PSPP as a user would: every readable file of the
// corpus (and fixtures for faults the corpus does not show) is exported in all
// three data formats with its syntax, `pspp FILE.sps` runs that syntax directly
// (batch mode), and what PSPP then holds is compared with what PSPP reads from
// the source file itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "export/ExportTestSupport.h"
#include "foundation/QOVStrings.h"
#include "spss/PLIXData.h"
#include "support/Csv.h"

namespace fs = std::filesystem;

namespace {

const std::string kCli = TABULIX_CLI_PATH;
const fs::path kCorpus = TABULIX_CORPUS_DIR;

struct TRoundTripFile {
  std::string Name;  // test name
  std::string Path;  // empty for a fixture, built on first use
};

// Faults the corpus shows only in part: names of commands, values too wide for
// their format (one of them user-missing), dates and long durations, NUL
// padding, quotes and separators in strings.
std::string FaultsFixture() {
  SavBuilder b;
  b.vars = {SavVar("WEIGHT", 0, 2, 8, "Weight's label", {44579000.25}), SavVar("DATE", 0, 0, 10),
            SavVar("COUNT", 0, 2, 8), SavVar("STRING", 12), SavVar("DUR", 0, 0, 10), SavVar("EXECUTE", 0, 0, 1)};
  b.vars[1].formatType = 23;  // ADATE10
  b.vars[4].formatType = 25;  // DTIME10
  b.labels.push_back({{{1, "one"}, {0, "zero"}}, {6}});
  // One set for two variables: the syntax names both before it.
  b.labels.push_back({{{12.5, "twelve and a half"}, {-0.25, "minus a quarter"}}, {1, 3}});
  b.cases = {
      {Num(44579000.25), Num(13744944000.0), Num(3674000000.0), Str(std::string("ab\0\0", 4)), Num(13500864000.0),
       Num(1)},
      {Num(12.5), Num(12219379200.0), Num(44579000), Str("a\tb,\"c\""), Num(-3600), Num(0)},
      {Sys(), Sys(), Num(-0.25), Str("\"lead"), Sys(), Num(7)},
      {Num(1e15), Num(13744944000.0), Num(123456789.125), Str("   pad"), Num(86399), Num(9)},
  };
  return b.WriteTemp("roundtrip-faults");
}

// Text of another encoding: typographic quotes of windows-1252.
std::string Cp1252Fixture() {
  SavBuilder b;
  b.encoding = "WINDOWS-1252";
  b.vars = {SavVar("ID", 0, 0, 4, "Identit\xE4t"), SavVar("TEXT", 20, 0, 8, "\x93Quoted\x94 label")};
  b.cases = {{Num(1), Str("\x91quoted\x92 \x93text\x94")}, {Num(2), Str("caf\xE9 \x80 5")}};
  return b.WriteTemp("roundtrip-cp1252");
}

std::vector<TRoundTripFile> RoundTripFiles() {
  std::vector<TRoundTripFile> files = {{"fixture_faults", ""}, {"fixture_cp1252", ""}};
  std::error_code ec;
  if (!fs::exists(kCorpus / "public", ec)) return files;
  std::vector<fs::path> found;
  for (const auto& e : fs::recursive_directory_iterator(kCorpus / "public", ec))
    if (e.is_regular_file() && (e.path().extension() == ".sav" || e.path().extension() == ".zsav")) {
      // Nothing can be read from an empty or an encrypted file.
      if (e.file_size() == 0 || e.path().filename() == "test-encrypted.sav") continue;
      found.push_back(e.path());
    }
  std::sort(found.begin(), found.end());
  for (const fs::path& p : found) {
    std::string name = fs::relative(p, kCorpus / "public").string();
    for (char& c : name)
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    files.push_back({name, p.string()});
  }
  return files;
}

std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// PSPP shows the bytes of a character cut by the field width as '?' or
// U+FFFD, and reading delimited text merges them: a cut character at the end
// counts as equal.
bool SameUpToACutCharacter(std::string a, std::string b) {
  auto strip = [](std::string& s) {
    std::size_t n = s.size();
    while (true) {
      if (!s.empty() && s.back() == '?') s.pop_back();
      else if (s.size() >= 3 && s.compare(s.size() - 3, 3, "\xEF\xBF\xBD") == 0) s.resize(s.size() - 3);
      else break;
    }
    return n - s.size();
  };
  const std::size_t ca = strip(a), cb = strip(b);
  return a == b && ca > 0 && cb > 0 && ca + cb < 12;
}

// The number from a message "...: N; ..." of the exported values that did not fit.
long InexactCount(const std::string& err) {
  const std::string key = "did not fit their columns exactly: ";
  const std::size_t at = err.find(key);
  return at == std::string::npos ? 0 : std::atol(err.c_str() + at + key.size());
}

class PsppRoundTrip : public testing::TestWithParam<TRoundTripFile> {};

TEST_P(PsppRoundTrip, EveryFormatReadsBackTheSourceValues) {
  if (!fs::exists("/usr/bin/pspp") || !fs::exists("/usr/bin/pspp-convert")) GTEST_SKIP() << "pspp is not installed";
  const TRoundTripFile& param = GetParam();
  std::string source = param.Path;
  if (param.Name == "fixture_faults") source = FaultsFixture();
  if (param.Name == "fixture_cp1252") source = Cp1252Fixture();
  const std::string dir = ExportTemp("rt-" + param.Name);
  fs::create_directories(dir);

  const std::string want = dir + "/source.csv", wantLabels = dir + "/source-labels.csv";
  ASSERT_EQ(RunCommand("pspp-convert " + ShellQuoted(source) + " " + ShellQuoted(want)).ExitCode, 0);
  ASSERT_EQ(RunCommand("pspp-convert -O csv --labels " + ShellQuoted(source) + " " + ShellQuoted(wantLabels)).ExitCode, 0);
  const auto wanted = ParseCsv(ReadFile(want));
  const auto wantedLabels = ParseCsv(ReadFile(wantLabels));
  TPLIXData doc(source);
  const TQOVSPSSVarList& dict = doc.Dictionary();

  struct TFormat {
    const char* Name;
    const char* Options;
    const char* Ext;
  } formats[] = {{"ascii", "--format ascii", ".dat"}, {"tab", "--format tab", ".tab"},
                 {"csv", "--format csv --separator ,", ".csv"},
                 // Numbers in full read back to the very values.
                 {"full", "--format tab --full-precision", ".tab"}};
  for (const TFormat& f : formats) {
    SCOPED_TRACE(std::string(f.Name) + " " + source);
    const std::string data = dir + "/x" + f.Ext, sps = dir + "/x.sps", sav = dir + "/x.sav";
    fs::remove(sav);
    TCommandResult cli = RunCommand(ShellQuoted(kCli) + " export " + ShellQuoted(source) + " " + f.Options +
                                    " --data " + ShellQuoted(data) + " --vars " + ShellQuoted(sps) +
                                    " --vars-format syntax");
    const long inexact = InexactCount(cli.Err);
    // Every format holds every value: fixed columns widen where they must.
    EXPECT_EQ(inexact, 0) << cli.Err;
    EXPECT_EQ(cli.ExitCode, inexact > 0 ? 1 : 0) << cli.Err;
    EXPECT_EQ(ReadFile(data).find('\0'), std::string::npos) << "a NUL byte in the data";

    WriteFile(dir + "/save.sps", "SAVE OUTFILE='" + sav + "'.\n");
    TCommandResult p = RunCommand("cd " + ShellQuoted(dir) + " && pspp -O format=txt x.sps save.sps");
    ASSERT_EQ(p.ExitCode, 0) << p.Out << p.Err;
    EXPECT_EQ(p.Out.find("error"), std::string::npos) << p.Out;
    // PSPP warns of fields it cannot read: only the reported losses may.
    if (inexact == 0) {
      EXPECT_EQ(p.Out.find("warning"), std::string::npos) << p.Out;
    }

    const std::string got = dir + "/got.csv", gotLabels = dir + "/got-labels.csv";
    ASSERT_EQ(RunCommand("pspp-convert " + ShellQuoted(sav) + " " + ShellQuoted(got)).ExitCode, 0);
    ASSERT_EQ(RunCommand("pspp-convert -O csv --labels " + ShellQuoted(sav) + " " + ShellQuoted(gotLabels)).ExitCode, 0);
    const auto rows = ParseCsv(ReadFile(got));
    ASSERT_EQ(rows.size(), wanted.size());
    long numbersOff = 0;
    std::vector<std::string> differences;
    for (std::size_t r = 1; r < rows.size(); ++r) {
      ASSERT_EQ(rows[r].size(), dict.Count()) << "row " << r;
      ASSERT_EQ(wanted[r].size(), dict.Count()) << "row " << r;
      for (std::size_t c = 0; c < dict.Count(); ++c) {
        const TQOVSPSSVar& v = *dict.Items(c);
        std::string g = TrimRight(rows[r][c]), w = TrimRight(wanted[r][c]);
        if (v.IsString && std::string(f.Name) != "ascii") {
          // Delimited text trims the blanks on both ends.
          g = std::string(TrimControl(g));
          w = std::string(TrimControl(w));
        }
        if (g == w || (v.IsString && SameUpToACutCharacter(g, w))) continue;
        const std::string where = "row " + std::to_string(r) + " " + v.Name + ": got '" + g + "', want '" + w + "'";
        double a = 0, b = 0;
        char *ea = nullptr, *eb = nullptr;
        // A value that not even in exponent form fits its fixed column is
        // written as asterisks, which read back as system-missing.
        if (!v.IsString && std::string(f.Name) == "ascii" && g.empty() && !w.empty()) {
          ++numbersOff;
          continue;
        }
        if (!v.IsString && !g.empty() && !w.empty()) {
          a = std::strtod(g.c_str(), &ea);
          b = std::strtod(w.c_str(), &eb);
          if (*ea == '\0' && *eb == '\0') {
            // Equal to the decimals the format shows.
            if (std::fabs(a - b) <= 0.5 * std::pow(10.0, -v.Decimals) + 1e-12 * std::fabs(b)) continue;
            ++numbersOff;
            if (std::string(f.Name) == "ascii") continue;  // counted against the report below
          }
        }
        differences.push_back(where);
      }
    }
    EXPECT_LE(numbersOff, inexact) << "more values changed than the export reported";
    for (std::size_t i = 0; i < std::min<std::size_t>(differences.size(), 5); ++i) ADD_FAILURE() << differences[i];
    // Value labels (of strings too) still meet their values.
    if (inexact == 0) {
      const auto labels = ParseCsv(ReadFile(gotLabels));
      ASSERT_EQ(labels.size(), wantedLabels.size());
      for (std::size_t r = 1; r < labels.size(); ++r)
        for (std::size_t c = 0; c < labels[r].size() && c < wantedLabels[r].size(); ++c) {
          std::string g = TrimRight(labels[r][c]), w = TrimRight(wantedLabels[r][c]);
          if (dict.Items(c)->IsString) {
            g = std::string(TrimControl(g));
            w = std::string(TrimControl(w));
          }
          if (g == w || SameUpToACutCharacter(g, w)) continue;
          // A label PSPP does not take from the source (long-string labels in
          // the short-string record) but does from the syntax.
          if (r < wanted.size() && c < wanted[r].size() && w == TrimControl(TrimRight(wanted[r][c]))) continue;
          double a = 0, b = 0;
          char *ea = nullptr, *eb = nullptr;
          a = std::strtod(g.c_str(), &ea);
          b = std::strtod(w.c_str(), &eb);
          if (!g.empty() && *ea == '\0' && *eb == '\0' &&
              std::fabs(a - b) <= 0.5 * std::pow(10.0, -dict.Items(c)->Decimals) + 1e-12 * std::fabs(b))
            continue;
          ADD_FAILURE() << "labels, row " << r << " " << dict.Items(c)->Name << ": got '" << g << "', want '" << w
                        << "'";
        }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, PsppRoundTrip, testing::ValuesIn(RoundTripFiles()),
                         [](const testing::TestParamInfo<TRoundTripFile>& info) { return info.param.Name; });

// The labels of a windows-1252 file reach PSPP as the same characters.
TEST(PsppRoundTripTexts, LabelsOfAnotherEncodingArriveIntact) {
  if (!fs::exists("/usr/bin/pspp")) GTEST_SKIP() << "pspp is not installed";
  const std::string sav = Cp1252Fixture();
  const std::string dir = ExportTemp("rt-labels");
  fs::create_directories(dir);
  TCommandResult cli = RunCommand(ShellQuoted(kCli) + " export " + ShellQuoted(sav) + " --format ascii --data " +
                                  ShellQuoted(dir + "/x.dat") + " --vars " + ShellQuoted(dir + "/x.sps") +
                                  " --vars-format syntax");
  ASSERT_EQ(cli.ExitCode, 0) << cli.Err;
  WriteFile(dir + "/show.sps", "DISPLAY DICTIONARY.\nLIST.\n");
  TCommandResult p = RunCommand("cd " + ShellQuoted(dir) + " && pspp -O format=txt x.sps show.sps");
  ASSERT_EQ(p.ExitCode, 0) << p.Out;
  for (const char* part : {"Identität", "“Quoted”", "‘quoted’ “text”", "café € 5"})
    EXPECT_NE(p.Out.find(part), std::string::npos) << part << "\n" << p.Out;
}

// The syntax finds the data it was exported with when the two files differ
// in name, folder and extension: PSPP, run from a third folder, lists the cases.
TEST(PsppRoundTripTexts, SyntaxFindsItsDataWhateverTheNames) {
  if (!fs::exists("/usr/bin/pspp")) GTEST_SKIP() << "pspp is not installed";
  SavBuilder b;
  b.vars = {SavVar("ID", 0, 0, 4), SavVar("NAME", 8)};
  b.cases = {{Num(41), Str("alpha")}, {Num(42), Str("omega")}};
  const std::string dir = ExportTemp("rt-names");
  fs::remove_all(dir);
  for (const char* sub : {"exp", "cases", "syntax", "elsewhere"}) fs::create_directories(dir + "/" + sub);
  WriteFileBytes(dir + "/in.sav", b.Build());
  struct Case {
    const char* Format;
    const char* Data;
    const char* Syntax;
  } cases[] = {{"csv --separator ,", "exp/sample.csv", "exp/sample_csv.sps"},
               {"tab", "cases/wave1.txt", "syntax/wave1.sps"},
               {"ascii", "cases/fixed.dat", "syntax/read fixed.sps"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Format) + " " + c.Data + " " + c.Syntax);
    TCommandResult cli = RunCommand("cd " + ShellQuoted(dir) + " && " + ShellQuoted(kCli) + " export in.sav --format " +
                                    c.Format + " --data " + c.Data + " --vars " + ShellQuoted(c.Syntax) +
                                    " --vars-format syntax");
    ASSERT_EQ(cli.ExitCode, 0) << cli.Err;
    WriteFile(dir + "/elsewhere/list.sps", "LIST.\n");
    TCommandResult p = RunCommand("cd " + ShellQuoted(dir + "/elsewhere") + " && pspp -O format=txt " +
                                  ShellQuoted(dir + "/" + c.Syntax) + " list.sps");
    ASSERT_EQ(p.ExitCode, 0) << p.Out << p.Err;
    EXPECT_EQ(p.Out.find("error"), std::string::npos) << p.Out;
    for (const char* part : {"|41|alpha|", "|42|omega|"}) EXPECT_NE(p.Out.find(part), std::string::npos) << part << "\n" << p.Out;
  }
}

// Run through INCLUDE (auto syntax mode) too, with variables named like
// commands (WEIGHT, DATE, COUNT, STRING, EXECUTE).
TEST(PsppRoundTripTexts, SyntaxRunsThroughIncludeToo) {
  if (!fs::exists("/usr/bin/pspp")) GTEST_SKIP() << "pspp is not installed";
  const std::string sav = FaultsFixture();
  const std::string dir = ExportTemp("rt-include");
  fs::create_directories(dir);
  for (const char* format : {"ascii", "csv"}) {
    RunCommand(ShellQuoted(kCli) + " export " + ShellQuoted(sav) + " --format " + format + " --data " +
               ShellQuoted(dir + "/x.txt") + " --vars " + ShellQuoted(dir + "/x.sps") + " --vars-format syntax");
    WriteFile(dir + "/driver.sps", "INCLUDE FILE='" + dir + "/x.sps'.\nLIST.\n");
    TCommandResult p = RunCommand("cd " + ShellQuoted(dir) + " && pspp -O format=txt driver.sps");
    EXPECT_EQ(p.ExitCode, 0) << format << "\n" << p.Out;
    EXPECT_EQ(p.Out.find("error"), std::string::npos) << format << "\n" << p.Out;
    EXPECT_NE(p.Out.find("12.50"), std::string::npos) << format << "\n" << p.Out;
    EXPECT_NE(p.Out.find("01/01/1970"), std::string::npos) << format << "\n" << p.Out;
  }
}

// Strings converted to UTF-8 take more bytes than in their own encoding: the
// syntax declares widths that hold every value and every labelled value,
// whether it was written with the data (widths as measured) or alone (widths
// for the worst case), so PSPP reads back exactly what it reads from the source.
TEST(PsppRoundTripTexts, StringsInUtf8ReadBackWhole) {
  if (!fs::exists("/usr/bin/pspp") || !fs::exists("/usr/bin/pspp-convert")) GTEST_SKIP() << "pspp is not installed";
  const std::string dir = ExportTemp("rt-utf8");
  fs::create_directories(dir);
  // Windows-1250 strings full to their width, a labelled value longer in UTF-8
  // than any in the data; "€" is one byte there and three in UTF-8.
  WriteFile(dir + "/make.sps",
            "SET LOCALE='windows-1250'.\n"
            "DATA LIST LIST /city (A6) sign (A3) n (F2).\n"
            "BEGIN DATA\n\"Źdźbło\" \"€€€\" 1\n\"Łódź\" \"\" 2\n\"abcdef\" \"a\" 3\nEND DATA.\n"
            "VARIABLE LABELS city 'Miasto – pełna nazwa'.\n"
            "VALUE LABELS city 'Źdźbło' 'Trawa' 'Żółćęś' 'Nie ma go w danych' /sign '€' 'Euro'.\n"
            "SAVE OUTFILE='" + dir + "/src.sav'.\n");
  TCommandResult made = RunCommand("cd " + ShellQuoted(dir) + " && pspp -O format=txt make.sps");
  ASSERT_EQ(made.ExitCode, 0) << made.Out << made.Err;
  const std::string source = dir + "/src.sav";
  struct TSource {
    const char* Name;
    std::string Path;
  } sources[] = {{"windows-1250", source},
                 {"corpus windows-1252",
                  (kCorpus / "public/almus-the-dan__spss_sav/encoding_windows1252.sav").string()}};
  for (const TSource& src : sources) {
    if (!fs::exists(src.Path)) continue;
    const std::string want = dir + "/want.csv", wantLabels = dir + "/want-labels.csv";
    ASSERT_EQ(RunCommand("pspp-convert " + ShellQuoted(src.Path) + " " + ShellQuoted(want)).ExitCode, 0);
    ASSERT_EQ(RunCommand("pspp-convert -O csv --labels " + ShellQuoted(src.Path) + " " + ShellQuoted(wantLabels)).ExitCode, 0);
    for (const char* format : {"tab", "csv --separator ,"})
      for (const bool alone : {false, true}) {
        SCOPED_TRACE(std::string(src.Name) + ", " + format + (alone ? ", syntax alone" : ", syntax with the data"));
        const std::string data = dir + "/x.txt", sps = dir + "/x.sps", sav = dir + "/x.sav";
        fs::remove(sav);
        const std::string export_ = ShellQuoted(kCli) + " export " + ShellQuoted(src.Path) + " --utf8 --format " +
                                    format + " --data " + ShellQuoted(data);
        const std::string vars = " --vars " + ShellQuoted(sps) + " --vars-format syntax";
        if (alone) {
          ASSERT_EQ(RunCommand(export_).ExitCode, 0);
          ASSERT_EQ(RunCommand(export_ + " --no-data" + vars).ExitCode, 0);
        } else {
          ASSERT_EQ(RunCommand(export_ + vars).ExitCode, 0);
        }
        WriteFile(dir + "/save.sps", "SAVE OUTFILE='" + sav + "'.\n");
        TCommandResult p = RunCommand("cd " + ShellQuoted(dir) + " && pspp -O format=txt x.sps save.sps");
        ASSERT_EQ(p.ExitCode, 0) << p.Out << p.Err;
        EXPECT_EQ(p.Out.find("error"), std::string::npos) << p.Out;
        EXPECT_EQ(p.Out.find("warning"), std::string::npos) << p.Out;
        const std::string got = dir + "/got.csv", gotLabels = dir + "/got-labels.csv";
        ASSERT_EQ(RunCommand("pspp-convert " + ShellQuoted(sav) + " " + ShellQuoted(got)).ExitCode, 0);
        ASSERT_EQ(RunCommand("pspp-convert -O csv --labels " + ShellQuoted(sav) + " " + ShellQuoted(gotLabels)).ExitCode, 0);
        for (const auto& [gotFile, wantFile] : {std::pair{got, want}, std::pair{gotLabels, wantLabels}}) {
          const auto rows = ParseCsv(ReadFile(gotFile)), wanted = ParseCsv(ReadFile(wantFile));
          ASSERT_EQ(rows.size(), wanted.size());
          // Row 0 holds the names, which this program upper-cases.
          for (std::size_t r = 1; r < rows.size(); ++r) {
            ASSERT_EQ(rows[r].size(), wanted[r].size()) << "row " << r;
            for (std::size_t c = 0; c < rows[r].size(); ++c)
              EXPECT_EQ(TrimControl(TrimRight(rows[r][c])), TrimControl(TrimRight(wanted[r][c])))
                  << gotFile << " row " << r << " column " << c;
          }
        }
      }
  }
}

}  // namespace

// Fixed ASCII widens the columns of values their formats cannot hold, and the
// syntax declares the widened columns: PSPP reads each value back exactly.
TEST(PsppRoundTripTexts, FixedColumnsHoldValuesWiderThanTheirFormats) {
  if (!fs::exists("/usr/bin/pspp")) GTEST_SKIP() << "pspp is not installed";
  SavBuilder b;
  b.vars = {SavVar("A", 0, 0, 3), SavVar("B", 0, 2, 8), SavVar("C", 0, 0, 4), SavVar("S", 4)};
  b.cases = {{Num(-100), Num(3674034567.0), Num(10001), Str("ab")},
             {Num(5), Num(1.25), Num(7), Str("cd")},
             {Sys(), Num(-0.5), Num(-999), Str("")}};
  const std::string sav = b.WriteTemp("rt-fixed-wide");
  const std::string dir = ExportTemp("rt-fixed-wide");
  fs::create_directories(dir);
  TCommandResult cli = RunCommand(ShellQuoted(kCli) + " export " + ShellQuoted(sav) + " --format ascii --data " +
                                  ShellQuoted(dir + "/x.dat") + " --vars " + ShellQuoted(dir + "/x.sps") +
                                  " --vars-format syntax");
  ASSERT_EQ(cli.ExitCode, 0) << cli.Err;
  EXPECT_EQ(InexactCount(cli.Err), 0) << cli.Err;
  WriteFile(dir + "/show.sps", "FORMATS A (F12.0) B (F16.2) C (F12.0).\nLIST.\n");
  TCommandResult p = RunCommand("cd " + ShellQuoted(dir) + " && pspp -O format=csv x.sps show.sps");
  ASSERT_EQ(p.ExitCode, 0) << p.Out;
  EXPECT_EQ(p.Out.find("warning"), std::string::npos) << p.Out;
  for (const char* row : {"-100,3674034567.00,10001,ab", "5,1.25,7,cd", ".,-.50,-999,"})
    EXPECT_NE(p.Out.find(row), std::string::npos) << row << "\n" << p.Out;
}

// Values as shown in N and Z formats carry an implied decimal point, which
// delimited input does not take; values that did not fit are in full. The
// syntax reads both back to the source's numbers.
TEST(PsppRoundTripTexts, AsShownZonedNumbersReadBack) {
  if (!fs::exists("/usr/bin/pspp")) GTEST_SKIP() << "pspp is not installed";
  SavBuilder b;
  b.vars = {SavVar("N1", 0, 2, 5), SavVar("N2", 0, 0, 4), SavVar("Z1", 0, 2, 5), SavVar("Z2", 0, 0, 4)};
  b.vars[0].formatType = b.vars[1].formatType = 16;  // N
  b.vars[2].formatType = b.vars[3].formatType = 15;  // Z
  b.cases = {{Num(1.25), Num(10001), Num(1.25), Num(-5)},
             {Num(0), Num(1e300), Num(-1.5), Num(10001)},
             {Num(12), Num(3), Num(-12), Sys()}};
  const std::string sav = b.WriteTemp("rt-zoned");
  const std::string dir = ExportTemp("rt-zoned");
  fs::create_directories(dir);
  TCommandResult cli = RunCommand(ShellQuoted(kCli) + " export " + ShellQuoted(sav) +
                                  " --format csv --separator , --as-shown --data " + ShellQuoted(dir + "/x.csv") +
                                  " --vars " + ShellQuoted(dir + "/x.sps") + " --vars-format syntax");
  ASSERT_EQ(cli.ExitCode, 0) << cli.Err;
  WriteFile(dir + "/show.sps", "FORMATS N1 N2 Z1 Z2 (F12.2).\nLIST.\n");
  TCommandResult p = RunCommand("cd " + ShellQuoted(dir) + " && pspp -O format=csv x.sps show.sps");
  ASSERT_EQ(p.ExitCode, 0) << p.Out;
  EXPECT_EQ(p.Out.find("warning"), std::string::npos) << p.Out;
  EXPECT_EQ(p.Out.find("error"), std::string::npos) << p.Out;
  for (const char* row : {"1.25,10001.00,1.25,-5.00", ".00,1.00E+300,-1.50,10001.00", "12.00,3.00,-12.00,."})
    EXPECT_NE(p.Out.find(row), std::string::npos) << row << "\n" << p.Out;
}
