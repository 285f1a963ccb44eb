#pragma once
// The dictionary of an SPSS system file and the layout of the case line.
//
// Every case travels through the program as one fixed-width text line: each
// variable owns Width characters starting at the 1-based column Position, in
// dictionary order without gaps, followed by CR LF.

#include <array>
#include <cstdint>
#include <cstring>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/QOVClasses.h"
#include "foundation/QOVKernel.h"

// Eight raw bytes of a value: a double in host byte order for numeric
// variables, the first 8 characters for string variables.
using TSPSSRawValue = std::array<unsigned char, 8>;

inline double RawToDouble(const TSPSSRawValue& raw) {
  double d;
  std::memcpy(&d, raw.data(), 8);
  return d;
}
inline TSPSSRawValue DoubleToRaw(double d) {
  TSPSSRawValue raw;
  std::memcpy(raw.data(), &d, 8);
  return raw;
}
TSPSSRawValue TextToRaw(std::string_view text);  // padded with spaces

// The format types of print and write formats, by the codes the file gives them.
enum TSPSSFormatType : int {
  kFormatA = 1, kFormatAHEX = 2, kFormatCOMMA = 3, kFormatDOLLAR = 4, kFormatF = 5, kFormatIB = 6,
  kFormatPIBHEX = 7, kFormatP = 8, kFormatPIB = 9, kFormatPK = 10, kFormatRB = 11, kFormatRBHEX = 12,
  kFormatZ = 15, kFormatN = 16, kFormatE = 17,
  kFormatDATE = 20, kFormatTIME = 21, kFormatDATETIME = 22, kFormatADATE = 23, kFormatJDATE = 24,
  kFormatDTIME = 25, kFormatWKDAY = 26, kFormatMONTH = 27, kFormatMOYR = 28, kFormatQYR = 29, kFormatWKYR = 30,
  kFormatPCT = 31, kFormatDOT = 32, kFormatCCA = 33, kFormatCCB = 34, kFormatCCC = 35, kFormatCCD = 36,
  kFormatCCE = 37, kFormatEDATE = 38, kFormatSDATE = 39, kFormatMTIME = 40, kFormatYMDHMS = 41,
};

// LOWEST and HIGHEST of missing-value ranges.
extern const double LowestValue;
extern const double HighestValue;
// The system-missing value of SPSS.
extern const double SystemMissingValue;
bool IsSystemMissing(double x);
// Formats that hold a date as seconds since 14 Oct 1582 (DATE, ADATE, DATETIME...).
bool IsDateFormat(int formatType);
// Formats that hold a duration in seconds (TIME, DTIME, MTIME).
bool IsTimeFormat(int formatType);
// The name of a format type as syntax writes it ("F", "ADATE"...); empty when unknown.
std::string_view FormatTypeName(int formatType);

// Names compare as SPSS compares them: without regard to the case of letters
// (of the encoding's letters too).
bool SameName(std::string_view a, std::string_view b, std::string_view encoding);

// The number of 8-byte segments a string of that width occupies in a case.
int SegmentsForWidth(int width);

// A format as syntax writes it: "F8.2", "A300", "ADATE10", "DOLLAR12.2";
// decimals are left out where the format type has none.
std::string FormatSpecText(int formatType, int width, int decimals);

// Measurement levels by the codes of the display record; unknown when the
// file gives none.
enum TSPSSMeasure : std::uint8_t { kMeasureUnknown = 0, kMeasureNominal = 1, kMeasureOrdinal = 2, kMeasureScale = 3 };
// Roles by the codes of the "$@Role" attribute; input when the file gives none.
enum TSPSSRole : std::uint8_t {
  kRoleInput = 0, kRoleTarget = 1, kRoleBoth = 2, kRoleNone = 3, kRolePartition = 4, kRoleSplit = 5,
};
// Lower-case English names ("nominal", "target"), as scripts and syntax use them.
std::string_view MeasureName(int measure);  // "unknown" for any other code
std::string_view RoleName(int role);        // "input" for any other code
std::string_view AlignmentName(int alignment);  // "left", "right", "center"

// An attribute of the file or of a variable: a name and its values (an
// attribute may be an array).
struct TSPSSAttribute {
  std::string Name;
  std::vector<std::string> Values;
  bool operator==(const TSPSSAttribute&) const = default;
};
using TSPSSAttributes = std::vector<TSPSSAttribute>;

// A multiple-response set (records 7/7 and 7/19).
struct TSPSSMultipleSet {
  std::string Name;   // with its leading "$"
  bool Dichotomies = false;  // a set of dichotomies, else of categories
  std::string CountedValue;  // of dichotomies
  // Of dichotomies: category labels come from the counted value's labels
  // (else from the variable labels); the set's label is the first variable's.
  bool LabelsFromCountedValues = false;
  bool LabelFromFirstVariable = false;
  std::string Label;
  std::vector<std::string> Variables;  // names as the file gives them
  bool operator==(const TSPSSMultipleSet&) const = default;
};

