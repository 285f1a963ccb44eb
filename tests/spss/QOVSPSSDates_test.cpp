// Dates and times in their formats, against GNU PSPP's rendering of the same
// values (fixtures made by tests/spss/data/make_*.py with pspp 1.6.2).

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "spss/KUVReader.h"
#include "spss/QOVSPSS.h"
#include "support/Csv.h"
#include "support/GzFile.h"

namespace {

const std::string kData = std::string(TABULIX_SOURCE_DIR) + "/tests/spss/data/";
constexpr int kEpoch = 1957;  // SET EPOCH of the fixtures

struct TFormat {
  int Type = 0, Width = 0, Decimals = 0;
  std::string Name;
};

// "V_DATETIME23_2" -> DATETIME, 23, 2.
bool ParseFormatColumn(const std::string& column, TFormat& f) {
  static const std::map<std::string, int> kTypes = {
      {"DATE", 20},  {"TIME", 21},  {"DATETIME", 22}, {"ADATE", 23}, {"JDATE", 24},  {"DTIME", 25},
      {"WKDAY", 26}, {"MONTH", 27}, {"MOYR", 28},     {"QYR", 29},   {"WKYR", 30},   {"EDATE", 38},
      {"SDATE", 39}, {"MTIME", 40}, {"YMDHMS", 41}};
  if (column.rfind("V_", 0) != 0) return false;
  std::size_t p = 2;
  while (p < column.size() && !std::isdigit(static_cast<unsigned char>(column[p]))) ++p;
  auto it = kTypes.find(column.substr(2, p - 2));
  if (it == kTypes.end()) return false;
  f.Type = it->second;
  f.Name = it->first;
  std::size_t us = column.find('_', p);
  f.Width = std::stoi(column.substr(p, us - p));
  f.Decimals = us == std::string::npos ? 0 : std::stoi(column.substr(us + 1));
  return true;
}

// PSPP writes "." for a value it has no text for and " " for system-missing;
// both are no text here.
std::string Expected(const std::string& pspp) { return pspp == "." || pspp == " " ? std::string() : pspp; }

}  // namespace

