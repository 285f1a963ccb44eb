// Value labels for display and reading a file in another encoding.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/QOVCodePage.h"
#include "spss/KUVReader.h"
#include "spss/PLIXData.h"
#include "spss/QOVSPSS.h"
#include "support/Csv.h"
#include "support/GzFile.h"
#include "support/SavBuilder.h"

namespace {

const std::string kData = std::string(TABULIX_SOURCE_DIR) + "/tests/spss/data/";
const std::string kCorpus = std::string(TABULIX_CORPUS_DIR) + "/public/";

std::string Trim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  return std::string(s);
}

std::vector<std::string> ReadLines(TQOVSPSSVarList& dict, const std::string& file) {
  std::vector<std::string> lines;
  TKUVReaderSPSS reader;
  reader.SetDictionary(&dict);
  reader.FileName = file;
  reader.OnCase = [&lines](std::string_view line) { lines.emplace_back(line); };
  reader.ReadAll();
  return lines;
}

std::unique_ptr<TQOVSPSSVal> Label(double x, const std::string& text) {
  auto l = std::make_unique<TQOVSPSSVal>();
  l->Value = DoubleToRaw(x);
  l->Label = text;
  return l;
}

std::unique_ptr<TQOVSPSSVal> StringLabel(const std::string& value, const std::string& text) {
  auto l = std::make_unique<TQOVSPSSVal>();
  l->Value = TextToRaw(value);
  l->StringValue = value;
  l->Label = text;
  return l;
}

}  // namespace

TEST(LabelIndex, FindsNumbersStringsAndCells) {
  TQOVSPSSVarList dict;
  auto num = dict.CreateVariable();
  num->SetName("sex");
  num->Width = 8;
  num->Decimals = 2;
  num->EditValueLabels().Add(Label(2, "Female"));
  num->EditValueLabels().Add(Label(1, "Male"));
  num->EditValueLabels().Add(Label(1, "Second label of 1"));
  num->EditValueLabels().Add(Label(-0.5, "Negative half"));
  dict.Add(std::move(num));
  auto str = dict.CreateVariable();
  str->SetName("city");
  str->IsString = true;
  str->Width = 20;
  str->EditValueLabels().Add(StringLabel("Warszawa Centrum", "Capital"));  // longer than 8: a 7/21 label
  str->EditValueLabels().Add(StringLabel("ab", "Short"));
  dict.Add(std::move(str));
  auto plain = dict.CreateVariable();
  plain->SetName("age");
  dict.Add(std::move(plain));
  auto twin = dict.CreateVariable();  // shares the labels of the first
  twin->SetName("sex2");
  twin->ValueLabels = dict[0]->ValueLabels;
  dict.Add(std::move(twin));

  TQOVSPSSLabelIndex index(dict);
  struct {
    std::size_t var;
    std::string cell;
    const char* label;  // null: none
  } cases[] = {
      {0, "    1.00", "Male"},  // the first label of a value wins, as ValueLabelText does
      {0, "    2.00", "Female"},
      {0, "    -.50", "Negative half"},
      {0, "    3.00", nullptr},
      {0, "        ", nullptr},  // system-missing
      {0, "********", nullptr},
      {1, "Warszawa Centrum    ", "Capital"},
      {1, "Warszawa", nullptr},  // the first 8 bytes alone are another value
      {1, "ab                  ", "Short"},
      {1, "a", nullptr},
      {2, "       1", nullptr},
      {3, "    1.00", "Male"},
      {3, "    -.50", "Negative half"},
      {3, "    3.00", nullptr},
      {7, "1", nullptr},  // no such variable
  };
  for (const auto& c : cases) {
    const std::string* got = index.FindCell(c.var, c.cell);
    if (c.label) {
      ASSERT_NE(got, nullptr) << c.cell;
      EXPECT_EQ(*got, c.label);
    } else {
      EXPECT_EQ(got, nullptr) << c.cell << " gave " << *got;
    }
  }
  EXPECT_EQ(*index.Find(0, 1.0), "Male");
  EXPECT_EQ(index.Find(0, SystemMissingValue), nullptr);
  EXPECT_TRUE(index.HasLabels(1));
  EXPECT_FALSE(index.HasLabels(2));
}

