// Reading the dictionary of a system file: the header and every record up to
// the start of the case data.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <set>
#include <unordered_map>

#include "foundation/QOVCodePage.h"
#include "foundation/QOVLang.h"
#include "foundation/QOVStrings.h"
#include "spss/KUVByteSource.h"
#include "spss/KUVPortable.h"
#include "spss/QOVSPSS.h"
#include "spss/QOVSPSSFormat.h"

// The field of a number in the case line (Width, Decimals) from its formats.
void SetNumberField(TQOVSPSSVar& var) {
  const int wType = var.WriteType, wWidth = var.WriteWidth, wDec = var.WriteDecimals;
  // Data is shown by its print format (SPSS and PSPP both do): a write
  // format with fewer decimals must not drop digits the user sees there.
  // Dates keep the write format's field, which holds their seconds.
  const bool printed = var.PrintWidth > 0 && !IsDateTimeFormat(var.PrintType) && !IsDateTimeFormat(wType);
  int width = printed ? var.PrintWidth : wWidth > 0 ? wWidth : (var.PrintWidth > 0 ? var.PrintWidth : 8);
  int dec = printed ? var.PrintDecimals : wWidth > 0 ? wDec : var.PrintDecimals;
  if (dec > 16) dec = 16;
  // Decimals that leave no room for the number (F1.2) would turn every
  // value into asterisks; widen the field as other readers do.
  if (dec > 0 && width < dec + 2) width = dec + 2;
  // Dates are seconds since 1582: their digits must fit the field even
  // when the date format itself is narrower. So must durations (TIME,
  // DTIME, MTIME), which reach as many digits, and the dates that files
  // hold under WKDAY and MONTH.
  if (IsDateTimeFormat(wType)) width = std::max(width, 12 + (dec > 0 ? dec + 1 : 0));
  // E promises its digits at any size (1E-11 in E12.4 is not .0000): the
  // field holds the shortest text of the value, which reads back exactly.
  if (printed && var.PrintType == kFormatE) {
    width = std::max(width, 24);
    dec = TQOVSPSSVar::kShortestDecimals;
  }
  var.Width = width;
  var.Decimals = dec;
}

namespace {

constexpr char kMagicBytecode[] = "$FL2@(#)";
constexpr char kEncryptedText[] =
    "<PLK>Plik SPSS jest zaszyfrowany hasłem; Tabulix nie odczytuje zaszyfrowanych plików.<ENU>The SPSS file is "
    "encrypted with a password; Tabulix cannot read encrypted files.";
constexpr char kMagicZlib[] = "$FL3@(#)";

bool MagicMatches(const char* head) {
  auto same = [head](const char* magic) {
    for (int i = 0; i < 8; ++i) {
      char a = head[i], b = magic[i];
      if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
      if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
      if (a != b) return false;
    }
    return true;
  };
  return same(kMagicBytecode) || same(kMagicZlib);
}

std::string Trimmed(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\0')) s.remove_prefix(1);
  return std::string(s);
}

// Sequential reader of the dictionary part with the file's byte order; every
// read is checked against the file size first, so a damaged length never
// makes us allocate or seek beyond the file.
class TDictStream {
public:
  explicit TDictStream(const TKUVByteSource& source) : in_(source), name_(source.Name()) {}

  bool swap = false;

  std::uint64_t Pos() const { return static_cast<std::uint64_t>(in_.Pos()); }
  std::uint64_t Size() const { return static_cast<std::uint64_t>(in_.Size()); }
  std::uint64_t Remaining() const { return static_cast<std::uint64_t>(in_.Remaining()); }
  bool AtEnd() const { return in_.Remaining() == 0; }

  void Read(void* dst, std::uint64_t n) {
    Need(n);
    const std::uint64_t at = Pos();
    if (in_.Read(dst, static_cast<std::size_t>(n)) != n)
      Fail("<PLK>Błąd odczytu pliku.<ENU>The file could not be read.", at);
  }
  std::string Bytes(std::uint64_t n) {
    Need(n);
    std::string b(static_cast<std::size_t>(n), '\0');
    Read(b.data(), n);
    return b;
  }
  void Skip(std::uint64_t n) {
    Need(n);
    in_.Seek(in_.Pos() + static_cast<std::int64_t>(n));
  }
  std::int32_t Int32() {
    std::uint32_t v;
    Read(&v, 4);
    if (swap) v = __builtin_bswap32(v);
    return static_cast<std::int32_t>(v);
  }
  TSPSSRawValue Number() {
    std::uint64_t v;
    Read(&v, 8);
    if (swap) v = __builtin_bswap64(v);
    return std::bit_cast<TSPSSRawValue>(v);
  }
  TSPSSRawValue Raw8() {
    TSPSSRawValue v;
    Read(v.data(), 8);
    return v;
  }

  void Need(std::uint64_t n) {
    if (n > Remaining())
      Fail("<PLK>Plik kończy się przedwcześnie, wewnątrz opisu zmiennych.<ENU>The file ends too early, "
           "inside the variable dictionary.",
           Pos());
  }

