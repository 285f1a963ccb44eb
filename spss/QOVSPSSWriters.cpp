// Variable description writers of the dictionary: a simple list of names and
// widths, and SPSS syntax that reads the exported data back.
//
// The syntax must run in both syntax modes (a file run directly is read in
// batch mode, where a line at column 1 starts a command), so every line that
// continues a command begins with a blank. It is written in UTF-8 with a byte
// order mark whatever the file's encoding, so that its names and labels reach
// SPSS and PSPP intact; the data keeps the file's bytes and the syntax names
// their encoding.
#include "spss/QOVSPSS.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <tuple>
#include <unordered_set>

#include "foundation/QOVCodePage.h"
#include "foundation/QOVFiles.h"
#include "foundation/QOVKernel.h"
#include "foundation/QOVStrings.h"
#include "spss/QOVSPSSNumbers.h"

namespace {

constexpr int kSyntaxVarLabels = 2;
constexpr int kSyntaxValueLabels = 4;
constexpr int kSyntaxMissing = 8;

// A text file written through a 16384-byte buffer into a TQOVSafeFile, so
// that it appears whole or not at all; "-" is standard output. A new file
// keeps the one it replaces under its backup name; an appended one is
// rewritten whole with its old content first. Every line ends in CR LF.
class TTextOut {
public:
  TTextOut(const std::string& fileName, bool create) : File_(fileName), Backup_(create) {
    if (create || File_.IsStream()) return;
    std::string old;
    if (!ReadWholeFile(fileName, old)) {
      const int err = errno;
      if (err != ENOENT)
        throw EQOVWriteError(fileName, "<PLK>Nie można odczytać pliku (%s).<ENU>The file cannot be read (%s).",
                             {std::strerror(err)}, err);
    }
    Text(old);
  }
  TTextOut(const TTextOut&) = delete;
  TTextOut& operator=(const TTextOut&) = delete;

  void Text(std::string_view s) {
    while (!s.empty()) {
      if (Count_ == sizeof Buffer_) Flush();
      std::size_t n = std::min(s.size(), sizeof Buffer_ - Count_);
      std::memcpy(Buffer_ + Count_, s.data(), n);
      Count_ += n;
      s.remove_prefix(n);
    }
  }
  void Line(std::string_view s) {
    Text(s);
    Text("\r\n");
  }
  // Writes the rest and puts the file in place, raising on failure.
  void Close() {
    Flush();
    File_.Commit(Backup_);
  }

private:
  void Flush() {
    const std::size_t n = Count_;
    Count_ = 0;
    File_.Write(Buffer_, n);
  }

  TQOVSafeFile File_;
  bool Backup_;
  char Buffer_[16384];
  std::size_t Count_ = 0;
};

// Past this many bytes a quoted text is continued on the next line with "+":
// older SPSS versions limit the length of a syntax line.
constexpr std::size_t kPieceBytes = 200;

// Text of the file's encoding as UTF-8, with no control characters (a line
// break inside quotes would end the command).
std::string SyntaxText(const TQOVSPSSVarList& dict, std::string_view text) {
  std::string t = ToUtf8(text, dict.Encoding);
  for (char& c : t)
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  return t;
}

// A text in apostrophes, apostrophes doubled, cut into pieces joined by "+"
// on continuation lines when it is long.
std::string Quoted(std::string_view text) {
  std::string q;
  std::size_t at = 0;
  do {
    std::size_t n = std::min(kPieceBytes, text.size() - at);
    // Never inside a UTF-8 character.
    while (at + n < text.size() && n > 0 && (static_cast<unsigned char>(text[at + n]) & 0xC0) == 0x80) --n;
    if (n == 0) n = std::min(kPieceBytes, text.size() - at);
    if (!q.empty()) q += " +\r\n  ";
    q += '\'';
    q += DoubleChar(text.substr(at, n), '\'');
    q += '\'';
    at += n;
  } while (at < text.size());
  return q;
}

// A prefix and a number. (Built by appending: GCC 12 warns -Wrestrict, wrongly,
// on a literal + a short temporary string.)
std::string Numbered(std::string_view prefix, long n) {
  std::string t(prefix);
  t += std::to_string(n);
  return t;
}


// A string value as the data holds it. The reader keeps string values in the
// data's own bytes, so a value that is not plain text of the syntax's UTF-8
// is given by its bytes (X'..').
std::string SyntaxString(const TQOVSPSSVarList& dict, std::string_view bytes) {
  while (!bytes.empty() && (bytes.back() == ' ' || bytes.back() == '\0')) bytes.remove_suffix(1);
  if (IsAsciiText(bytes) || (IsUtf8Encoding(dict.Encoding) && ToUtf8(bytes, "UTF-8") == bytes)) return Quoted(bytes);
  static const char kHex[] = "0123456789ABCDEF";
  std::string q = "X'";
  for (char c : bytes) {
    q += kHex[static_cast<unsigned char>(c) >> 4];
    q += kHex[static_cast<unsigned char>(c) & 15];
  }
  return q + "'";
}

// A number as the data holds it: with all the format's decimals however wide
// (the data of a value that does not fit its field is written the same way),
// so that missing values and value labels meet the values read back.
std::string SyntaxNumber(const TQOVSPSSVar& v, double x) {
  if (x == LowestValue) return "LOWEST";
  if (x == HighestValue) return "HIGHEST";
  std::string t = v.FullValueText(x);
  if (t.empty()) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, x);
    t.assign(buf, res.ptr);
  }
  return t;
}