TEST(DateTimeText, FormatsOfOneInstant) {
  // 14 Oct 2012 12:30:05.25, and durations.
  const double t = 13569597005.25;
  struct {
    int type, width, decimals;
    double x;
    const char* text;
  } cases[] = {
      {20, 11, 0, t, "14-OCT-2012"},           {20, 9, 0, t, "14-OCT-12"},
      {23, 10, 0, t, "10/14/2012"},            {38, 10, 0, t, "14.10.2012"},
      {24, 7, 0, t, "2012288"},                {39, 10, 0, t, "2012/10/14"},
      {29, 8, 0, t, "4 Q 2012"},               {28, 8, 0, t, "OCT 2012"},
      {30, 10, 0, t, "42 WK 2012"},            {22, 20, 0, t, "14-OCT-2012 12:30:05"},
      {22, 23, 2, t, "14-OCT-2012 12:30:05.25"}, {41, 19, 0, t, "2012-10-14 12:30:05"},
      {21, 8, 0, 45005, "12:30:05"},           {25, 11, 0, 273906, "3 04:05:06"},
      {21, 9, 0, -3600, "-01:00:00"},          {21, 8, 0, -3600, "-01:00"},          {25, 11, 0, -273906, "-3 04:05:06"},
      {40, 5, 0, 125, "02:05"},                {26, 9, 0, 2, "MONDAY"},
      {27, 3, 0, 12, "DEC"},
      // Leap days: 2000 has one, 1900 and 2100 do not.
      {20, 11, 0, 13171161600, "29-FEB-2000"}, {20, 11, 0, 10015488000, "01-MAR-1900"},
      {20, 11, 0, 16326921600, "01-MAR-2100"},
      // Two-digit years outside the hundred years from the epoch do not fit.
      {20, 9, 0, 10015488000, "*********"},
      // Years past 9999: asterisks in the year of DATETIME, the whole field elsewhere.
      {22, 20, 0, 6.2e12, "17-DEC-**** 06:13:20"}, {20, 11, 0, 6.2e12, "***********"},
      // Rounded seconds that make a whole minute carry into the minutes, the day, the year.
      {21, 11, 2, 59.996, "00:01:00.00"},      {21, 12, 2, -59.996, "-00:01:00.00"},
      {22, 22, 1, 13576377599.99, "01-JAN-2013 00:00:00.0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatDateTime(c.type, c.width, c.decimals, c.x, kEpoch), c.text)
        << "type " << c.type << " width " << c.width << " value " << c.x;
}

TEST(DateTimeText, WideFieldsStayInsideTheirBuffer) {
  // The buffer holds exactly the width: nothing may be written past it.
  std::vector<char> buf(255);
  std::size_t n = FormatDateTimeTo(22, 255, 200, 13569597005.25, buf.data(), kEpoch);
  EXPECT_EQ(std::string(buf.data(), n), "14-OCT-2012 12:30:05.2500000000000000");  // 16 decimals at most
  std::vector<char> small(64);
  n = FormatDateTimeTo(21, 64, 0, 1e16, small.data(), kEpoch);
  EXPECT_EQ(std::string(small.data(), n), "2777777777777:46:40");
  n = FormatDateTimeTo(25, 64, 0, 2e17, small.data(), kEpoch);
  EXPECT_EQ(std::string(small.data(), n), std::string(64, '*'));  // beyond any field
}

TEST(DateTimeText, NoTextForMissingAndImpossibleValues) {
  EXPECT_EQ(FormatDateTime(20, 11, 0, SystemMissingValue, kEpoch), "");
  EXPECT_EQ(FormatDateTime(21, 8, 0, SystemMissingValue, kEpoch), "");
  EXPECT_EQ(FormatDateTime(20, 11, 0, -86400, kEpoch), "");  // before the calendar
  EXPECT_EQ(FormatDateTime(20, 11, 0, 0, kEpoch), "");       // PSPP: the instant 0 has no date either
  EXPECT_EQ(FormatDateTime(26, 9, 0, 8, kEpoch), "");
  EXPECT_EQ(FormatDateTime(27, 9, 0, 0.5, kEpoch), "");
  EXPECT_EQ(FormatDateTime(20, 11, 0, std::nan(""), kEpoch), "");
  EXPECT_EQ(FormatDateTime(5, 8, 2, 1.0, kEpoch), "");  // F is not a date format
  // Never wider than the field, whatever the value.
  for (double x : {1e16, -1e16, 1e300, -1e300, HUGE_VAL})
    for (int type : {20, 21, 22, 25, 40, 41})
      EXPECT_EQ(FormatDateTime(type, 11, 2, x, kEpoch).size(), x < 0 && IsDateFormat(type) ? 0u : 11u) << x;
}

// Every value of the generated file (dates 1582-2100, leap days, turns of
// the year, negative and fractional durations, day and month numbers) in
// every format and width, as PSPP writes them.
TEST(DateTimeText, MatchesPsppForEveryFormat) {
  const auto rows = ParseCsv(ReadGzFile(kData + "dates_pspp.csv.gz"));
  ASSERT_GT(rows.size(), 1000u);
  const auto& head = rows[0];
  ASSERT_EQ(head[1], "X");
  std::vector<TFormat> formats(head.size());
  std::vector<bool> used(head.size(), false);
  for (std::size_t c = 2; c < head.size(); ++c) used[c] = ParseFormatColumn(head[c], formats[c]);
  std::map<std::string, int> compared, carried;
  int mismatches = 0;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    ASSERT_EQ(rows[r].size(), head.size()) << "row " << r;
    const double x = CellNumber(rows[r][1]);
    for (std::size_t c = 2; c < head.size(); ++c) {
      if (!used[c] || rows[r][c] == " ") continue;  // the value is not one of this format's
      const TFormat& f = formats[c];
      const std::string pspp = Expected(rows[r][c]);
      const std::string ours = FormatDateTime(f.Type, f.Width, f.Decimals, x, kEpoch);
      ++compared[f.Name];
      if (pspp.find(":60.") != std::string::npos) {
        // PSPP rounds the seconds alone ("23:59:60.0"); we carry the minute.
        ++carried[f.Name];
        EXPECT_EQ(ours.find(":60"), std::string::npos) << ours;
        EXPECT_EQ(ours.size(), pspp.size()) << ours << " / " << pspp;
        continue;
      }
      if (ours != pspp && ++mismatches <= 40)
        ADD_FAILURE() << head[c] << " of " << rows[r][1] << ": ours '" << ours << "', PSPP '" << pspp << "'";
    }
  }
  EXPECT_EQ(mismatches, 0);
  int total = 0;
  std::string summary;
  for (const auto& [name, n] : compared) {
    total += n;
    summary += " " + name + "=" + std::to_string(n);
    if (carried.count(name)) summary += "(" + std::to_string(carried[name]) + " carried)";
  }
  std::printf("compared with PSPP: %d values:%s\n", total, summary.c_str());
  EXPECT_EQ(compared.size(), 15u);
}

// The date and time variables of real files, read by our reader from the
// case data, against PSPP's text of the same files.
TEST(DateTimeText, MatchesPsppOnCorpusFiles) {
  const std::string corpus = std::string(TABULIX_CORPUS_DIR) + "/public/";
  if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "corpus not found at " << corpus;
  int files = 0, values = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kData + "corpus_dates")) {
    std::string name = entry.path().filename().string();
    name = name.substr(0, name.size() - 7);  // .csv.gz
    std::string rel = name;
    rel.replace(rel.find("__", rel.find("__") + 2), 2, "/");
    SCOPED_TRACE(rel);
    const auto rows = ParseCsv(ReadGzFile(entry.path().string()));
    ASSERT_FALSE(rows.empty());
    TQOVSPSSVarList dict;
    dict.LoadFromFile(corpus + rel);
    std::vector<std::string> lines;
    TKUVReaderSPSS reader;
    reader.SetDictionary(&dict);
    reader.FileName = corpus + rel;
    reader.OnCase = [&lines](std::string_view line) { lines.emplace_back(line); };
    reader.ReadAll();
    ASSERT_EQ(lines.size() + 1, rows.size());
    int dateVars = 0;
    for (std::size_t c = 0; c < rows[0].size(); ++c) {
      TQOVSPSSVar* v = dict.FindByName(rows[0][c]);
      if (!v || !HasDateTimeFormat(*v)) continue;
      ++dateVars;
      for (std::size_t r = 0; r < lines.size(); ++r) {
        const double x = CellNumber(std::string_view(lines[r]).substr(static_cast<std::size_t>(v->Position - 1),
                                                                      static_cast<std::size_t>(v->Width)));
        EXPECT_EQ(DateTimeText(*v, x, kEpoch), Expected(rows[r + 1][c])) << v->Name << " case " << r + 1;
        ++values;
      }
    }
    EXPECT_GT(dateVars, 0);
    ++files;
  }
  std::printf("corpus: %d files, %d date and time values compared with PSPP\n", files, values);
  EXPECT_GE(files, 15);
}