  // The error at byte `at` of the file.
  [[noreturn]] void Fail(std::string_view text, std::uint64_t at) const {
    throw ESPSSFileError(name_, text, {}, static_cast<std::int64_t>(at));
  }
  [[noreturn]] void Fail(std::string_view text) const { throw ESPSSFileError(name_, text); }

private:
  TKUVByteStream in_;
  std::string name_;
};

// Calls fn(key, value) for every "key=value" entry of text, entries being
// separated by sep; entries without "=" are passed over.
template <class F>
void ForEachKeyValue(std::string_view text, char sep, F fn) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(sep, start);
    std::string_view entry = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (std::size_t eq = entry.find('='); eq != std::string_view::npos) fn(entry.substr(0, eq), entry.substr(eq + 1));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

// Attributes as records 7/17 and 7/18 give them: "name('value'\n'value'\n)"
// after each other. Quotes around each value are dropped.
TSPSSAttributes ParseAttributes(std::string_view text) {
  TSPSSAttributes out;
  while (!text.empty()) {
    const std::size_t open = text.find('(');
    if (open == std::string_view::npos) break;
    TSPSSAttribute a;
    a.Name = text.substr(0, open);
    text.remove_prefix(open + 1);
    // Values are lines, each closed by a newline; ")" after one ends the list.
    while (!text.empty() && text.front() != ')') {
      std::size_t eol = text.find('\n');
      std::string_view value = text.substr(0, eol);
      text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
      if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') value = value.substr(1, value.size() - 2);
      a.Values.emplace_back(value);
    }
    if (!text.empty()) text.remove_prefix(1);
    out.push_back(std::move(a));
  }
  return out;
}

// Record types of the dictionary.
enum TRecordType : std::int32_t {
  kRecordVariable = 2,
  kRecordValueLabels = 3,
  kRecordLabelVariables = 4,  // the variable list that follows a value-label record
  kRecordDocuments = 6,
  kRecordExtension = 7,
  kRecordDictionaryEnd = 999,
};

// Subtypes of the extension records this reader uses; others are skipped.
enum TExtensionSubtype : std::int32_t {
  kExtMachineInteger = 3,
  kExtMultipleSets = 7,
  kExtDisplay = 11,
  kExtLongNames = 13,
  kExtVeryLongStrings = 14,
  kExtCaseCount64 = 16,
  kExtFileAttributes = 17,
  kExtVariableAttributes = 18,
  kExtMultipleSetsExtended = 19,
  kExtEncoding = 20,
  kExtLongStringLabels = 21,
  kExtLongStringMissing = 22,
};

// Codes of a variable record's missing-value count: a range, or a range and one value.
constexpr std::int32_t kMissingRange = -2;
constexpr std::int32_t kMissingRangeAndValue = -3;

// The file header: its size and the offsets of its fields.
constexpr int kHeaderSize = 176;
constexpr int kHeaderProduct = 4, kHeaderProductSize = 60;
constexpr int kHeaderLayout = 64, kHeaderCaseSize = 68, kHeaderCompression = 72, kHeaderWeight = 76;
constexpr int kHeaderCaseCount = 80, kHeaderBias = 84;
constexpr int kHeaderDate = 92, kHeaderTime = 101, kHeaderLabel = 109;
// The machine-integer record's character code: its eighth field.
constexpr std::size_t kMachineIntegerCharacterCode = 28;
// The widest string a very-long-string record may declare.
constexpr int kMaxStringWidth = 32767;
// A document record's lines.
constexpr std::uint64_t kDocumentLineSize = 80;

struct TExtRecord {
  int subtype;
  int size;
  int count;
  std::string data;
};

// The order in which labels are attached etc. matters, so records are kept
// in file order and applied once the character encoding is known.
struct TPending {
  enum Kind { Labels, Ext } kind;
  std::vector<std::unique_ptr<TQOVSPSSVal>> labels;
  std::vector<std::int32_t> indexes;
  TExtRecord ext;
};

// Reads through the data of an extension record in the file's byte order;
// callers check with Need before each read.
struct TRecordCursor {
  const std::string& Data;
  bool Swap = false;
  std::size_t Off = 0;

  bool Need(std::size_t n) const { return Off + n <= Data.size(); }
  std::int64_t Int32() {
    std::uint32_t v;
    std::memcpy(&v, Data.data() + Off, 4);
    Off += 4;
    return static_cast<std::int32_t>(Swap ? __builtin_bswap32(v) : v);
  }
};

// Variables by Name and by ShortName (ASCII letters in either case), for the
// records that name them: a search starts where the last match was and
// wraps around, as FindByName's does, but goes through an index, so that a
// record of many entries never scans the variables once per entry.
class TNameIndex {
public:
  explicit TNameIndex(const TQOVSPSSVarList& d) : d_(d) {}

  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // The position of the variable of that name (short name), or kNone.
  std::size_t Find(std::string_view name, bool shortName) {
    if (!built_) Build();
    auto& index = shortName ? shortNames_ : names_;
    auto it = index.find(Key(name));
    if (it == index.end() || it->second.empty()) return kNone;
    auto at = it->second.lower_bound(cursor_);
    cursor_ = at != it->second.end() ? *at : *it->second.begin();
    return cursor_;
  }
  // Tells the index that the variable at `at` had these names before a change.
  void Changed(std::size_t at, const std::string& oldName, const std::string& oldShortName) {
    if (!built_) return;
    Move(names_, at, oldName, d_[at]->Name);
    Move(shortNames_, at, oldShortName, d_[at]->ShortName);
  }

private:
  using TIndex = std::unordered_map<std::string, std::set<std::size_t>>;

  void Build() {
    for (std::size_t i = 0; i < d_.Count(); ++i) {
      Add(names_, i, d_[i]->Name);
      Add(shortNames_, i, d_[i]->ShortName);
    }
    built_ = true;
  }
  // Names are found without regard to case, of the encoding's letters too.
  std::string Key(std::string_view name) const {
    return IsAsciiText(name) ? AsciiUpper(name) : UpperCaseInEncoding(name, d_.Encoding);
  }
  void Add(TIndex& index, std::size_t at, const std::string& name) {
    if (!name.empty()) index[Key(name)].insert(at);
  }
  void Move(TIndex& index, std::size_t at, const std::string& from, const std::string& to) {
    if (from == to) return;
    if (auto it = index.find(Key(from)); it != index.end()) it->second.erase(at);
    Add(index, at, to);
  }