std::string SyntaxValue(const TQOVSPSSVarList& dict, const TQOVSPSSVar& v, const TSPSSRawValue& raw) {
  if (v.IsString) return SyntaxString(dict, std::string_view(reinterpret_cast<const char*>(raw.data()), 8));
  return SyntaxNumber(v, RawToDouble(raw));
}

std::string SyntaxMissingValues(const TQOVSPSSVarList& dict, const TQOVSPSSVar& v) {
  const int n = std::min<int>(v.MissingCount, 3);
  auto value = [&](int i) { return SyntaxValue(dict, v, v.MissingValues[static_cast<std::size_t>(i)]); };
  std::string t;
  if (v.MissingRange && !v.IsString && n >= 2) {
    t = value(0) + " thru " + value(1);
    if (n == 3) t += ", " + value(2);
    return t;
  }
  for (int i = 0; i < n; ++i) {
    if (i > 0) t += ", ";
    t += value(i);
  }
  return t;
}

std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  return ec ? path : p.string();
}

// The data file beside the syntax file: its base name with the data extension.
std::string DataPathFor(const std::string& syntaxFile, const std::string& dataExtension) {
  const std::string ext = ExtractFileExt(syntaxFile);
  return AbsolutePath(syntaxFile.substr(0, syntaxFile.size() - ext.size()) + dataExtension);
}

// The file name cut before its first dot. A name that is no valid handle
// (blanks, dashes, a leading digit) would stop the syntax, so such characters
// become underscores.
std::string HandleName(const std::string& dataPath) {
  std::string name = dataPath.substr(dataPath.rfind('/') + 1);
  name = name.substr(0, name.find('.'));
  for (char& c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (!(std::isalnum(u) || c == '_' || c == '@' || c == '#' || c == '$')) c = '_';
  }
  if (name.empty()) return "DATA";
  if (!(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '@' || name[0] == '#' || name[0] == '$'))
    name = "H" + name;
  return name;
}

// ---------------------------------------------------------------- names

bool IsReservedWord(std::string_view name) {
  static constexpr std::string_view kReserved[] = {"ALL", "AND", "BY", "EQ", "GE", "GT", "LE",
                                                   "LT",  "NE",  "NOT", "OR", "TO", "WITH"};
  for (std::string_view r : kReserved)
    if (SameTextAscii(name, r)) return true;
  return false;
}

// A name the syntax can declare: at most 64 bytes in the data's encoding, a
// letter or @ first (# and $ make scratch and system variables), no reserved
// word, and not ending in a period, which would end the command.
bool IsValidName(std::string_view name) {
  if (name.empty() || name.size() > 64 || name.back() == '.' || IsReservedWord(name)) return false;
  const unsigned char first = static_cast<unsigned char>(name[0]);
  if (!(std::isalpha(first) || first == '@' || first >= 0x80)) return false;
  for (char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (!(std::isalnum(u) || u >= 0x80 || c == '.' || c == '_' || c == '@' || c == '#' || c == '$')) return false;
  }
  return true;
}

