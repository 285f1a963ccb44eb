// Numbers in their print formats, against GNU PSPP's rendering of the same
// values (fixture made by tests/spss/data/make_numbers_fixture.py with pspp 1.6.2).

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <bit>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "spss/QOVSPSS.h"
#include "spss/QOVSPSSNumbers.h"
#include "support/Csv.h"
#include "support/GzFile.h"

namespace {

const std::string kData = std::string(TABULIX_SOURCE_DIR) + "/tests/spss/data/";

// "V_DOLLAR10_2" -> DOLLAR, 10, 2.
bool ParseFormatColumn(const std::string& column, TSPSSPrintFormat& f, std::string& name) {
  static const std::map<std::string, int> kTypes = {
      {"F", kFormatF},     {"COMMA", kFormatCOMMA}, {"DOT", kFormatDOT}, {"DOLLAR", kFormatDOLLAR},
      {"PCT", kFormatPCT}, {"E", kFormatE},         {"N", kFormatN},     {"Z", kFormatZ},
      {"CCA", kFormatCCA}, {"CCB", kFormatCCB},     {"CCC", kFormatCCC}, {"CCD", kFormatCCD}, {"CCE", kFormatCCE}};
  if (column.rfind("V_", 0) != 0) return false;
  std::size_t p = 2;
  while (p < column.size() && !std::isdigit(static_cast<unsigned char>(column[p]))) ++p;
  auto it = kTypes.find(column.substr(2, p - 2));
  if (it == kTypes.end()) return false;
  name = it->first;
  const std::size_t us = column.find('_', p);
  f = {it->second, std::stoi(column.substr(p, us - p)), std::stoi(column.substr(us + 1))};
  return true;
}

double Parse(const std::string& text) {
  if (text == ".") return SystemMissingValue;
  double x = 0;
  std::from_chars(text.data(), text.data() + text.size(), x);
  return x;
}

double ReadBack(const std::string& text) {
  double x = std::nan("");
  const auto r = std::from_chars(text.data(), text.data() + text.size(), x);
  return r.ec == std::errc() && r.ptr == text.data() + text.size() ? x : std::nan("");
}

bool IsAsterisks(const std::string& text) { return !text.empty() && text.find_first_not_of('*') == std::string::npos; }

struct TFixture {
  std::vector<std::vector<std::string>> Rows;
  std::vector<TSPSSPrintFormat> Formats;
  std::vector<std::string> Names;
};

const TFixture& Fixture() {
  static const TFixture fixture = [] {
    TFixture f;
    f.Rows = ParseCsv(ReadGzFile(kData + "numbers_pspp.csv.gz"));
    const auto& head = f.Rows.at(0);
    f.Formats.resize(head.size());
    f.Names.resize(head.size());
    for (std::size_t c = 1; c < head.size(); ++c) ParseFormatColumn(head[c], f.Formats[c], f.Names[c]);
    return f;
  }();
  return fixture;
}

}  // namespace

// Every value of the generated file (ties, exact fits, overflow by a digit,
// negative zero, tiny and huge values, HIGHEST and LOWEST, system-missing) in
// every numeric format, as PSPP writes them.
TEST(NumberText, MatchesPsppForEveryFormat) {
  const TFixture& fx = Fixture();
  ASSERT_GT(fx.Rows.size(), 300u);
  ASSERT_EQ(fx.Rows[0][0], "S");
  std::map<std::string, int> compared;
  int mismatches = 0;
  for (std::size_t r = 1; r < fx.Rows.size(); ++r) {
    const auto& row = fx.Rows[r];
    ASSERT_EQ(row.size(), fx.Rows[0].size()) << "row " << r;
    const double x = Parse(row[0]);
    for (std::size_t c = 1; c < row.size(); ++c) {
      if (fx.Names[c].empty()) continue;
      const std::string pspp = row[c] == " " ? std::string() : row[c];  // " ": system-missing
      const std::string ours = FormatNumber(fx.Formats[c], x, TNumberFit::AsFormat);
      ++compared[fx.Names[c]];
      if (ours != pspp && ++mismatches <= 40)
        ADD_FAILURE() << fx.Rows[0][c] << " of " << row[0] << ": ours '" << ours << "', PSPP '" << pspp << "'";
    }
  }
  EXPECT_EQ(mismatches, 0);
  int total = 0;
  std::string summary;
  for (const auto& [name, n] : compared) {
    total += n;
    summary += " " + name + "=" + std::to_string(n);
  }
  std::printf("compared with PSPP: %d values:%s\n", total, summary.c_str());
  EXPECT_EQ(compared.size(), 13u);
}