// One value label.
class TQOVSPSSVal : public TQOVObject {
public:
  std::string Label;
  TSPSSRawValue Value{};
  // The whole value of a string variable (also past 8 bytes), without
  // trailing blanks; empty for numeric variables.
  std::string StringValue;

  std::unique_ptr<TQOVObject> CreateFrom() const override;
  virtual bool IsEqual(const TQOVSPSSVal* other) const;
  double AsDouble() const { return RawToDouble(Value); }
};

class TQOVSPSSValList : public TQOVTypedList<TQOVSPSSVal> {
protected:
  std::unique_ptr<TQOVObjectList> NewEmpty() const override;
};

class TQOVSPSSVarList;
class TKUVByteSource;

// One variable.
class TQOVSPSSVar : public TQOVObject {
public:
  TQOVSPSSVar();
  ~TQOVSPSSVar() override;

  std::string Label;
  std::string ShortName;
  std::string Name;
  bool IsString = false;
  std::uint8_t MissingCount = 0;
  bool MissingRange = false;
  std::array<TSPSSRawValue, 3> MissingValues{};
  int Position = 0;
  int Decimals = 0;
  int DisplayWidth = 8;
  std::uint8_t Measure = kMeasureUnknown;
  std::uint8_t Alignment = 0;  // 0 left, 1 right, 2 center
  std::uint8_t Role = kRoleInput;
  TSPSSAttributes Attributes;  // of the variable, its role left out
  int Width = 0;
  // The value labels, shared by every variable that has the same set (a file
  // gives a set once for any number of variables), so never changed in
  // place: EditValueLabels makes them the variable's own first.
  std::shared_ptr<const TQOVSPSSValList> ValueLabels;
  // Character encoding of names and texts (an iconv name); set by the reader
  // so that SetName upper-cases multi-byte names without corrupting them.
  std::string Encoding;
  // Print format (type, width, decimals) as the file gives it.
  int PrintType = 0, PrintWidth = 0, PrintDecimals = 0;
  // Write format as the file gives it (the width of a very long string is
  // its whole length); 0 width: not given, the field width stands for it.
  int WriteType = 0, WriteWidth = 0, WriteDecimals = 0;

  // The print and write format as syntax writes them ("F10.3", "A300"); a
  // string's always A and its length.
  std::string PrintFormatText() const;
  std::string WriteFormatText() const;
  // A missing value as text: a string's bytes without trailing blanks, a
  // number's FormatValue (LOWEST, HIGHEST).
  std::string MissingValueText(std::size_t index) const;

  // CreateFrom shares the value labels with the copy.
  std::unique_ptr<TQOVObject> CreateFrom() const override;

  // The value labels to change: a list of the variable's own.
  TQOVSPSSValList& EditValueLabels();

  virtual void SetName(std::string_view text);
  virtual void SetPosition(int column);
  virtual void SetDecimals(int count);
  virtual void SetWidth(int count);
  virtual bool IsMissing(double x) const;
  virtual std::string MissingText() const;
  virtual std::unique_ptr<TQOVSPSSVal> CreateValueLabel() const;
  virtual std::string FormatValue(double x) const;
  virtual std::string ValueLabelText(double x) const;

  // Decimals of a field that holds the shortest text of each value
  // ("0.1", "1E+300") instead of a fixed number of decimals.
  static constexpr int kShortestDecimals = -1;
  // Decimals of a field that holds each value as the grid shows it, in the
  // variable's print format (ShownNumberTo): what "values as shown" exports
  // read, so that no text is made twice.
  static constexpr int kShownDecimals = -2;
  // FormatValue into a caller's buffer without allocating; returns the length.
  // The buffer must hold at least max(Width, 64) bytes. When the value's full
  // text does not fit Width, it is the text that fits and reads back closest
  // to it; *exact (if given) tells whether it reads back as the same number.
  std::size_t FormatValueTo(double x, char* out, bool* exact = nullptr) const;
  // The value in full, with all the format's decimals however wide (at most
  // 64 characters: past 18 integer digits it is in exponent notation).
  std::size_t FullValueTo(double x, char* out) const;
  std::string FullValueText(double x) const;
  // A value as SPSS syntax writes it: FormatValue for numbers, a quoted text
  // with doubled apostrophes for strings.
  std::string SyntaxValue(const TQOVSPSSVal& value) const;
  std::string SyntaxValue(const TSPSSRawValue& value) const;
  // A string value as text, trailing blanks removed.
  static std::string StringText(const TSPSSRawValue& value);
};

