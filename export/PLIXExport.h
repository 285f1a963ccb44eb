#pragma once
// One export run: the cases of an open SPSS file into a text file and its
// variable descriptions into another. The data window and the command line
// both run it through DoExport.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "export/KUVWriter.h"
#include "export/PLIXExportPart.h"
#include "export/PLIXExportText.h"
#include "spss/KUVReader.h"
#include "spss/PLIXData.h"

// What the user chose; one object per data window.
class TPLIXExportSettings {
public:
  bool ExportData = true;
  std::string DataFileName;
  std::uint8_t DataFormat = 0;  // 0 tab-delimited, 1 comma-separated, 2 fixed ASCII, 3 Excel workbook
  // Excel workbooks: a row of variable labels under the names, and values'
  // labels in place of their codes.
  bool LabelsRow = false;
  bool ValueLabels = false;
  bool DataHeaderRow = true;
  bool ExportVars = false;
  std::string VarsFileName;
  std::uint8_t VarsFormat = 0;  // 0 simple descriptions, 1 SPSS syntax
  // Separator of comma-separated text; 0 takes the locale's list separator.
  char ListSeparator = 0;
  // Tab and comma-separated text only (fixed ASCII keeps the case line):
  // dates and times in their formats instead of seconds, and strings, names
  // and labels in UTF-8 instead of the file's encoding.
  bool DatesAsText = false;
  bool TextAsUtf8 = false;
  // Numbers of tab and comma-separated text: exactly as the grid shows them
  // (their print formats, dates as text), or the shortest text that reads
  // back to the same double. Values as shown wins when both are set.
  bool ValuesAsShown = false;
  bool NumbersInFull = false;
  // Some variables and cases only (the whole file when Whole()); the
  // variable descriptions describe the part.
  TPLIXExportPart Part;
};

// What one case export needs; Reader and Writer live only while ExportCases runs.
class TPLIXExporter {
public:
  std::unique_ptr<TKUVReaderSPSS> Reader;
  std::unique_ptr<TKUVWriter> Writer;
  TPLIXData* Document = nullptr;
  std::string OutputFileName;
  std::string SourceFileName;
  TKUVWriterClass WriterClass;
  bool HeaderRow = false;
  bool DatesAsText = false;
  bool TextAsUtf8 = false;
  TPLIXNumberText Numbers = TPLIXNumberText::Plain;
  // Decode on a second thread while this one writes: about twice as fast on
  // a machine with two cores. Progress is still reported on the calling thread.
  bool DecodeAhead = true;
  // Bytes of case text handed from one thread to the other at a time (tests
  // make it small to reach chunk boundaries with a few cases).
  std::size_t ChunkBytes = std::size_t(1) << 20;
  // Some variables and cases only; null or Whole(): all of them.
  const TPLIXExportPart* Part = nullptr;

  // Filled by ExportCases.
  std::int64_t CasesWritten = 0;
  std::vector<std::string> Warnings;  // what the reader read around (multi-language texts)
  // Values the writer could not write exactly (fixed columns that cannot
  // grow), and where the first of them is: case number from 1, variable name.
  std::int64_t InexactValues = 0;
  std::int64_t FirstInexactCase = 0;
  std::string FirstInexactVariable;
  // With TextAsUtf8: per variable, the most bytes a converted string took
  // (TPLIXTextLayout::TextBytes); empty when nothing was converted.
  std::vector<int> Utf8TextBytes;
  // What the writer had to tell (TKUVWriter::Notes).
  std::vector<std::string> Notes;
  // Fixed ASCII written a second time in widened columns (values that did
  // not fit): per variable, the least width of its column; empty otherwise.
  std::vector<int> FixedWidths;
};

// Streams every case from a fresh reader to the writer, whose file replaces
// the output (and the output becomes its backup) only when it is complete. A
// failure leaves the output and its backup as they were.
void ExportCases(TPLIXExporter& exporter, const TKUVReader::TProgressEvent& onProgress);

// The progress display of the caller (the data window's status bar, the
// command line's bar on standard error); every hook may be empty.
struct TExportUi {
  std::function<void(const std::string& text, int min, int max)> ProgressBegin;
  std::function<void(int position)> ProgressSetPosition;
  std::function<void()> ProgressEnd;
  std::function<void(const std::string& text)> Warning;
};

// The writer class of a DataFormat; empty for an unknown format.
TKUVWriterClass WriterClassForFormat(int dataFormat, char listSeparator = 0);
// How the settings' data file writes numbers (fixed ASCII keeps its fields).
TPLIXNumberText NumberTextOf(const TPLIXExportSettings& settings);

// A fraction from 0 to 1 as a position from 0 to 100, halves to the even neighbour.
int ProgressPercent(double fraction);

// What an export that did not fail still has to tell.
struct TExportResult {
  bool Damaged = false;            // the reader warned: cases are missing or were read around damage
  std::int64_t InexactValues = 0;  // values written less exactly than they are
};

// The text of the warning about values that did not fit their columns exactly.
std::string InexactValuesWarning(std::int64_t count, std::int64_t firstCase, const std::string& firstVariable);

// The data file the syntax of this export reads (absolute): the data file
// named in the settings, wherever and however the syntax file is named.
std::string SyntaxDataPath(const TPLIXExportSettings& settings, const std::string& sourceFileName);

// The case export (when chosen and its format is known), then, only when that
// succeeded, the variable export. Every warning goes to ui.Warning, in the current language.
TExportResult DoExport(const TPLIXExportSettings& settings, TPLIXData& document, const std::string& sourceFileName,
                       const TExportUi& ui);
