// tabulix-cli: the headless converter. Shows what an SPSS file holds and
// exports its cases and variables with the same code as the viewer.

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/TabulixFreq.h"
#include "export/PLIXExport.h"
#include "foundation/QOVCodePage.h"
#include "foundation/QOVFiles.h"
#include "foundation/QOVKernel.h"
#include "foundation/QOVLang.h"
#include "spss/PLIXData.h"
#include "spss/KUVPortable.h"
#include "spss/QOVSPSS.h"

namespace {

// Prefixes every failure message that main and the run functions write to standard error.
constexpr const char* kProgram = "tabulix-cli";

// Printed both for --help and after every usage error in main, in each case followed by
// kFreqUsage.
constexpr const char* kUsage =
    "Usage:\n"
    "  tabulix-cli info INPUT.sav|INPUT.por [--json] [--encoding NAME]\n"
    "  tabulix-cli export INPUT.sav|INPUT.por [--data FILE] [--format tab|csv|ascii|xlsx] [--no-header]\n"
    "                               [--labels-row] [--value-labels] [--no-data] [--vars FILE] [--vars-format simple|syntax]\n"
    "                               [--separator CHAR] [--dates text|seconds] [--utf8]\n"
    "                               [--as-shown | --full-precision] [--encoding NAME]\n"
    "                               [--variables NAME,...] [--where CONDITION] [--sort NAME[:desc],...]\n"
    "  tabulix-cli --help | --version\n";

// HelpText fills the three %s markers with the workbook, text and part option blocks, in that
// order. A marker moved here must be matched by moving its block there.
constexpr const char* kHelp =
    "\n"
    "Commands:\n"
    "  info      Print the header facts and the dictionary of INPUT.sav (names, labels,\n"
    "            positions, widths, decimals, missing values, value labels, measure,\n"
    "            role, print and write formats, alignment, attributes, character encoding).\n"
    "            With --json: the whole dictionary as one UTF-8 JSON object for scripts:\n"
    "            \"file\" (label, product, created, encoding, declared_encoding, byte_order,\n"
    "            compression, cases, weight, documents, attributes, mrsets) and \"variables\",\n"
    "            in file order, each with name (as the file spells it), short_name, label,\n"
    "            type (numeric|string), width, print_format and write_format (\"F8.2\",\n"
    "            \"A300\"), measure (nominal|ordinal|scale|unknown), role, alignment,\n"
    "            display_width, missing (null or {\"values\": [...], \"range\": [low, high]\n"
    "            or null}), value_labels ([{\"value\": ..., \"label\": ...}]), attributes.\n"
    "  export    Write the cases of INPUT.sav as text and, optionally, its variables.\n"
    "\n"
    "Export options:\n"
    "  --data FILE          File for the cases (default: INPUT with .tab, .csv, .asc or\n"
    "                       .xlsx after the format). \"-\" writes to standard output.\n"
    "  --format FORMAT      tab (default), csv, ascii (fixed width) or xlsx (Excel workbook).\n"
    "  --no-header          No row of variable names (tab and csv).\n"
    "%s"
    "  --no-data            Do not export the cases.\n"
    "  --vars FILE          Also export the variables into FILE (\"-\": standard output).\n"
    "  --vars-format FORM   simple (name and width, default) or syntax (SPSS syntax that\n"
    "                       reads the data file back, in the format it was written).\n"
    "  --separator CHAR     Field separator of csv; default ';' where the numeric locale\n"
    "                       writes a decimal comma, ',' otherwise.\n"
    "%s"
    "%s"
    "\n"
    "An output file that exists and is not empty is first moved to its backup name\n"
    "(data.tab -> data.~tab).\n"
    "\n"
    "Exit status: 0 success, 1 failure (message on standard error), 2 usage error.\n"
    "A damaged input, and values that did not fit their fixed-width columns exactly,\n"
    "also give 1 after the export, with a warning.\n";

// Thrown for any command line that cannot be used, and by OpenDocument for an unknown encoding
// name. main turns it into exit status 2 with the usage text; every other std::exception gives 1.
struct TUsageError {
  std::string Message;
};

// Turns CR and LF into spaces and drops trailing spaces, so a message keeps to the line of its
// prefix. For example, "bad\nvalue\n" becomes "bad value".
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Text from a file, made safe for a terminal: control characters (C0, DEL
// and the C1 range, which terminals take for escape sequences) are shown as
// \xHH instead of being sent raw.
std::string Printable(std::string_view utf8) {
  // Escapes are written as a backslash, an x and two uppercase hex digits, so ESC (0x1B) becomes
  // the four characters \x1B.
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(utf8.size());
  auto escape = [&out](unsigned char c) {
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 15];
  };
  // Bytes from 0x80 up pass through unchanged, so multibyte UTF-8 letters stay readable. The only
  // exception is the two-byte UTF-8 form of the C1 controls: 0xC2 followed by 0x80 to 0x9F.
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    // Tab, newline and carriage return are escaped too. A caller that wants newlines as spaces
    // must run OneLine first, as Warn does.
    if (c < 0x20 || c == 0x7F) {
      escape(c);
    } else if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
      // The ++i consumes the second byte so it is not copied again. The leading 0xC2 is dropped,
      // so the bytes C2 9B come out as \x9B.
      escape(static_cast<unsigned char>(utf8[++i]));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// OneLine runs before Printable so that newlines become spaces rather than \x0A. The warning
// therefore stays on one line after the prefix.
void Warn(const std::string& text) { std::cerr << "warning: " << Printable(OneLine(text)) << "\n"; }

// Standard output that could not take everything is a failure, also when the
// error came from a write before the last flush.
void FlushStdOut() {
  // The fflush result catches a failure of the final flush. The ferror check catches a failed
  // fwrite earlier in the run, whose error flag stays set even when this flush succeeds. If errno
  // is zero by then, the message uses EIO.
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    throw EQOVFileError("<stdout>", "%s", {std::strerror(errno != 0 ? errno : EIO)});
}

// Help of the options for dates, UTF-8 and encodings, in the user's language.
constexpr const char* kTextOptionsHelp =
    "<PLK>"
    "  --dates text|seconds Daty i czasy w tekście tab i csv: w ich formatach (text,\n"
    "                       np. 14-OCT-2012) albo jako sekundy (seconds, domyślnie).\n"
    "  --utf8               Teksty, nazwy i etykiety w tekście tab i csv w UTF-8.\n"
    "  --as-shown           Wartości w tekście tab i csv dokładnie tak, jak pokazuje je\n"
    "                       siatka bez etykiet: w formatach wydruku ($57,000, 12.5%,\n"
    "                       1.0000E-011), daty jako tekst.\n"
    "  --full-precision     Liczby w tekście tab i csv w pełni: najkrótszy tekst, który\n"
    "                       daje z powrotem tę samą liczbę.\n"
    "  --encoding NAME      Czyta plik w podanym kodowaniu (nazwa iconv, np. UTF-8,\n"
    "                       WINDOWS-1250) zamiast zadeklarowanego; także dla info.\n"
    "<ENU>"
    "  --dates text|seconds Dates and times in tab and csv text: in their formats (text,\n"
    "                       e.g. 14-OCT-2012) or as seconds (seconds, the default).\n"
    "  --utf8               Strings, names and labels of tab and csv text in UTF-8.\n"
    "  --as-shown           Values of tab and csv text exactly as the grid shows them\n"
    "                       with labels off: in their print formats ($57,000, 12.5%,\n"
    "                       1.0000E-011), dates as text.\n"
    "  --full-precision     Numbers of tab and csv text in full: the shortest text that\n"
    "                       reads back to the same number.\n"
    "  --encoding NAME      Read the file in this encoding (an iconv name such as UTF-8\n"
    "                       or WINDOWS-1250) instead of the declared one; info too.\n";

// Help of the options that export a part of the file.
constexpr const char* kPartOptionsHelp =
    "<PLK>"
    "  --variables LISTA    Tylko te zmienne (nazwy po przecinku, wielkość liter bez\n"
    "                       znaczenia), w podanej kolejności; opis zmiennych też.\n"
    "  --where WARUNEK      Tylko przypadki spełniające warunek, np. \"AGE >= 60 and\n"
    "                       SEX = 2\": =, <>, <, <=, >, >=, contains, and, or, not,\n"
    "                       nawiasy, missing(NAZWA), teksty w cudzysłowie. Porównanie z\n"
    "                       brakiem danych nie jest spełnione (jak SELECT IF).\n"
    "  --sort LISTA         Przypadki posortowane: NAZWA[:desc],... (jak SORT CASES:\n"
    "                       systemowy brak danych najniżej, teksty według bajtów,\n"
    "                       remisy w kolejności pliku).\n"
    "<ENU>"
    "  --variables LIST     Only these variables (names separated by commas, any letter\n"
    "                       case), in the order given; the variables file too.\n"
    "  --where CONDITION    Only the cases for which the condition holds, such as\n"
    "                       \"AGE >= 60 and SEX = 2\": =, <>, <, <=, >, >=, contains, and,\n"
    "                       or, not, parentheses, missing(NAME), strings in quotes. A\n"
    "                       comparison with a missing value does not hold (as SELECT IF).\n"
    "  --sort LIST          Cases sorted by NAME[:desc],... (as SORT CASES: system-\n"
    "                       missing lowest, strings by their bytes, ties in file order).\n";

// Help of the workbook's options, in the user's language.
constexpr const char* kXlsxOptionsHelp =
    "<PLK>"
    "  --labels-row         Drugi wiersz arkusza xlsx z etykietami zmiennych.\n"
    "  --value-labels       W xlsx etykiety wartości zamiast kodów, gdzie są.\n"
    "<ENU>"
    "  --labels-row         A second row of variable labels in the xlsx sheet.\n"
    "  --value-labels       Value labels instead of codes in xlsx, where there are some.\n";

// Builds the full help text, with the three option blocks translated before they are put into
// kHelp.
std::string HelpText() {
  return FillMarkers(kHelp, {Translate(kXlsxOptionsHelp), Translate(kTextOptionsHelp), Translate(kPartOptionsHelp)});
}

// Opens the document after the checks a user deserves a plain answer to; a
// chosen encoding replaces the declared one.
std::unique_ptr<TPLIXData> OpenDocument(const std::string& fileName, const std::string& encoding = {}) {
  // The checks run from the plainest answer to the most specific: folder, missing file, encrypted,
  // not SPSS, then encoding. The encoding name is checked only after the file checks pass, so a
  // missing file gives status 1 even when the encoding name is also wrong.
  if (DirectoryExists(fileName))
    throw EQOVFileError(fileName, "<PLK>to jest folder<ENU>is a folder");
  if (!FileExists(fileName))
    throw EQOVFileError(fileName, "<PLK>nie ma takiego pliku<ENU>no such file");
  const bool portable = IsPortableFile(fileName);
  // Encryption is tested only for files recognised neither as system nor portable files. Such a
  // file then gets its own message instead of "not an SPSS system file".
  if (!IsSpssFile(fileName) && !portable && IsEncryptedSpssFile(fileName))
    throw EQOVFileError(fileName, "<PLK>plik SPSS zaszyfrowany hasłem; takich plików nie odczytujemy<ENU>an SPSS "
                                  "file encrypted with a password; such files cannot be read");
  if (!IsSpssFile(fileName) && !portable)
    throw EQOVFileError(fileName, "<PLK>to nie jest plik danych SPSS<ENU>not an SPSS system file");
  if (!encoding.empty() && !IsKnownEncoding(encoding))
    throw TUsageError{Translate("<PLK>nieznane kodowanie znaków '%s'<ENU>unknown character encoding '%s'", {encoding})};
  auto doc = std::make_unique<TPLIXData>(fileName, encoding);
  // The dictionary's warnings are printed as soon as the file is opened, before any output of the
  // command.
  for (const std::string& w : doc->Dictionary().Warnings) Warn(Translate(w));
  return doc;
}

// A dictionary without its end: the variables shown may be incomplete (long
// names, long strings) and no case can be read.
bool DictionaryCut(const TQOVSPSSVarList& d) { return d.DataStart < 0; }

// ---------------------------------------------------------------- info

const char* CompressionName(int c) {
  // Gives a readable name of the header's compression code for the text info. Codes other than 0,
  // 1 and 2 print as "unknown" rather than failing.
  switch (c) {
    case 0: return "none";
    case 1: return "bytecode";
    case 2: return "zlib (bytecode in zlib blocks)";
    default: return "unknown";
  }
}

// Joins an attribute's values with ", "; an attribute without values gives an empty text.
std::string JoinValues(const TSPSSAttribute& a) {
  std::string t;
  for (const std::string& v : a.Values) t += (t.empty() ? "" : ", ") + v;
  return t;
}

// ---------------------------------------------------------------- info --json

// A JSON text of the file's encoding: UTF-8, with quotes, backslashes and
// control characters escaped.
std::string JsonString(std::string_view text, const std::string& encoding) {
  static const char kHex[] = "0123456789abcdef";
  // The text is converted to UTF-8 first, so the escaping below sees UTF-8 bytes. Bytes from 0x80
  // up are then copied as they are.
  const std::string utf8 = ToUtf8(text, encoding);
  std::string out = "\"";
  for (char c : utf8) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (u < 0x20) {
      out += "\\u00";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// A text, or null when it is empty.
std::string JsonText(std::string_view text, const std::string& encoding) {
  // Used for optional fields such as labels. JsonString, used for the other fields, would give ""
  // for an empty text instead of null.
  return text.empty() ? std::string("null") : JsonString(text, encoding);
}

// The shortest text that reads back as the same double; null for what JSON
// has no number for.
std::string JsonNumber(double x) {
  // NaN and the infinities have no JSON literal, so they give null rather than invalid JSON.
  if (!std::isfinite(x)) return "null";
  char buf[64];
  // std::to_chars without a format or precision writes the shortest text that reads back to the
  // same double: 0.1 gives "0.1" and 1e300 gives "1e+300". 64 bytes hold any such text.
  auto r = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}

// Maps each attribute name to an array of its values; with no attributes the result is {}. The
// comma test uses size() > 1 because out already holds the opening brace.
std::string JsonAttributes(const TSPSSAttributes& attributes, const std::string& encoding) {
  std::string out = "{";
  for (const TSPSSAttribute& a : attributes) {
    if (out.size() > 1) out += ", ";
    out += JsonString(a.Name, encoding) + ": [";
    for (std::size_t i = 0; i < a.Values.size(); ++i) out += (i ? ", " : "") + JsonString(a.Values[i], encoding);
    out += "]";
  }
  return out + "}";
}

std::string JsonValue(const TQOVSPSSVar& v, const TSPSSRawValue& raw, const std::string& encoding) {
  // A string value is given as its text in the file's encoding; a numeric value is converted from
  // raw to double.
  return v.IsString ? JsonString(TQOVSPSSVar::StringText(raw), encoding) : JsonNumber(RawToDouble(raw));
}

std::string JsonMissing(const TQOVSPSSVar& v, const std::string& encoding) {
  // At most three missing-value slots are read, and none gives null. For a numeric range, slots 0
  // and 1 are low and high, and discrete values start at slot 2. For example, MissingCount 3 with
  // a range gives values [slot 2] and range [slot 0, slot 1]. A string variable never gets a
  // range, even with MissingRange set.
  const int n = std::min<int>(v.MissingCount, 3);
  if (n == 0) return "null";
  const bool range = v.MissingRange && n >= 2 && !v.IsString;
  std::string values = "[";
  for (int i = range ? 2 : 0; i < n; ++i)
    values += (values.size() > 1 ? ", " : "") + JsonValue(v, v.MissingValues[static_cast<std::size_t>(i)], encoding);
  values += "]";
  const std::string rangeText =
      range ? "[" + JsonNumber(RawToDouble(v.MissingValues[0])) + ", " + JsonNumber(RawToDouble(v.MissingValues[1])) + "]"
            : std::string("null");
  return "{\"values\": " + values + ", \"range\": " + rangeText + "}";
}

std::string JsonValueLabels(const TQOVSPSSVar& v, const std::string& encoding) {
  std::string out = "[";
  // For a string variable, the label's own StringValue is preferred; only when it is empty is the
  // text taken from the raw Value.
  for (std::size_t k = 0; k < v.ValueLabels->Count(); ++k) {
    const TQOVSPSSVal& val = *v.ValueLabels->Items(k);
    out += k ? ", " : "";
    out += "{\"value\": ";
    out += v.IsString ? JsonString(val.StringValue.empty() ? TQOVSPSSVar::StringText(val.Value) : val.StringValue, encoding)
                      : JsonNumber(val.AsDouble());
    out += ", \"label\": " + JsonString(val.Label, encoding) + "}";
  }
  return out + "]";
}

const char* CompressionKey(int c) {
  switch (c) {
    case 0: return "none";
    case 1: return "bytecode";
    case 2: return "zlib";
    default: return "unknown";
  }
}

// The whole dictionary as one JSON object, for scripts.
std::string DictionaryJson(const TQOVSPSSVarList& d) {
  // Texts read from the file are converted from the file's encoding. The encoding names themselves
  // are passed with "UTF-8" as their source, so they are not recoded.
  const std::string& enc = d.Encoding;
  std::string out = "{\n  \"file\": {\n";
  // With last set, the field ends without a comma, since JSON allows no trailing comma. Only
  // "mrsets" passes true, so it must stay the last field of "file".
  auto field = [&out](std::string_view key, const std::string& value, bool last = false) {
    out += "    \"";
    out += key;
    out += "\": " + value + (last ? "\n" : ",\n");
  };
  field("label", JsonText(d.FileLabel, enc));
  field("product", JsonString(d.ProductName, enc));
  // The space and the time are added only when the file gives a creation time.
  field("created", JsonString(d.CreationDate + (d.CreationTime.empty() ? "" : " " + d.CreationTime), enc));
  field("encoding", JsonString(d.Encoding, "UTF-8"));
  // An encoding the reader only assumed is reported as null, so scripts can tell it from one the
  // file declares.
  field("declared_encoding", d.EncodingAssumed ? std::string("null") : JsonString(d.DeclaredEncoding, "UTF-8"));
  field("byte_order", d.BigEndian ? "\"big-endian\"" : "\"little-endian\"");
  field("compression", std::string("\"") + CompressionKey(d.Compression) + "\"");
  // A negative header count means the header does not give the number of cases.
  field("cases", d.HeaderCaseCount < 0 ? std::string("null") : std::to_string(d.HeaderCaseCount));
  const TQOVSPSSVar* weight = d.WeightVariable();
  field("weight", weight ? JsonString(weight->Name, enc) : std::string("null"));
  std::string documents = "[";
  for (std::size_t i = 0; i < d.Documents.size(); ++i) {
    // Trailing spaces are trimmed from each document line through a string_view, without copying
    // the line.
    std::string_view line = d.Documents[i];
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    documents += (i ? ", " : "") + JsonString(line, enc);
  }
  field("documents", documents + "]");
  field("attributes", JsonAttributes(d.FileAttributes, enc));
  std::string sets = "[";
  for (const TSPSSMultipleSet& m : d.MultipleSets) {
    sets += sets.size() > 1 ? ", " : "";
    // Only dichotomy sets carry "counted_value"; category sets have just name, type, label and
    // variables.
    sets += "{\"name\": " + JsonString(m.Name, enc) + ", \"type\": " +
            (m.Dichotomies ? "\"dichotomies\", \"counted_value\": " + JsonString(m.CountedValue, enc)
                           : std::string("\"categories\"")) +
            ", \"label\": " + JsonString(m.Label, enc) + ", \"variables\": [";
    for (std::size_t i = 0; i < m.Variables.size(); ++i) sets += (i ? ", " : "") + JsonString(m.Variables[i], enc);
    sets += "]}";
  }
  field("mrsets", sets + "]", true);
  out += "  },\n  \"variables\": [";
  for (std::size_t i = 0; i < d.Count(); ++i) {
    const TQOVSPSSVar& v = *d.Items(i);
    out += i ? ",\n    {" : "\n    {";
    out += "\"name\": " + JsonString(v.Name, enc);
    // A variable without a short name repeats its name here, so the field is never empty.
    out += ", \"short_name\": " + JsonString(v.ShortName.empty() ? v.Name : v.ShortName, enc);
    out += ", \"label\": " + JsonText(v.Label, enc);
    out += std::string(", \"type\": ") + (v.IsString ? "\"string\"" : "\"numeric\"");
    // Numeric variables always report width 8, whatever their Width field holds.
    out += ", \"width\": " + std::to_string(v.IsString ? v.Width : 8);
    out += ", \"print_format\": \"" + v.PrintFormatText() + "\"";
    out += ", \"write_format\": \"" + v.WriteFormatText() + "\"";
    out += ", \"measure\": \"" + std::string(MeasureName(v.Measure)) + "\"";
    out += ", \"role\": \"" + std::string(RoleName(v.Role)) + "\"";
    out += ", \"alignment\": \"" + std::string(AlignmentName(v.Alignment)) + "\"";
    out += ", \"display_width\": " + std::to_string(v.DisplayWidth);
    out += ", \"missing\": " + JsonMissing(v, enc);
    out += ", \"value_labels\": " + JsonValueLabels(v, enc);
    out += ", \"attributes\": " + JsonAttributes(v.Attributes, enc) + "}";
  }
  // With variables, the array closes on its own line. With none it closes at once, giving
  // "variables": [].
  out += d.Count() ? "\n  ]\n}\n" : "]\n}\n";
  return out;
}

int RunInfoJson(const std::string& input, const std::string& encoding) {
  // The JSON is written even for a cut dictionary, so scripts get what was read; the exit status 1
  // then tells them it is incomplete.
  std::unique_ptr<TPLIXData> doc = OpenDocument(input, encoding);
  const std::string out = DictionaryJson(doc->Dictionary());
  // The fwrite result is not checked here; FlushStdOut reports any write error through ferror.
  std::fwrite(out.data(), 1, out.size(), stdout);
  FlushStdOut();
  if (DictionaryCut(doc->Dictionary())) {
    std::cerr << kProgram << ": " << Printable(input) << ": the file is cut inside its dictionary; what was read is given\n";
    return 1;
  }
  return 0;
}

int RunInfo(const std::string& input, const std::string& encoding) {
  std::unique_ptr<TPLIXData> doc = OpenDocument(input, encoding);
  const TQOVSPSSVarList& d = doc->Dictionary();
  const std::string& enc = d.Encoding;
  // Converts text from the file into UTF-8 and then escapes it for the terminal.
  auto u = [&enc](std::string_view s) { return Printable(ToUtf8(s, enc)); };
  std::string out;
  auto line = [&out](std::string_view key, const std::string& value) {
    out += key;
    // Keys are padded to column 16, and a key of 16 characters or more gets one space. "File:"
    // gets 11 spaces, "Record width:" gets 3.
    out.append(key.size() < 16 ? 16 - key.size() : 1, ' ');
    out += value;
    out += '\n';
  };
  line("File:", Printable(input));
  line("Product:", u(d.ProductName));
  line("Created:", u(d.CreationDate + " " + d.CreationTime));
  if (!d.FileLabel.empty()) line("File label:", u(d.FileLabel));
  // A file that names no encoding gets Windows-1252 by guess; say so.
  const std::string assumed = d.EncodingAssumed ? " (assumed)" : "";
  // "(assumed)" goes on this line only when the reading encoding is the declared one. Otherwise it
  // moves to the Declared line. For example, an assumed windows-1252 read with --encoding UTF-8
  // shows "Encoding: UTF-8" and "Declared: windows-1252 (assumed)". A non-zero character code is
  // appended as the code page.
  line("Encoding:", Printable(enc) + (d.DeclaredEncoding == enc ? assumed : "") +
                        (d.CharacterCode != 0 ? " (code page " + std::to_string(d.CharacterCode) + ")" : ""));
  if (d.DeclaredEncoding != enc) line("Declared:", Printable(d.DeclaredEncoding) + assumed);
  // A portable file prints its format instead of byte order and compression.
  if (d.Portable) {
    line("Format:", "SPSS portable file (.por)");
  } else {
    line("Byte order:", d.BigEndian ? "big-endian" : "little-endian");
    line("Compression:", CompressionName(d.Compression));
  }
  // Unlike the JSON, which reports HeaderCaseCount, this line shows CaseCount; a negative count is
  // printed as not given.
  line("Cases:", d.CaseCount < 0 ? std::string("not given in the header") : std::to_string(d.CaseCount));
  line("Variables:", std::to_string(d.Count()));
  line("Record width:", std::to_string(d.RecordWidth()));
  // When the header's weight index names no usable numeric variable, the raw index is shown
  // instead of a name.
  if (const TQOVSPSSVar* weight = d.WeightVariable()) line("Weight:", u(weight->Name));
  else if (d.WeightIndex > 0) line("Weight index:", std::to_string(d.WeightIndex) + " (names no numeric variable)");
  for (const TSPSSAttribute& a : d.FileAttributes) line("Attribute:", u(a.Name) + ": " + u(JoinValues(a)));
  for (const TSPSSMultipleSet& m : d.MultipleSets) {
    std::string names;
    for (const std::string& n : m.Variables) {
      if (!names.empty()) names += ' ';
      names += u(n);
    }
    std::string set = u(m.Name);
    set += m.Dichotomies ? " (dichotomies, counted " + u(m.CountedValue) + ")" : std::string(" (categories)");
    if (!m.Label.empty()) set += " \"" + u(m.Label) + "\"";
    line("Response set:", set + ": " + names);
  }
  if (!d.Documents.empty()) {
    out += "Documents:\n";
    for (const std::string& doc_line : d.Documents) out += "  " + u(doc_line) + "\n";
  }
  out += "\n";
  // A set of value labels is listed at the first variable that has it; the
  // others name that one, so a set shared by thousands is listed once.
  std::unordered_map<const TQOVSPSSValList*, std::size_t> listedAt;
  for (std::size_t i = 0; i < d.Count(); ++i) {
    const TQOVSPSSVar& v = *d.Items(i);
    // Variables are numbered from 1, in file order.
    out += std::to_string(i + 1) + ". " + u(v.Name);
    if (!v.Label.empty()) out += "  \"" + u(v.Label) + "\"";
    out += "\n";
    out += "    " + std::string(v.IsString ? "string" : "numeric") + ", position " + std::to_string(v.Position) +
           ", width " + std::to_string(v.Width);
    if (!v.IsString) out += ", decimals " + std::to_string(v.Decimals);
    out += ", display width " + std::to_string(v.DisplayWidth) + ", measure " + std::string(MeasureName(v.Measure)) +
           ", role " + std::string(RoleName(v.Role)) + ", alignment " + std::string(AlignmentName(v.Alignment)) + "\n";
    out += "    print format " + v.PrintFormatText() + ", write format " + v.WriteFormatText() + "\n";
    for (const TSPSSAttribute& a : v.Attributes) out += "    attribute " + u(a.Name) + ": " + u(JoinValues(a)) + "\n";
    if (!v.ShortName.empty() && v.ShortName != v.Name) out += "    short name " + u(v.ShortName) + "\n";
    if (v.MissingCount > 0) out += "    missing values: " + u(v.MissingText()) + "\n";
    // Variables without value labels leave here, before the map, so an empty set is never recorded
    // as listed.
    if (v.ValueLabels->Count() == 0) continue;
    // try_emplace keeps the first index stored for a set. A later variable sharing the same
    // pointer finds added false and only names that first variable.
    const auto [first, added] = listedAt.try_emplace(v.ValueLabels.get(), i);
    if (!added) {
      out += "    value labels: those of " + u(d.Items(first->second)->Name) + "\n";
    } else {
      out += "    value labels:\n";
      for (std::size_t k = 0; k < v.ValueLabels->Count(); ++k) {
        const TQOVSPSSVal& val = *v.ValueLabels->Items(k);
        out += "      " + u(v.SyntaxValue(val)) + " = " + u(val.Label) + "\n";
      }
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  FlushStdOut();
  // As with --json, the output is written first and the cut dictionary only changes the exit
  // status.
  if (DictionaryCut(d)) {
    std::cerr << kProgram << ": " << Printable(input) << ": the file is cut inside its dictionary; what was read is shown\n";
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------- export

// A bar on standard error, drawn only when it is a terminal.
class TProgressBar {
public:
  // The bar is drawn only when standard error is a terminal. Logs and pipes therefore get no
  // carriage returns or escape codes. The choice is fixed when the bar is built.
  TProgressBar() : Enabled_(::isatty(STDERR_FILENO) == 1) {}
  void Begin(const std::string& text) {
    Text_ = text;
    // Setting the position to -1 forces Draw(0) to paint even when the previous bar also stood at
    // 0.
    Position_ = -1;
    Draw(0);
  }
  void Draw(int position) {
    // Repeated calls with the same percentage write nothing, so frequent progress calls cost no
    // output.
    if (!Enabled_ || position == Position_) return;
    Position_ = position;
    // The bar is 30 cells wide; 50% fills 15 cells with '#' and 15 with spaces.
    const int filled = position * 30 / 100;
    std::fprintf(stderr, "\r%s [%s%s] %3d%%", Text_.c_str(), std::string(filled, '#').c_str(),
                 std::string(30 - filled, ' ').c_str(), position);
    std::fflush(stderr);
  }
  void End() {
    if (!Enabled_) return;
    // The carriage return goes back to the line start and ESC [K erases the rest of the line.
    // Later messages then begin on a clean line instead of after the bar.
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
  }

private:
  bool Enabled_;
  std::string Text_;
  // The last percentage drawn; -1 means nothing has been drawn since Begin.
  int Position_ = -1;
};

// An inline value from --name=value wins. Otherwise the next argument is consumed and i moves past
// it, so the caller's loop skips it. The next argument is taken whatever it looks like, so "--data
// --no-header" names the file "--no-header".
std::string OptionValue(const std::vector<std::string>& args, std::size_t& i, const std::string& name,
                        const std::optional<std::string>& inlineValue) {
  if (inlineValue) return *inlineValue;
  if (i + 1 >= args.size()) throw TUsageError{"option " + name + " needs a value"};
  return args[++i];
}

// Characters that numbers themselves use would split a number in two.
bool UsableSeparator(const std::string& s) {
  // Exactly one byte is allowed. Digits, letters, '.', '-', '+' and '*' can appear inside exported
  // numbers such as 1.0000E-011. Quotes and line ends would break the csv rows, and bytes from
  // 0x80 up may be part of a UTF-8 letter. Tab, comma and semicolon all pass.
  if (s.size() != 1) return false;
  const char c = s[0];
  return !(c == '"' || c == '\r' || c == '\n' || c == '.' || c == '-' || c == '+' || c == '*' ||
           (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           static_cast<unsigned char>(c) >= 0x80 || c == '\0');
}

// The part the options ask for; what cannot be read in them is a usage error,
// and a condition's error shows where it is.
TPLIXExportPart PartOf(const TPLIXData& document, const TPLIXPartRequest& request, TProgressBar& bar) {
  try {
    // Without --where or --sort, the part is made without a progress bar.
    if (request.Where.empty() && request.Sort.empty()) return MakeExportPart(document, request);
    bar.Begin(Translate("<PLK>Wybieranie przypadków...<ENU>Selecting cases..."));
    TPLIXExportPart part = MakeExportPart(document, request, [&bar](double f) { bar.Draw(ProgressPercent(f)); });
    bar.End();
    return part;
  } catch (const EPLIXConditionError& e) {
    bar.End();
    // The caret line is indented like the condition line below the message. Position() - 1 spaces
    // put the ^ under the reported character, so position 5 gives four spaces.
    std::string caret(e.Position() - 1, ' ');
    throw TUsageError{Printable(OneLine(e.what())) + "\n  " + Printable(OneLine(request.Where)) + "\n  " + caret + "^"};
  } catch (const EPLIXRequestError& e) {
    bar.End();
    throw TUsageError{Printable(OneLine(e.what()))};
  } catch (...) {
    bar.End();
    throw;
  }
}

// Every option and combination is checked before the input is opened. A usage error therefore
// gives status 2 without reading the file or writing any output.
int RunExport(const std::vector<std::string>& args) {
  std::string input;
  TPLIXExportSettings settings;
  std::optional<std::string> dataFile;
  std::optional<char> separator;
  std::string encoding;
  bool textOptions = false;
  TPLIXPartRequest part;
  bool noHeader = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Only arguments starting with "--" and longer than two characters are options. "--", "-" and
    // single-dash words are positional. A value after '=' is split off at the first '='.
    if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      std::string name = a;
      std::optional<std::string> value;
      if (auto eq = a.find('='); eq != std::string::npos) {
        name = a.substr(0, eq);
        value = a.substr(eq + 1);
      }
      // Flags reject an inline value: "--utf8=yes" is a usage error rather than being ignored.
      auto noValue = [&] {
        if (value) throw TUsageError{"option " + name + " takes no value"};
      };
      if (name == "--data") {
        dataFile = OptionValue(args, i, name, value);
      } else if (name == "--format") {
        std::string f = OptionValue(args, i, name, value);
        // These numbers also index kExtensions in RunExport, so both lists must keep the order
        // tab, csv, ascii, xlsx.
        if (f == "tab") settings.DataFormat = 0;
        else if (f == "csv") settings.DataFormat = 1;
        else if (f == "ascii") settings.DataFormat = 2;
        else if (f == "xlsx") settings.DataFormat = 3;
        else throw TUsageError{"unknown format '" + f + "' (tab, csv, ascii or xlsx)"};
      } else if (name == "--no-header") {
        noValue();
        settings.DataHeaderRow = false;
        // noHeader records that the option was given, for the xlsx check below, apart from the
        // setting it changes.
        noHeader = true;
      } else if (name == "--labels-row") {
        noValue();
        settings.LabelsRow = true;
      } else if (name == "--value-labels") {
        noValue();
        settings.ValueLabels = true;
      } else if (name == "--no-data") {
        noValue();
        settings.ExportData = false;
      } else if (name == "--vars") {
        // Giving --vars is what turns on the export of the variables.
        settings.ExportVars = true;
        settings.VarsFileName = OptionValue(args, i, name, value);
      } else if (name == "--vars-format") {
        std::string f = OptionValue(args, i, name, value);
        if (f == "simple") settings.VarsFormat = 0;
        else if (f == "syntax") settings.VarsFormat = 1;
        else throw TUsageError{"unknown variables format '" + f + "' (simple or syntax)"};
      } else if (name == "--separator") {
        std::string s = OptionValue(args, i, name, value);
        // The two characters \t, or the word tab, give a real tab character.
        if (s == "\\t" || s == "tab") s.assign(1, '\t');
        if (!UsableSeparator(s)) throw TUsageError{"the separator must be one character that numbers do not use"};
        separator = s[0];
      } else if (name == "--dates") {
        std::string f = OptionValue(args, i, name, value);
        if (f == "text") settings.DatesAsText = true;
        else if (f == "seconds") settings.DatesAsText = false;
        else throw TUsageError{Translate("<PLK>nieznana wartość --dates '%s' (text, seconds)<ENU>unknown --dates value '%s' (text, seconds)", {f})};
        // Only --dates text counts as a text option, so "--format ascii --dates seconds" passes. A
        // later --dates seconds leaves an earlier text flag set, though DatesAsText becomes false.
        textOptions = textOptions || settings.DatesAsText;
      } else if (name == "--as-shown") {
        noValue();
        settings.ValuesAsShown = true;
        textOptions = true;
      } else if (name == "--full-precision") {
        noValue();
        settings.NumbersInFull = true;
        textOptions = true;
      } else if (name == "--utf8") {
        noValue();
        settings.TextAsUtf8 = true;
        textOptions = true;
      } else if (name == "--encoding") {
        encoding = OptionValue(args, i, name, value);
      } else if (name == "--variables") {
        part.Variables = OptionValue(args, i, name, value);
        if (part.Variables.empty()) throw TUsageError{"--variables needs a list of names"};
      } else if (name == "--where") {
        part.Where = OptionValue(args, i, name, value);
        if (part.Where.empty()) throw TUsageError{"--where needs a condition"};
      } else if (name == "--sort") {
        part.Sort = OptionValue(args, i, name, value);
        if (part.Sort.empty()) throw TUsageError{"--sort needs a list of names"};
      } else {
        throw TUsageError{"unknown option " + name};
      }
    } else if (input.empty()) {
      input = a;
    } else {
      throw TUsageError{"unexpected argument '" + a + "'"};
    }
  }
  if (input.empty()) throw TUsageError{"export needs an input file"};
  if (!settings.ExportData && !settings.ExportVars) throw TUsageError{"--no-data without --vars exports nothing"};
  // The cross-option checks run after the loop, so the order of options on the command line does
  // not matter.
  if (separator && settings.DataFormat != 1) throw TUsageError{"--separator applies to --format csv only"};
  if (separator) settings.ListSeparator = *separator;
  // With --no-data these options are not rejected for ascii, since no data text is written.
  if (textOptions && settings.DataFormat == 2 && settings.ExportData)
    throw TUsageError{Translate("<PLK>--dates text, --utf8, --as-shown i --full-precision dotyczą tylko --format tab "
                                "i csv (ascii zachowuje bajty pliku)<ENU>--dates text, --utf8, --as-shown and "
                                "--full-precision apply to --format tab and csv only (ascii keeps the file's bytes)")};
  if (settings.DataFormat == 3 && settings.ExportData) {
    if (textOptions)
      throw TUsageError{Translate(
          "<PLK>--dates text, --utf8, --as-shown i --full-precision nie dotyczą --format xlsx (skoroszyt zawsze ma "
          "daty jako daty, liczby w pełni i teksty w UTF-8)<ENU>--dates text, --utf8, --as-shown and --full-precision "
          "do not apply to --format xlsx (a workbook always has dates as dates, numbers in full and texts in UTF-8)")};
    if (noHeader)
      throw TUsageError{Translate("<PLK>--no-header nie dotyczy --format xlsx (arkusz zawsze zaczyna się od nazw)"
                                  "<ENU>--no-header does not apply to --format xlsx (the sheet always begins with "
                                  "the names)")};
  }
  if (settings.DataFormat == 3 && settings.ExportData && settings.ExportVars && settings.VarsFormat == 1)
    throw TUsageError{Translate("<PLK>--vars-format syntax opisuje dane tekstowe, nie --format xlsx (wybierz "
                                "simple)<ENU>--vars-format syntax describes text data, not --format xlsx (choose "
                                "simple)")};
  if ((settings.LabelsRow || settings.ValueLabels) && settings.DataFormat != 3)
    throw TUsageError{Translate("<PLK>--labels-row i --value-labels dotyczą tylko --format xlsx<ENU>--labels-row "
                                "and --value-labels apply to --format xlsx only")};
  if (settings.ValuesAsShown && settings.NumbersInFull)
    throw TUsageError{Translate("<PLK>--as-shown i --full-precision wykluczają się<ENU>--as-shown and "
                                "--full-precision exclude each other")};
  // An empty name can only come from an inline form such as "--data=".
  if (settings.ExportData && dataFile && dataFile->empty()) throw TUsageError{"--data needs a file name"};
  if (settings.ExportVars && settings.VarsFileName.empty()) throw TUsageError{"--vars needs a file name"};
  // Both outputs on standard output would interleave cases and variables in one stream.
  if (settings.ExportData && settings.ExportVars && dataFile && *dataFile == StdOutFileName &&
      settings.VarsFileName == StdOutFileName)
    throw TUsageError{"the data and the variables cannot both go to standard output"};

  // Indexed by DataFormat, in the same order as the --format parsing.
  static const char* const kExtensions[] = {".tab", ".csv", ".asc", ".xlsx"};
  const std::string ext = ExtractFileExt(input);
  // The extension's length is cut off the input name and the format's extension added. If
  // ExtractFileExt gives ".sav" for "data.sav", csv gives "data.csv".
  settings.DataFileName = dataFile ? *dataFile : input.substr(0, input.size() - ext.size()) + kExtensions[settings.DataFormat];

  std::unique_ptr<TPLIXData> doc = OpenDocument(input, encoding);
  TProgressBar bar;
  TExportUi ui;
  // The bar shows only the text; the two int arguments of ProgressBegin are ignored.
  ui.ProgressBegin = [&bar](const std::string& text, int, int) { bar.Begin(text); };
  ui.ProgressSetPosition = [&bar](int position) { bar.Draw(position); };
  ui.ProgressEnd = [&bar] { bar.End(); };
  ui.Warning = [](const std::string& text) { Warn(text); };
  // The part is chosen after the document is open, so an unreadable condition or name list still
  // gives a usage error before any export is written.
  settings.Part = PartOf(*doc, part, bar);
  const TExportResult result = DoExport(settings, *doc, input, ui);
  // Standard output is checked only when an export went there. A failed write there then ends in
  // status 1 through the exception.
  if (settings.DataFileName == StdOutFileName || settings.VarsFileName == StdOutFileName)
    FlushStdOut();
  // Data lost or changed on the way must show in the exit status, not just on
  // the terminal, so that scripts notice.
  if (result.Damaged || DictionaryCut(doc->Dictionary())) {
    std::cerr << kProgram << ": " << Printable(input) << ": the file is damaged; the cases that could be read were written\n";
    return 1;
  }
  // Inexact values are reported only when the file is not damaged, since a damaged file returns
  // first; both give status 1.
  if (result.InexactValues > 0) {
    std::cerr << kProgram << ": " << settings.DataFileName
              << ": some values did not fit their fixed columns and were written less exactly\n";
    return 1;
  }
  return 0;
}

// The first argument is the command; help and version are answered without opening any file.
int Run(const std::vector<std::string>& args) {
  if (args.empty()) throw TUsageError{"no command given"};
  const std::string& cmd = args[0];
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    // The freq command's usage and help are printed along with this file's own.
    std::cout << kUsage << kFreqUsage << HelpText() << "\n" << FreqHelp();
    return 0;
  }
  if (cmd == "--version") {
    std::cout << kProgram << " " << TABULIX_VERSION << "\n";
    return 0;
  }
  if (cmd == "info") {
 std::string encoding;
    std::vector<std::string> inputs;
    bool json = false;
    // Any argument that is neither --json nor an --encoding form counts as an input, including a
    // mistyped option. It then fails through the count check or as a missing file.
    for (std::size_t i = 1; i < args.size(); ++i) {
      const std::string& a = args[i];
      if (a == "--json") {
        json = true;
      } else if (a == "--encoding" || a.rfind("--encoding=", 0) == 0) {
        // "--encoding=" is 11 characters, so "--encoding=UTF-8" gives "UTF-8". The bare option, 10
        // characters, takes the next argument.
        encoding = a.size() > 10 ? a.substr(11) : OptionValue(args, i, "--encoding", std::nullopt);
      } else {
        inputs.push_back(a);
      }
    }
    // Exactly one input is allowed.
    if (inputs.size() != 1) throw TUsageError{"info needs exactly one input file"};
    return json ? RunInfoJson(inputs[0], encoding) : RunInfo(inputs[0], encoding);
  }
  if (cmd == "export") return RunExport(std::vector<std::string>(args.begin() + 1, args.end()));
  if (cmd == "freq") {
    // The freq command is handed the same open, JSON, escaping and warning functions, so its
    // output matches info and export.
    const TFreqCliTools tools{OpenDocument, JsonString, JsonNumber, Printable, Warn};
    try {
      // Standard output is flushed only after a successful run, so a write error turns into status
      // 1.
      const int status = RunFreq(std::vector<std::string>(args.begin() + 1, args.end()), tools);
      FlushStdOut();
      return status;
    } catch (const TFreqUsageError& e) {
      // Usage errors of freq become TUsageError, so they also end with status 2 and the usage
      // text.
      throw TUsageError{e.Message};
    }
  }
  throw TUsageError{"unknown command '" + cmd + "'"};
}

}  // namespace

int main(int argc, char** argv) {
  // The program name is left out, so args[0] is the command.
  std::vector<std::string> args(argv + 1, argv + argc);
  // The system language is chosen before any command runs.
  LangManager().SelectSystemLanguage();
  try {
    return Run(args);
  } catch (const TUsageError& e) {
    // A usage error gives status 2, with the message, the usage lines and a pointer to --help.
    std::cerr << kProgram << ": " << e.Message << "\n" << kUsage << kFreqUsage << "Try 'tabulix-cli --help'.\n";
    return 2;
  } catch (const std::exception& e) {
    // Any other failure gives status 1 and a single escaped line, since an exception text may hold
    // bytes from the file.
    std::cerr << kProgram << ": " << Printable(OneLine(e.what())) << "\n";
    return 1;
  }
}