// Every cell of real files with value labels, numeric and string (long-string
// labels of record 7/21 too), against pspp-convert --labels.
TEST(LabelIndex, MatchesPsppOnCorpusFiles) {
  if (!std::filesystem::exists(kCorpus)) GTEST_SKIP() << "corpus not found at " << kCorpus;
  int files = 0, labelled = 0, cells = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kData + "corpus_labels")) {
    std::string rel = entry.path().filename().string();
    rel = rel.substr(0, rel.size() - 7);
    rel.replace(rel.find("__", rel.find("__") + 2), 2, "/");
    SCOPED_TRACE(rel);
    const auto rows = ParseCsv(ReadGzFile(entry.path().string()));
    TQOVSPSSVarList dict;
    dict.LoadFromFile(kCorpus + rel);
    const auto lines = ReadLines(dict, kCorpus + rel);
    ASSERT_EQ(lines.size() + 1, rows.size());
    TQOVSPSSLabelIndex index(dict);
    for (std::size_t c = 0; c < rows[0].size(); ++c) {
      TQOVSPSSVar* v = dict.FindByName(UpperCaseInEncoding(rows[0][c], "UTF-8"));
      ASSERT_NE(v, nullptr) << rows[0][c];
      if (HasDateTimeFormat(*v) && v->ValueLabels->Count() == 0) continue;  // pspp-convert writes mm/dd/yyyy
      std::size_t vi = 0;
      while (dict.Items(vi) != v) ++vi;
      for (std::size_t r = 0; r < lines.size(); ++r) {
        const std::string_view field = std::string_view(lines[r]).substr(static_cast<std::size_t>(v->Position - 1),
                                                                         static_cast<std::size_t>(v->Width));
        const std::string& pspp = rows[r + 1][c];
        ++cells;
        if (const std::string* label = index.FindCell(vi, field)) {
          ++labelled;
          EXPECT_EQ(ToUtf8(*label, dict.Encoding), Trim(pspp)) << v->Name << " case " << r + 1;
        } else if (v->IsString) {
          EXPECT_EQ(ToUtf8(Trim(field), dict.Encoding), Trim(pspp)) << v->Name << " case " << r + 1;
        } else {
          // PSPP writes every digit; the case line holds the variable's format.
          const double theirs = CellNumber(pspp);
          EXPECT_EQ(Trim(field), IsSystemMissing(theirs) ? std::string() : v->FormatValue(theirs))
              << v->Name << " case " << r + 1 << ": PSPP '" << pspp << "'";
        }
      }
    }
    ++files;
  }
  std::printf("value labels: %d files, %d cells, %d of them labelled, as pspp-convert --labels\n", files, cells,
              labelled);
  EXPECT_GE(files, 9);
  EXPECT_GT(labelled, 1000);
}

// ---------------------------------------------------------------- encodings

namespace {

struct TSeen {
  std::string Name, Label, ValueLabel, FirstValue;
};

TSeen Seen(const std::string& file, std::size_t var, const std::string& encoding) {
  TPLIXData doc(file, encoding);
  TQOVSPSSVarList& d = doc.Dictionary();
  const TQOVSPSSVar& v = *d.Items(var);
  TSeen s;
  s.Name = ToUtf8(v.Name, d.Encoding);
  s.Label = ToUtf8(v.Label, d.Encoding);
  if (v.ValueLabels->Count() > 0) s.ValueLabel = ToUtf8(v.ValueLabels->Items(0)->Label, d.Encoding);
  doc.ReadCases(0, 0, [&](std::string_view line) {
    s.FirstValue = ToUtf8(Trim(line.substr(static_cast<std::size_t>(v.Position - 1), static_cast<std::size_t>(v.Width))),
                          d.Encoding);
  });
  return s;
}

}  // namespace

// A windows-1250 file whose encoding record wrongly says windows-1252 (made
// from polish_cp1250.sav by patching the record): names, labels, value labels
// and strings come right only when read as windows-1250.
TEST(EncodingOverride, RepairsAFileThatDeclaresTheWrongEncoding) {
  const std::string wrong = kData + "encodings/polish_declared_cp1252.sav";
  const std::string right = kData + "encodings/polish_cp1250.sav";

  TSeen declared = Seen(wrong, 1, "");
  EXPECT_NE(declared.Label, "Płeć respondenta");
  EXPECT_NE(declared.Name, "płeć");

  TSeen chosen = Seen(wrong, 1, "windows-1250");
  EXPECT_EQ(chosen.Name, "płeć");  // read in the chosen encoding, spelled as the file spells it
  EXPECT_EQ(chosen.Label, "Płeć respondenta");
  EXPECT_EQ(chosen.ValueLabel, "mężczyzna");
  EXPECT_EQ(Seen(wrong, 0, "CP1250").FirstValue, "Łódź");

  // The same as the file that declares its encoding rightly.
  TSeen reference = Seen(right, 1, "");
  EXPECT_EQ(reference.Name, chosen.Name);
  EXPECT_EQ(reference.Label, chosen.Label);

  TPLIXData doc(wrong, "WINDOWS-1250");
  EXPECT_EQ(doc.Dictionary().Encoding, "WINDOWS-1250");
  EXPECT_EQ(doc.Dictionary().DeclaredEncoding, "WINDOWS-1252");  // what the file says stays visible
}