// The data file that a syntax file reads, as the export wrote it.
struct TQOVSyntaxData {
  int Format = 2;         // 0 tab-delimited, 1 comma-separated, 2 fixed ASCII
  char Separator = '\t';  // of delimited data
  bool HeaderRow = false;  // delimited data begins with a row of names
  bool DatesAsText = false;  // delimited data holds dates and times in their formats
  bool ValuesAsShown = false;  // delimited data holds every value in its print format
};

// The dictionary: the variables in file order plus the header facts.
class TQOVSPSSVarList : public TQOVTypedList<TQOVSPSSVar> {
public:
  TQOVSPSSVarList();

  int SearchCursor = 0;
  std::int64_t DataStart = -1;  // offset of the case data; -1 when there is none
  int Compression = 0;          // 0 none, 1 bytecode, 2 zlib blocks of bytecode
  std::int64_t CaseCount = 0;   // from the header; -1 when the writer did not know it
  // The header's count as the file gives it (-1: not given); CaseCount becomes
  // the cases found once they are indexed.
  std::int64_t HeaderCaseCount = -1;
  int NominalCaseSize = 0;
  int WeightIndex = 0;
  // A portable file (.por) rather than a system file: its data is text, and
  // DataStart with PortableLine/PortableColumn is where the first case begins.
  bool Portable = false;
  std::int64_t PortableLine = 0;
  int PortableColumn = 0;
  // The weight variable by its place in the dictionary (-1: unweighted);
  // found from WeightIndex, which counts 8-byte segments.
  int WeightVariableIndex() const;
  const TQOVSPSSVar* WeightVariable() const;

  // Further facts of the header and extension records.
  std::string FileName;      // for messages
  std::string ProductName;   // "@(#) SPSS DATA FILE ..." without the prefix, trimmed
  std::string CreationDate;
  std::string CreationTime;
  std::string FileLabel;
  bool BigEndian = false;    // the file's byte order
  double Bias = 100.0;       // compression bias
  int CharacterCode = 0;     // from the machine-integer record; 0 when absent
  std::string Encoding;      // iconv name, e.g. "UTF-8", "WINDOWS-1252"
  // What the file says (Encoding differs when the user chose another one), and
  // the user's choice, set before loading; empty keeps the declared one.
  std::string DeclaredEncoding;
  std::string EncodingOverride;
  // The file names no encoding (no encoding record, no telling code page), so
  // DeclaredEncoding is a guess.
  bool EncodingAssumed = false;
  std::vector<std::string> Documents;
  TSPSSAttributes FileAttributes;
  std::vector<TSPSSMultipleSet> MultipleSets;
  // Things read around, for the user: multi-language texts, resolved when shown.
  std::vector<std::string> Warnings;

  std::unique_ptr<TQOVObjectList> CreateFrom() const override;
  virtual std::unique_ptr<TQOVSPSSVar> CreateVariable() const;

  TQOVSPSSVar* FindByName(std::string_view text);
  TQOVSPSSVar* FindByShortName(std::string_view text);
  int RecordWidth() const;

  void LoadFromFile(const std::string& fileName);
  void LoadFromSource(const TKUVByteSource& source);

  // Variable descriptions.
  void WriteDescriptions(const std::string& fileName) const;
  // Syntax for fixed ASCII data unless `data` says otherwise. It is UTF-8
  // whatever the file's encoding, and tells the reader the data's encoding.
  void WriteSyntax(const std::string& fileName, const std::string& dataExtension) const;
  void WriteSyntax(const std::string& fileName, const std::string& dataExtension, const TQOVSyntaxData& data) const;
  void WriteSyntaxParts(const std::string& fileName, const std::string& dataExtension, int flags,
                        const TQOVSyntaxData& data = {}) const;
  // The command that reads the data (DATA LIST, or GET DATA for delimited
  // data) and the display formats of the numeric variables.
  void WriteDataList(const std::string& fileName, const std::string& dataExtension, bool create,
                     const TQOVSyntaxData& data = {}) const;
  void WriteVariableLabels(const std::string& fileName, bool create) const;
  void WriteValueLabels(const std::string& fileName, bool create) const;
  void WriteMissingValues(const std::string& fileName, bool create) const;
  // The syntax into fileName ("-": standard output) with DATA LIST naming dataPath as given.
  void WriteSyntaxFor(const std::string& fileName, const std::string& dataPath, int flags,
                      const TQOVSyntaxData& data = {}) const;

protected:
  std::unique_ptr<TQOVObjectList> NewEmpty() const override;

private:
  TQOVSPSSVar* FindBy(std::string_view text, bool shortName);
};

// True when the file begins with the SPSS system-file magic "$FL2@(#)" (or the
// zlib variant "$FL3@(#)" we also read); raises when it cannot be opened.
bool IsSpssFile(const std::string& fileName);
bool IsSpssFile(const TKUVByteSource& source);
// True for a password-encrypted SPSS file ("ENCRYPTEDSAV"), which we cannot read.
bool IsEncryptedSpssFile(const std::string& fileName);

