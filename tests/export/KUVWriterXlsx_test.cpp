// Excel workbooks: number formats, dates, sheets of at most a million rows,
// the column limit, and the command line's xlsx options.

#include "export/KUVWriterXlsx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "export/ExportTestSupport.h"
#include "export/PLIXExport.h"
#include "foundation/QOVLang.h"

namespace fs = std::filesystem;

namespace {

const std::string kCli = TABULIX_CLI_PATH;

// One part of a workbook (a zip), read with unzip.
std::string Part(const std::string& xlsx, const std::string& name) {
  return RunCommand("unzip -p " + ShellQuoted(xlsx) + " " + ShellQuoted(name)).Out;
}

// The sheet names of a workbook in order.
std::vector<std::string> SheetNames(const std::string& xlsx) {
  const std::string book = Part(xlsx, "xl/workbook.xml");
  std::vector<std::string> names;
  const std::string tag = "<sheet name=\"";
  for (std::size_t p = book.find(tag); p != std::string::npos; p = book.find(tag, p + 1)) {
    const std::size_t start = p + tag.size();
    names.push_back(book.substr(start, book.find('"', start) - start));
  }
  return names;
}

// Rows of a sheet's XML.
int RowCount(const std::string& sheetXml) {
  int n = 0;
  for (std::size_t p = sheetXml.find("<row "); p != std::string::npos; p = sheetXml.find("<row ", p + 1)) ++n;
  return n;
}

// The XML of one cell found by its reference ("B3"), as a spreadsheet finds
// it: a cell without a reference is in the column after the cell before it.
// Empty when the sheet has no such cell.
std::string CellXml(const std::string& sheetXml, const std::string& ref) {
  const std::size_t digits = ref.find_first_of("0123456789");
  const auto columnOf = [](std::string_view letters) {
    int n = 0;
    for (char c : letters) n = n * 26 + (c - 'A' + 1);
    return n;
  };
  const int column = columnOf(std::string_view(ref).substr(0, digits));
  const std::size_t row = sheetXml.find("<row r=\"" + ref.substr(digits) + "\"");
  if (row == std::string::npos) return {};
  const std::size_t rowEnd = sheetXml.find("</row>", row);
  int at = 0;
  for (std::size_t p = sheetXml.find("<c", row); p < rowEnd; p = sheetXml.find("<c", p + 1)) {
    const std::size_t tagEnd = sheetXml.find('>', p);
    const std::size_t r = sheetXml.find(" r=\"", p);
    at = r < tagEnd ? columnOf(std::string_view(sheetXml).substr(r + 4, sheetXml.find_first_of("0123456789", r) - r - 4))
                    : at + 1;
    if (at == column) return sheetXml.substr(p, sheetXml.find("</c>", p) - p);
  }
  return {};
}

std::string Line(const TQOVSPSSVarList& dict, double x) {
  std::string line(static_cast<std::size_t>(dict.RecordWidth()), ' ');
  const std::string text = std::to_string(static_cast<long long>(x));
  line.replace(line.size() - text.size(), text.size(), text);
  return line + "\r\n";
}

}  // namespace