// The names the syntax gives the variables, in UTF-8: the file's own where
// the syntax can declare them, else the short name, else V and the number;
// a name met before gets a number too, as a dictionary holds each name once.
std::vector<std::string> SyntaxNames(const TQOVSPSSVarList& dict) {
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;  // upper-cased
  auto taken = [&seen](const std::string& n) { return seen.count(AsciiUpper(n)) > 0; };
  for (std::size_t i = 0; i < dict.Count(); ++i) {
    const TQOVSPSSVar& v = *dict.Items(i);
    std::string name = v.Name;
    if (!IsValidName(name)) name = IsValidName(v.ShortName) ? v.ShortName : Numbered("V", static_cast<long>(i + 1));
    name = ToUtf8(name, dict.Encoding);
    if (taken(name)) {
      const std::string base = name.size() > 50 ? Numbered("V", static_cast<long>(i + 1)) : name;
      for (int k = 1; taken(name); ++k) name = base + Numbered("_", k);
    }
    seen.insert(AsciiUpper(name));
    names.push_back(std::move(name));
  }
  return names;
}

// ---------------------------------------------------------------- formats

struct TFormat {
  int Type;
  int Width;
  int Decimals;
};

int MinDateWidth(int type) {
  switch (type) {
    case kFormatDATE: return 9;
    case kFormatTIME: return 5;
    case kFormatDATETIME: return 17;
    case kFormatADATE: return 8;
    case kFormatJDATE: return 5;
    case kFormatDTIME: return 8;
    case kFormatWKDAY: return 2;
    case kFormatMONTH: return 3;
    case kFormatMOYR: return 6;
    case kFormatQYR: return 6;
    case kFormatWKYR: return 8;
    case kFormatEDATE: return 8;
    case kFormatSDATE: return 8;
    case kFormatMTIME: return 5;
    case kFormatYMDHMS: return 16;
    default: return 0;
  }
}

// The width of a time format down to whole seconds; 0 for formats without
// seconds. Decimals need this, a point and the digits.
int SecondsWidth(int type) {
  switch (type) {
    case kFormatTIME: return 8;  // hh:mm:ss
    case kFormatDATETIME: return 20;  // dd-mmm-yyyy hh:mm:ss
    case kFormatDTIME: return 11;  // dd hh:mm:ss
    case kFormatMTIME: return 5;  // mm:ss
    case kFormatYMDHMS: return 19;  // yyyy-mm-dd hh:mm:ss
    default: return 0;
  }
}

// The display format of a numeric variable, made valid where the file's is
// not (a reader stops at an invalid one): dates and times keep their type,
// the common number formats theirs, everything else shows as F.
TFormat DisplayFormat(const TQOVSPSSVar& v) {
  int type = v.PrintType, width = v.PrintWidth, decimals = v.PrintDecimals;
  if (const int minWidth = MinDateWidth(type); minWidth > 0) {
    if (SecondsWidth(type) == 0) decimals = 0;
    decimals = std::clamp(decimals, 0, 16);
    width = std::clamp(width, decimals > 0 ? SecondsWidth(type) + 1 + decimals : minWidth, 40);
    return {type, width, decimals};
  }
  switch (type) {
    case kFormatCOMMA: case kFormatDOLLAR: case kFormatF: case kFormatE: case kFormatPCT: case kFormatDOT:
    case kFormatN: case kFormatZ: case kFormatCCA: case kFormatCCB: case kFormatCCC: case kFormatCCD: case kFormatCCE:
      break;
    default: type = kFormatF; width = v.Width; decimals = v.Decimals;
  }
  // Room a number needs besides its decimals, and the narrowest field.
  const bool sign = type == kFormatDOLLAR || type == kFormatPCT;  // "$" or "%" beside the digits
  const int room = type == kFormatE ? 7 : sign ? 2 : 1;
  const int minWidth = type == kFormatE ? 6 : sign ? 2 : 1;
  decimals = std::clamp(decimals, 0, 16);
  width = std::clamp(width, std::max(minWidth, decimals > 0 ? decimals + room : minWidth), 40);
  if (decimals > width - room) decimals = std::max(0, width - room);
  return {type, width, decimals};
}

std::string FormatText(const TFormat& f) {
  std::string t(FormatTypeName(f.Type));
  t += std::to_string(f.Width);
  if (f.Decimals > 0 || f.Type == kFormatF || f.Type == kFormatCOMMA || f.Type == kFormatDOLLAR ||
      f.Type == kFormatPCT || f.Type == kFormatDOT || f.Type == kFormatE)
    t += Numbered(".", f.Decimals);
  return t;
}

// ---------------------------------------------------------------- sections

