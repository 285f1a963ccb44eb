// The dictionary model: values, variables, value labels and the list of
// variables with the header's facts. Reading it is QOVSPSSReader.cpp, the text
// of its values QOVSPSSFormat.cpp.
#include "spss/QOVSPSS.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "foundation/QOVCodePage.h"
#include "foundation/QOVStrings.h"

const double LowestValue = std::bit_cast<double>(0xFFEFFFFFFFFFFFFEull);
const double HighestValue = std::bit_cast<double>(0x7FEFFFFFFFFFFFFFull);
const double SystemMissingValue = std::bit_cast<double>(0xFFEFFFFFFFFFFFFFull);

// Compares the bit pattern, not the value, so only a double with exactly SystemMissingValue's bits
// counts, and a NaN never does.
bool IsSystemMissing(double x) { return std::bit_cast<std::uint64_t>(x) == 0xFFEFFFFFFFFFFFFFull; }

// Pads with blanks and copies at most 8 bytes. "ABC" becomes "ABC" plus five blanks; text longer
// than 8 bytes is cut at the eighth byte.
TSPSSRawValue TextToRaw(std::string_view text) {
  TSPSSRawValue raw;
  raw.fill(' ');
  std::memcpy(raw.data(), text.data(), std::min<std::size_t>(8, text.size()));
  return raw;
}

// Below 256 bytes a string takes one 8-byte segment per 8 bytes: width 10 gives 2, width 255 gives
// 32. Longer strings count 32 segments per whole 252 bytes plus the remainder's segments. Width
// 300 gives 1 × 32 + (48 + 7) / 8 = 38.
int SegmentsForWidth(int width) {
  if (width < 256) return (width + 7) / 8;
  return (width % 252 + 7) / 8 + (width / 252) * 32;
}

namespace {

// Format types whose text carries decimals even when there are none (F8.0,
// DATETIME20.0); the others (A, DATE, ADATE...) have a width only.
bool TakesDecimals(int formatType) {
  switch (formatType) {
    case kFormatA: case kFormatAHEX: case kFormatPIBHEX: case kFormatRBHEX: case kFormatDATE: case kFormatADATE:
    case kFormatJDATE: case kFormatWKDAY: case kFormatMONTH: case kFormatMOYR: case kFormatQYR: case kFormatWKYR:
    case kFormatEDATE: case kFormatSDATE:
      return false;
    default:
      return true;
  }
}

}  // namespace

std::string FormatSpecText(int formatType, int width, int decimals) {
  std::string_view name = FormatTypeName(formatType);
  // A format type without a name falls back to "F".
  std::string t = name.empty() ? "F" : std::string(name);
  t += std::to_string(width);
  // Types that take decimals always show them, so F8 with 0 decimals reads "F8.0". Other types
  // show them only when there are some, so A with width 10 reads "A10".
  if (TakesDecimals(formatType) || decimals > 0) {
    t += '.';
    t += std::to_string(decimals);
  }
  return t;
}

std::string_view MeasureName(int measure) {
  switch (measure) {
    case kMeasureNominal: return "nominal";
    case kMeasureOrdinal: return "ordinal";
    case kMeasureScale: return "scale";
    default: return "unknown";
  }
}

std::string_view RoleName(int role) {
  switch (role) {
    case kRoleTarget: return "target";
    case kRoleBoth: return "both";
    case kRoleNone: return "none";
    case kRolePartition: return "partition";
    case kRoleSplit: return "split";
    default: return "input";
  }
}

std::string_view AlignmentName(int alignment) {
  switch (alignment) {
    case 1: return "right";
    case 2: return "center";
    default: return "left";
  }
}
// ---------------------------------------------------------------- value labels

std::unique_ptr<TQOVObject> TQOVSPSSVal::CreateFrom() const { return std::make_unique<TQOVSPSSVal>(*this); }

bool TQOVSPSSVal::IsEqual(const TQOVSPSSVal* other) const {
  return other != nullptr && AsDouble() == other->AsDouble() && Label == other->Label;
}

std::unique_ptr<TQOVObjectList> TQOVSPSSValList::NewEmpty() const {
  return std::make_unique<TQOVSPSSValList>();
}

// ---------------------------------------------------------------- variables

namespace {

// The labels of every variable without any: one list for all of them.
const std::shared_ptr<const TQOVSPSSValList>& NoValueLabels() {
  // One static list is shared by every variable without labels. Its own reference keeps the use
  // count of a newly made variable above 1.
  static const std::shared_ptr<const TQOVSPSSValList> none = std::make_shared<TQOVSPSSValList>();
  return none;
}

}  // namespace

TQOVSPSSVar::TQOVSPSSVar() : ValueLabels(NoValueLabels()) {}
TQOVSPSSVar::~TQOVSPSSVar() = default;