TEST(CellNumber, ReadsCaseLineFields) {
  EXPECT_EQ(CellNumber("   12.50"), 12.5);
  EXPECT_EQ(CellNumber("    -.50"), -0.5);
  EXPECT_EQ(CellNumber(".25"), 0.25);
  EXPECT_TRUE(IsSystemMissing(CellNumber("        ")));
  EXPECT_EQ(CellNumber("LOWEST"), LowestValue);
  EXPECT_TRUE(std::isnan(CellNumber("****")));
  EXPECT_EQ(CellNumber("13897180800"), 13897180800.0);
  EXPECT_EQ(CellNumber("1.5E+020"), 1.5e20);
}

// Every text PSPP shows (all formats and widths of the generated file) reads
// back to a value that shows as the same text.
TEST(DateTimeText, ReadsBackEveryTextPsppShows) {
  const auto rows = ParseCsv(ReadGzFile(kData + "dates_pspp.csv.gz"));
  ASSERT_GT(rows.size(), 1000u);
  const auto& head = rows[0];
  std::vector<TFormat> formats(head.size());
  std::vector<bool> used(head.size(), false);
  for (std::size_t c = 2; c < head.size(); ++c) used[c] = ParseFormatColumn(head[c], formats[c]);
  int read = 0;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    for (std::size_t c = 2; c < head.size(); ++c) {
      const std::string text = Expected(rows[r][c]);
      // Asterisks (no room) and PSPP's uncarried seconds are no texts of ours.
      if (!used[c] || text.empty() || text.find('*') != std::string::npos || text.find(":60") != std::string::npos)
        continue;
      const TFormat& f = formats[c];
      TQOVSPSSVar var;
      var.PrintType = var.WriteType = f.Type;
      var.PrintWidth = var.WriteWidth = f.Width;
      var.PrintDecimals = var.WriteDecimals = f.Decimals;
      std::string shown = text;
      while (!shown.empty() && shown.front() == ' ') shown.erase(shown.begin());
      double x = 0;
      if (!ParseDateTimeText(var, shown, x, kEpoch)) {
        ADD_FAILURE() << f.Name << f.Width << " \"" << text << "\"";
        continue;
      }
      // Periods that began before 14 Oct 1582 (the instant 0, which has no
      // date of its own) read as their beginning.
      if (x <= 0) continue;
      EXPECT_EQ(FormatDateTime(f.Type, f.Width, f.Decimals, x, kEpoch), text) << f.Name << f.Width << " " << x;
      ++read;
    }
  }
  EXPECT_GT(read, 10000);
}

// ISO forms for every date format, names in any letter case, and what is no date.
TEST(DateTimeText, ReadsIsoFormsAndRefusesNonDates) {
  const double oct14 = 13569552000;  // 14 Oct 2012
  struct {
    int type;
    const char* text;
    double x;  // NaN: not a date
  } cases[] = {
      {20, "2012-10-14", oct14},           {23, "2012-10-14 12:30:05", oct14 + 45005},
      {22, "2012-10-14T12:30", oct14 + 45000}, {20, "14-oct-2012", oct14},
      {20, "14 October 2012", oct14},      {20, "14-10-12", oct14},
      {38, "14.10.2012", oct14},           {26, "monday", 2},
      {27, "Dec", 12},                     {21, "-1:00", -3600},
      {20, "2012-02-30", NAN},             {20, "31-APR-2012", NAN},
      {20, "yesterday", NAN},              {20, "2012-10-14 24:00", NAN},
      {21, "12:60", NAN},                  {20, "", NAN},
      {20, "2012-10-14 12", NAN},          {23, "14/10/2012", NAN},
  };
  for (const auto& c : cases) {
    TQOVSPSSVar var;
    var.PrintType = var.WriteType = c.type;
    var.PrintWidth = var.WriteWidth = c.type == 21 ? 8 : 11;
    double x = 0;
    const bool ok = ParseDateTimeText(var, c.text, x, kEpoch);
    EXPECT_EQ(ok, !std::isnan(c.x)) << c.text;
    if (ok && !std::isnan(c.x)) {
      EXPECT_EQ(x, c.x) << c.text;
    }
  }
}