  const TQOVSPSSVarList& d_;
  TIndex names_, shortNames_;
  std::size_t cursor_ = 0;
  bool built_ = false;
};

// Label records may give a variable several sets, each appended to what it
// has; those are copied, and a file could make the copies cost far more than
// its size (a set of many labels, then a label of its own for each of many
// variables). Past this many copied labels (some 100 MB) the rest are left out.
constexpr std::size_t kMostCopiedLabels = std::size_t(1) << 18;
constexpr char kTooManyLabelsText[] =
    "<PLK>Plik przypisuje zmiennym więcej etykiet wartości, niż da się rozsądnie zachować; część z nich pominięto."
    "<ENU>The file gives its variables more value labels than can sensibly be kept; some of them were left out.";

// Reads one dictionary: first every record in file order, then, once the
// encoding is known, applies what the kept records say.
class TDictionaryReader {
public:
  TDictionaryReader(TQOVSPSSVarList& dictionary, TDictStream& in) : d_(dictionary), in_(in) {}

  void Read() {
    ReadHeader();
    std::int32_t type = ReadVariables();
    ReadRecords(type);
    ApplyEncoding();
    for (TPending& p : pending_) {
      if (p.kind == TPending::Labels) {
        ApplyValueLabels(p);
        continue;
      }
      switch (p.ext.subtype) {
        case kExtDisplay: ApplyDisplay(p.ext); break;
        case kExtLongNames: ApplyLongNames(p.ext); break;
        case kExtVeryLongStrings: ApplyVeryLongStrings(p.ext); break;
        case kExtLongStringLabels: ApplyLongStringLabels(p.ext); break;
        case kExtLongStringMissing: ApplyLongStringMissing(p.ext); break;
        case kExtCaseCount64: ApplyCaseCount64(p.ext); break;
        default: break;
      }
    }
    // Attributes and sets name variables by their long names: after the
    // names, before the line drops the absorbed segments.
    for (const TPending& p : pending_) {
      if (p.kind != TPending::Ext) continue;
      switch (p.ext.subtype) {
        case kExtFileAttributes: d_.FileAttributes = ParseAttributes(p.ext.data); break;
        case kExtVariableAttributes: ApplyVariableAttributes(p.ext); break;
        case kExtMultipleSets: case kExtMultipleSetsExtended: ApplyMultipleSets(p.ext); break;
        default: break;
      }
    }
    LayOutLine();
  }

private:
  TQOVSPSSVarList& d_;
  TDictStream& in_;
  int records_ = 0;                    // variable records, one per 8-byte segment
  std::vector<std::string> rawNames_;  // per record; empty for continuations
  std::vector<TPending> pending_;
  TNameIndex names_{d_};
  std::vector<TQOVSPSSVar*> named_;    // the variables with a name, for 7/11
  bool namedKnown_ = false;
  std::size_t copiedLabels_ = 0;       // labels copied to give variables a second set
  std::vector<bool> listed_;           // by a label record, while it is applied

  std::int32_t NextType() { return in_.AtEnd() ? kRecordDictionaryEnd : in_.Int32(); }