TEST(XlsxFormats, PrintFormatsBecomeExcelFormats) {
  struct TCase {
    int Type, Width, Decimals;
    const char* Expected;
  };
  const TCase cases[] = {
      {kFormatF, 8, 0, "0"},
      {kFormatF, 8, 2, "0.00"},
      {kFormatCOMMA, 9, 1, "#,##0.0"},
      {kFormatDOLLAR, 12, 2, "$#,##0.00"},
      {kFormatPCT, 6, 1, "0.0\"%\""},  // the value is the percentage: no scaling by Excel's %
      {kFormatE, 10, 3, "0.000E+00"},
      {kFormatN, 5, 0, "00000"},  // leading zeros kept
      {kFormatDATE, 11, 0, "dd-mmm-yyyy"},
      {kFormatDATE, 9, 0, "dd-mmm-yy"},
      {kFormatADATE, 10, 0, "mm/dd/yyyy"},
      {kFormatEDATE, 10, 0, "dd.mm.yyyy"},
      {kFormatSDATE, 10, 0, "yyyy/mm/dd"},
      {kFormatDATETIME, 20, 0, "dd-mmm-yyyy hh:mm:ss"},
      {kFormatDATETIME, 23, 2, "dd-mmm-yyyy hh:mm:ss.00"},
      {kFormatDATETIME, 17, 0, "dd-mmm-yyyy hh:mm"},
      {kFormatTIME, 5, 0, "[h]:mm"},
      {kFormatTIME, 11, 2, "[h]:mm:ss.00"},
      {kFormatDTIME, 11, 0, "[h]:mm:ss"},  // a duration of more than a month keeps its hours
      {kFormatMTIME, 5, 0, "[m]:ss"},
      {kFormatYMDHMS, 19, 6, "yyyy-mm-dd hh:mm:ss.000"},  // Excel stops at milliseconds
  };
  for (const TCase& c : cases)
    EXPECT_EQ(ExcelNumberFormat(c.Type, c.Width, c.Decimals), c.Expected)
        << FormatSpecText(c.Type, c.Width, c.Decimals);
}

TEST(XlsxDates, SerialsFromSpssSecondsAndExcelsRange) {
  struct TCase {
    const char* What;
    double Seconds, Serial;
    bool Held;
  };
  constexpr double kDay = 86400;
  const TCase cases[] = {
      {"1 Jan 1970", 12219379200.0, 25569, true},
      {"1 Mar 1900, the first day Excel counts right", 12219379200.0 - (25569 - 61) * kDay, 61, true},
      {"28 Feb 1900, before Excel's false 29 Feb", 12219379200.0 - (25569 - 59) * kDay, 59, false},
      {"14 Oct 1582, SPSS's day 0", 0, -115859, false},
      {"31 Dec 9999 23:59:59", 12219379200.0 + (2958465 - 25569) * kDay + 86399, 2958465 + 86399 / kDay, true},
      {"1 Jan 10000", 12219379200.0 + (2958466 - 25569) * kDay, 2958466, false},
      {"noon 1 Jan 2000, to the second", 13166064000.0 + 43200 + 1, 36526.5 + 1 / kDay, true},
  };
  for (const TCase& c : cases) {
    const double serial = ExcelSerialOfSpssDate(c.Seconds);
    EXPECT_NEAR(serial, c.Serial, 1e-9) << c.What;
    EXPECT_EQ(ExcelCanHoldDate(serial), c.Held) << c.What;
    // Exact to the second: the seconds come back from the serial.
    EXPECT_EQ(std::llround((serial + 115859) * kDay), std::llround(c.Seconds)) << c.What;
  }
}

