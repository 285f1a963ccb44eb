#include "export/KUVWriterXlsx.h"

#include <fcntl.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>

#include "foundation/QOVFiles.h"
#include "foundation/QOVLang.h"
#include "spss/QOVSPSSNumbers.h"

namespace {

// Days from 14 Oct 1582, where SPSS counts from, to 30 Dec 1899, Excel's day 0.
constexpr double kSpssToExcelDays = 115859.0;
constexpr double kSecondsPerDay = 86400.0;
// 1 March 1900: earlier serials are off by a day in Excel (it takes 1900 for a leap year).
constexpr double kFirstSerial = 61.0;
// 1 January 10000, the first day Excel cannot show.
constexpr double kEndSerial = 2958466.0;

std::string Zeros(int count) { return std::string(static_cast<std::size_t>(std::max(count, 0)), '0'); }

std::string WithDecimals(std::string format, int decimals) {
  if (decimals > 0) {
    format += '.';
    format.append(static_cast<std::size_t>(std::min(decimals, 16)), '0');
  }
  return format;
}

// Minutes and seconds, which Excel shows to the millisecond at most.
std::string SecondsFormat(std::string head, int decimals) { return WithDecimals(head + "ss", std::min(decimals, 3)); }

std::size_t Utf8Chars(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// The first `chars` characters of UTF-8 text.
std::string_view Utf8Prefix(std::string_view s, std::size_t chars) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && n++ == chars) return s.substr(0, i);
  return s;
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && (static_cast<unsigned char>(s.back()) <= ' ')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string ExcelNumberFormat(int formatType, int width, int decimals) {
  switch (formatType) {
    case kFormatCOMMA:
    case kFormatDOT:  // Excel puts the reader's own separators in either
      return WithDecimals("#,##0", decimals);
    case kFormatDOLLAR:
      return WithDecimals("$#,##0", decimals);
    case kFormatPCT:  // the value is the percentage already: the sign is a literal
      return WithDecimals("0", decimals) + "\"%\"";
    case kFormatE:
      return WithDecimals("0", decimals) + "E+00";
    case kFormatN:  // leading zeros to the width
      return decimals > 0 ? WithDecimals(Zeros(std::max(width - decimals - 1, 1)), decimals)
                          : Zeros(std::max(width, 1));
    case kFormatDATE:
      return width >= 11 ? "dd-mmm-yyyy" : "dd-mmm-yy";
    case kFormatADATE:
      return width >= 10 ? "mm/dd/yyyy" : "mm/dd/yy";
    case kFormatEDATE:
      return width >= 10 ? "dd.mm.yyyy" : "dd.mm.yy";
    case kFormatSDATE:
      return width >= 10 ? "yyyy/mm/dd" : "yy/mm/dd";
    case kFormatMOYR:
      return "mmm yyyy";
    case kFormatJDATE:  // day of the year, quarters and weeks have no Excel form: the date itself
    case kFormatQYR:
    case kFormatWKYR:
      return "yyyy-mm-dd";
    case kFormatDATETIME:
      return width >= 20 ? SecondsFormat("dd-mmm-yyyy hh:mm:", decimals) : "dd-mmm-yyyy hh:mm";
    case kFormatYMDHMS:
      return width >= 19 ? SecondsFormat("yyyy-mm-dd hh:mm:", decimals) : "yyyy-mm-dd hh:mm";
    case kFormatTIME:
    case kFormatDTIME:  // Excel's day of a duration restarts each month: hours instead
      return width >= 8 ? SecondsFormat("[h]:mm:", decimals) : "[h]:mm";
    case kFormatMTIME:
      return SecondsFormat("[m]:", decimals);
    default:
      return WithDecimals("0", decimals);
  }
}

double ExcelSerialOfSpssDate(double seconds) { return seconds / kSecondsPerDay - kSpssToExcelDays; }

bool ExcelCanHoldDate(double serial) { return serial >= kFirstSerial && serial < kEndSerial; }

void RefuseTooWideForXlsx(const TQOVSPSSVarList& dictionary) {
  if (dictionary.Count() > TKUVWriterXlsx::kMostColumns)
    throw EQOVException(
        "<PLK>Plik ma %s zmiennych, a arkusz Excela mieści najwyżej 16 384 kolumny; nic nie zostało zapisane."
        "<ENU>The file has %s variables and an Excel sheet holds at most 16,384 columns; nothing was written.",
        {std::to_string(dictionary.Count())});
}

// ---------------------------------------------------------------- writer

TKUVWriterXlsx::TKUVWriterXlsx(const std::string& fileName, const TQOVSPSSVarList& dictionary)
    : TKUVWriter(fileName, dictionary) {
  RefuseTooWideForXlsx(dictionary);
  // The library writes its zip by name: into the temporary file beside the
  // target, or, for a stream, into a scratch file copied to it at the end.
  if (Output().IsStream()) {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/tabulix-xlsx-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
      throw EKUVWriteError(pattern, "<PLK>Nie można utworzyć pliku %s: %s<ENU>Cannot create the file %s: %s",
                           {pattern, std::strerror(errno)}, errno);
    ::close(fd);
    BookName_ = pattern;
    ScratchBook_ = true;
  } else {
    BookName_ = Output().TempName();
  }
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.use_zip64 = LXW_TRUE;  // a sheet of millions of rows passes 4 GB of XML
  Book_ = workbook_new_opt(BookName_.c_str(), &options);
  if (Book_ == nullptr)
    throw EKUVWriteError(FileName, "<PLK>Nie można utworzyć pliku %s<ENU>Cannot create the file %s", {FileName}, ENOMEM);
  Bold_ = workbook_add_format(Book_);
  format_set_bold(Bold_);
  // Value labels are one per line: the row grows to show them all.
  Lines_ = workbook_add_format(Book_);
  format_set_text_wrap(Lines_);
  format_set_align(Lines_, LXW_ALIGN_VERTICAL_TOP);

  Labels_.Build(dictionary);
  Columns_.reserve(dictionary.Count());
  for (std::size_t i = 0; i < dictionary.Count(); ++i) {
    const TQOVSPSSVar* v = dictionary.Items(i);
    TColumn c{v, static_cast<std::uint32_t>(std::max(v->Position - 1, 0)),
              static_cast<std::uint32_t>(std::max(v->Width, 0)), Text, nullptr};
    if (!v->IsString) {
      const TSPSSPrintFormat f = ShownFormatOf(*v);
      c.Kind = IsDateFormat(f.Type) ? Date : IsTimeFormat(f.Type) ? Duration : Number;
      c.Format = FormatFor(ExcelNumberFormat(f.Type, f.Width, f.Decimals));
    }
    Columns_.push_back(c);
  }
}

TKUVWriterXlsx::~TKUVWriterXlsx() {
  // Not closed: the export failed or was stopped, so nothing is written.
  if (Book_ != nullptr) lxw_workbook_free(Book_);
  if (ScratchBook_) ::unlink(BookName_.c_str());
}

lxw_format* TKUVWriterXlsx::FormatFor(const std::string& numberFormat) {
  for (const auto& [text, format] : Formats_)
    if (text == numberFormat) return format;
  lxw_format* format = workbook_add_format(Book_);
  format_set_num_format(format, numberFormat.c_str());
  Formats_.emplace_back(numberFormat, format);
  return format;
}

void TKUVWriterXlsx::Check(int error) const {
  if (error != LXW_NO_ERROR)
    throw EKUVWriteError(FileName, "<PLK>Nie można zapisać pliku %s: %s<ENU>Cannot write the file %s: %s",
                         {FileName, lxw_strerror(static_cast<lxw_error>(error))}, EIO);
}

void TKUVWriterXlsx::WriteText(std::uint16_t column, std::string_view text, lxw_format* format) {
  if (text.empty()) return;
  if (text.size() > kMostCellChars && Utf8Chars(text) > kMostCellChars) {
    text = Utf8Prefix(text, kMostCellChars);
    ++CutTexts_;
  }
  Cell_.assign(text);
  Check(worksheet_write_string(Sheet_, Row_, column, Cell_.c_str(), format));
}

// Each sheet begins with the names, then the labels when asked for; the
// rows above the cases stay in view, and the filter sits on the last of them.
void TKUVWriterXlsx::StartSheet() {
  ++Sheets_;
  const std::string name = Sheets_ == 1 ? Translate("<PLK>Dane<ENU>Data")
                                        : Translate("<PLK>Dane (%s)<ENU>Data (%s)", {std::to_string(Sheets_)});
  Sheet_ = workbook_add_worksheet(Book_, name.c_str());
  if (Sheet_ == nullptr) Check(LXW_ERROR_MEMORY_MALLOC_FAILED);
  DataSheets_.push_back(Sheet_);
  HeaderRows_ = LabelsRow ? 2 : 1;
  Row_ = 0;
  for (std::size_t i = 0; i < Columns_.size(); ++i) {
    const TQOVSPSSVar& v = *Columns_[i].Var;
    const auto col = static_cast<std::uint16_t>(i);
    // Display widths count characters, as Excel's column widths do; the name
    // shows whole beside the filter's button.
    const int width = std::max(v.DisplayWidth, static_cast<int>(Utf8Chars(v.Name)) + 2);
    Check(worksheet_set_column(Sheet_, col, col, std::clamp(width, 1, 255), nullptr));
    WriteText(col, v.Name, Bold_);
  }
  if (LabelsRow) {
    Row_ = 1;
    for (std::size_t i = 0; i < Columns_.size(); ++i) WriteText(static_cast<std::uint16_t>(i), Columns_[i].Var->Label, nullptr);
  }
  Row_ = static_cast<std::uint32_t>(HeaderRows_);
  worksheet_freeze_panes(Sheet_, static_cast<lxw_row_t>(HeaderRows_), 0);
}

void TKUVWriterXlsx::CountUnheld(std::size_t column) {
  if (Unheld_++ == 0) {
    FirstUnheldCase_ = Case_ + 1;
    FirstUnheldVariable_ = Columns_[column].Var->Name;
  }
}

void TKUVWriterXlsx::WriteField(std::uint16_t column, const TColumn& c, std::string_view field) {
  if (ValueLabels)
    if (const std::string* label = Labels_.FindCell(column, field)) {
      WriteText(column, *label, nullptr);
      return;
    }
  if (c.Kind == Text) {
    WriteText(column, TrimRight(field), nullptr);
    return;
  }
  double x = CellNumber(field);
  if (IsSystemMissing(x)) return;
  if (!std::isfinite(x)) {  // no number Excel has
    CountUnheld(column);
    return;
  }
  lxw_format* format = c.Format;
  if (c.Kind == Date) {
    const double serial = ExcelSerialOfSpssDate(x);
    if (ExcelCanHoldDate(serial)) {
      x = serial;
    } else {  // the seconds, as plain text exports write them
      CountUnheld(column);
      format = nullptr;
    }
  } else if (c.Kind == Duration) {
    x /= kSecondsPerDay;
  }
  Check(worksheet_write_number(Sheet_, Row_, column, x, format));
}

void TKUVWriterXlsx::WriteCase(std::string_view line) { WriteCase(line, {}); }

void TKUVWriterXlsx::WriteCase(std::string_view line, std::span<const TKUVWideValue> wide) {
  if (Sheet_ == nullptr || Row_ >= RowsPerSheet) StartSheet();
  std::size_t next = 0;
  for (std::size_t i = 0; i < Columns_.size(); ++i) {
    const TColumn& c = Columns_[i];
    while (next < wide.size() && wide[next].Variable < static_cast<int>(i)) ++next;
    std::string_view field;
    if (next < wide.size() && wide[next].Variable == static_cast<int>(i))
      field = wide[next].Text;
    else if (c.Offset < line.size())
      field = line.substr(c.Offset, std::min<std::size_t>(c.Width, line.size() - c.Offset));
    WriteField(static_cast<std::uint16_t>(i), c, field);
  }
  ++Row_;
  ++Case_;
}

void TKUVWriterXlsx::WriteVariables() {
  Sheet_ = workbook_add_worksheet(Book_, Translate("<PLK>Zmienne<ENU>Variables").c_str());
  if (Sheet_ == nullptr) Check(LXW_ERROR_MEMORY_MALLOC_FAILED);
  static const char* const kHeads[] = {
      "<PLK>Poz.<ENU>Pos.",          "<PLK>Nazwa<ENU>Name",
      "<PLK>Etykieta<ENU>Label",     "<PLK>Typ<ENU>Type",
      "<PLK>Format wyświetlania<ENU>Print format", "<PLK>Skala<ENU>Measure",
      "<PLK>Rola<ENU>Role",          "<PLK>Braki danych<ENU>Missing values",
      "<PLK>Etykiety wartości<ENU>Value labels"};
  static const double kWidths[] = {6, 16, 40, 14, 14, 12, 10, 20, 50};
  Row_ = 0;
  for (std::uint16_t k = 0; k < std::size(kHeads); ++k) {
    Check(worksheet_set_column(Sheet_, k, k, kWidths[k], nullptr));
    WriteText(k, Translate(kHeads[k]), Bold_);
  }
  worksheet_freeze_panes(Sheet_, 1, 0);
  static const char* const kMeasures[] = {"<PLK>Nieznana<ENU>Unknown", "<PLK>Nominalna<ENU>Nominal",
                                          "<PLK>Porządkowa<ENU>Ordinal", "<PLK>Ilościowa<ENU>Scale"};
  static const char* const kRoles[] = {"<PLK>Wejście<ENU>Input", "<PLK>Cel<ENU>Target",
                                       "<PLK>Obie<ENU>Both",     "<PLK>Brak<ENU>None",
                                       "<PLK>Partycja<ENU>Partition", "<PLK>Podział<ENU>Split"};
  std::unordered_map<std::string, int> sourceWidths;
  if (SourceDictionary != nullptr)
    for (std::size_t k = 0; k < SourceDictionary->Count(); ++k)
      sourceWidths.emplace(SourceDictionary->Items(k)->Name, SourceDictionary->Items(k)->Width);
  for (std::size_t i = 0; i < Columns_.size(); ++i) {
    const TQOVSPSSVar& v = *Columns_[i].Var;
    // One line per label, its value as the grid shows it.
    std::string labels;
    const std::size_t count = v.ValueLabels ? v.ValueLabels->Count() : 0;
    for (std::size_t k = 0; k < count && labels.size() <= kMostCellChars; ++k) {
      const TQOVSPSSVal& l = *(*v.ValueLabels)[k];
      if (!labels.empty()) labels += '\n';
      labels += v.IsString ? std::string(TrimRight(l.StringValue.empty() ? TQOVSPSSVar::StringText(l.Value)
                                                                       : l.StringValue))
                           : ShownNumber(v, l.AsDouble());
      labels += " = ";
      labels += l.Label;
    }
    // Spreadsheets keep a row's height as the file gives it: room for every
    // line (the library takes it for the row it is writing).
    const auto lines = static_cast<double>(std::count(labels.begin(), labels.end(), '\n') + 1);
    Row_ = static_cast<std::uint32_t>(i + 1);
    Check(worksheet_write_number(Sheet_, Row_, 0, static_cast<double>(i + 1), nullptr));
    WriteText(1, v.Name, nullptr);
    WriteText(2, v.Label, nullptr);
    // A string's width as the file gives it, not as wide as its UTF-8 text may grow.
    // By name: a part of the file numbers its variables anew.
    const auto source = sourceWidths.find(v.Name);
    const int width = source != sourceWidths.end() ? source->second : v.Width;
    WriteText(3, v.IsString ? Translate("<PLK>Tekst (%s)<ENU>String (%s)", {std::to_string(width)})
                            : Translate("<PLK>Liczba<ENU>Numeric"),
              nullptr);
    WriteText(4, v.IsString ? FormatSpecText(kFormatA, width, 0) : v.PrintFormatText(), nullptr);
    WriteText(5, Translate(kMeasures[v.Measure <= kMeasureScale ? v.Measure : 0]), nullptr);
    WriteText(6, Translate(kRoles[v.Role <= kRoleSplit ? v.Role : 0]), nullptr);
    WriteText(7, v.MissingText(), nullptr);
    WriteText(8, labels, Lines_);
    if (lines > 1) Check(worksheet_set_row(Sheet_, Row_, std::min(15.0 * lines, 409.0), nullptr));
  }
}

void TKUVWriterXlsx::Close() {
  if (Sheet_ == nullptr) StartSheet();  // no cases: the header rows still show the variables
  // The filter covers the cases of each data sheet; the library writes it with the sheet.
  for (std::size_t s = 0; s < DataSheets_.size() && !Columns_.empty(); ++s) {
    const lxw_row_t last = s + 1 == DataSheets_.size()
                               ? std::max<lxw_row_t>(Row_, static_cast<lxw_row_t>(HeaderRows_)) - 1
                               : static_cast<lxw_row_t>(RowsPerSheet - 1);
    Check(worksheet_autofilter(DataSheets_[s], static_cast<lxw_row_t>(HeaderRows_ - 1), 0, last,
                               static_cast<lxw_col_t>(Columns_.size() - 1)));
  }
  WriteVariables();
  std::string title = Dictionary->FileLabel;
  title.assign(TrimRight(title));
  lxw_doc_properties properties{};
  properties.title = title.data();
  if (!title.empty()) Check(workbook_set_properties(Book_, &properties));
  lxw_workbook* book = std::exchange(Book_, nullptr);
  Check(workbook_close(book));
  if (ScratchBook_) {
    // A stream gets the finished workbook's bytes.
    const int fd = ::open(BookName_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Check(LXW_ERROR_CREATING_TMPFILE);
    char block[1 << 16];
    ssize_t n;
    while ((n = ::read(fd, block, sizeof block)) > 0) WriteBytes(block, static_cast<std::size_t>(n));
    ::close(fd);
  }
  TKUVWriter::Close();
}

std::vector<std::string> TKUVWriterXlsx::Notes() const {
  std::vector<std::string> notes;
  if (Sheets_ > 1)
    notes.push_back(Translate(
        "<PLK>Przypadków jest %s, a arkusz Excela mieści najwyżej %s: liczba arkuszy danych: %s (Dane, Dane (2)...), "
        "każdy z wierszem nagłówka.<ENU>There are %s cases and an Excel sheet holds at most %s: the data fill %s sheets "
        "(Data, Data (2)...), each with its header.",
        {std::to_string(Case_), std::to_string(RowsPerSheet - HeaderRows_), std::to_string(Sheets_)}));
  if (Unheld_ > 0)
    notes.push_back(Translate(
        "<PLK>Wartości, których Excel nie pomieści (daty przed 1 marca 1900 r. lub po 9999 r., zapisane jako "
        "sekundy; liczby nieskończone): %s; pierwsza z nich: przypadek %s, zmienna %s.<ENU>Values Excel cannot hold (dates before "
        "1 March 1900 or after 9999, written as seconds; infinite numbers): %s; the first of them: case %s, variable %s.",
        {std::to_string(Unheld_), std::to_string(FirstUnheldCase_), FirstUnheldVariable_}));
  if (CutTexts_ > 0)
    notes.push_back(Translate(
        "<PLK>Teksty dłuższe niż 32 767 znaków (granica komórki Excela), obcięte: %s.<ENU>Texts longer than 32,767 "
        "characters (Excel's cell limit), cut: %s.",
        {std::to_string(CutTexts_)}));
  return notes;
}

TKUVWriterClass XlsxWriterClass(bool labelsRow, bool valueLabels, const TQOVSPSSVarList* source) {
  return [=](const std::string& fileName, const TQOVSPSSVarList& dictionary) -> std::unique_ptr<TKUVWriter> {
    // Before the writer's temporary file exists.
    RefuseTooWideForXlsx(dictionary);
    auto writer = std::make_unique<TKUVWriterXlsx>(fileName, dictionary);
    writer->LabelsRow = labelsRow;
    writer->ValueLabels = valueLabels;
    writer->SourceDictionary = source;
    return writer;
  };
}