// Widths of strings and the encoding stay the file's own: the reader's
// dictionary is put in that encoding first, so the data's bytes are taken as
// they are (a string converted to UTF-8 may need more bytes than its width).
void WritePreamble(const TQOVSPSSVarList& dict, TTextOut& out) {
  out.Text("\xEF\xBB\xBF");
  if (!dict.Encoding.empty()) out.Line("SET LOCALE=" + Quoted(dict.Encoding) + ".");
}

// The input format that reads a number written as shown: the print format's
// own type ("$1,234.50", "12.5%", "1.0E-011", zoned digits), as wide as any
// of its texts; decimals only where the text has no point (N, Z). Types
// that are not input formats (the custom currencies) read as F.
std::string ShownInputFormat(const TQOVSPSSVar& v) {
  const TSPSSPrintFormat f = ShownFormatOf(v);
  switch (f.Type) {
    case kFormatCOMMA: case kFormatDOT: case kFormatDOLLAR: case kFormatPCT: case kFormatE:
      return std::string(FormatTypeName(f.Type)) + "40.0";
    case kFormatN: case kFormatZ:
      return std::string(FormatTypeName(f.Type)) + "40." + std::to_string(f.Decimals);
    default:
      return "F40.0";
  }
}

std::string Delimiters(char separator) {
  if (separator == '\t') return "\"\\t\"";
  if (separator == '\\') return "\"\\\\\"";
  return std::string("\"") + separator + "\"";
}

// Numbers shown in N and Z formats ("00125" for 1.25 in N5.2): delimited
// input takes no implied decimal point, so these are read as text first.
std::vector<std::size_t> ZonedVariables(const TQOVSPSSVarList& dict) {
  std::vector<std::size_t> zoned;
  for (std::size_t i = 0; i < dict.Count(); ++i) {
    const TQOVSPSSVar& v = *dict.Items(i);
    if (v.IsString) continue;
    const int type = ShownFormatOf(v).Type;
    if (type == kFormatN || type == kFormatZ) zoned.push_back(i);
  }
  return zoned;
}

// Names for the texts of those, taken by no variable.
std::vector<std::string> TextNames(const std::vector<std::string>& names, std::size_t count) {
  std::unordered_set<std::string> taken;
  for (const std::string& n : names) taken.insert(AsciiUpper(n));
  std::vector<std::string> texts;
  for (std::size_t k = 1; texts.size() < count; ++k) {
    std::string name = Numbered("TEXT@", static_cast<long>(k));
    if (!taken.count(name)) texts.push_back(std::move(name));
  }
  return texts;
}

// Names after a command, wrapped before 78 columns.
void WriteNameList(TTextOut& out, std::string line, const std::vector<std::string>& names, std::string_view end) {
  for (const std::string& name : names) {
    if (line.size() + 1 + name.size() > 78) {
      out.Line(line);
      line = " ";
    }
    line += ' ';
    line += name;
  }
  line += end;
  out.Line(line);
}

// Each N or Z text becomes its number: digits (a Z text's last one signed)
// with the format's implied decimals, or, where a value did not fit its
// format and is written in full ("-5", "1.256", "1E+300"), that number. The
// variables then take their places again.
void WriteZonedNumbersTo(const TQOVSPSSVarList& dict, TTextOut& out, const std::vector<std::string>& names,
                         const std::vector<std::size_t>& zoned, const std::vector<std::string>& texts) {
  std::vector<std::string> numbers;
  for (std::size_t i : zoned) numbers.push_back(names[i]);
  WriteNameList(out, "NUMERIC", numbers, ".");
  for (std::size_t z = 0; z < zoned.size(); ++z) {
    const std::string& x = names[zoned[z]];
    const std::string& t = texts[z];
    out.Line("DO IF INDEX(" + t + ", '.+-', 1) > 0.");
    out.Line("COMPUTE " + x + " = NUMBER(" + t + ", F40.0).");
    out.Line("ELSE.");
    out.Line("COMPUTE " + x + " = NUMBER(" + t + ", Z40." +
             std::to_string(ShownFormatOf(*dict.Items(zoned[z])).Decimals) + ").");
    out.Line("END IF.");
  }
  WriteNameList(out, "MATCH FILES /FILE=* /KEEP=", names, ".");
}

