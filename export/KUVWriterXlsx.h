#pragma once
// Excel workbooks (.xlsx) through libxlsxwriter in its constant-memory mode:
// a Data sheet of the cases (names row, optional labels row, numbers with a
// number format like their print format, dates as Excel dates, strings as
// UTF-8 text) and a Variables sheet of the dictionary. Memory stays flat:
// each row goes to the library's temporary file as soon as the next begins.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "export/KUVWriter.h"
#include "spss/QOVSPSS.h"

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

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

private:
  enum TKind : std::uint8_t { Text, Number, Date, Duration };
  struct TColumn {
    const TQOVSPSSVar* Var;
    std::uint32_t Offset, Width;
    TKind Kind;
    lxw_format* Format;
  };
  void StartSheet();
  void WriteField(std::uint16_t column, const TColumn& c, std::string_view field);
  void WriteText(std::uint16_t column, std::string_view text, lxw_format* format);
  void WriteVariables();
  lxw_format* FormatFor(const std::string& numberFormat);
  void Check(int error) const;
  // Counts a value Excel cannot hold, remembering the first.
  void CountUnheld(std::size_t column);

  lxw_workbook* Book_ = nullptr;
  lxw_worksheet* Sheet_ = nullptr;
  lxw_format* Bold_ = nullptr;
  lxw_format* Lines_ = nullptr;
  std::string BookName_;  // where the library writes the workbook
  bool ScratchBook_ = false;  // BookName_ is a file of our own, copied to a stream output
  std::vector<TColumn> Columns_;
  std::vector<lxw_worksheet*> DataSheets_;
  std::vector<std::pair<std::string, lxw_format*>> Formats_;
  TQOVSPSSLabelIndex Labels_;
  std::uint32_t Row_ = 0;
  int HeaderRows_ = 1;
  int Sheets_ = 0;
  std::int64_t Case_ = 0;
  std::string Cell_;
  std::int64_t Unheld_ = 0, FirstUnheldCase_ = 0;
  std::string FirstUnheldVariable_;
  std::int64_t CutTexts_ = 0;
};

// Refuses, before anything is written, a dictionary wider than a sheet.
void RefuseTooWideForXlsx(const TQOVSPSSVarList& dictionary);

// How the exporter makes an xlsx writer with these choices.
TKUVWriterClass XlsxWriterClass(bool labelsRow, bool valueLabels, const TQOVSPSSVarList* source = nullptr);