TQOVSPSSValList& TQOVSPSSVar::EditValueLabels() {
  // The list is shared with CreateFrom copies, or with the common empty list, so it is copied
  // before any change. A new variable's first edit therefore always copies, and other holders keep
  // their labels.
  if (ValueLabels.use_count() != 1) {
    std::shared_ptr<TQOVSPSSValList> own = CopyOf(*ValueLabels);
    ValueLabels = own;
    return *own;
  }
  // Held by this variable alone, and every list is made changeable: nobody
  // else sees the change.
  return const_cast<TQOVSPSSValList&>(*ValueLabels);
}

std::unique_ptr<TQOVObject> TQOVSPSSVar::CreateFrom() const {
  auto copy = std::make_unique<TQOVSPSSVar>();
  copy->Label = Label;
  copy->ShortName = ShortName;
  copy->Name = Name;
  copy->IsString = IsString;
  copy->MissingCount = MissingCount;
  copy->MissingRange = MissingRange;
  copy->MissingValues = MissingValues;
  copy->Position = Position;
  copy->Decimals = Decimals;
  copy->DisplayWidth = DisplayWidth;
  copy->Measure = Measure;
  copy->Alignment = Alignment;
  copy->Role = Role;
  copy->Attributes = Attributes;
  copy->Width = Width;
  copy->Encoding = Encoding;
  copy->PrintType = PrintType;
  copy->PrintWidth = PrintWidth;
  copy->PrintDecimals = PrintDecimals;
  copy->WriteType = WriteType;
  copy->WriteWidth = WriteWidth;
  copy->WriteDecimals = WriteDecimals;
  // The copy shares the label list instead of duplicating it; EditValueLabels splits them on the
  // first change.
  copy->ValueLabels = ValueLabels;
  return copy;
}

// Names keep the file's spelling: scripts that read an export use them so.
void TQOVSPSSVar::SetName(std::string_view text) { Name = text; }

std::string TQOVSPSSVar::PrintFormatText() const {
  if (IsString) return FormatSpecText(kFormatA, Width, 0);
  // A numeric variable without a print width uses its write format. That falls back in turn to F
  // with the variable's Width and Decimals.
  if (PrintWidth <= 0) return WriteFormatText();
  return FormatSpecText(PrintType, PrintWidth, PrintDecimals);
}

std::string TQOVSPSSVar::WriteFormatText() const {
  if (IsString) return FormatSpecText(kFormatA, Width, 0);
  if (WriteWidth <= 0) return FormatSpecText(kFormatF, Width, Decimals);
  return FormatSpecText(WriteType, WriteWidth, WriteDecimals);
}

std::string TQOVSPSSVar::MissingValueText(std::size_t index) const {
  // Any index below 3 is answered, even past MissingCount; from 3 on the text is empty.
  if (index >= 3) return {};
  if (IsString) return StringText(MissingValues[index]);
  return FormatValue(RawToDouble(MissingValues[index]));
}
void TQOVSPSSVar::SetPosition(int column) { Position = column; }
void TQOVSPSSVar::SetDecimals(int count) { Decimals = count; }
void TQOVSPSSVar::SetWidth(int count) { Width = count; }

bool TQOVSPSSVar::IsMissing(double x) const {
  // At most three values are tested for equality. With MissingRange, the first two are also
  // inclusive bounds. For a range of 1 to 5 plus a third value 9, both 3 and 9 count as missing.
  int n = std::min<int>(MissingCount, 3);
  for (int i = 0; i < n; ++i)
    if (x == RawToDouble(MissingValues[static_cast<std::size_t>(i)])) return true;
  return MissingRange && n >= 2 && x >= RawToDouble(MissingValues[0]) && x <= RawToDouble(MissingValues[1]);
}

std::string TQOVSPSSVar::StringText(const TSPSSRawValue& value) {
  // All 8 bytes are read, and trailing blanks and NULs are dropped.
  std::string_view v(reinterpret_cast<const char*>(value.data()), 8);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\0')) v.remove_suffix(1);
  return std::string(v);
}


std::unique_ptr<TQOVSPSSVal> TQOVSPSSVar::CreateValueLabel() const { return std::make_unique<TQOVSPSSVal>(); }

std::string TQOVSPSSVar::ValueLabelText(double x) const {
  for (std::size_t i = 0; i < ValueLabels->Count(); ++i) {
    const TQOVSPSSVal* v = (*ValueLabels)[i];
    // The first label whose value equals x wins.
    if (v->AsDouble() == x) return v->Label;
  }
  // With no label, the text is the variable's name followed by the value's text in brackets.
  return Name + " [" + FormatValue(x) + "]";
}

// ---------------------------------------------------------------- dictionary

TQOVSPSSVarList::TQOVSPSSVarList() : TQOVTypedList<TQOVSPSSVar>(true) {}