void WriteDataListTo(const TQOVSPSSVarList& dict, TTextOut& out, const std::string& dataPath,
                     const TQOVSyntaxData& data) {
  const std::vector<std::string> names = SyntaxNames(dict);
  const std::string encoding = dict.Encoding.empty() ? std::string() : " ENCODING=" + Quoted(dict.Encoding);
  if (data.Format == 0 || data.Format == 1) {
    // Delimited data is read as it is: its separator, its quotes, its header.
    out.Line("GET DATA /TYPE=TXT /FILE=" + Quoted(dataPath) + (encoding.empty() ? "" : " /" + encoding.substr(1)));
    out.Line(std::string(" /ARRANGEMENT=DELIMITED /DELCASE=LINE /FIRSTCASE=") + (data.HeaderRow ? "2" : "1"));
    out.Text(" /DELIMITERS=" + Delimiters(data.Separator) + " /QUALIFIER='\"' /VARIABLES=");
    if (dict.Count() == 0) out.Line("");
    const std::vector<std::size_t> zoned = data.ValuesAsShown ? ZonedVariables(dict) : std::vector<std::size_t>();
    const std::vector<std::string> texts = TextNames(names, zoned.size());
    for (std::size_t i = 0, z = 0; i < dict.Count(); ++i) {
      const TQOVSPSSVar& v = *dict.Items(i);
      if (z < zoned.size() && zoned[z] == i) {
        out.Line((i == 0 ? "" : " ") + texts[z++] + " A40");
        continue;
      }
      // Numbers are written in full in delimited data, so the widest format.
      std::string format = v.IsString ? Numbered("A", v.Width) : std::string("F40.0");
      // Dates written as text are read back by their own format.
      if ((data.DatesAsText || data.ValuesAsShown) && !v.IsString && IsDateTimeFormat(DisplayFormat(v).Type))
        format = FormatText(DisplayFormat(v));
      else if (data.ValuesAsShown && !v.IsString)
        format = ShownInputFormat(v);
      out.Line((i == 0 ? "" : " ") + names[i] + " " + format);
    }
    out.Line(".");
    if (!zoned.empty()) WriteZonedNumbersTo(dict, out, names, zoned, texts);
    return;
  }
  const int recordLength = dict.RecordWidth();
  if (recordLength <= 999) {
    out.Text("DATA LIST FILE=" + Quoted(dataPath) + encoding + " /");
  } else {
    const std::string handle = HandleName(dataPath);
    out.Line("FILE HANDLE " + handle + " /name=" + Quoted(dataPath) + " /lrecl=" + std::to_string(recordLength) + ".");
    out.Text("DATA LIST FILE=" + handle + encoding + " /");
  }
  if (dict.Count() == 0) out.Line("");
  for (std::size_t i = 0; i < dict.Count(); ++i) {
    const TQOVSPSSVar& v = *dict.Items(i);
    std::string line = (i == 0 ? "" : " ") + names[i] + " " + std::to_string(v.Position);
    if (v.Width != 1) {
      line += '-';
      line += std::to_string(v.Position + v.Width - 1);
    }
    // Numbers without implied decimals: a field that had to drop its decimals
    // must not be divided back. The display formats follow.
    if (v.IsString) line += " (A)";
    out.Line(line);
  }
  out.Line(".");
}

// The write format of a numeric variable, made valid like the print format.
TFormat WriteFormat(const TQOVSPSSVar& v) {
  if (v.WriteWidth <= 0) return DisplayFormat(v);
  TQOVSPSSVar w;
  w.PrintType = v.WriteType;
  w.PrintWidth = v.WriteWidth;
  w.PrintDecimals = v.WriteDecimals;
  w.Width = v.Width;
  w.Decimals = v.Decimals;
  return DisplayFormat(w);
}

// Print and write formats: one FORMATS where they agree, PRINT FORMATS and
// WRITE FORMATS for the variables where they differ.
void WriteFormatsTo(const TQOVSPSSVarList& dict, TTextOut& out) {
  const std::vector<std::string> names = SyntaxNames(dict);
  auto section = [&](std::string_view command, auto format, auto wanted) {
    bool any = false;
    for (std::size_t i = 0; i < dict.Count(); ++i) {
      const TQOVSPSSVar& v = *dict.Items(i);
      if (v.IsString || !wanted(v)) continue;
      out.Line((any ? " " : std::string(command) + " ") + names[i] + " (" + FormatText(format(v)) + ")");
      any = true;
    }
    if (any) out.Line(".");
  };
  auto same = [](const TQOVSPSSVar& v) { return FormatText(DisplayFormat(v)) == FormatText(WriteFormat(v)); };
  section("FORMATS", DisplayFormat, same);
  section("PRINT FORMATS", DisplayFormat, [&same](const TQOVSPSSVar& v) { return !same(v); });
  section("WRITE FORMATS", WriteFormat, [&same](const TQOVSPSSVar& v) { return !same(v); });
}