// Shown whole, a value is PSPP's text wherever PSPP shows it in its digits;
// where PSPP gives asterisks or rounds it into an exponent (in a format that
// is not E), the text reads back to the very same double.
TEST(NumberText, WholeNeverHidesOrRoundsAnOverflow) {
  const TFixture& fx = Fixture();
  int replaced = 0;
  for (std::size_t r = 1; r < fx.Rows.size(); ++r) {
    const auto& row = fx.Rows[r];
    const double x = Parse(row[0]);
    for (std::size_t c = 1; c < row.size(); ++c) {
      if (fx.Names[c].empty()) continue;
      const TSPSSPrintFormat& f = fx.Formats[c];
      const std::string asFormat = FormatNumber(f, x, TNumberFit::AsFormat);
      const std::string whole = FormatNumber(f, x, TNumberFit::Whole);
      const bool exponent = f.Type != kFormatE && asFormat.find("E") != std::string::npos;
      if (IsAsterisks(asFormat) || (exponent && ReadBack(asFormat) != x)) {
        ++replaced;
        EXPECT_FALSE(IsAsterisks(whole)) << fx.Rows[0][c] << " of " << row[0];
        EXPECT_EQ(ReadBack(whole), x) << fx.Rows[0][c] << " of " << row[0] << ": '" << whole << "'";
      } else {
        EXPECT_EQ(whole, asFormat) << fx.Rows[0][c] << " of " << row[0];
      }
    }
  }
  EXPECT_GT(replaced, 1000);
}

TEST(NumberText, CasesUsersMeet) {
  struct {
    TSPSSPrintFormat format;
    double x;
    const char* text;
  } cases[] = {
      {{kFormatF, 8, 2}, 0.015, ".02"},          // the decimal text rounds, not the double just below it
      {{kFormatF, 10, 3}, 0.854, ".854"},        // the print format's decimals
      {{kFormatDOLLAR, 8, 0}, 57000, "$57,000"},
      {{kFormatCOMMA, 9, 2}, -1234.5, "-1,234.50"},
      {{kFormatDOT, 9, 2}, 1234.5, "1.234,50"},
      {{kFormatPCT, 6, 1}, 12.25, "12.3%"},
      {{kFormatE, 12, 4}, 1e-11, "1.0000E-011"},  // never ".0000"
      {{kFormatN, 6, 0}, 42, "000042"},
      {{kFormatZ, 4, 0}, -42, "004K"},
      {{kFormatCCA, 8, 2}, 12345, "12345.00"},
      {{kFormatF, 4, 0}, 10001, "10001"},       // too wide: in full, not "1E+4"
      {{kFormatF, 3, 0}, -100, "-100"},
      {{kFormatF, 8, 2}, 3674034567, "3674034567"},
      {{kFormatF, 8, 2}, 1e300, "1.0E+300"},   // PSPP's exponent, kept since it is the value
      {{kFormatF, 6, 0}, 1234567, "1234567"},  // PSPP's "1E+006" is not
      {{kFormatF, 8, 2}, -0.0, ".00"},          // no negative zero
      {{kFormatF, 8, 2}, -0.001, ".00"},        // nor a sign on what rounds to zero
      {{kFormatF, 8, 2}, HighestValue, "1.7976931348623157E+308"},  // a number as data, not a word
      {{kFormatF, 8, 2}, SystemMissingValue, ""},
      {{kFormatDATE, 11, 0}, 13569597005.25, "14-OCT-2012"},  // dates go to the date formats
      {{kFormatIB, 8, 2}, 1.5, "1.50"},          // a binary print format shows as F
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatNumber(c.format, c.x), c.text) << "type " << c.format.Type << " " << c.format.Width << "."
                                                   << c.format.Decimals << " value " << c.x;
  EXPECT_EQ(FormatNumber({kFormatF, 4, 0}, 10001, TNumberFit::AsFormat), "****");
}

TEST(NumberText, ShortestReadsBack) {
  char buf[32];
  for (double x : {0.1, 1.0 / 3, -1e-300, 1e300, 123456789012345678.0, 5e-324, -2.5}) {
    const std::size_t n = ShortestNumberTo(x, buf);
    EXPECT_EQ(ReadBack(std::string(buf, n)), x);
  }
  EXPECT_EQ(std::string(buf, ShortestNumberTo(1e300, buf)), "1E+300");
  EXPECT_EQ(ShortestNumberTo(SystemMissingValue, buf), 0u);
}

// Data values with few decimals take quick paths that skip to_chars and
// from_chars; they must give the very same texts and values, ties and the
// choice between fixed and exponent forms included.
TEST(NumberText, QuickPathsAgreeWithTheLibrary) {
  std::mt19937_64 random(20261217);
  std::vector<double> values = {0.001, 0.0012, 0.01, 0.5, 1, 10, 100, 1000, 10000, 100000, 1000000, 1e14,
                                1125899906842623.0, 1125899906842624.0, 0.1 + 0.2, 1.005, 2.675, -0.0, 123456.789};
  for (int i = 0; i < 200000; ++i) {
    const int decimals = static_cast<int>(random() % 8);
    const auto whole = static_cast<double>(random() % 10000000000ULL) * (random() % 2 ? 1 : -1);
    values.push_back(whole / std::pow(10.0, decimals));
    values.push_back(std::ldexp(static_cast<double>(random() % (1ULL << 53)), static_cast<int>(random() % 80) - 60));
  }
  char buf[64], lib[64];
  for (const double x : values) {
    char* end = std::to_chars(lib, lib + sizeof lib, x).ptr;
    for (char* p = lib; p < end; ++p)
      if (*p == 'e') *p = 'E';
    const std::string shortest(buf, ShortestNumberTo(x, buf));
    ASSERT_EQ(shortest, std::string(lib, end)) << x;
    double back = 0;
    std::from_chars(lib, end, back);
    // The grid's fields have no leading "0" before the point.
    std::string field = shortest;
    if (field.rfind("0.", 0) == 0) field.erase(0, 1);
    if (field.rfind("-0.", 0) == 0) field.erase(1, 1);
    const double read = CellNumber(field);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(read), std::bit_cast<std::uint64_t>(back)) << field;
  }
}