std::unique_ptr<TQOVObjectList> TQOVSPSSVarList::NewEmpty() const { return std::make_unique<TQOVSPSSVarList>(); }

std::unique_ptr<TQOVObjectList> TQOVSPSSVarList::CreateFrom() const {
  // The base class copies the items. The header's facts are then copied one by one onto the
  // result, which is cast to this list type.
  auto base = TQOVObjectList::CreateFrom();
  auto* copy = static_cast<TQOVSPSSVarList*>(base.get());
  copy->DataStart = DataStart;
  copy->Compression = Compression;
  copy->CaseCount = CaseCount;
  copy->HeaderCaseCount = HeaderCaseCount;
  copy->NominalCaseSize = NominalCaseSize;
  copy->Portable = Portable;
  copy->PortableLine = PortableLine;
  copy->PortableColumn = PortableColumn;
  copy->FileName = FileName;
  copy->ProductName = ProductName;
  copy->CreationDate = CreationDate;
  copy->CreationTime = CreationTime;
  copy->FileLabel = FileLabel;
  copy->BigEndian = BigEndian;
  copy->Bias = Bias;
  copy->CharacterCode = CharacterCode;
  copy->Encoding = Encoding;
  copy->DeclaredEncoding = DeclaredEncoding;
  copy->EncodingOverride = EncodingOverride;
  copy->EncodingAssumed = EncodingAssumed;
  copy->Documents = Documents;
  copy->FileAttributes = FileAttributes;
  copy->MultipleSets = MultipleSets;
  copy->WeightIndex = WeightIndex;
  copy->Warnings = Warnings;
  return base;
}

std::unique_ptr<TQOVSPSSVar> TQOVSPSSVarList::CreateVariable() const {
  auto v = std::make_unique<TQOVSPSSVar>();
  // A new variable takes the dictionary's encoding, which string handling such as name comparison
  // relies on.
  v->Encoding = Encoding;
  return v;
}

int TQOVSPSSVarList::WeightVariableIndex() const {
  // A WeightIndex of 0 or below means no weight variable.
  if (WeightIndex <= 0) return -1;
  // The header counts 8-byte segments of the case from 1: a string takes one
  // per 8 bytes, a number one.
  int segment = 1;
  for (std::size_t i = 0; i < Count(); ++i) {
    const TQOVSPSSVar* v = (*this)[i];
    // Take numeric, string(10) and numeric variables. They start at segments 1, 2 and 4, so a
    // WeightIndex of 4 gives index 2. A WeightIndex of 3 falls inside the string and gives -1, as
    // does one naming a string.
    if (segment == WeightIndex) return v->IsString ? -1 : static_cast<int>(i);
    segment += v->IsString ? SegmentsForWidth(v->Width) : 1;
    if (segment > WeightIndex) break;
  }
  return -1;
}

const TQOVSPSSVar* TQOVSPSSVarList::WeightVariable() const {
  const int at = WeightVariableIndex();
  return at < 0 ? nullptr : (*this)[static_cast<std::size_t>(at)];
}

bool SameName(std::string_view a, std::string_view b, std::string_view encoding) {
  // Names equal ignoring ASCII case match at once. Two all-ASCII names that failed that test
  // cannot match. Only other names are upper-cased in the encoding and compared.
  if (SameTextAscii(a, b)) return true;
  if (IsAsciiText(a) && IsAsciiText(b)) return false;
  return UpperCaseInEncoding(a, encoding) == UpperCaseInEncoding(b, encoding);
}

TQOVSPSSVar* TQOVSPSSVarList::FindBy(std::string_view text, bool shortName) {
  const int n = static_cast<int>(Count());
  if (n == 0) return nullptr;
  // The search resumes where the last one stopped and wraps, testing each variable once at most.
  // Looking names up in dictionary order then usually succeeds on the first try. The cursor stays
  // on the variable found.
  if (SearchCursor < 0 || SearchCursor >= n) SearchCursor = 0;
  for (int tries = 0; tries < n; ++tries) {
    TQOVSPSSVar* v = (*this)[static_cast<std::size_t>(SearchCursor)];
    if (SameName(shortName ? v->ShortName : v->Name, text, Encoding)) return v;
    if (++SearchCursor >= n) SearchCursor = 0;
  }
  return nullptr;
}

TQOVSPSSVar* TQOVSPSSVarList::FindByName(std::string_view text) { return FindBy(text, false); }
TQOVSPSSVar* TQOVSPSSVarList::FindByShortName(std::string_view text) { return FindBy(text, true); }

int TQOVSPSSVarList::RecordWidth() const {
  int w = 0;
  for (std::size_t i = 0; i < Count(); ++i) {
    const TQOVSPSSVar* v = (*this)[i];
    // The last byte column any variable reaches, counted from its 1-based Position; 0 when the
    // list is empty.
    w = std::max(w, v->Position + v->Width - 1);
  }
  return w;
}