// One command that gives each group of variables its value: "VARIABLE LEVEL
// a b (NOMINAL) /c (SCALE)." (valueFirst: "VARIABLE ROLE /INPUT a b /TARGET c.").
// Variables without a value (empty) are left out.
void WriteGroupedTo(const TQOVSPSSVarList& dict, TTextOut& out, std::string_view command, bool valueFirst,
                    const std::function<std::string(const TQOVSPSSVar&)>& valueOf) {
  const std::vector<std::string> names = SyntaxNames(dict);
  std::vector<std::pair<std::string, std::vector<std::size_t>>> groups;  // in order of their first variable
  std::map<std::string, std::size_t> groupOf;
  for (std::size_t i = 0; i < dict.Count(); ++i) {
    std::string value = valueOf(*dict.Items(i));
    if (value.empty()) continue;
    const auto [at, added] = groupOf.emplace(value, groups.size());
    if (added) groups.emplace_back(std::move(value), std::vector<std::size_t>{});
    groups[at->second].second.push_back(i);
  }
  if (groups.empty()) return;
  out.Line(std::string(command));
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const auto& [value, members] = groups[g];
    std::string line = g > 0 || valueFirst ? " /" : " ";
    if (valueFirst) line += value;
    for (std::size_t k = 0; k < members.size(); ++k) {
      const std::string& name = names[members[k]];
      if (line.size() + 1 + name.size() > 78) {
        out.Line(line);
        line = "  ";
      } else if (k > 0 || valueFirst) {
        line += ' ';
      }
      line += name;
    }
    if (!valueFirst) line += " (" + value + ")";
    out.Line(line);
  }
  out.Line(".");
}

// Measure, role, display width and alignment as the file gives them, where
// they differ from what a variable of DATA LIST gets in SPSS and PSPP alike
// (no level, input, 8 or the string's width up to 32, numbers right and
// strings left).
void WriteVariablePropertiesTo(const TQOVSPSSVarList& dict, TTextOut& out) {
  auto upper = [](std::string_view t) { return AsciiUpper(t); };
  WriteGroupedTo(dict, out, "VARIABLE LEVEL", false, [&](const TQOVSPSSVar& v) {
    return v.Measure == kMeasureUnknown ? std::string() : upper(MeasureName(v.Measure));
  });
  WriteGroupedTo(dict, out, "VARIABLE ROLE", true, [&](const TQOVSPSSVar& v) {
    return v.Role == kRoleInput ? std::string() : upper(RoleName(v.Role));
  });
  WriteGroupedTo(dict, out, "VARIABLE WIDTH", false, [](const TQOVSPSSVar& v) {
    const int usual = v.IsString ? std::min(v.Width, 32) : 8;
    return v.DisplayWidth > 0 && v.DisplayWidth != usual ? std::to_string(v.DisplayWidth) : std::string();
  });
  WriteGroupedTo(dict, out, "VARIABLE ALIGNMENT", false, [&](const TQOVSPSSVar& v) {
    const int usual = v.IsString ? 0 : 1;
    return v.Alignment == usual ? std::string() : upper(AlignmentName(v.Alignment));
  });
}

void WriteVariableLabelsTo(const TQOVSPSSVarList& dict, TTextOut& out) {
  const std::vector<std::string> names = SyntaxNames(dict);
  bool any = false;
  for (std::size_t i = 0; i < dict.Count(); ++i) {
    const TQOVSPSSVar& v = *dict.Items(i);
    if (v.Label.empty()) continue;
    if (!any) out.Line("VARIABLE LABELS");
    any = true;
    out.Line(" " + names[i] + " " + Quoted(SyntaxText(dict, v.Label)));
  }
  if (any) out.Line(".");
}