// Only an encoding record or a code page that names an encoding declares one;
// otherwise Windows-1252 is a guess, and said to be one.
TEST(EncodingOverride, AnEncodingTheFileDoesNotNameIsAssumed) {
  struct TCase {
    const char* Record;
    int CodePage;
    const char* Declared;
    bool Assumed;
  } cases[] = {
      {"WINDOWS-1250", 1252, "WINDOWS-1250", false}, {"", 1250, "WINDOWS-1250", false},
      {"", 65001, "UTF-8", false},                   {"", 28592, "ISO-8859-2", false},
      {"", 0, "WINDOWS-1252", true},                 {"", 2, "WINDOWS-1252", true},
      {"", 3, "WINDOWS-1252", true},                 {"", 12345, "WINDOWS-1252", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Record) + " / " + std::to_string(c.CodePage));
    SavBuilder b;
    b.encoding = c.Record;
    b.characterCode = c.CodePage;
    b.vars = {{"X", 0, 0, 8}};
    b.cases.push_back({Num(1)});
    const std::string path = b.WriteTemp("assumed");
    TPLIXData doc(path);
    EXPECT_EQ(doc.Dictionary().DeclaredEncoding, c.Declared);
    EXPECT_EQ(doc.Dictionary().EncodingAssumed, c.Assumed);
    // Another encoding chosen by the user leaves the guess a guess.
    TPLIXData chosen(path, "WINDOWS-1250");
    EXPECT_EQ(chosen.Dictionary().EncodingAssumed, c.Assumed);
    // A copy (the export's) keeps it too.
    EXPECT_EQ(static_cast<TQOVSPSSVarList&>(*chosen.Dictionary().CreateFrom()).EncodingAssumed, c.Assumed);
  }
  // Corpus files without an encoding record: an "ASCII" code page, and 1252.
  const std::string employee = kCorpus + "fomcl__savreaderwriter/Employee data.sav";
  const std::string survey = kCorpus + "holehan__spss_codebook_export/survey.sav";
  if (std::filesystem::exists(employee)) {
    EXPECT_TRUE(TPLIXData(employee).Dictionary().EncodingAssumed);
  }
  if (std::filesystem::exists(survey)) {
    EXPECT_FALSE(TPLIXData(survey).Dictionary().EncodingAssumed);
  }
}

// The corpus's pair of files with the same French text in windows-1252 and
// UTF-8, each read as declared and as the other encoding.
TEST(EncodingOverride, CorpusWindows1252AndUtf8Files) {
  const std::string cp1252 = kCorpus + "almus-the-dan__spss_sav/encoding_windows1252.sav";
  const std::string utf8 = kCorpus + "almus-the-dan__spss_sav/encoding_utf8.sav";
  const std::string german = kCorpus + "fomcl__savreaderwriter/german.sav";
  if (!std::filesystem::exists(cp1252)) GTEST_SKIP() << "corpus not found at " << kCorpus;

  TSeen a = Seen(cp1252, 1, ""), b = Seen(utf8, 1, "");
  EXPECT_EQ(a.Label, "Prénom accentué");
  EXPECT_EQ(a.Label, b.Label);
  EXPECT_EQ(a.FirstValue, b.FirstValue);
  EXPECT_EQ(Seen(cp1252, 0, "").ValueLabel, "Café crème");

  // Read in the other's encoding, each shows the other's mojibake.
  EXPECT_EQ(Seen(utf8, 1, "WINDOWS-1252").Label, "PrÃ©nom accentuÃ©");
  EXPECT_EQ(Seen(cp1252, 1, "UTF-8").Label, "Pr\xEF\xBF\xBDnom accentu\xEF\xBF\xBD");
  // ISO-8859-1 agrees with windows-1252 on these letters.
  EXPECT_EQ(Seen(cp1252, 1, "ISO-8859-1").Label, a.Label);

  TPLIXData doc(utf8, "WINDOWS-1252");
  EXPECT_EQ(doc.Dictionary().DeclaredEncoding, "UTF-8");
  TPLIXData g(german, "");
  EXPECT_EQ(g.Dictionary().DeclaredEncoding, "WINDOWS-1252");
  EXPECT_EQ(g.Dictionary().Encoding, "WINDOWS-1252");
}

TEST(EncodingOverride, ReencodeKeepsTheIndexAndUnknownNamesAreRefused) {
  const std::string wrong = kData + "encodings/polish_declared_cp1252.sav";
  TPLIXData doc(wrong);
  doc.Scan(nullptr);
  doc.Reencode("WINDOWS-1250");
  std::string last;
  doc.ReadCases(2, 2, [&](std::string_view line) { last = ToUtf8(Trim(line.substr(0, 12)), doc.Dictionary().Encoding); });
  EXPECT_EQ(last, "Kraków");
  EXPECT_EQ(doc.CaseCount(), 3);
  EXPECT_EQ(ToUtf8(doc.Dictionary().Items(1)->Name, doc.Dictionary().Encoding), "płeć");
  EXPECT_THROW(doc.Reencode("NO-SUCH-ENCODING"), ESPSSFileError);
  EXPECT_EQ(doc.Dictionary().Encoding, "WINDOWS-1250");  // a refused choice changes nothing
  EXPECT_THROW(TPLIXData(wrong, "NO-SUCH-ENCODING"), ESPSSFileError);
  EXPECT_TRUE(IsKnownEncoding("windows-1251"));
  EXPECT_FALSE(IsKnownEncoding("windows-9999"));
  for (const std::string& e : CommonEncodings()) EXPECT_TRUE(IsKnownEncoding(e)) << e;
}
