// Portable files (.por): made here in memory as SPSS and PSPP lay them out,
// in the variants older writers and other machines produce.
#include "spss/KUVPortable.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/QOVLang.h"
#include "spss/PLIXData.h"

namespace {

// The portable character set in ASCII from place 64 on; '0' fills the places
// a writer has no character for, as PSPP does.
std::string StandardTable() {
  // The table is 256 bytes long; the printable run is written from place 64 on, and every place
  // before or after it stays '0'.
  std::string t(256, '0');
  const std::string printable =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz .<(+|&[]!$*);^-/|,%_>?`:#@'=\"";
  t.replace(64, printable.size(), printable);
  return t;
}

// Settings for Por: how each 80-byte line ends, whether blanks at the end of a line are dropped,
// which translation table is written, and whether the whole text is converted to EBCDIC.
struct TPorOptions {
  std::string LineEnd = "\r\n";
  bool TrimLines = false;  // writers that drop the blanks at the end of a line
  std::string Table = StandardTable();
  bool Ebcdic = false;
};

std::string ToEbcdic(const std::string& ascii) {
  // ISO-8859-1 to IBM037 maps one byte to one byte, so an output buffer the size of the input is
  // enough.
  iconv_t cd = iconv_open("IBM037", "ISO-8859-1");
  std::string out(ascii.size(), '\0');
  char* in = const_cast<char*>(ascii.data());
  char* o = out.data();
  std::size_t inLeft = ascii.size(), outLeft = out.size();
  iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  return out;
}

// A whole file: splash strings, table, signature, then `body` (version,
// date, time, records, data), ended by Z filling the last line.
std::string Por(const std::string& body, const TPorOptions& o = {}) {
  std::string text;
  // Five 40-byte splash strings make 200 bytes. With the 256-byte table and the 8-byte signature,
  // the body starts at offset 464 of the unbroken text.
  for (int i = 0; i < 5; ++i) text += std::string("ASCII SPSS PORT FILE").append(20, ' ');
  text += o.Table + "SPSSPORT" + body;
  // At least one Z is always added. A text that already ends on a line boundary gets a whole line
  // of Z.
  text.append(80 - text.size() % 80, 'Z');
  // Conversion comes before the split, so the table, signature and padding are all EBCDIC and the
  // 80-byte cut stays the same.
  if (o.Ebcdic) text = ToEbcdic(text);
  std::string out;
  for (std::size_t at = 0; at < text.size(); at += 80) {
    std::string line = text.substr(at, 80);
    // 0x40 is the EBCDIC blank. A line made only of blanks becomes empty, because npos + 1 wraps
    // to 0.
    if (o.TrimLines) line.erase(line.find_last_not_of(o.Ebcdic ? '\x40' : ' ') + 1);
    out += line + o.LineEnd;
  }
  return out;
}

// Digits 0-9, then A-T for 10-29, most significant first. For example, 329 = 10*30 + 29 gives
// "AT". Negative numbers get a leading minus.
std::string B30(long long n) {
  if (n < 0) return "-" + B30(-n);
  const char* digits = "0123456789ABCDEFGHIJKLMNOPQRST";
  std::string s;
  do {
    s.insert(s.begin(), digits[n % 30]);
    n /= 30;
  } while (n > 0);
  return s;
}
std::string Int(long long n) { return B30(n) + "/"; }
// A string is its length in base 30 with the slash, then the raw bytes: Str("abc") is "3/abc".
std::string Str(const std::string& s) { return Int(static_cast<long long>(s.size())) + s; }
// Variable record: width 0 for numbers, then the print and write formats.
std::string Var(int width, const std::string& name, int type, int w, int d) {
  // Tag 7, width and name, then the same type, width and decimals twice: once for the print format
  // and once for the write format.
  return "7" + Int(width) + Str(name) + Int(type) + Int(w) + Int(d) + Int(type) + Int(w) + Int(d);
}
// Version byte A, the date and time strings, then tag 1 with the product text. This makes 33 bytes
// in all, and the fault positions below depend on that count.
const std::string kHead = "A" + Str("20261217") + Str("130453") + "1" + Str("TEST WRITER");

std::unique_ptr<TPLIXData> Open(const std::string& bytes, const std::string& name = "t.por") {
  // The name travels with the source and appears in error messages, as the fault test checks.
  return std::make_unique<TPLIXData>(
      TKUVByteSource::FromBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), name));
}

std::vector<std::string> AllLines(TPLIXData& doc) {
  doc.Scan(nullptr);
  std::vector<std::string> lines;
  if (doc.CaseCount() > 0)
    doc.ReadCases(0, doc.CaseCount() - 1, [&](std::string_view l) { lines.emplace_back(l.substr(0, l.size() - 2)); });
  return lines;
}

// One number, F20.6, two variables so that the number is followed by more.
std::string NumberFile(const std::string& number) {
  // Record 4 carries the count 2, matching the two Var records. F starts the data, and its second
  // value 7 fills Y's three columns.
  return Por(kHead + "4" + Int(2) + Var(0, "X", 5, 20, 6) + Var(0, "Y", 5, 3, 0) + "F" + number + Int(7));
}

}  // namespace

// Worked values: "1.F/" is 1 + 15/30; "1+2/" is 1 * 30^2; "R-1/" is 27/30; "1.F+1/" is 1.5 * 30.
// In the last case the mantissa is 30^15, beyond 64 bits, and the exponent -15 brings it back to
// 1.
TEST(PortableNumbers, Base30WithFractionsExponentsAndMissing) {
  struct TCase {
    const char* name;
    std::string text;
    std::string shown;
  } cases[] = {
      {"digit", "1/", "1.000000"},
      {"letters are 10 to 29", "AT/", "329.000000"},
      {"negative", "-5/", "-5.000000"},
      {"fraction", "1.F/", "1.500000"},
      {"fraction only", ".F/", ".500000"},
      {"positive exponent", "1+2/", "900.000000"},
      {"negative exponent", "R-1/", ".900000"},
      {"fraction and exponent", "1.F+1/", "45.000000"},
      {"leading blanks", "   7/", "7.000000"},
      {"system-missing", "*.", ""},
      {"many digits beyond 64 bits", "1000000000000000-F/", "1.000000"},
  };
  for (const auto& c : cases) {
    auto doc = Open(NumberFile(c.text));
    const auto lines = AllLines(*doc);
    ASSERT_EQ(lines.size(), 1u) << c.name;
    // X is F20.6, so its field is the first 20 columns. Leading blanks are removed before the
    // comparison.
    std::string field = lines[0].substr(0, 20);
    field.erase(0, field.find_first_not_of(' '));
    EXPECT_EQ(field, c.shown) << c.name;
    // Y must appear at columns 21-23, which shows the number was read up to its slash and no
    // further.
    EXPECT_EQ(lines[0].substr(20), "  7") << c.name;
  }
}

TEST(PortableLayout, LineEndsShortLinesAndCharacterSetsReadAlike) {
  // A long string crosses lines, so that every way of ending them matters.
  const std::string body = kHead + Var(0, "N", 5, 8, 2) + Var(120, "S", 1, 120, 0) + "F" +
                           "1.F/" + Str(std::string(70, 'a') + "  b  " + std::string(40, 'c')) +
                           "*." + Str("x  ") + "-A/" + Str("");
  // The 115-byte string is padded to S's width of 120, "*." leaves N's eight columns blank, and
  // "-A/" is -10.
  const std::vector<std::string> expected = {
      "    1.50" + std::string(70, 'a') + "  b  " + std::string(40, 'c') + std::string(5, ' '),
      std::string(8, ' ') + "x" + std::string(119, ' '),
      "  -10.00" + std::string(120, ' ')};
  TPorOptions crlf, lf, none, trimmed, ebcdic, blankTable;
  lf.LineEnd = "\n";
  none.LineEnd = "";
  trimmed.LineEnd = "\n";
  trimmed.TrimLines = true;
  ebcdic.Ebcdic = true;
  blankTable.Table = std::string(256, '\0');  // incomplete: every byte stands for itself
  const std::pair<const char*, TPorOptions> variants[] = {
      {"CR LF", crlf}, {"LF", lf}, {"no line ends", none}, {"short lines", trimmed}, {"EBCDIC", ebcdic},
      {"empty table", blankTable}};
  // Every variant must be recognised, give the same name and lines, and raise no warning.
  for (const auto& [name, options] : variants) {
    const std::string bytes = Por(body, options);
    auto source = TKUVByteSource::FromBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    ASSERT_TRUE(IsPortableFile(*source)) << name;
    auto doc = Open(bytes);
    EXPECT_EQ(doc->Dictionary().Items(1)->Name, "S") << name;
    EXPECT_EQ(AllLines(*doc), expected) << name;
    EXPECT_TRUE(doc->Reader()->Warnings().empty()) << name;
  }
}

TEST(PortableLayout, ValuesAcrossEveryBufferEdgeReadAlike) {
  // Enough cases for the text to pass through the reader's buffers many
  // times, with values of every length, so that some cross each edge; a
  // bad number far in is placed by line and column whatever the line ends.
  const int count = 4000, bad = 3500;
  std::string data;
  std::vector<std::string> expected;
  for (int i = 0; i < count; ++i) {
    // Lengths i * 7 % 41 run through 0 to 40, which is S's full width.
    const std::string s(static_cast<std::size_t>(i * 7 % 41), static_cast<char>('a' + i % 26));
    // The eight blanks stay for the missing values and match the blank N field.
    char number[16] = "        ";
    if (i == bad) {
      // '?' is no base-30 digit, so the number fails here. This case and every later one are not
      // delivered.
      data += "1Q?/";
    } else if (i % 13 == 0) {
      data += "*.";
    } else {
      // Odd i get the fraction F, that is i + 0.5. "%8.1f" then shows case 1 as "     1.5".
      data += B30(i) + (i % 2 ? ".F/" : "/");
      std::snprintf(number, sizeof number, "%8.1f", i + (i % 2 ? 0.5 : 0.0));
    }
    data += Str(s);
    // Only the cases before the bad one are expected.
    if (i < bad) expected.push_back(number + s + std::string(40 - s.size(), ' '));
  }
  const std::string body = kHead + Var(0, "N", 5, 8, 1) + Var(40, "S", 1, 40, 0) + "F" + data;
  TPorOptions crlf, lf, none, trimmed;
  lf.LineEnd = "\n";
  none.LineEnd = "";
  trimmed.LineEnd = "\n";
  trimmed.TrimLines = true;
  // This is the place of the '?' in the text without line ends, where each line is exactly 80
  // bytes. The warning must name this same place for every variant.
  const std::size_t at = Por(body, none).find("1Q?/") + 2;
  const std::string place = "Line " + std::to_string(at / 80 + 1) + ", column " + std::to_string(at % 80 + 1);
  // English is set because the place is matched as English text.
  LangManager().SetLanguage("enu");
  const std::pair<const char*, TPorOptions> variants[] = {{"CR LF", crlf}, {"LF", lf}, {"no line ends", none}, {"short lines", trimmed}};
  for (const auto& [name, options] : variants) {
    auto doc = Open(Por(body, options));
    EXPECT_EQ(AllLines(*doc), expected) << name;
    ASSERT_EQ(doc->Reader()->Warnings().size(), 1u) << name;
    const std::string w = Translate(doc->Reader()->Warnings()[0]);
    EXPECT_NE(w.find(place), std::string::npos) << name << ": " << w << " (" << place << ")";
    // Single reads just before the bad case, far before it, and in the middle must each match the
    // sequential result.
    for (int k : {bad - 1, bad - 64, 2049}) {
      std::vector<std::string> one;
      doc->ReadCases(k, k, [&](std::string_view l) { one.emplace_back(l.substr(0, l.size() - 2)); });
      ASSERT_EQ(one.size(), 1u) << name;
      EXPECT_EQ(one[0], expected[static_cast<std::size_t>(k)]) << name << " case " << k;
    }
  }
}

TEST(PortableDictionary, TextsLongerThanAnyBufferReadWhole) {
  const std::string label(70000, 'x');
  // C labels A, E carries a document of one line, and F starts the data, where 5 is shown as F8.0.
  auto doc = Open(Por(kHead + Var(0, "A", 5, 8, 0) + "C" + Str(label + "y") + "E" + Int(1) + Str(label) + "F" + Int(5)));
  EXPECT_EQ(doc->Dictionary().Items(0)->Label, label + "y");
  ASSERT_EQ(doc->Dictionary().Documents.size(), 1u);
  EXPECT_EQ(doc->Dictionary().Documents[0].size(), label.size());
  EXPECT_EQ(AllLines(*doc), std::vector<std::string>{"       5"});
}

TEST(PortableDictionary, EveryRecordFillsTheModel) {
  // Tags 1 and 3 give the product text joined by a blank. Tag 6 names the weight as "w" while the
  // variable is "W". Tag 8 gives a missing value, 9 a range up to a value, and A a range from one.
  // D gives value labels for the variable it names, and E gives document lines.
  const std::string body = kHead + "2" + Str("AUTHOR") + "3" + Str("SUB") + "4" + Int(3) + "5" + Int(11) +
                           "6" + Str("w") +
                           Var(0, "age", 5, 3, 0) + "8" + Int(99) + "9" + Int(0) + "C" + Str("Age in years") +
                           Var(0, "W", 5, 8, 2) + "A" + Int(1000) +
                           Var(4, "CITY", 1, 4, 0) + "8" + Str("none") +
                           "D" + Int(1) + Str("AGE") + Int(2) + Int(1) + Str("one") + Int(2) + Str("two") +
                           "D" + Int(1) + Str("CITY") + Int(1) + Str("WAW") + Str("Warsaw") +
                           "E" + Int(2) + Str("first line") + Str("second line") + "F" + Int(1) + "*." + Str("WAW");
  auto doc = Open(Por(body));
  const TQOVSPSSVarList& d = doc->Dictionary();
  ASSERT_EQ(d.Count(), 3u);
  EXPECT_TRUE(d.Portable);
  EXPECT_EQ(d.ProductName, "TEST WRITER SUB");
  EXPECT_EQ(d.CreationDate, "17 Dec 26");
  EXPECT_EQ(d.CreationTime, "13:04:53");
  EXPECT_EQ(d.Documents, (std::vector<std::string>{"first line", "second line"}));
  EXPECT_EQ(d.WeightIndex, 2);
  const TQOVSPSSVar& age = *d.Items(0);
  EXPECT_EQ(age.Name, "age");  // as the file spells it; the labels' "AGE" still finds it
  EXPECT_EQ(age.Label, "Age in years");
  EXPECT_EQ(age.MissingText(), "LOWEST thru 0, 99");  // a range first, the value after it
  ASSERT_EQ(age.ValueLabels->Count(), 2u);
  EXPECT_EQ(age.ValueLabelText(2), "two");
  const TQOVSPSSVar& w = *d.Items(1);
  EXPECT_EQ(w.Decimals, 2);
  EXPECT_EQ(w.MissingText(), "1000.00 thru HIGHEST");
  const TQOVSPSSVar& city = *d.Items(2);
  EXPECT_TRUE(city.IsString);
  EXPECT_EQ(city.Width, 4);
  // Columns 1-3 hold age (F3.0) and 4-11 hold W (F8.2), so CITY starts at 12.
  EXPECT_EQ(city.Position, 12);
  EXPECT_EQ(TQOVSPSSVar::StringText(city.MissingValues[0]), "none");
  ASSERT_EQ(city.ValueLabels->Count(), 1u);
  EXPECT_EQ(city.ValueLabels->Items(0)->StringValue, "WAW");
  // The line shows age 1, W missing as eight blanks, and WAW padded to four.
  EXPECT_EQ(AllLines(*doc), (std::vector<std::string>{"  1        WAW "}));
}

TEST(PortableCases, ReadingThroughCheckpointsEqualsReadingAll) {
  // Cases of different lengths, so that they start anywhere on a line; the
  // counts put the last case just past a checkpoint.
  std::string data;
  // The count is one case past three checkpoint spans, so the last case must be reached from the
  // final checkpoint.
  const int count = 3 * TKUVReaderSPSS::CheckpointEvery + 1;
  // String lengths i % 37 vary, so cases start at any column of a line.
  for (int i = 0; i < count; ++i) data += Int(i) + Str(std::string(static_cast<std::size_t>(i % 37), 'a' + i % 26));
  auto doc = Open(Por(kHead + Var(0, "I", 5, 4, 0) + Var(40, "S", 1, 40, 0) + "F" + data));
  const auto all = AllLines(*doc);
  ASSERT_EQ(all.size(), static_cast<std::size_t>(count));
  for (int k : {0, 1, 63, 64, 65, 127, 128, 191, 192, count - 1}) {
    std::vector<std::string> one;
    doc->ReadCases(k, k, [&](std::string_view l) { one.emplace_back(l.substr(0, l.size() - 2)); });
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], all[static_cast<std::size_t>(k)]) << k;
  }
  std::vector<std::string> span;
  doc->ReadCases(60, 130, [&](std::string_view l) { span.emplace_back(l.substr(0, l.size() - 2)); });
  // Cases 60 to 130 inclusive are 71 cases, the same as all[60] up to all[131] exclusive.
  EXPECT_EQ(span, std::vector<std::string>(all.begin() + 60, all.begin() + 131));
}

TEST(PortableFaults, DamageIsPlacedAndWhatCameBeforeIsKept) {
  LangManager().SetLanguage("enu");
  const std::string head = kHead + Var(0, "A", 5, 8, 0) + Var(3, "S", 1, 3, 0) + "F";
  // Bad number in the third case: two cases stay.
  {
    auto doc = Open(Por(head + Int(1) + Str("abc") + Int(2) + Str("def") + "1Q?/" + Str("ghi")));
    EXPECT_EQ(AllLines(*doc).size(), 2u);
    ASSERT_FALSE(doc->Reader()->Warnings().empty());
    const std::string w = Translate(doc->Reader()->Warnings()[0]);
    EXPECT_NE(w.find("Line 7, column 71"), std::string::npos) << w;
    EXPECT_NE(w.find("cases from 3 on"), std::string::npos) << w;
  }
  // Cut in the middle of a case, without the end mark.
  {
    std::string bytes = Por(head + Int(1) + Str("abc") + Int(2) + Str("def"));
    // Keeps "3/d", so the string is cut mid-value and no Z end mark follows.
    bytes.resize(bytes.find("3/def") + 3);
    auto doc = Open(bytes);
    EXPECT_EQ(AllLines(*doc).size(), 1u);
    ASSERT_FALSE(doc->Reader()->Warnings().empty());
    EXPECT_NE(Translate(doc->Reader()->Warnings()[0]).find("cut short"), std::string::npos);
  }
  // A wrong tag after a variable: the variable stays, without data.
  {
    auto doc = Open(Por(kHead + Var(0, "A", 5, 8, 0) + "Q" + Int(1)));
    EXPECT_EQ(doc->Dictionary().Count(), 1u);
    EXPECT_LT(doc->Dictionary().DataStart, 0);
    ASSERT_EQ(doc->Dictionary().Warnings.size(), 1u);
    EXPECT_NE(Translate(doc->Dictionary().Warnings[0]).find("unknown record tag"), std::string::npos);
  }
  // A fault before any variable: nothing to show, the error names the place.
  try {
    Open(Por(kHead + "7" + Int(0) + "XYZ"), "bad.por");
    FAIL() << "no error";
  } catch (const ESPSSFileError& e) {
    const std::string m = e.what();
    EXPECT_NE(m.find("bad.por"), std::string::npos) << m;
    EXPECT_NE(m.find("Line 7, column 21"), std::string::npos) << m;
  }
}

TEST(PortableFiles, OnlyTheSignatureMakesOne) {
  std::string good = Por(kHead + Var(0, "A", 5, 8, 0) + "F" + Int(1));
  auto is = [](const std::string& b) {
    return IsPortableFile(*TKUVByteSource::FromBytes(std::vector<std::uint8_t>(b.begin(), b.end())));
  };
  EXPECT_TRUE(is(good));
  std::string wrong = good;
  wrong.replace(wrong.find("SPSSPORT"), 8, "SPSSPART");
  EXPECT_FALSE(is(wrong));
  // The signature lies past the first 300 bytes (456 in the text, more with line ends), so a file
  // cut before it does not count as portable.
  EXPECT_FALSE(is(good.substr(0, 300)));
  // A system-file header padded with blanks has no portable signature.
  EXPECT_FALSE(is("$FL2@(#) SPSS DATA FILE" + std::string(600, ' ')));
}