// Variables that share a set of labels are named together before it
// ("/A B C 1 'x'"), so that a set a file gives for thousands of variables is
// written once. Numbers are written with their variable's decimals: only
// variables that write them alike share.
void WriteValueLabelsTo(const TQOVSPSSVarList& dict, TTextOut& out) {
  const std::vector<std::string> names = SyntaxNames(dict);
  std::vector<std::vector<std::size_t>> groups;  // variables, each group in order of its first
  std::map<std::tuple<const TQOVSPSSValList*, bool, int>, std::size_t> groupOf;
  for (std::size_t i = 0; i < dict.Count(); ++i) {
    const TQOVSPSSVar& v = *dict.Items(i);
    if (v.ValueLabels->Count() == 0) continue;
    const auto key = std::make_tuple(v.ValueLabels.get(), v.IsString, v.IsString ? 0 : std::clamp(v.Decimals, 0, 16));
    const auto [at, added] = groupOf.emplace(key, groups.size());
    if (added) groups.emplace_back();
    groups[at->second].push_back(i);
  }
  if (groups.empty()) return;
  out.Line("VALUE LABELS");
  for (const std::vector<std::size_t>& group : groups) {
    // The names a few to a line.
    std::string line = " /";
    for (std::size_t k = 0; k < group.size(); ++k) {
      const std::string& name = names[group[k]];
      if (k > 0 && line.size() + 1 + name.size() > 78) {
        out.Line(line);
        line = "   ";
      } else if (k > 0) {
        line += ' ';
      }
      line += name;
    }
    out.Line(line);
    const TQOVSPSSVar& v = *dict.Items(group.front());
    for (std::size_t k = 0; k < v.ValueLabels->Count(); ++k) {
      const TQOVSPSSVal& val = *v.ValueLabels->Items(k);
      std::string value;
      if (!v.IsString) value = SyntaxNumber(v, val.AsDouble());
      else if (!val.StringValue.empty()) value = SyntaxString(dict, val.StringValue);
      else value = SyntaxValue(dict, v, val.Value);
      out.Line("  " + value + " " + Quoted(SyntaxText(dict, val.Label)));
    }
  }
  out.Line(".");
}

void WriteMissingValuesTo(const TQOVSPSSVarList& dict, TTextOut& out) {
  const std::vector<std::string> names = SyntaxNames(dict);
  bool any = false;
  for (std::size_t i = 0; i < dict.Count(); ++i) {
    const TQOVSPSSVar& v = *dict.Items(i);
    if (v.MissingCount == 0) continue;
    if (!any) out.Line("MISSING VALUES");
    // PSPP takes no slash before the first variable of MISSING VALUES, SPSS
    // takes it either way.
    out.Line((any ? " /" : " ") + names[i] + " (" + SyntaxMissingValues(dict, v) + ")");
    any = true;
  }
  if (any) out.Line(".");
}

}  // namespace

void TQOVSPSSVarList::WriteDescriptions(const std::string& fileName) const {
  TTextOut out(fileName, true);
  for (std::size_t i = 0; i < Count(); ++i) {
    const TQOVSPSSVar& v = *Items(i);
    out.Line(v.Name + " " + std::to_string(v.Width));
  }
  out.Close();
}

void TQOVSPSSVarList::WriteSyntax(const std::string& fileName, const std::string& dataExtension) const {
  WriteSyntax(fileName, dataExtension, TQOVSyntaxData{});
}

void TQOVSPSSVarList::WriteSyntax(const std::string& fileName, const std::string& dataExtension,
                                  const TQOVSyntaxData& data) const {
  WriteSyntaxParts(fileName, dataExtension, kSyntaxVarLabels | kSyntaxValueLabels | kSyntaxMissing, data);
}

// One file for all the parts: a syntax file is written whole or not at all.
void TQOVSPSSVarList::WriteSyntaxParts(const std::string& fileName, const std::string& dataExtension, int flags,
                                       const TQOVSyntaxData& data) const {
  WriteSyntaxFor(fileName, DataPathFor(fileName, dataExtension), flags, data);
}

// Attributes as NAME('value'), an array as NAME[1]('a') NAME[2]('b').
std::string AttributeList(const TQOVSPSSVarList& dict, const TSPSSAttributes& attributes) {
  std::string list;
  for (const TSPSSAttribute& a : attributes) {
    const std::string name = SyntaxText(dict, a.Name);
    for (std::size_t k = 0; k < a.Values.size(); ++k) {
      list += "\r\n  ";
      list += name;
      if (a.Values.size() > 1) list += Numbered("[", static_cast<long>(k + 1)) + "]";
      list += '(';
      list += Quoted(SyntaxText(dict, a.Values[k]));
      list += ')';
    }
  }
  return list;
}