// Error of a file that cannot be read as an SPSS system file.
class ESPSSFileError : public EQOVFileError {
public:
  using EQOVFileError::EQOVFileError;
};

// ================================================================ display of values
// Dates and times, value labels and the character encoding as the user sees
// them (QOVSPSSDates.cpp, QOVSPSSLabels.cpp).

// The date and time formats: DATE, ADATE, EDATE, JDATE, SDATE, QYR, MOYR,
// WKYR, DATETIME, YMDHMS (seconds since 14 Oct 1582), TIME, DTIME, MTIME
// (seconds) and WKDAY, MONTH (1-7, 1-12).
bool IsDateTimeFormat(int formatType);
// The first of the hundred years that two-digit years stand for: 69 years
// before the current one, as SPSS and PSPP take it.
int DefaultDateEpoch();

// x in the format (type, width, decimals), written to out without padding;
// returns its length. 0 (no text) for system-missing and for a value the
// format has no text for (a date at or before 14 Oct 1582 00:00, weekday 8),
// which PSPP shows as missing too; width asterisks when it does not fit.
// out must hold max(width, 64) bytes. Whole seconds are cut, decimals of
// seconds rounded (a minute that the rounding completes is carried).
std::size_t FormatDateTimeTo(int formatType, int width, int decimals, double x, char* out,
                             int epoch = DefaultDateEpoch());
std::string FormatDateTime(int formatType, int width, int decimals, double x, int epoch = DefaultDateEpoch());

// The variable's date or time format (the print format; the write format in
// its long form when the print format is none); false for other variables.
bool DisplayFormatOf(const TQOVSPSSVar& var, int& formatType, int& width, int& decimals);
bool HasDateTimeFormat(const TQOVSPSSVar& var);
// FormatDateTimeTo/FormatDateTime in the variable's format; 0/empty for a
// variable without a date or time format.
std::size_t DateTimeTextTo(const TQOVSPSSVar& var, double x, char* out, int epoch = DefaultDateEpoch());
std::string DateTimeText(const TQOVSPSSVar& var, double x, int epoch = DefaultDateEpoch());
// A date or time typed for a variable with such a format: in ISO form
// ("2020-01-31", "2020-01-31 12:00:00", "2020-01-31T12:00") or as the
// format shows it ("31-JAN-2020", "01/31/2020", "12:30:00", "MONDAY"), month
// names in any letter case; false when it is not one.
bool ParseDateTimeText(const TQOVSPSSVar& var, std::string_view text, double& x, int epoch = DefaultDateEpoch());

// The number in a numeric field of a case line: blank is system-missing,
// "LOWEST"/"HIGHEST" their values, asterisks (or anything else) NaN.
double CellNumber(std::string_view field);

// Value labels of a whole dictionary, sorted for lookups that neither
// allocate nor scan: built once after loading (again after a reload), valid
// while the dictionary lives unchanged. The first label of a value wins, as in
// ValueLabelText.
class TQOVSPSSLabelIndex {
public:
  TQOVSPSSLabelIndex() = default;
  explicit TQOVSPSSLabelIndex(const TQOVSPSSVarList& dictionary) { Build(dictionary); }
  void Build(const TQOVSPSSVarList& dictionary);

  // The label of a number of variable `index`, or null.
  const std::string* Find(std::size_t index, double x) const;
  // The label of a string value (trailing blanks do not count), or null.
  const std::string* Find(std::size_t index, std::string_view value) const;
  // The label of a cell as the case line holds it: the field text of a number
  // (read with CellNumber) or of a string.
  const std::string* FindCell(std::size_t index, std::string_view field) const;
  bool HasLabels(std::size_t index) const { return index < Vars_.size() && Vars_[index].Count > 0; }

private:
  struct TVar {
    bool IsString = false;
    std::size_t First = 0, Count = 0;  // range in Numbers_ or Strings_
  };
  std::vector<TVar> Vars_;
  std::vector<std::pair<double, const std::string*>> Numbers_;
  std::vector<std::pair<std::string_view, const std::string*>> Strings_;
};

// Loads the dictionary reading every text (names, labels, value labels and,
// through Encoding, the strings of the cases) in `encoding` instead of the one
// the file declares; empty keeps the declared one. Raises for an encoding
// iconv does not know.
// The declared one stays in DeclaredEncoding.
void LoadDictionaryInEncoding(TQOVSPSSVarList& dictionary, const std::string& fileName, const std::string& encoding);
void LoadDictionaryInEncoding(TQOVSPSSVarList& dictionary, const TKUVByteSource& source, const std::string& encoding);
// True when iconv can convert from that encoding.
bool IsKnownEncoding(const std::string& encoding);
// The common encodings first, for a short menu.
const std::vector<std::string>& CommonEncodings();