// A sheet holds RowsPerSheet rows with its header rows: the cases continue
// on the next sheet with the header repeated, and a full last sheet is not
// followed by an empty one.
TEST(XlsxSheets, CasesContinueOnNextSheetsWithTheirHeader) {
  struct TCase {
    int Cases;
    bool LabelsRow;
    std::vector<int> Rows;  // of each data sheet, headers included
  };
  const TCase cases[] = {
      {0, false, {1}},
      {3, false, {4}},
      {4, false, {4, 2}},
      {7, false, {4, 4, 2}},
      {6, true, {4, 4, 4}},
      {5, true, {4, 4, 3}},
  };
  auto dict = MakeDict({{"X", 24, false, 0, "The x"}});
  for (const TCase& c : cases) {
    const std::string out = ExportTemp("sheets-" + std::to_string(c.Cases) + ".xlsx");
    std::string notes;
    int sheets = 0;
    {
      TKUVWriterXlsx w(out, *dict);
      w.RowsPerSheet = 4;
      w.LabelsRow = c.LabelsRow;
      for (int i = 0; i < c.Cases; ++i) w.WriteCase(Line(*dict, i + 1));
      w.Close();
      sheets = w.DataSheets();
      for (const std::string& n : w.Notes()) notes += n;
    }
    const std::string what = std::to_string(c.Cases) + (c.LabelsRow ? " cases with labels row" : " cases");
    EXPECT_EQ(sheets, static_cast<int>(c.Rows.size())) << what;
    std::vector<std::string> names{"Data"};
    for (std::size_t s = 2; s <= c.Rows.size(); ++s) names.push_back("Data (" + std::to_string(s) + ")");
    names.push_back("Variables");
    EXPECT_EQ(SheetNames(out), names) << what;
    for (std::size_t s = 0; s < c.Rows.size(); ++s) {
      const std::string xml = Part(out, "xl/worksheets/sheet" + std::to_string(s + 1) + ".xml");
      EXPECT_EQ(RowCount(xml), c.Rows[s]) << what << ", sheet " << s + 1;
      EXPECT_NE(xml.find("<t>X</t>"), std::string::npos) << "names row on sheet " << s + 1;
      EXPECT_EQ(xml.find("<t>The x</t>") != std::string::npos, c.LabelsRow) << "labels row on sheet " << s + 1;
    }
    EXPECT_EQ(notes.find(std::to_string(c.Rows.size()) + " sheets") != std::string::npos, c.Rows.size() > 1)
        << what << ": " << notes;
  }
}

// The real limit: 1,048,575 cases under the names fill one sheet, the next
// case starts "Data (2)", and the message says so.
TEST(XlsxSheets, MoreCasesThanOneSheetHolds) {
  SavBuilder b;
  b.vars = {{"N", 0, 0, 8}};
  const int cases = 1048576;
  b.cases.reserve(cases);
  for (int i = 0; i < cases; ++i) b.cases.push_back({Num(i + 1)});
  const std::string sav = b.WriteTemp("million");
  b.cases.clear();
  TPLIXData doc(sav);
  TPLIXExportSettings s;
  s.DataFileName = ExportTemp("million.xlsx");
  s.DataFormat = 3;
  std::vector<std::string> warnings;
  TExportUi ui;
  ui.Warning = [&warnings](const std::string& w) { warnings.push_back(w); };
  const TExportResult result = DoExport(s, doc, sav, ui);
  EXPECT_FALSE(result.Damaged);
  EXPECT_EQ(SheetNames(s.DataFileName), (std::vector<std::string>{"Data", "Data (2)", "Variables"}));
  const std::string second = Part(s.DataFileName, "xl/worksheets/sheet2.xml");
  EXPECT_EQ(RowCount(second), 2);
  EXPECT_NE(second.find("<v>1048576</v>"), std::string::npos);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("1048576 cases"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("2 sheets"), std::string::npos) << warnings[0];
  fs::remove(s.DataFileName);
  fs::remove(sav);
}