// A value n / 10^d shows its n with the point d places in, whichever path
// makes the digits. Ties go the way PSPP takes them (checked with pspp 1.6.2):
// 16 or 17 significant digits decide, by the size of the value.
TEST(NumberText, DecimalsOfDataValues) {
  char buf[320];
  const struct {
    double x;
    int decimals;
    const char* text;
  } ties[] = {{15.41632205, 7, "15.4163221"}, {55.41632205, 7, "55.4163220"}, {5.41632205, 7, "5.4163220"},
              {0.015, 2, ".02"}, {99.125, 2, "99.13"}, {2.5, 0, "3"}};
  for (const auto& t : ties) EXPECT_EQ(std::string(buf, FormatNumberTo({kFormatF, 40, t.decimals}, t.x, buf)), t.text) << t.x;
  std::mt19937_64 random(17);
  for (int i = 0; i < 100000; ++i) {
    const int decimals = static_cast<int>(random() % 8);
    const std::uint64_t n = random() % 1000000000ULL;
    const double x = static_cast<double>(n) / std::pow(10.0, decimals);
    std::string digits = std::to_string(n);
    if (digits.size() <= static_cast<std::size_t>(decimals)) digits.insert(0, static_cast<std::size_t>(decimals) + 1 - digits.size(), '0');
    std::string expected = digits.substr(0, digits.size() - static_cast<std::size_t>(decimals));
    if (decimals > 0) {
      if (expected == "0") expected.clear();
      expected += "." + digits.substr(digits.size() - static_cast<std::size_t>(decimals));
    }
    const TSPSSPrintFormat f{kFormatF, 40, decimals};
    ASSERT_EQ(std::string(buf, FormatNumberTo(f, x, buf)), expected) << x << " F40." << decimals;
  }
}

TEST(NumberText, VariableShowsItsPrintFormat) {
  TQOVSPSSVar v;
  v.Width = 8;
  v.Decimals = 2;  // the write format F8.2
  v.PrintType = kFormatF;
  v.PrintWidth = 10;
  v.PrintDecimals = 3;
  EXPECT_EQ(ShownNumber(v, 0.854), ".854");
  v.PrintType = kFormatDOLLAR;
  EXPECT_EQ(ShownNumber(v, 57000), "$57000.000");  // no room for the comma as well
  v.PrintType = 0;  // no print format: the field's
  v.PrintWidth = 0;
  EXPECT_EQ(ShownNumber(v, 0.854), ".85");
}

// Missing values as the grid shows numbers, where MissingText keeps them
// plain for the syntax; the words of a range's open end stay words.
TEST(NumberText, MissingValuesAsShown) {
  TQOVSPSSVar v;
  v.Width = 12;
  v.Decimals = 2;
  v.PrintType = kFormatDOLLAR;
  v.PrintWidth = 12;
  v.PrintDecimals = 2;
  v.MissingCount = 2;
  v.MissingValues = {DoubleToRaw(-1), DoubleToRaw(99999), {}};
  EXPECT_EQ(ShownMissingText(v), "-$1.00, $99,999.00");
  EXPECT_EQ(v.MissingText(), "-1.00, 99999.00");
  v.PrintType = kFormatCOMMA;
  v.PrintDecimals = 0;
  v.MissingCount = 3;
  v.MissingRange = true;
  v.MissingValues = {DoubleToRaw(1000000), DoubleToRaw(HighestValue), DoubleToRaw(7)};
  EXPECT_EQ(ShownMissingText(v), "1,000,000 thru HIGHEST, 7");
  v.MissingValues = {DoubleToRaw(LowestValue), DoubleToRaw(-5), {}};
  v.MissingCount = 2;
  EXPECT_EQ(ShownMissingText(v), "LOWEST thru -5");
  v.MissingCount = 0;
  EXPECT_EQ(ShownMissingText(v), "");
  TQOVSPSSVar s;
  s.IsString = true;
  s.Width = 8;
  s.MissingCount = 1;
  s.MissingValues = {TextToRaw("N/A"), {}, {}};
  EXPECT_EQ(ShownMissingText(s), "'N/A'");
}