// The file's and the variables' attributes (custom ones and the hidden ones
// SPSS keeps, "@" first); the role has its own command.
void WriteAttributesTo(const TQOVSPSSVarList& dict, TTextOut& out) {
  if (!dict.FileAttributes.empty()) {
    out.Text("DATAFILE ATTRIBUTE ATTRIBUTE=");
    out.Text(AttributeList(dict, dict.FileAttributes));
    out.Line(".");
  }
  const std::vector<std::string> names = SyntaxNames(dict);
  for (std::size_t i = 0; i < dict.Count(); ++i) {
    const TQOVSPSSVar& v = *dict.Items(i);
    if (v.Attributes.empty()) continue;
    out.Text("VARIABLE ATTRIBUTE VARIABLES=");
    out.Text(names[i]);
    out.Text(" ATTRIBUTE=");
    out.Text(AttributeList(dict, v.Attributes));
    out.Line(".");
  }
}

// Multiple-response sets, their variables by the names the syntax gave them.
void WriteMultipleSetsTo(const TQOVSPSSVarList& dict, TTextOut& out) {
  if (dict.MultipleSets.empty()) return;
  const std::vector<std::string> names = SyntaxNames(dict);
  auto syntaxName = [&](const std::string& name, const TQOVSPSSVar** var) -> std::string {
    for (std::size_t i = 0; i < dict.Count(); ++i)
      if (SameName(dict.Items(i)->Name, name, dict.Encoding)) {
        if (var && !*var) *var = dict.Items(i);
        return names[i];
      }
    return std::string();
  };
  std::string sets;
  for (const TSPSSMultipleSet& set : dict.MultipleSets) {
    const TQOVSPSSVar* first = nullptr;
    std::string vars;
    for (const std::string& n : set.Variables)
      if (const std::string name = syntaxName(n, &first); !name.empty()) {
        vars += ' ';
        vars += name;
      }
    if (!first) continue;  // a set of variables that are not there
    sets += set.Dichotomies ? " /MDGROUP NAME=" : " /MCGROUP NAME=";
    sets += SyntaxText(dict, set.Name);
    if (!set.Label.empty()) {
      sets += " LABEL=";
      sets += Quoted(SyntaxText(dict, set.Label));
    }
    if (set.Dichotomies) {
      sets += set.LabelsFromCountedValues ? " CATEGORYLABELS=COUNTEDVALUES" : " CATEGORYLABELS=VARLABELS";
      // SPSS and PSPP take the label from the first variable only beside counted values.
      if (set.LabelFromFirstVariable && set.LabelsFromCountedValues) sets += " LABELSOURCE=VARLABEL";
      sets += " VALUE=";
      sets += first->IsString ? Quoted(SyntaxText(dict, set.CountedValue)) : set.CountedValue;
    }
    sets += "\r\n  VARIABLES=";
    sets += vars.substr(1);
    sets += "\r\n";
  }
  if (sets.empty()) return;
  out.Line("MRSETS");
  out.Text(sets);
  out.Line(".");
}

void TQOVSPSSVarList::WriteSyntaxFor(const std::string& fileName, const std::string& dataPath, int flags,
                                     const TQOVSyntaxData& data) const {
  TTextOut out(fileName, true);
  WritePreamble(*this, out);
  WriteDataListTo(*this, out, dataPath, data);
  WriteFormatsTo(*this, out);
  WriteVariablePropertiesTo(*this, out);
  if (flags & kSyntaxVarLabels) WriteVariableLabelsTo(*this, out);
  if (flags & kSyntaxValueLabels) WriteValueLabelsTo(*this, out);
  if (flags & kSyntaxMissing) WriteMissingValuesTo(*this, out);
  WriteAttributesTo(*this, out);
  WriteMultipleSetsTo(*this, out);
  out.Close();
}

void TQOVSPSSVarList::WriteDataList(const std::string& fileName, const std::string& dataExtension, bool create,
                                    const TQOVSyntaxData& data) const {
  TTextOut out(fileName, create);
  if (create) WritePreamble(*this, out);
  WriteDataListTo(*this, out, DataPathFor(fileName, dataExtension), data);
  WriteFormatsTo(*this, out);
  WriteVariablePropertiesTo(*this, out);
  out.Close();
}

void TQOVSPSSVarList::WriteVariableLabels(const std::string& fileName, bool create) const {
  TTextOut out(fileName, create);
  WriteVariableLabelsTo(*this, out);
  out.Close();
}

void TQOVSPSSVarList::WriteValueLabels(const std::string& fileName, bool create) const {
  TTextOut out(fileName, create);
  WriteValueLabelsTo(*this, out);
  out.Close();
}

void TQOVSPSSVarList::WriteMissingValues(const std::string& fileName, bool create) const {
  TTextOut out(fileName, create);
  WriteMissingValuesTo(*this, out);
  out.Close();
}
