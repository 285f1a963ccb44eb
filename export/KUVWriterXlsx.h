#pragma once
// Excel workbooks (.xlsx): a Data sheet of the cases (names row, optional
// labels row, numbers with a number format like their print format, dates as
// Excel dates, strings as UTF-8 text) and a Variables sheet of the
// dictionary. Memory stays flat: each row's XML is made straight into a
// block that is deflated into the zip, on a thread of its own, as soon as it
// fills (KUVZip); the parts that depend on what the sheets held come after
// them.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "export/KUVWriter.h"
#include "export/KUVZip.h"
#include "spss/QOVSPSS.h"

// The Excel format of a number in this print format (type, width, decimals):
// "0.00", "#,##0", "$#,##0.00", "0.0\"%\"", "00000", "dd-mmm-yyyy", "[h]:mm:ss"...
std::string ExcelNumberFormat(int formatType, int width, int decimals);

// Seconds since 14 Oct 1582 (SPSS dates) as an Excel date serial (days since
// 30 Dec 1899), and whether Excel can show it: from 1 March 1900 (earlier
// serials meet Excel's 1900 leap-year fault) to 31 December 9999.
double ExcelSerialOfSpssDate(double seconds);
bool ExcelCanHoldDate(double serial);

class TKUVWriterXlsx : public TKUVWriter {
public:
  // Rows and columns of an Excel sheet.
  static constexpr std::int64_t kSheetRows = 1048576;
  static constexpr std::size_t kMostColumns = 16384;
  // Characters of a cell.
  static constexpr std::size_t kMostCellChars = 32767;

  // The dictionary must be in UTF-8, its numbers in fields that hold their
  // shortest text (the exporter decodes them so): values reach the sheet as
  // the file holds them, not rounded to their print decimals.
  TKUVWriterXlsx(const std::string& fileName, const TQOVSPSSVarList& dictionary);
  ~TKUVWriterXlsx() override;

  // A second row of variable labels under the names.
  bool LabelsRow = false;
  // A value's label in place of the value, where it has one.
  bool ValueLabels = false;
  // Rows of a sheet, headers included (tests make it small to reach the next sheet).
  std::int64_t RowsPerSheet = kSheetRows;

  using TKUVWriter::WriteCase;
  void WriteCase(std::string_view line) override;
  void WriteCase(std::string_view line, std::span<const TKUVWideValue> wide) override;
  bool WritesWideValues() const override { return true; }
  // Adds the Variables sheet, writes the workbook and puts it in place.
  void Close() override;

  // What the user should hear about, in the current language: values
  // Excel cannot hold, texts cut at Excel's cell limit, cases spread over
  // several sheets.
  std::vector<std::string> Notes() const override;
  int DataSheets() const { return Sheets_; }
  // The dictionary as the file gives it, for the widths of strings on the
  // Variables sheet; null takes the writer's own.
  const TQOVSPSSVarList* SourceDictionary = nullptr;

  // The zip itself, for tests that lower its Zip64 thresholds.
  TKUVZip& Zip() { return *Zip_; }

private:
  enum TKind : std::uint8_t { Text, Number, Date, Duration };
  struct TColumn {
    const TQOVSPSSVar* Var;
    std::uint32_t Offset, Width;
    TKind Kind;
    int Style;         // of its numbers (0: none)
    std::string Head;  // `<c r="AB`: the cell up to its row number
    // `<c s="3"><v>`: a number cell right after the one before it, in its
    // column's style (up to five digits, beyond Excel's most styles).
    char Open[16] = {};
    std::uint8_t OpenSize = 0;
  };
  void StartSheet();
  void EndSheet();
  void BeginSheetXml(const std::vector<double>& widths, int frozenRows);
  void StartRow(double height = 0);
  void WriteField(std::size_t column, const TColumn& c, std::string_view field);
  char* CellStart(char* out, std::size_t column, int style);
  void WriteText(std::size_t column, std::string_view text, int style);
  void WriteNumber(std::size_t column, double x, int style);
  void WriteNumberText(std::size_t column, std::string_view text, int style);
  void WriteVariables();
  void WriteBookParts();
  int StyleFor(const std::string& numberFormat);
  // Counts a value Excel cannot hold, remembering the first.
  void CountUnheld(std::size_t column);
  // The XML block: room for `count` more bytes, the full block deflated first.
  char* Room(std::size_t count);
  void Put(std::string_view text);
  void FlushXml();

  std::unique_ptr<TKUVZip> Zip_;
  std::unique_ptr<char[]> Xml_;
  std::size_t XmlCapacity_ = 0, XmlUsed_ = 0;
  std::vector<TColumn> Columns_;
  std::vector<std::string> SheetNames_;
  std::vector<std::uint32_t> SheetRows_;  // rows of each data sheet, headers included
  std::vector<std::string> Formats_;     // number formats of styles 3, 4...
  TQOVSPSSLabelIndex Labels_;
  bool SheetOpen_ = false;
  std::uint32_t Row_ = 0;  // rows of the current sheet so far
  char RowText_[16] = {};  // its number as text, the next row's once StartRow ran
  std::size_t RowTextSize_ = 0;
  std::size_t NextColumn_ = 0;  // the column a cell without a reference is in
  int HeaderRows_ = 1;
  int Sheets_ = 0;
  std::int64_t Case_ = 0;
  std::int64_t Unheld_ = 0, FirstUnheldCase_ = 0;
  std::string FirstUnheldVariable_;
  std::int64_t CutTexts_ = 0;
};

// Refuses, before anything is written, a dictionary wider than a sheet.
void RefuseTooWideForXlsx(const TQOVSPSSVarList& dictionary);

// How the exporter makes an xlsx writer with these choices.
TKUVWriterClass XlsxWriterClass(bool labelsRow, bool valueLabels, const TQOVSPSSVarList* source = nullptr);