// More variables than a sheet has columns: refused before anything is
// written, the earlier file untouched; exactly as many is fine.
TEST(XlsxSheets, MoreVariablesThanColumnsAreRefused) {
  for (const int vars : {16384, 16385}) {
    SavBuilder b;
    b.compression = 0;
    SavCase one;
    for (int i = 0; i < vars; ++i) {
      b.vars.emplace_back("V" + std::to_string(i + 1));
      one.push_back(Num(i));
    }
    b.cases = {one};
    const std::string sav = b.WriteTemp("wide" + std::to_string(vars));
    TPLIXData doc(sav);
    const std::string dir = ExportTemp("wide" + std::to_string(vars));
    fs::remove_all(dir);
    fs::create_directories(dir);
    TPLIXExportSettings s;
    s.DataFileName = dir + "/out.xlsx";
    s.DataFormat = 3;
    WriteFile(s.DataFileName, "earlier");
    if (vars > 16384) {
      try {
        DoExport(s, doc, sav, {});
        ADD_FAILURE() << "no refusal";
      } catch (const EQOVException& e) {
        EXPECT_NE(std::string(e.what()).find("16,384 columns"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("16385 variables"), std::string::npos) << e.what();
      }
      EXPECT_EQ(ReadFile(s.DataFileName), "earlier");
      EXPECT_EQ(FileNamesIn(dir), (std::vector<std::string>{"out.xlsx"}));
    } else {
      DoExport(s, doc, sav, {});
      EXPECT_EQ(ReadFile(dir + "/out.~xlsx"), "earlier");
      // The last column has the last of Excel's names, in the names row and the case's.
      const std::string xml = Part(s.DataFileName, "xl/worksheets/sheet1.xml");
      EXPECT_NE(CellXml(xml, "XFD1").find("<t>V16384</t>"), std::string::npos);
      EXPECT_EQ(CellXml(xml, "XFD2"), "<c s=\"3\"><v>16383</v>");
      EXPECT_EQ(CellXml(xml, "XFE2"), "");
    }
    fs::remove_all(dir);
    fs::remove(sav);
  }
}

// Dates, durations, currency and value labels as the cells hold them.
TEST(XlsxExport, CellsOfDatesCurrencyAndLabels) {
  SavBuilder b;
  b.vars = {{"WHEN", 0, 0, 10, "Day"}, {"PAY", 0, 2, 9}, {"LONG", 0, 0, 8}, {"OLD", 0, 0, 11}, {"SEX", 0, 0, 1}};
  b.vars[0].formatType = kFormatADATE;
  b.vars[1].formatType = kFormatDOLLAR;
  b.vars[2].formatType = kFormatTIME;
  b.vars[3].formatType = kFormatDATE;
  b.labels.push_back({{{1, "Male"}, {2, "Female"}}, {5}});
  // 1 Jan 1970; $1234.5; 30 h; 1 Jan 1800 (Excel has no such date); SEX 2 then 3 (no label).
  b.cases.push_back({Num(12219379200.0), Num(1234.5), Num(30 * 3600.0), Num(12219379200.0 - 170 * 365.2425 * 86400),
                     Num(2)});
  b.cases.push_back({Sys(), Num(-0.25), Num(90), Sys(), Num(3)});
  const std::string sav = b.WriteTemp("cells");
  TPLIXData doc(sav);
  TPLIXExportSettings s;
  s.DataFileName = ExportTemp("cells.xlsx");
  s.DataFormat = 3;
  s.LabelsRow = true;
  s.ValueLabels = true;
  std::vector<std::string> warnings;
  TExportUi ui;
  ui.Warning = [&warnings](const std::string& w) { warnings.push_back(w); };
  DoExport(s, doc, sav, ui);
  const std::string xml = Part(s.DataFileName, "xl/worksheets/sheet1.xml");
  auto cell = [&xml](const std::string& ref) { return CellXml(xml, ref); };
  EXPECT_NE(cell("A2").find("<t>Day</t>"), std::string::npos);
  EXPECT_NE(cell("A3").find("<v>25569</v>"), std::string::npos) << cell("A3");
  EXPECT_NE(cell("B3").find("<v>1234.5</v>"), std::string::npos) << cell("B3");
  EXPECT_NE(cell("C3").find("<v>1.25</v>"), std::string::npos) << cell("C3");
  EXPECT_EQ(cell("D3").find(" s=\""), std::string::npos) << "a date Excel cannot hold is plain seconds: " << cell("D3");
  EXPECT_NE(cell("E3").find("<t>Female</t>"), std::string::npos) << cell("E3");
  EXPECT_EQ(cell("A4"), "") << "system-missing is an empty cell";
  EXPECT_NE(cell("B4").find("<v>-0.25</v>"), std::string::npos) << cell("B4");
  EXPECT_NE(cell("E4").find("<v>3</v>"), std::string::npos) << "a value without a label stays its code";
  // A cell after an empty one names itself; one after a written cell need not.
  EXPECT_NE(cell("B4").find("<c r=\"B4\""), std::string::npos) << cell("B4");
  EXPECT_EQ(cell("C4").find(" r=\""), std::string::npos) << cell("C4");
  const std::string styles = Part(s.DataFileName, "xl/styles.xml");
  // Formats of cells only: OLD's one value is plain seconds.
  for (const char* format : {"mm/dd/yyyy", "$#,##0.00", "[h]:mm:ss"})
    EXPECT_NE(styles.find(format), std::string::npos) << format;
  EXPECT_NE(xml.find("<pane ySplit=\"2\""), std::string::npos) << "the names and labels rows stay in view";
  // A date's column holds its print width (ADATE10), not "###".
  EXPECT_NE(xml.find("<col min=\"1\" max=\"1\" width=\"11.7109375\""), std::string::npos);
  EXPECT_NE(xml.find("<autoFilter ref=\"A2:E4\"/>"), std::string::npos);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("Values Excel cannot hold"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find(": 1; the first of them: case 1, variable OLD"), std::string::npos) << warnings[0];
  const std::string vars = Part(s.DataFileName, "xl/worksheets/sheet2.xml");
  EXPECT_NE(vars.find("<t>DOLLAR9.2</t>"), std::string::npos);
  EXPECT_NE(vars.find("<t>1 = Male\n2 = Female</t>"), std::string::npos) << vars;
  fs::remove(s.DataFileName);
}

TEST(XlsxCli, WorkbookOnStandardOutputAndOptionsThatDoNotApply) {
  SavBuilder b;
  b.vars = {{"ID", 0, 0, 4, "Case id"}, {"NAME", 8}};
  b.cases = {{Num(1), Str("żółw")}};  // 7 bytes of UTF-8
  b.encoding = "UTF-8";
  const std::string sav = b.WriteTemp("cli-xlsx");
  const std::string out = ExportTemp("cli-stdout.xlsx");
  TCommandResult r = RunCommand(ShellQuoted(kCli) + " export " + ShellQuoted(sav) + " --format xlsx --data - > " +
                                ShellQuoted(out));
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_NE(Part(out, "xl/worksheets/sheet1.xml").find("<t>żółw</t>"), std::string::npos);
  // The default name takes .xlsx.
  r = RunCommand(ShellQuoted(kCli) + " export " + ShellQuoted(sav) + " --format xlsx --labels-row --value-labels");
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  const std::string named = sav.substr(0, sav.size() - 4) + ".xlsx";
  EXPECT_TRUE(fs::exists(named));
  fs::remove(named);
  for (const char* refused : {"--format xlsx --utf8", "--format xlsx --dates text", "--format xlsx --as-shown",
                              "--format xlsx --full-precision", "--format xlsx --no-header",
                              "--format csv --labels-row", "--value-labels",
                              "--format xlsx --vars v.sps --vars-format syntax"}) {
    r = RunCommand(ShellQuoted(kCli) + " export " + ShellQuoted(sav) + " " + refused + " --data " +
                   ShellQuoted(ExportTemp("refused.xlsx")));
    EXPECT_EQ(r.ExitCode, 2) << refused;
    EXPECT_NE(r.Err.find("xlsx"), std::string::npos) << refused << ": " << r.Err;
    EXPECT_FALSE(fs::exists(ExportTemp("refused.xlsx"))) << refused;
  }
  fs::remove(out);
  fs::remove(sav);
}

// Texts and numbers as openpyxl reads them back: markup characters, blanks,
// control characters (Excel's "_xHHHH_", which Excel and LibreOffice turn
// back into the character; openpyxl leaves them, so the reading decodes them
// as those do), a literal "_xHHHH_", bytes that are not UTF-8, Excel's cell
// limit; numbers from the exporter's shortest texts and from those the
// writer reads itself.
TEST(XlsxExport, TextsAndNumbersReadBack) {
  struct TCase {
    std::string Text, Want;  // Want: the text as a spreadsheet shows it (UTF-8)
    std::string Number;
    const char* WantNumber;  // Python's repr of the cell, None for empty
  };
  const TCase cases[] = {
      {"a<b & c>d \"q\" 'a'", "a<b & c>d \"q\" 'a'", "1.5", "1.5"},
      {"tab\there\nnext line", "tab\there\nnext line", "-0.25", "-0.25"},
      {"\x01\x1F and\r", "\x01\x1F and", ".5", "0.5"},
      {"a\rb", "a\rb", "-.5", "-0.5"},
      {"_x0041_ stays as typed", "_x0041_ stays as typed", "1e+20", "1e+20"},
      {"  leading blanks", "  leading blanks", "1E-05", "1e-05"},
      {"zażółć 日本 😀", "zażółć 日本 😀", "123456789012345680", "123456789012345680"},
      {"bad \xFF byte \xC3", "bad \xEF\xBF\xBD byte \xEF\xBF\xBD", "", "None"},
      {"over \xEF\xBF\xBE", "over \xEF\xBF\xBE", "-", "None"},
      {std::string(40000, 'x'), std::string(32767, 'x'), "LOWEST", "-1.7976931348623155e+308"},
      // The padding is skipped by words of 32 and 8 bytes: texts and numbers that end at those edges and inside them.
      {std::string(31, 'y') + "z", std::string(31, 'y') + "z", "7", "7"},
      {"w        v\x01", "w        v", "12345678", "12345678"},
      {std::string(33, 'u'), std::string(33, 'u'), "123456789012345", "123456789012345"},
  };
  auto dict = MakeDict({{"T", 40000, true, 0, "<&>\"' label"}, {"N", 24}});
  const std::string out = ExportTemp("texts.xlsx");
  std::vector<std::string> notes;
  {
    TKUVWriterXlsx w(out, *dict);
    w.LabelsRow = true;
    for (const TCase& c : cases) {
      std::string line = c.Text;
      line.resize(40000, ' ');
      line += std::string(24 - c.Number.size(), ' ') + c.Number + "\r\n";
      w.WriteCase(line);
    }
    w.Close();
    notes = w.Notes();
  }
  const TCommandResult r = RunCommand(
      "/usr/bin/python3 -c '\n"
      "import re, sys, openpyxl\n"
      "sheet = openpyxl.load_workbook(sys.argv[1])[\"Data\"]\n"
      "shown = lambda t: re.sub(\"_x([0-9A-F]{4})_\", lambda m: chr(int(m.group(1), 16)), t)\n"
      "for t, n in sheet.iter_rows(values_only=True):\n"
      "  print(shown(t).encode(\"utf-8\", \"surrogatepass\").hex(), repr(n))\n' " +
      ShellQuoted(out));
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  std::vector<std::string> rows;
  std::istringstream lines(r.Out);
  for (std::string l; std::getline(lines, l);) rows.push_back(l);
  const auto hex = [](const std::string& s) {
    std::string h;
    char b[3];
    for (unsigned char c : s) {
      std::snprintf(b, sizeof b, "%02x", c);
      h += b;
    }
    return h;
  };
  ASSERT_EQ(rows.size(), std::size(cases) + 2);
  EXPECT_EQ(rows[0], hex("T") + " 'N'");
  EXPECT_EQ(rows[1], hex("<&>\"' label") + " None");
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const TCase& c = cases[k];
    const std::string want = hex(c.Want) + " " + c.WantNumber;
    // Only the start and end of the long text's row when they differ.
    EXPECT_TRUE(rows[k + 2] == want) << "case " << k + 1 << ": " << rows[k + 2].substr(0, 100) << "..."
                                     << rows[k + 2].substr(std::max<std::size_t>(rows[k + 2].size(), 100) - 100)
                                     << "\nwant " << want.substr(0, 100) << "..."
                                     << want.substr(std::max<std::size_t>(want.size(), 100) - 100);
  }
  ASSERT_EQ(notes.size(), 2u);  // the unreadable "-", the long text
  EXPECT_NE(notes[1].find("32,767"), std::string::npos) << notes[1];
  fs::remove(out);
}
