#include "export/KUVWriterXlsx.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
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

constexpr std::uint64_t kEightSpaces = 0x2020202020202020u;

// Fields are padded with blanks, strings to their whole width: eight at a
// time, the first other byte found by its bit (words are little-endian).
std::uint64_t Word(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w ^ kEightSpaces;
}

std::size_t LeadingSpaces(std::string_view s) {
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8)
    if (const std::uint64_t x = Word(s.data() + i)) return i + static_cast<std::size_t>(__builtin_ctzll(x) >> 3);
  while (i < s.size() && s[i] == ' ') ++i;
  return i;
}

std::string_view TrimRight(std::string_view s) {
  while (s.size() >= 32) {  // long strings are mostly padding
    const char* p = s.data() + s.size() - 32;
    if ((Word(p) | Word(p + 8) | Word(p + 16) | Word(p + 24)) != 0) break;
    s.remove_suffix(32);
  }
  while (s.size() >= 8) {
    if (const std::uint64_t x = Word(s.data() + s.size() - 8)) {
      s.remove_suffix(static_cast<std::size_t>(__builtin_clzll(x) >> 3));
      break;
    }
    s.remove_suffix(8);
  }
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

// ---------------------------------------------------------------- XML

namespace {

constexpr std::size_t kXmlBlock = 1 << 20;
// Styles of cells: the default, bold names, wrapped lines of labels; number formats follow.
constexpr int kBold = 1, kLines = 2, kFirstFormatStyle = 3;
// Excel's own numbers of the formats it knows; others are numbered from 164.
constexpr std::pair<const char*, int> kBuiltinFormats[] = {{"0", 1}, {"0.00", 2}, {"#,##0", 3}, {"#,##0.00", 4}};
constexpr int kFirstCustomFormat = 164;
constexpr const char* kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr const char* kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Bytes of a text that do not go into the XML as they are: markup, '_' (which
// could start an escape of Excel's own), control characters XML 1.0 has no
// place for, and the start of every UTF-8 sequence, which is checked.
constexpr auto kSpecial = [] {
  std::array<bool, 256> special{};
  for (int c = 0; c < 0x20; ++c) special[static_cast<std::size_t>(c)] = c != '\t' && c != '\n';
  for (int c = 0x80; c < 0x100; ++c) special[static_cast<std::size_t>(c)] = true;
  special['<'] = special['>'] = special['&'] = special['_'] = true;
  return special;
}();
// The worst growth of a byte: a control character as "_x001F_".
constexpr std::size_t kMostEscapedBytes = 7;

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

char* Copy(char* out, std::string_view s) {
  std::memcpy(out, s.data(), s.size());
  return out + s.size();
}

// A character as Excel escapes what XML cannot hold: "_xHHHH_".
char* ExcelEscape(char* out, unsigned code) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out = Copy(out, "_x");
  for (int shift = 12; shift >= 0; shift -= 4) *out++ = kDigits[(code >> shift) & 0xF];
  *out++ = '_';
  return out;
}

// The length of the valid UTF-8 sequence at p, 0 when it is not one.
std::size_t Utf8Sequence(const unsigned char* p, const unsigned char* end) {
  const auto tail = [&](std::size_t k, unsigned char low, unsigned char high) {
    return p + k < end && p[k] >= low && p[k] <= high;
  };
  const unsigned char c = p[0];
  if (c >= 0xC2 && c <= 0xDF) return tail(1, 0x80, 0xBF) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    const unsigned char low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;  // no surrogates
    return tail(1, low, high) && tail(2, 0x80, 0xBF) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    const unsigned char low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
    return tail(1, low, high) && tail(2, 0x80, 0xBF) && tail(3, 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

// Text as XML character data: markup escaped, characters XML 1.0 forbids as
// Excel's "_xHHHH_", a literal "_xHHHH_" kept by escaping its '_', bytes that
// are not UTF-8 as U+FFFD. Needs room for kMostEscapedBytes per byte.
char* PutEscaped(char* out, std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + text.size();
  while (p < end) {
    const unsigned char* plain = p;
    while (p < end && !kSpecial[*p]) ++p;
    out = Copy(out, std::string_view(reinterpret_cast<const char*>(plain), static_cast<std::size_t>(p - plain)));
    if (p == end) break;
    const unsigned char c = *p;
    if (c >= 0x80) {
      const std::size_t n = Utf8Sequence(p, end);
      if (n == 0) {
        out = Copy(out, "\xEF\xBF\xBD");
        ++p;
      } else if (n == 3 && c == 0xEF && p[1] == 0xBF && p[2] >= 0xBE) {  // U+FFFE, U+FFFF
        out = ExcelEscape(out, 0xFFC0u | (p[2] & 0x3Fu));
        p += 3;
      } else {
        out = Copy(out, std::string_view(reinterpret_cast<const char*>(p), n));
        p += n;
      }
      continue;
    }
    switch (c) {
      case '<': out = Copy(out, "&lt;"); break;
      case '>': out = Copy(out, "&gt;"); break;
      case '&': out = Copy(out, "&amp;"); break;
      case '_':
        if (end - p >= 7 && p[1] == 'x' && IsHex(static_cast<char>(p[2])) && IsHex(static_cast<char>(p[3])) &&
            IsHex(static_cast<char>(p[4])) && IsHex(static_cast<char>(p[5])) && p[6] == '_')
          out = ExcelEscape(out, '_');
        else
          *out++ = '_';
        break;
      default: out = ExcelEscape(out, c); break;
    }
    ++p;
  }
  return out;
}

std::string Escaped(std::string_view text) {
  std::string out(text.size() * kMostEscapedBytes, '\0');
  out.resize(static_cast<std::size_t>(PutEscaped(out.data(), text) - out.data()));
  return out;
}

// An attribute's value: the text escaped, and its quotes too.
std::string Attribute(std::string_view text) {
  std::string out;
  for (char c : Escaped(text)) {
    if (c == '"')
      out += "&quot;";
    else
      out += c;
  }
  return out;
}

// Excel's name of column `index` (from 0): A..Z, AA..ZZ, AAA..XFD.
std::string ColumnName(std::size_t index) {
  std::string name;
  for (std::size_t n = index + 1; n > 0; n = (n - 1) / 26) name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
  return name;
}

std::string NumberText(double x) {
  char text[32];
  const auto r = std::to_chars(text, text + sizeof text, x);
  std::string s(text, r.ptr);
  for (char& c : s)
    if (c == 'e') c = 'E';
  return s;
}

// A column width as the file gives it: the characters the user sees and the
// cell's margins (Excel adds 5 pixels to characters 7 pixels wide).
double FileColumnWidth(double characters) {
  if (characters <= 0) return 0;
  return std::floor((std::floor(characters * 7 + 0.5) + 5) / 7 * 256) / 256;
}

std::string SheetEntryName(std::size_t sheet) { return "xl/worksheets/sheet" + std::to_string(sheet) + ".xml"; }

}  // namespace

// ---------------------------------------------------------------- writer

TKUVWriterXlsx::TKUVWriterXlsx(const std::string& fileName, const TQOVSPSSVarList& dictionary)
    : TKUVWriter(fileName, dictionary) {
  RefuseTooWideForXlsx(dictionary);
  // The zip is written front to back: straight into the temporary file beside
  // the target, or to a stream.
  Zip_ = std::make_unique<TKUVZip>([this](const char* data, std::size_t count) { WriteBytes(data, count); },
                                   true);
  XmlCapacity_ = kXmlBlock;
  Xml_ = std::make_unique<char[]>(XmlCapacity_);
  Labels_.Build(dictionary);
  Columns_.reserve(dictionary.Count());
  for (std::size_t i = 0; i < dictionary.Count(); ++i) {
    const TQOVSPSSVar* v = dictionary.Items(i);
    TColumn c{v, static_cast<std::uint32_t>(std::max(v->Position - 1, 0)),
              static_cast<std::uint32_t>(std::max(v->Width, 0)), Text, 0, "<c r=\"" + ColumnName(i)};
    if (!v->IsString) {
      const TSPSSPrintFormat f = ShownFormatOf(*v);
      c.Kind = IsDateFormat(f.Type) ? Date : IsTimeFormat(f.Type) ? Duration : Number;
      c.Style = StyleFor(ExcelNumberFormat(f.Type, f.Width, f.Decimals));
    }
    Columns_.push_back(std::move(c));
  }
  // The Variables sheet's columns go beyond the data's when there are few variables.
  for (std::size_t i = Columns_.size(); i < 9; ++i) Columns_.push_back({nullptr, 0, 0, Text, 0, "<c r=\"" + ColumnName(i)});
  for (TColumn& c : Columns_) {
    const std::string open = (c.Style != 0 ? "<c s=\"" + std::to_string(c.Style) + "\"" : std::string("<c")) + "><v>";
    c.OpenSize = static_cast<std::uint8_t>(open.size());
    open.copy(c.Open, sizeof c.Open);
  }
}

TKUVWriterXlsx::~TKUVWriterXlsx() = default;

int TKUVWriterXlsx::StyleFor(const std::string& numberFormat) {
  const auto known = std::find(Formats_.begin(), Formats_.end(), numberFormat);
  if (known != Formats_.end()) return kFirstFormatStyle + static_cast<int>(known - Formats_.begin());
  Formats_.push_back(numberFormat);
  return kFirstFormatStyle + static_cast<int>(Formats_.size()) - 1;
}

char* TKUVWriterXlsx::Room(std::size_t count) {
  if (XmlUsed_ + count > XmlCapacity_) {
    FlushXml();
    if (count > XmlCapacity_) {  // a long text: a block that holds it
      XmlCapacity_ = count;
      Xml_ = std::make_unique<char[]>(XmlCapacity_);
    }
  }
  return Xml_.get() + XmlUsed_;
}

void TKUVWriterXlsx::Put(std::string_view text) {
  char* out = Room(text.size());
  std::memcpy(out, text.data(), text.size());
  XmlUsed_ += text.size();
}

void TKUVWriterXlsx::FlushXml() {
  Zip_->Write(Xml_.get(), XmlUsed_);
  XmlUsed_ = 0;
}

void TKUVWriterXlsx::StartRow(double height) {
  ++Row_;
  NextColumn_ = 0;
  RowTextSize_ = static_cast<std::size_t>(std::to_chars(RowText_, RowText_ + sizeof RowText_, Row_).ptr - RowText_);
  const std::string_view row(RowText_, RowTextSize_);
  char* out = Room(64);
  char* start = out;
  out = Copy(out, "<row r=\"");
  out = Copy(out, row);
  if (height > 0) {
    out = Copy(out, "\" ht=\"");
    out = Copy(out, NumberText(height));
    out = Copy(out, "\" customHeight=\"1");
  }
  out = Copy(out, "\">");
  XmlUsed_ += static_cast<std::size_t>(out - start);
}

// `<c r="B12" s="3"`, up to the cell's type. A cell right after the one
// before it goes without its reference, as spreadsheets count it anyway:
// the sheet's largest attribute, and most cells have it.
char* TKUVWriterXlsx::CellStart(char* out, std::size_t column, int style) {
  if (column == NextColumn_) {
    out = Copy(out, "<c");
  } else {
    out = Copy(out, Columns_[column].Head);
    out = Copy(out, std::string_view(RowText_, RowTextSize_));
    *out++ = '"';
  }
  NextColumn_ = column + 1;
  if (style != 0) {
    out = Copy(out, " s=\"");
    out = std::to_chars(out, out + 8, style).ptr;
    *out++ = '"';
  }
  return out;
}

void TKUVWriterXlsx::WriteText(std::size_t column, std::string_view text, int style) {
  if (text.empty()) return;
  if (text.size() > kMostCellChars && Utf8Chars(text) > kMostCellChars) {
    text = Utf8Prefix(text, kMostCellChars);
    ++CutTexts_;
  }
  char* out = Room(text.size() * kMostEscapedBytes + 128);
  char* start = out;
  out = CellStart(out, column, style);
  // Blanks at either end are the text's own: XML would let them go.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
  out = Copy(out, blank(text.front()) || blank(text.back()) ? " t=\"inlineStr\"><is><t xml:space=\"preserve\">"
                                                            : " t=\"inlineStr\"><is><t>");
  out = PutEscaped(out, text);
  out = Copy(out, "</t></is></c>");
  XmlUsed_ += static_cast<std::size_t>(out - start);
}

void TKUVWriterXlsx::WriteNumberText(std::size_t column, std::string_view text, int style) {
  char* out = Room(text.size() + 64);
  char* start = out;
  const TColumn& c = Columns_[column];
  if (column == NextColumn_ && style == c.Style) {  // most cells: copies of known size, no calls
    std::memcpy(out, c.Open, sizeof c.Open);
    out += c.OpenSize;
    NextColumn_ = column + 1;
  } else {
    out = CellStart(out, column, style);
    out = Copy(out, "><v>");
  }
  if (text.size() <= 16)
    for (char ch : text) *out++ = ch;
  else
    out = Copy(out, text);
  std::memcpy(out, "</v></c>", 8);
  out += 8;
  XmlUsed_ += static_cast<std::size_t>(out - start);
}

void TKUVWriterXlsx::WriteNumber(std::size_t column, double x, int style) {
  char text[32];
  char* end = std::to_chars(text, text + sizeof text, x).ptr;
  for (char* p = text; p < end; ++p)
    if (*p == 'e') *p = 'E';
  WriteNumberText(column, std::string_view(text, static_cast<std::size_t>(end - text)), style);
}

void TKUVWriterXlsx::BeginSheetXml(const std::vector<double>& widths, int frozenRows) {
  std::string xml = kXmlDeclaration;
  xml += "<worksheet xmlns=\"";
  xml += kMainNs;
  xml += "\" xmlns:r=\"";
  xml += kRelNs;
  xml += "\"><sheetViews><sheetView workbookViewId=\"0\"";
  if (SheetNames_.size() == 1) xml += " tabSelected=\"1\"";
  xml += '>';
  if (frozenRows > 0) {
    const std::string first = "A" + std::to_string(frozenRows + 1);
    xml += "<pane ySplit=\"" + std::to_string(frozenRows) + "\" topLeftCell=\"" + first +
           "\" activePane=\"bottomLeft\" state=\"frozen\"/><selection pane=\"bottomLeft\" activeCell=\"" + first +
           "\" sqref=\"" + first + "\"/>";
  }
  xml += "</sheetView></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>";
  if (!widths.empty()) {
    xml += "<cols>";
    for (std::size_t i = 0; i < widths.size(); ++i)
      xml += "<col min=\"" + std::to_string(i + 1) + "\" max=\"" + std::to_string(i + 1) + "\" width=\"" +
             NumberText(FileColumnWidth(widths[i])) + "\" customWidth=\"1\"/>";
    xml += "</cols>";
  }
  xml += "<sheetData>";
  Put(xml);
}

// Each sheet begins with the names, then the labels when asked for; the
// rows above the cases stay in view, and the filter sits on the last of them.
void TKUVWriterXlsx::StartSheet() {
  if (SheetOpen_) EndSheet();
  ++Sheets_;
  SheetNames_.push_back(Sheets_ == 1 ? Translate("<PLK>Dane<ENU>Data")
                                     : Translate("<PLK>Dane (%s)<ENU>Data (%s)", {std::to_string(Sheets_)}));
  Zip_->BeginEntry(SheetEntryName(SheetNames_.size()), true);
  SheetOpen_ = true;
  HeaderRows_ = LabelsRow ? 2 : 1;
  Row_ = 0;
  const std::size_t count = Dictionary->Count();
  std::vector<double> widths(count);
  for (std::size_t i = 0; i < count; ++i) {
    const TQOVSPSSVar& v = *Columns_[i].Var;
    // Display widths count characters, as Excel's column widths do; the name
    // shows whole beside the filter's button. A number gets at least its print
    // width: narrower, a spreadsheet shows a date or an amount as "###".
    int width = std::max(v.DisplayWidth, static_cast<int>(Utf8Chars(v.Name)) + 2);
    if (!v.IsString) width = std::max(width, ShownFormatOf(v).Width + 1);
    widths[i] = std::clamp(width, 1, 255);
  }
  BeginSheetXml(widths, HeaderRows_);
  StartRow();
  for (std::size_t i = 0; i < count; ++i) WriteText(i, Columns_[i].Var->Name, kBold);
  Put("</row>");
  if (LabelsRow) {
    StartRow();
    for (std::size_t i = 0; i < count; ++i) WriteText(i, Columns_[i].Var->Label, 0);
    Put("</row>");
  }
}

void TKUVWriterXlsx::EndSheet() {
  Put("</sheetData>");
  const bool data = SheetRows_.size() < static_cast<std::size_t>(Sheets_);
  if (data) {
    SheetRows_.push_back(Row_);
    // The filter covers the cases of the sheet.
    if (Dictionary->Count() > 0)
      Put("<autoFilter ref=\"A" + std::to_string(HeaderRows_) + ":" + ColumnName(Dictionary->Count() - 1) +
          std::to_string(std::max<std::uint32_t>(Row_, static_cast<std::uint32_t>(HeaderRows_))) + "\"/>");
  }
  Put("<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/></worksheet>");
  FlushXml();
  Zip_->EndEntry();
  SheetOpen_ = false;
}

void TKUVWriterXlsx::CountUnheld(std::size_t column) {
  if (Unheld_++ == 0) {
    FirstUnheldCase_ = Case_ + 1;
    FirstUnheldVariable_ = Columns_[column].Var->Name;
  }
}

void TKUVWriterXlsx::WriteField(std::size_t column, const TColumn& c, std::string_view field) {
  if (ValueLabels)
    if (const std::string* label = Labels_.FindCell(column, field)) {
      WriteText(column, *label, 0);
      return;
    }
  if (c.Kind == Text) {
    WriteText(column, TrimRight(field), 0);
    return;
  }
  if (c.Kind == Number) {
    // The exporter gives a number as its shortest text: most go as they are.
    std::size_t b = LeadingSpaces(field), e = field.size();
    while (e > b && field[e - 1] == ' ') --e;
    const std::string_view text = field.substr(b, e - b);
    bool plain = !text.empty() && text.size() < 32 && (text[0] != '.' && text[0] != '+') &&
                 (text[0] != '-' || (text.size() > 1 && text[1] >= '0' && text[1] <= '9')) &&
                 text.back() >= '0' && text.back() <= '9';
    for (std::size_t k = 0; plain && k < text.size(); ++k) {
      const char ch = text[k];
      plain = (ch >= '0' && ch <= '9') || ch == '.' || ch == '-' || ch == '+' || ch == 'E';
    }
    if (plain) {
      WriteNumberText(column, text, c.Style);
      return;
    }
  }
  double x = CellNumber(field);
  if (IsSystemMissing(x)) return;
  if (!std::isfinite(x)) {  // no number Excel has
    CountUnheld(column);
    return;
  }
  int style = c.Style;
  if (c.Kind == Date) {
    const double serial = ExcelSerialOfSpssDate(x);
    if (ExcelCanHoldDate(serial)) {
      x = serial;
    } else {  // the seconds, as plain text exports write them
      CountUnheld(column);
      style = 0;
    }
  } else if (c.Kind == Duration) {
    x /= kSecondsPerDay;
  }
  WriteNumber(column, x, style);
}

void TKUVWriterXlsx::WriteCase(std::string_view line) { WriteCase(line, {}); }

void TKUVWriterXlsx::WriteCase(std::string_view line, std::span<const TKUVWideValue> wide) {
  if (!SheetOpen_ || Row_ >= RowsPerSheet) StartSheet();
  StartRow();
  std::size_t next = 0;
  const std::size_t count = Dictionary->Count();
  for (std::size_t i = 0; i < count; ++i) {
    const TColumn& c = Columns_[i];
    while (next < wide.size() && wide[next].Variable < static_cast<int>(i)) ++next;
    std::string_view field;
    if (next < wide.size() && wide[next].Variable == static_cast<int>(i))
      field = wide[next].Text;
    else if (c.Offset < line.size())
      field = line.substr(c.Offset, std::min<std::size_t>(c.Width, line.size() - c.Offset));
    WriteField(i, c, field);
  }
  Put("</row>");
  ++Case_;
}

void TKUVWriterXlsx::WriteVariables() {
  SheetNames_.push_back(Translate("<PLK>Zmienne<ENU>Variables"));
  Zip_->BeginEntry(SheetEntryName(SheetNames_.size()));
  SheetOpen_ = true;
  static const char* const kHeads[] = {
      "<PLK>Poz.<ENU>Pos.",          "<PLK>Nazwa<ENU>Name",
      "<PLK>Etykieta<ENU>Label",     "<PLK>Typ<ENU>Type",
      "<PLK>Format wyświetlania<ENU>Print format", "<PLK>Skala<ENU>Measure",
      "<PLK>Rola<ENU>Role",          "<PLK>Braki danych<ENU>Missing values",
      "<PLK>Etykiety wartości<ENU>Value labels"};
  BeginSheetXml({6, 16, 40, 14, 14, 12, 10, 20, 50}, 1);
  Row_ = 0;
  StartRow();
  for (std::size_t k = 0; k < std::size(kHeads); ++k) WriteText(k, Translate(kHeads[k]), kBold);
  Put("</row>");
  static const char* const kMeasures[] = {"<PLK>Nieznana<ENU>Unknown", "<PLK>Nominalna<ENU>Nominal",
                                          "<PLK>Porządkowa<ENU>Ordinal", "<PLK>Ilościowa<ENU>Scale"};
  static const char* const kRoles[] = {"<PLK>Wejście<ENU>Input", "<PLK>Cel<ENU>Target",
                                       "<PLK>Obie<ENU>Both",     "<PLK>Brak<ENU>None",
                                       "<PLK>Partycja<ENU>Partition", "<PLK>Podział<ENU>Split"};
  std::unordered_map<std::string, int> sourceWidths;
  if (SourceDictionary != nullptr)
    for (std::size_t k = 0; k < SourceDictionary->Count(); ++k)
      sourceWidths.emplace(SourceDictionary->Items(k)->Name, SourceDictionary->Items(k)->Width);
  for (std::size_t i = 0; i < Dictionary->Count(); ++i) {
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
    // Spreadsheets keep a row's height as the file gives it: room for every line.
    const auto lines = static_cast<double>(std::count(labels.begin(), labels.end(), '\n') + 1);
    StartRow(lines > 1 ? std::min(15.0 * lines, 409.0) : 0);
    WriteNumber(0, static_cast<double>(i + 1), 0);
    WriteText(1, v.Name, 0);
    WriteText(2, v.Label, 0);
    // A string's width as the file gives it, not as wide as its UTF-8 text may grow.
    // By name: a part of the file numbers its variables anew.
    const auto source = sourceWidths.find(v.Name);
    const int width = source != sourceWidths.end() ? source->second : v.Width;
    WriteText(3, v.IsString ? Translate("<PLK>Tekst (%s)<ENU>String (%s)", {std::to_string(width)})
                            : Translate("<PLK>Liczba<ENU>Numeric"),
              0);
    WriteText(4, v.IsString ? FormatSpecText(kFormatA, width, 0) : v.PrintFormatText(), 0);
    WriteText(5, Translate(kMeasures[v.Measure <= kMeasureScale ? v.Measure : 0]), 0);
    WriteText(6, Translate(kRoles[v.Role <= kRoleSplit ? v.Role : 0]), 0);
    WriteText(7, v.MissingText(), 0);
    WriteText(8, labels, kLines);
    Put("</row>");
  }
  EndSheet();
}

// The parts that name the sheets and styles, once the sheets are written.
void TKUVWriterXlsx::WriteBookParts() {
  const std::size_t sheets = SheetNames_.size();
  const auto part = [this](std::string_view name, const std::string& xml) {
    Zip_->BeginEntry(name);
    Zip_->Write(kXmlDeclaration);
    Zip_->Write(xml);
    Zip_->EndEntry();
  };
  std::string types =
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
      "<Override PartName=\"/xl/styles.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
      "<Override PartName=\"/docProps/core.xml\" "
      "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
      "<Override PartName=\"/docProps/app.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>";
  for (std::size_t s = 1; s <= sheets; ++s)
    types += "<Override PartName=\"/" + SheetEntryName(s) +
             "\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
  part("[Content_Types].xml", types + "</Types>");
  part("_rels/.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
       "officeDocument\" Target=\"xl/workbook.xml\"/>"
       "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
       "core-properties\" Target=\"docProps/core.xml\"/>"
       "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
       "extended-properties\" Target=\"docProps/app.xml\"/></Relationships>");
  // The file label is the workbook's title.
  const std::string title(TrimRight(Dictionary->FileLabel));
  part("docProps/core.xml",
       "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
       "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
       "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">" +
           (title.empty() ? std::string() : "<dc:title>" + Escaped(title) + "</dc:title>") +
           "<dc:creator>Tabulix</dc:creator></cp:coreProperties>");
  part("docProps/app.xml",
       "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
       "<Application>Tabulix</Application></Properties>");

  std::string book = std::string("<workbook xmlns=\"") + kMainNs + "\" xmlns:r=\"" + kRelNs +
                     "\"><bookViews><workbookView/></bookViews><sheets>";
  for (std::size_t s = 0; s < sheets; ++s)
    book += "<sheet name=\"" + Attribute(SheetNames_[s]) + "\" sheetId=\"" + std::to_string(s + 1) + "\" r:id=\"rId" +
            std::to_string(s + 1) + "\"/>";
  book += "</sheets>";
  // Excel finds each sheet's filter range by a hidden name.
  if (Dictionary->Count() > 0) {
    book += "<definedNames>";
    for (std::size_t s = 0; s < SheetRows_.size(); ++s) {
      std::string quoted;
      for (char c : SheetNames_[s]) quoted += c == '\'' ? std::string("''") : std::string(1, c);
      std::string range = "'";
      range.append(quoted).append("'!$A$").append(std::to_string(HeaderRows_)).append(":$");
      range.append(ColumnName(Dictionary->Count() - 1)).append("$");
      range.append(std::to_string(std::max<std::uint32_t>(SheetRows_[s], static_cast<std::uint32_t>(HeaderRows_))));
      book.append("<definedName name=\"_xlnm._FilterDatabase\" localSheetId=\"").append(std::to_string(s));
      book.append("\" hidden=\"1\">").append(Escaped(range)).append("</definedName>");
    }
    book += "</definedNames>";
  }
  part("xl/workbook.xml", book + "</workbook>");

  std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (std::size_t s = 1; s <= sheets; ++s)
    rels += "<Relationship Id=\"rId" + std::to_string(s) +
            "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
            "Target=\"worksheets/sheet" + std::to_string(s) + ".xml\"/>";
  rels += "<Relationship Id=\"rId" + std::to_string(sheets + 1) +
          "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
          "Target=\"styles.xml\"/></Relationships>";
  part("xl/_rels/workbook.xml.rels", rels);

  // Styles: the default, bold, wrapped lines, then one per number format.
  std::string numFmts, xfs;
  int custom = kFirstCustomFormat, customCount = 0;
  for (const std::string& format : Formats_) {
    int id = 0;
    for (const auto& [text, builtin] : kBuiltinFormats)
      if (format == text) id = builtin;
    if (id == 0) {
      id = custom++;
      ++customCount;
      numFmts += "<numFmt numFmtId=\"" + std::to_string(id) + "\" formatCode=\"" + Attribute(format) + "\"/>";
    }
    xfs += "<xf numFmtId=\"" + std::to_string(id) + "\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
           "applyNumberFormat=\"1\"/>";
  }
  std::string styles = std::string("<styleSheet xmlns=\"") + kMainNs + "\">";
  if (customCount > 0) styles += "<numFmts count=\"" + std::to_string(customCount) + "\">" + numFmts + "</numFmts>";
  styles +=
      "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
      "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
      "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
      "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
      "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
      "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
      "<cellXfs count=\"" + std::to_string(kFirstFormatStyle + Formats_.size()) + "\">"
      "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
      "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/>"
      "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyAlignment=\"1\">"
      "<alignment vertical=\"top\" wrapText=\"1\"/></xf>" +
      xfs +
      "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
      "</styleSheet>";
  part("xl/styles.xml", styles);
}

void TKUVWriterXlsx::Close() {
  if (!SheetOpen_ && Sheets_ == 0) StartSheet();  // no cases: the header rows still show the variables
  if (SheetOpen_) EndSheet();
  WriteVariables();
  WriteBookParts();
  Zip_->Finish();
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