  void ReadHeader();
  std::int32_t ReadVariables();
  void ReadVariable();
  void ReadRecords(std::int32_t type);
  void ReadValueLabels();
  void SkipLabelVariables();
  void ReadDocuments();
  void ReadExtension(std::int32_t type);
  void ApplyEncoding();
  bool AffordCopies(std::size_t labels);
  void ApplyValueLabels(TPending& p);
  void ApplyDisplay(const TExtRecord& e);
  void ApplyLongNames(const TExtRecord& e);
  void ApplyVeryLongStrings(const TExtRecord& e);
  // The variable of that name, else of that short name (the long-names
  // record may have renamed it already).
  std::size_t Find(const std::string& name) {
    const std::size_t at = names_.Find(name, false);
    return at != TNameIndex::kNone ? at : names_.Find(name, true);
  }
  bool ReadEntryVariable(TRecordCursor& c, TQOVSPSSVar*& v);
  void ApplyLongStringLabels(const TExtRecord& e);
  void ApplyLongStringMissing(const TExtRecord& e);
  void ApplyCaseCount64(const TExtRecord& e);
  void ApplyVariableAttributes(const TExtRecord& e);
  void ApplyMultipleSets(const TExtRecord& e);
  void LayOutLine();
};

void TDictionaryReader::ReadHeader() {
  char head[kHeaderSize];
  if (in_.Size() < kHeaderSize) {
    if (in_.Size() >= 8) {
      in_.Read(head, 8);
      if (MagicMatches(head)) in_.Fail("<PLK>Plik jest za krótki, by zawierać nagłówek pliku SPSS.<ENU>The file is too short to hold an SPSS file header.");
    }
    in_.Fail("<PLK>To nie jest plik danych SPSS (.sav).<ENU>This is not an SPSS data file (.sav).");
  }
  in_.Read(head, kHeaderSize);
  if (!MagicMatches(head)) {
    if (std::memcmp(head + 8, "ENCRYPTEDSAV", 12) == 0) in_.Fail(kEncryptedText);
    in_.Fail("<PLK>To nie jest plik danych SPSS (.sav).<ENU>This is not an SPSS data file (.sav).");
  }
  auto headInt = [&](int off) {
    std::uint32_t v;
    std::memcpy(&v, head + off, 4);
    return v;
  };
  // The layout code is 2 or 3 in the writer's byte order: it tells us which.
  std::uint32_t layout = headInt(kHeaderLayout);
  if (layout != 2 && layout != 3 && (__builtin_bswap32(layout) == 2 || __builtin_bswap32(layout) == 3)) in_.swap = true;
  d_.BigEndian = in_.swap;
  auto hint = [&](int off) {
    std::uint32_t v = headInt(off);
    return static_cast<std::int32_t>(in_.swap ? __builtin_bswap32(v) : v);
  };
  const bool zlib = head[3] == '3';
  d_.NominalCaseSize = hint(kHeaderCaseSize);
  d_.Compression = hint(kHeaderCompression);
  d_.WeightIndex = hint(kHeaderWeight);
  d_.CaseCount = hint(kHeaderCaseCount);
  if (d_.CaseCount < 0) d_.CaseCount = -1;
  d_.HeaderCaseCount = d_.CaseCount;
  {
    std::uint64_t b;
    std::memcpy(&b, head + kHeaderBias, 8);
    if (in_.swap) b = __builtin_bswap64(b);
    double bias = std::bit_cast<double>(b);
    d_.Bias = std::isfinite(bias) && std::fabs(bias) < 1e9 ? bias : 100.0;
  }
  std::string product(head + kHeaderProduct, kHeaderProductSize);
  if (product.rfind("@(#)", 0) == 0) product.erase(0, 4);
  d_.ProductName = Trimmed(product);
  d_.CreationDate = Trimmed(std::string_view(head + kHeaderDate, 9));
  d_.CreationTime = Trimmed(std::string_view(head + kHeaderTime, 8));
  d_.FileLabel = Trimmed(std::string_view(head + kHeaderLabel, 64));
  if (zlib && d_.Compression != 2) d_.Compression = 2;
  if (d_.Compression < 0 || d_.Compression > 2)
    in_.Fail("<PLK>Nieznany sposób kompresji danych w pliku.<ENU>The file uses an unknown kind of data compression.");
}

// The variable records (type 2); returns the type of the record after them.
std::int32_t TDictionaryReader::ReadVariables() {
  std::int32_t type = NextType();
  while (type == kRecordVariable) {
    ReadVariable();
    type = NextType();
  }
  records_ = static_cast<int>(rawNames_.size());
  if (records_ != d_.NominalCaseSize) {
    if (d_.NominalCaseSize > 0)
      d_.Warnings.push_back(FillMarkersInEachLanguage("<PLK>Nagłówek podaje %s segmentów na przypadek, a plik ma %s rekordów zmiennych; "
                                      "przyjęto rekordy.<ENU>The header gives %s segments per case, the file has %s "
                                      "variable records; the records were used.",
                                      {std::to_string(d_.NominalCaseSize), std::to_string(records_)}));
    d_.NominalCaseSize = records_;
  }
  return type;
}

void TDictionaryReader::ReadVariable() {
  if (in_.Remaining() < 28) in_.Need(28);
  auto v = d_.CreateVariable();
  std::int32_t typeCode = in_.Int32();
  std::int32_t hasLabel = in_.Int32();
  std::int32_t missingCode = in_.Int32();
  std::int32_t print = in_.Int32();
  std::int32_t write = in_.Int32();
  char name[8];
  in_.Read(name, 8);
  v->PrintDecimals = print & 0xFF;
  v->PrintWidth = (print >> 8) & 0xFF;
  v->PrintType = (print >> 16) & 0xFF;
  int wDec = write & 0xFF, wWidth = (write >> 8) & 0xFF, wType = (write >> 16) & 0xFF;
  v->WriteType = wType;
  v->WriteWidth = wWidth;
  v->WriteDecimals = wDec;
  if (hasLabel == 1) {
    std::int32_t len = in_.Int32();
    if (len < 0) in_.Fail("<PLK>Uszkodzona etykieta zmiennej.<ENU>A variable label is damaged.", in_.Pos());
    std::uint64_t padded = (static_cast<std::uint64_t>(len) + 3) / 4 * 4;
    in_.Need(padded);
    v->Label = Trimmed(in_.Bytes(static_cast<std::uint64_t>(len)));
    in_.Skip(padded - static_cast<std::uint64_t>(len));
  }
  int nMissing = 0;
  if (missingCode >= 1 && missingCode <= 3) nMissing = missingCode;
  else if (missingCode == kMissingRange) { nMissing = 2; v->MissingRange = true; }
  else if (missingCode == kMissingRangeAndValue) { nMissing = 3; v->MissingRange = true; }
  v->MissingCount = static_cast<std::uint8_t>(nMissing);
  const bool isStringStorage = typeCode > 0;
  for (int i = 0; i < nMissing; ++i)
    v->MissingValues[static_cast<std::size_t>(i)] = isStringStorage ? in_.Raw8() : in_.Number();
  if (typeCode < 0) {  // continuation of a string's segments
    rawNames_.emplace_back();
    v->Width = 0;
  } else {
    v->IsString = isStringStorage;
    // Until a display record says otherwise: numbers right, strings left, as
    // SPSS shows them, and a column as wide as a short string.
    v->Alignment = isStringStorage ? 0 : 1;
    v->DisplayWidth = isStringStorage ? std::min(typeCode, 32) : 8;
    if (isStringStorage) {
      // The storage width decides the layout of the case data; a write
      // format that disagrees with it must not shift every later value.
      v->Width = std::min(typeCode, 255);
      v->Decimals = 0;
    } else {
      SetNumberField(*v);
    }
    std::string n = Trimmed(std::string_view(name, 8));
    if (n.empty()) n = "V" + std::to_string(rawNames_.size() + 1);
    rawNames_.push_back(n);
  }
  d_.Add(std::move(v));
}

// The records after the variables, up to the end of the dictionary.
void TDictionaryReader::ReadRecords(std::int32_t type) {
  d_.DataStart = -1;
  // A file cut between two records still opens with what was read, but never
  // as if it were whole: what follows (names, long strings, labels) is missing.
  auto cut = [this] {
    d_.Warnings.push_back(FillMarkersInEachLanguage(
        "<PLK>Plik kończy się wewnątrz opisu zmiennych (jest ucięty); brakuje dalszej części opisu i wszystkich "
        "danych.<ENU>The file ends inside the variable dictionary (it is cut short); the rest of the dictionary and "
        "all the data are missing."));
  };
  while (true) {
    if (type == kRecordDictionaryEnd) {
      if (in_.Remaining() >= 4) {
        in_.Skip(4);
        d_.DataStart = static_cast<std::int64_t>(in_.Pos());
      } else {
        cut();
      }
      return;
    }
    switch (type) {
      case kRecordValueLabels: ReadValueLabels(); break;
      case kRecordLabelVariables: SkipLabelVariables(); break;
      case kRecordDocuments: ReadDocuments(); break;
      default: ReadExtension(type); break;
    }
    if (in_.AtEnd()) {
      cut();
      return;
    }
    type = in_.Int32();
  }
}

// Value labels (3) and the variables they belong to (4).
void TDictionaryReader::ReadValueLabels() {
  TPending p{TPending::Labels, {}, {}, {}};
  std::int32_t n = in_.Int32();
  // Each label takes at least 16 bytes, which bounds any count by the file.
  if (n < 0 || static_cast<std::uint64_t>(n) > in_.Remaining() / 16)
    in_.Fail("<PLK>Uszkodzony rekord etykiet wartości.<ENU>A value-label record is damaged.", in_.Pos());
  p.labels.reserve(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) {
    auto lab = std::make_unique<TQOVSPSSVal>();
    lab->Value = in_.Raw8();
    unsigned char len;
    in_.Read(&len, 1);
    std::uint64_t padded = (1u + len + 7u) / 8u * 8u - 1u;
    lab->Label = Trimmed(in_.Bytes(len));
    in_.Skip(padded - len);
    p.labels.push_back(std::move(lab));
  }
  std::int32_t t4 = in_.Int32();
  if (t4 != kRecordLabelVariables) in_.Fail("<PLK>Po etykietach wartości brakuje listy zmiennych.<ENU>A value-label record is not followed by its variable list.", in_.Pos());
  std::int32_t m = in_.Int32();
  if (m < 0 || static_cast<std::uint64_t>(m) > in_.Remaining() / 4)
    in_.Fail("<PLK>Uszkodzony rekord etykiet wartości.<ENU>A value-label record is damaged.", in_.Pos());
  for (std::int32_t i = 0; i < m; ++i) {
    std::int32_t idx = in_.Int32();
    if (idx < 1 || idx > records_)
      in_.Fail("<PLK>Etykiety wartości odnoszą się do nieistniejącej zmiennej.<ENU>Value labels refer to a variable that does not exist.", in_.Pos());
    p.indexes.push_back(idx);
  }
  pending_.push_back(std::move(p));
}

// A variable list (4) without its value labels: nothing to attach.
void TDictionaryReader::SkipLabelVariables() {
  std::int32_t m = in_.Int32();
  if (m < 0) in_.Fail("<PLK>Uszkodzony rekord etykiet wartości.<ENU>A value-label record is damaged.", in_.Pos());
  in_.Skip(static_cast<std::uint64_t>(m) * 4);
}

void TDictionaryReader::ReadDocuments() {
  std::int32_t n = in_.Int32();
  if (n < 0) in_.Fail("<PLK>Uszkodzony rekord dokumentów.<ENU>A document record is damaged.", in_.Pos());
  in_.Need(static_cast<std::uint64_t>(n) * kDocumentLineSize);
  for (std::int32_t i = 0; i < n; ++i) d_.Documents.push_back(Trimmed(in_.Bytes(kDocumentLineSize)));
}

// Type 7, and any other type, has the extension-record layout; the
// subtypes we use are kept, the others skipped.
void TDictionaryReader::ReadExtension(std::int32_t type) {
  std::int32_t subtype = in_.Int32();
  std::int32_t size = in_.Int32();
  std::int32_t count = in_.Int32();
  if (size < 0 || count < 0)
    in_.Fail("<PLK>Uszkodzony rekord rozszerzenia.<ENU>An extension record is damaged.", in_.Pos());
  std::uint64_t bytes = static_cast<std::uint64_t>(size) * static_cast<std::uint64_t>(count);
  bool wanted = false;
  if (type == kRecordExtension) {
    switch (subtype) {
      case kExtMachineInteger: case kExtDisplay: case kExtLongNames: case kExtVeryLongStrings:
      case kExtEncoding: case kExtLongStringLabels: case kExtLongStringMissing: case kExtMultipleSets:
      case kExtCaseCount64: case kExtFileAttributes: case kExtVariableAttributes: case kExtMultipleSetsExtended:
        wanted = true;
        break;
      default:
        break;
    }
  }
  if (wanted) pending_.push_back(TPending{TPending::Ext, {}, {}, {subtype, size, count, in_.Bytes(bytes)}});
  else in_.Skip(bytes);
}

// The character encoding (7/3 and 7/20) comes first: names are upper-cased in it.
void TDictionaryReader::ApplyEncoding() {
  for (const TPending& p : pending_) {
    if (p.kind != TPending::Ext) continue;
    if (p.ext.subtype == kExtMachineInteger && p.ext.size == 4 && p.ext.count >= 8) {
      std::uint32_t cc;
      std::memcpy(&cc, p.ext.data.data() + kMachineIntegerCharacterCode, 4);
      d_.CharacterCode = static_cast<int>(in_.swap ? __builtin_bswap32(cc) : cc);
    } else if (p.ext.subtype == kExtEncoding) {
      d_.Encoding = NormalizeEncodingName(p.ext.data);
    }
  }
  // Without an encoding record only a code page naming one tells; the "ASCII"
  // code pages (2 to 4) and none at all leave Windows-1252 a guess.
  const bool asciiCodePage = d_.CharacterCode >= 2 && d_.CharacterCode <= 4;
  if (d_.Encoding.empty() && !asciiCodePage) d_.Encoding = EncodingForCodePage(d_.CharacterCode);
  d_.EncodingAssumed = d_.Encoding.empty();
  if (d_.Encoding.empty()) d_.Encoding = "WINDOWS-1252";
  d_.DeclaredEncoding = d_.Encoding;
  if (!d_.EncodingOverride.empty()) d_.Encoding = NormalizeEncodingName(d_.EncodingOverride);
  for (std::size_t i = 0; i < d_.Count(); ++i) {
    TQOVSPSSVar* v = d_[i];
    v->Encoding = d_.Encoding;
    if (!rawNames_[i].empty()) v->SetName(rawNames_[i]);
  }
}

// Labels copied beyond the budget are left out, with one warning.
bool TDictionaryReader::AffordCopies(std::size_t labels) {
  if (labels == 0 || copiedLabels_ + labels <= kMostCopiedLabels) {
    copiedLabels_ += labels;
    return true;
  }
  if (copiedLabels_ <= kMostCopiedLabels) d_.Warnings.push_back(Translate(kTooManyLabelsText));
  copiedLabels_ = kMostCopiedLabels + 1;
  return false;
}

// One set for all the variables the record lists. A variable that has
// labels already gets them followed by the set: variables that shared a list
// share the longer one, made once, and a list that only listed variables hold
// grows in place.
void TDictionaryReader::ApplyValueLabels(TPending& p) {
  if (p.indexes.empty()) return;
  TQOVSPSSVar* first = d_[static_cast<std::size_t>(p.indexes[0] - 1)];
  auto set = std::make_shared<TQOVSPSSValList>();
  for (auto& lab : p.labels) {
    auto made = first->CreateValueLabel();
    made->Label = lab->Label;
    made->Value = lab->Value;
    if (first->IsString) {
      made->StringValue = TQOVSPSSVar::StringText(made->Value);
    } else if (in_.swap) {
      std::reverse(made->Value.begin(), made->Value.end());
    }
    set->Add(std::move(made));
  }
  if (set->Count() == 0) return;
  // A variable listed twice gets the set once: a second copy of a label
  // could never show.
  std::vector<TQOVSPSSVar*> vars;
  listed_.resize(d_.Count());
  for (std::int32_t idx : p.indexes)
    if (!listed_[static_cast<std::size_t>(idx - 1)]) {
      listed_[static_cast<std::size_t>(idx - 1)] = true;
      vars.push_back(d_[static_cast<std::size_t>(idx - 1)]);
    }
  for (std::int32_t idx : p.indexes) listed_[static_cast<std::size_t>(idx - 1)] = false;
  std::unordered_map<const TQOVSPSSValList*, long> holders;  // of each list, the variables listed
  for (TQOVSPSSVar* v : vars)
    if (v->ValueLabels->Count() > 0) ++holders[v->ValueLabels.get()];
  std::unordered_map<const TQOVSPSSValList*, std::shared_ptr<const TQOVSPSSValList>> longer;
  for (TQOVSPSSVar* v : vars) {
    const TQOVSPSSValList* had = v->ValueLabels.get();
    if (had->Count() == 0) {
      v->ValueLabels = set;
      continue;
    }
    auto made = longer.find(had);
    if (made == longer.end()) {
      // Held by listed variables only: they all get the same, so it can grow.
      const bool onlyListed = holders[had] == v->ValueLabels.use_count();
      std::shared_ptr<const TQOVSPSSValList> result = v->ValueLabels;
      if (onlyListed) {
        if (AffordCopies(set->Count()))
          std::const_pointer_cast<TQOVSPSSValList>(v->ValueLabels)->AppendCopiesFrom(*set);
      } else if (AffordCopies(had->Count() + set->Count())) {
        std::shared_ptr<TQOVSPSSValList> copy = CopyOf(*had);
        copy->AppendCopiesFrom(*set);
        result = std::move(copy);
      }
      made = longer.emplace(had, std::move(result)).first;
    }
    v->ValueLabels = made->second;
  }
}

// Display parameters (7/11): sets of three (measure, width, alignment) per
// variable counting segment variables, or of two in older files.
void TDictionaryReader::ApplyDisplay(const TExtRecord& e) {
  // Found once for all such records: a file may hold many.
  if (!namedKnown_) {
    named_.clear();
    for (std::size_t i = 0; i < d_.Count(); ++i)
      if (!d_[i]->Name.empty()) named_.push_back(d_[i]);
    namedKnown_ = true;
  }
  const std::vector<TQOVSPSSVar*>& named = named_;
  if (e.size != 4 || named.empty()) return;
  int per = e.count == 2 * static_cast<int>(named.size()) ? 2 : 3;
  TRecordCursor values{e.data, in_.swap};
  for (int k = 0; k < e.count; ++k) {
    std::size_t set = static_cast<std::size_t>(k / per);
    if (set >= named.size()) break;
    TQOVSPSSVar* v = named[set];
    const std::int64_t val = values.Int32();
    switch (k % per) {
      case 0: v->Measure = val >= kMeasureNominal && val <= kMeasureScale ? static_cast<std::uint8_t>(val) : std::uint8_t{kMeasureUnknown}; break;
      case 1: v->DisplayWidth = static_cast<int>(val); break;
      case 2: v->Alignment = val >= 0 && val <= 2 ? static_cast<std::uint8_t>(val) : 0; break;
    }
    if (per == 2 && k % per == 1) v->Alignment = 0;
  }
}

// Long names (7/13): SHORT=Long pairs separated by tabs.
void TDictionaryReader::ApplyLongNames(const TExtRecord& e) {
  ForEachKeyValue(e.data, '\t', [&](std::string_view key, std::string_view value) {
    const std::size_t at = names_.Find(key, false);
    if (at == TNameIndex::kNone) return;
    TQOVSPSSVar* v = d_[at];
    const std::string oldName = v->Name, oldShortName = v->ShortName;
    v->ShortName = v->Name;
    v->SetName(value);
    names_.Changed(at, oldName, oldShortName);
  });
}

// Very long strings (7/14): SHORT=00300 entries, each ended by a zero byte
// and a tab. Such a string absorbs the segment variables that follow it.
void TDictionaryReader::ApplyVeryLongStrings(const TExtRecord& e) {
  ForEachKeyValue(e.data, '\0', [&](std::string_view rawKey, std::string_view num) {
    if (!rawKey.empty() && rawKey.front() == '\t') rawKey.remove_prefix(1);
    const std::size_t at = Find(std::string(rawKey));
    while (!num.empty() && (num.back() == '\t' || num.back() == ' ')) num.remove_suffix(1);
    int width = 0;
    auto r = std::from_chars(num.data(), num.data() + num.size(), width);
    if (at == TNameIndex::kNone) return;
    TQOVSPSSVar* v = d_[at];
    if (!v->IsString || r.ec != std::errc() || width <= 0 || width > kMaxStringWidth) return;
    if (width >= 256) {
      std::size_t segs = static_cast<std::size_t>(SegmentsForWidth(width)) - 1;
      if (at + segs >= d_.Count())
        in_.Fail("<PLK>Bardzo długi tekst wychodzi poza listę zmiennych.<ENU>A very long string runs past the last variable.");
      for (std::size_t k = 1; k <= segs; ++k) {
        TQOVSPSSVar* segment = d_[at + k];
        const std::string oldName = segment->Name;
        segment->Name.clear();
        names_.Changed(at + k, oldName, segment->ShortName);
      }
      namedKnown_ = false;
    }
    v->SetWidth(width);
    v->PrintWidth = v->WriteWidth = width;
  });
}

// The variable an entry of a long-string record names (null when none has
// that name); false when the name is damaged, which ends the record.
bool TDictionaryReader::ReadEntryVariable(TRecordCursor& c, TQOVSPSSVar*& v) {
  const std::int64_t nameLen = c.Int32();
  if (nameLen < 0 || !c.Need(static_cast<std::size_t>(nameLen))) return false;
  const std::string name(std::string_view(c.Data).substr(c.Off, static_cast<std::size_t>(nameLen)));
  c.Off += static_cast<std::size_t>(nameLen);
  const std::size_t at = Find(name);
  v = at == TNameIndex::kNone ? nullptr : d_[at];
  return true;
}

// Value labels of long strings (7/21): per variable its name, width and
// (value, label) pairs, each with its length. A damaged entry ends the record.
void TDictionaryReader::ApplyLongStringLabels(const TExtRecord& e) {
  TRecordCursor c{e.data, in_.swap};
  while (c.Need(4)) {
    TQOVSPSSVar* v = nullptr;
    if (!ReadEntryVariable(c, v)) return;
    if (!c.Need(8)) return;
    c.Int32();  // width
    std::int64_t n = c.Int32();
    // The labels go to a list of the variable's own; making a shared one its
    // own is a copy like those of ApplyValueLabels.
    TQOVSPSSValList* labels = nullptr;
    if (v && v->IsString && (v->ValueLabels.use_count() == 1 || AffordCopies(v->ValueLabels->Count())))
      labels = &v->EditValueLabels();
    for (std::int64_t i = 0; i < n; ++i) {
      if (!c.Need(4)) return;
      std::int64_t vl = c.Int32();
      if (vl < 0 || !c.Need(static_cast<std::size_t>(vl) + 4)) return;
      std::string value(c.Data, c.Off, static_cast<std::size_t>(vl));
      c.Off += static_cast<std::size_t>(vl);
      std::int64_t ll = c.Int32();
      if (ll < 0 || !c.Need(static_cast<std::size_t>(ll))) return;
      std::string label(c.Data, c.Off, static_cast<std::size_t>(ll));
      c.Off += static_cast<std::size_t>(ll);
      if (labels) {
        auto lab = v->CreateValueLabel();
        lab->Value = TextToRaw(value);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\0')) value.pop_back();
        lab->StringValue = value;
        lab->Label = Trimmed(label);
        labels->Add(std::move(lab));
      }
    }
  }
}

// Missing values of long strings (7/22): per variable its name, the count
// and that many 8-byte values. A damaged entry ends the record.
void TDictionaryReader::ApplyLongStringMissing(const TExtRecord& e) {
  TRecordCursor c{e.data, in_.swap};
  while (c.Need(4)) {
    TQOVSPSSVar* v = nullptr;
    if (!ReadEntryVariable(c, v)) return;
    if (!c.Need(1)) return;
    int n = static_cast<unsigned char>(c.Data[c.Off++]);
    if (!c.Need(4)) return;
    std::int64_t vl = c.Int32();
    if (vl != 8 || n > 3 || !c.Need(static_cast<std::size_t>(n) * 8)) return;
    if (v && v->IsString) {
      v->MissingCount = static_cast<std::uint8_t>(n);
      v->MissingRange = false;
      for (int i = 0; i < n; ++i)
        std::memcpy(v->MissingValues[static_cast<std::size_t>(i)].data(), c.Data.data() + c.Off + static_cast<std::size_t>(i) * 8, 8);
    }
    c.Off += static_cast<std::size_t>(n) * 8;
  }
}

// The 64-bit case count (7/16): a header that could not hold the count
// gives -1 there.
void TDictionaryReader::ApplyCaseCount64(const TExtRecord& e) {
  if (e.data.size() != 16) return;
  std::uint64_t n;
  std::memcpy(&n, e.data.data() + 8, 8);
  if (in_.swap) n = __builtin_bswap64(n);
  const auto count = static_cast<std::int64_t>(n);
  if (d_.HeaderCaseCount < 0 && count >= 0) d_.CaseCount = d_.HeaderCaseCount = count;
}

// Variable attributes (7/18): "name:attr('v'\n)attr2('v'\n'w'\n)/name2:...".
// The role travels as the attribute "$@Role".
void TDictionaryReader::ApplyVariableAttributes(const TExtRecord& e) {
  std::string_view text = e.data;
  while (!text.empty()) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return;
    const std::string name(text.substr(0, colon));
    text.remove_prefix(colon + 1);
    // The attributes end at the "/" that follows a ")" outside quotes.
    std::size_t end = 0;
    bool quoted = false;
    while (end < text.size() && !(text[end] == '/' && !quoted && end > 0 && text[end - 1] == ')')) {
      if (text[end] == '\'') quoted = !quoted;
      ++end;
    }
    TSPSSAttributes attributes = ParseAttributes(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
    const std::size_t at = Find(name);
    if (at == TNameIndex::kNone) continue;
    TQOVSPSSVar* v = d_[at];
    for (TSPSSAttribute& a : attributes) {
      if (a.Name == "$@Role") {
        int role = kRoleInput;
        if (!a.Values.empty()) std::from_chars(a.Values[0].data(), a.Values[0].data() + a.Values[0].size(), role);
        v->Role = role >= kRoleInput && role <= kRoleSplit ? static_cast<std::uint8_t>(role) : std::uint8_t{kRoleInput};
      } else {
        v->Attributes.push_back(std::move(a));
      }
    }
  }
}

// Multiple-response sets (7/7, and 7/19 for those SPSS 14 added), a line each:
// "$name=C 9 the label v1 v2", "$name=D1 1 9 the label v1 v2" (counted value,
// label), "$name=E 11 1 1 0  v1 v2" (where the labels come from, counted value, label).
void TDictionaryReader::ApplyMultipleSets(const TExtRecord& e) {
  std::string_view text = e.data;
  while (!text.empty()) {
    std::size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || eq + 1 >= line.size()) continue;
    TSPSSMultipleSet set;
    set.Name = line.substr(0, eq);
    const char type = line[eq + 1];
    std::string_view rest = line.substr(eq + 2);
    auto number = [&rest](int& n) {
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
      auto r = std::from_chars(rest.data(), rest.data() + rest.size(), n);
      if (r.ec != std::errc() || n < 0) return false;
      rest.remove_prefix(static_cast<std::size_t>(r.ptr - rest.data()));
      return true;
    };
    // A count, a blank, and that many bytes.
    auto counted = [&](std::string& out) {
      int n = 0;
      if (!number(n) || rest.empty() || rest.front() != ' ' || rest.size() - 1 < static_cast<std::size_t>(n)) return false;
      out = rest.substr(1, static_cast<std::size_t>(n));
      rest.remove_prefix(1 + static_cast<std::size_t>(n));
      return true;
    };
    if (type == 'D' || type == 'E') {
      set.Dichotomies = true;
      if (type == 'E') {
        int source = 0;
        if (!number(source)) continue;
        set.LabelsFromCountedValues = source == 11;
      }
      if (!counted(set.CountedValue)) continue;
    } else if (type != 'C') {
      continue;
    }
    if (!counted(set.Label)) continue;
    // A set of dichotomies without a label of its own takes the first variable's.
    if (type == 'E' && set.Label.empty()) set.LabelFromFirstVariable = true;
    std::size_t at = 0;
    while (at < rest.size()) {
      while (at < rest.size() && rest[at] == ' ') ++at;
      std::size_t end = rest.find(' ', at);
      if (end == std::string_view::npos) end = rest.size();
      if (end > at) {
        std::string name(rest.substr(at, end - at));
        // Sets may name a variable by its short name.
        const std::size_t found = Find(name);
        set.Variables.push_back(found == TNameIndex::kNone ? name : d_[found]->Name);
      }
      at = end;
    }
    d_.MultipleSets.push_back(std::move(set));
  }
}

// Drops continuation records and absorbed segments, then lays out the line.
void TDictionaryReader::LayOutLine() {
  for (std::size_t i = d_.Count(); i-- > 0;)
    if (d_[i]->Name.empty()) d_.Delete(i);
  int segments = 0;
  int column = 1;
  for (std::size_t i = 0; i < d_.Count(); ++i) {
    TQOVSPSSVar* v = d_[i];
    v->SetPosition(column);
    column += v->Width;
    segments += v->IsString ? SegmentsForWidth(v->Width) : 1;
  }
  if (segments != records_)
    in_.Fail("<PLK>Szerokości zmiennych nie zgadzają się z układem danych w pliku.<ENU>The variable widths do not match the layout of the case data.");
  if (d_.Count() == 0 && d_.DataStart >= 0 && d_.CaseCount != 0)
    d_.Warnings.push_back(FillMarkersInEachLanguage("<PLK>Plik nie ma żadnych zmiennych.<ENU>The file has no variables."));
}

}  // namespace

bool IsEncryptedSpssFile(const std::string& fileName) {
  std::ifstream f(fileName, std::ios::binary);
  char head[20];
  return f.read(head, 20) && std::memcmp(head + 8, "ENCRYPTEDSAV", 12) == 0;
}

bool IsSpssFile(const TKUVByteSource& source) {
  char head[8];
  return source.ReadExactAt(0, head, 8) && MagicMatches(head);
}

bool IsSpssFile(const std::string& fileName) { return IsSpssFile(*TKUVByteSource::OpenFile(fileName)); }

void TQOVSPSSVarList::LoadFromFile(const std::string& fileName) { LoadFromSource(*TKUVByteSource::OpenFile(fileName)); }

void TQOVSPSSVarList::LoadFromSource(const TKUVByteSource& source) {
  if (IsPortableFile(source)) return LoadPortableDictionary(*this, source);
  Portable = false;
  FileName = source.Name();
  TDictStream in(source);
  TDictionaryReader(*this, in).Read();
}
