#include "spss/QOVSPSS.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

#include "foundation/QOVCodePage.h"
#include "foundation/QOVLang.h"
#include "foundation/QOVStrings.h"

const double LowestValue = std::bit_cast<double>(0xFFEFFFFFFFFFFFFEull);
const double HighestValue = std::bit_cast<double>(0x7FEFFFFFFFFFFFFFull);
const double SystemMissingValue = std::bit_cast<double>(0xFFEFFFFFFFFFFFFFull);

bool IsDateFormat(int formatType) {
  switch (formatType) {
    case 20: case 22: case 23: case 24: case 28: case 29: case 30: case 38: case 39: case 41:
      return true;
    default:
      return false;
  }
}

bool IsTimeFormat(int formatType) { return formatType == 21 || formatType == 25 || formatType == 40; }

std::string_view FormatTypeName(int formatType) {
  static constexpr std::string_view kNames[] = {
      "",      "A",    "AHEX",  "COMMA", "DOLLAR", "F",     "IB",    "PIBHEX", "P",     "PIB",   "PK",
      "RB",    "RBHEX", "",     "",      "Z",      "N",     "E",     "",       "",      "DATE",  "TIME",
      "DATETIME", "ADATE", "JDATE", "DTIME", "WKDAY", "MONTH", "MOYR", "QYR",  "WKYR",  "PCT",   "DOT",
      "CCA",   "CCB",  "CCC",   "CCD",   "CCE",    "EDATE", "SDATE", "MTIME",  "YMDHMS"};
  if (formatType < 0 || formatType >= static_cast<int>(std::size(kNames))) return {};
  return kNames[formatType];
}

bool IsSystemMissing(double x) { return std::bit_cast<std::uint64_t>(x) == 0xFFEFFFFFFFFFFFFFull; }

TSPSSRawValue TextToRaw(std::string_view text) {
  TSPSSRawValue raw;
  raw.fill(' ');
  std::memcpy(raw.data(), text.data(), std::min<std::size_t>(8, text.size()));
  return raw;
}

int SegmentsForWidth(int width) {
  if (width < 256) return (width + 7) / 8;
  return (width % 252 + 7) / 8 + (width / 252) * 32;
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

TQOVSPSSVar::TQOVSPSSVar() : ValueLabels(std::make_unique<TQOVSPSSValList>()) {}
TQOVSPSSVar::~TQOVSPSSVar() = default;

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
  copy->Width = Width;
  copy->Encoding = Encoding;
  copy->PrintType = PrintType;
  copy->PrintWidth = PrintWidth;
  copy->PrintDecimals = PrintDecimals;
  copy->WriteType = WriteType;
  copy->ValueLabels.reset(static_cast<TQOVSPSSValList*>(ValueLabels->CreateFrom().release()));
  return copy;
}

void TQOVSPSSVar::SetName(std::string_view text) { Name = UpperCaseInEncoding(text, Encoding); }
void TQOVSPSSVar::SetPosition(int column) { Position = column; }
void TQOVSPSSVar::SetDecimals(int count) { Decimals = count; }
void TQOVSPSSVar::SetWidth(int count) { Width = count; }

bool TQOVSPSSVar::IsMissing(double x) const {
  int n = std::min<int>(MissingCount, 3);
  for (int i = 0; i < n; ++i)
    if (x == RawToDouble(MissingValues[static_cast<std::size_t>(i)])) return true;
  return MissingRange && n >= 2 && x >= RawToDouble(MissingValues[0]) && x <= RawToDouble(MissingValues[1]);
}

std::string TQOVSPSSVar::StringText(const TSPSSRawValue& value) {
  std::string_view v(reinterpret_cast<const char*>(value.data()), 8);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\0')) v.remove_suffix(1);
  return std::string(v);
}

namespace {

std::string QuotedText(std::string_view text) {
  std::string q;
  q.reserve(text.size() + 2);
  q += '\'';
  q += DoubleChar(text, '\'');
  q += '\'';
  return q;
}

}  // namespace

std::string TQOVSPSSVar::SyntaxValue(const TSPSSRawValue& value) const {
  if (IsString) return QuotedText(StringText(value));
  return FormatValue(RawToDouble(value));
}

std::string TQOVSPSSVar::SyntaxValue(const TQOVSPSSVal& value) const {
  if (IsString) return QuotedText(value.StringValue.empty() ? StringText(value.Value) : value.StringValue);
  return FormatValue(value.AsDouble());
}

std::string TQOVSPSSVar::MissingText() const {
  auto fitted = [this](const TSPSSRawValue& v) {
    std::string t = SyntaxValue(v);
    if (!IsString && (t.empty() || t[0] == '*')) return std::string("*");
    return t;
  };
  int n = std::min<int>(MissingCount, 3);
  if (n == 0) return {};
  if (MissingRange && !IsString) {
    std::string t = FormatValue(RawToDouble(MissingValues[0])) + " thru " + fitted(MissingValues[1]);
    if (n == 3) t += ", " + fitted(MissingValues[2]);
    return t;
  }
  std::string t;
  for (int i = 0; i < n; ++i) {
    if (i > 0) t += ", ";
    t += fitted(MissingValues[static_cast<std::size_t>(i)]);
  }
  return t;
}

std::unique_ptr<TQOVSPSSVal> TQOVSPSSVar::CreateValueLabel() const { return std::make_unique<TQOVSPSSVal>(); }

namespace {

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Writes the digits of n, most significant first; returns the count.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline int WriteUnsigned(std::uint64_t n, char* out) {
  char tmp[24];
  char* p = tmp + sizeof tmp;
  while (n >= 100) {
    const auto pair = static_cast<std::size_t>(n % 100) * 2;
    n /= 100;
    *--p = kDigitPairs[pair + 1];
    *--p = kDigitPairs[pair];
  }
  if (n >= 10) {
    const auto pair = static_cast<std::size_t>(n) * 2;
    *--p = kDigitPairs[pair + 1];
    *--p = kDigitPairs[pair];
  } else {
    *--p = static_cast<char>('0' + n);
  }
  const int len = static_cast<int>(tmp + sizeof tmp - p);
  std::memcpy(out, p, static_cast<std::size_t>(len));
  return len;
}

// Text of sign + digits with `decimals` of them after the point, SPSS style:
// no leading zero before the point when there are decimals.
std::size_t LayOut(bool negative, const char* digits, int nDigits, int decimals, char* out) {
  std::size_t len = 0;
  bool zero = true;
  for (int i = 0; i < nDigits; ++i)
    if (digits[i] != '0') { zero = false; break; }
  if (negative && !zero) out[len++] = '-';
  int intDigits = nDigits - decimals;
  if (intDigits <= 0) {
    if (decimals == 0) out[len++] = '0';
  } else if (!(decimals > 0 && intDigits == 1 && digits[0] == '0')) {
    std::memcpy(out + len, digits, static_cast<std::size_t>(intDigits));
    len += static_cast<std::size_t>(intDigits);
  }
  if (decimals > 0) {
    out[len++] = '.';
    for (int i = intDigits; i < 0; ++i) out[len++] = '0';
    int from = std::max(intDigits, 0);
    std::memcpy(out + len, digits + from, static_cast<std::size_t>(nDigits - from));
    len += static_cast<std::size_t>(nDigits - from);
  }
  return len;
}

// Exact path: 18 significant digits, then decimal rounding half away from zero.
std::size_t FormatExact(double a, bool negative, int decimals, char* out) {
  char sci[64];
  auto res = std::to_chars(sci, sci + sizeof sci, a, std::chars_format::scientific, 17);
  std::string_view s(sci, static_cast<std::size_t>(res.ptr - sci));
  // d.ddddddddddddddddde+XX
  char digits[96];
  int nd = 0;
  std::size_t e = s.find('e');
  for (std::size_t i = 0; i < e; ++i)
    if (s[i] != '.') digits[nd++] = s[i];
  int exp10 = 0;
  std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), s.data() + s.size(), exp10);
  if (exp10 >= 18) {  // integer part beyond 18 digits: exponent notation
    std::size_t len = 0;
    if (negative) out[len++] = '-';
    out[len++] = digits[0];
    out[len++] = '.';
    std::memcpy(out + len, digits + 1, 17);
    len += 17;
    out[len++] = 'E';
    out[len++] = '+';
    char ebuf[8];
    int el = WriteUnsigned(static_cast<std::uint64_t>(exp10), ebuf);
    for (int i = el; i < 3; ++i) out[len++] = '0';
    std::memcpy(out + len, ebuf, static_cast<std::size_t>(el));
    return len + static_cast<std::size_t>(el);
  }
  // Value = 0.digits * 10^(exp10+1). Keep digits up to `decimals` after the point.
  int pointPos = exp10 + 1;  // digits before the point
  int keep = pointPos + decimals;
  char fixed[96];
  int nf = 0;
  if (keep < 0) {
    nf = 0;
  } else {
    bool roundUp = keep < nd && digits[keep] >= '5';
    for (int i = 0; i < keep; ++i) fixed[nf++] = i < nd ? digits[i] : '0';
    if (roundUp) {
      int i = nf - 1;
      while (i >= 0 && fixed[i] == '9') fixed[i--] = '0';
      if (i >= 0) {
        ++fixed[i];
      } else {
        std::memmove(fixed + 1, fixed, static_cast<std::size_t>(nf));
        fixed[0] = '1';
        ++nf;
      }
    }
  }
  if (nf == 0) fixed[nf++] = '0';
  return LayOut(negative, fixed, nf, decimals, out);
}

}  // namespace

namespace {

// Fixed-point text of a finite x with `decimals` digits after the point.
std::size_t FormatFixed(double x, int decimals, char* out) {
  const bool negative = std::signbit(x);
  const double a = std::fabs(x);
  char digits[32];
  if (a < 1e15) {
    const auto whole = static_cast<std::uint64_t>(a);
    if (static_cast<double>(whole) == a) {
      int nd = WriteUnsigned(whole, digits);
      if (decimals == 0) return LayOut(negative, digits, nd, 0, out);
      if (decimals <= 15) {
        std::memset(digits + nd, '0', static_cast<std::size_t>(decimals));
        return LayOut(negative, digits, nd + decimals, decimals, out);
      }
      return FormatExact(a, negative, decimals, out);
    }
  }
  if (decimals <= 10 && a * kPow10[decimals] < 1e11) {
    // Scaled value is small enough that one multiplication is exact to far
    // better than the tie margin; only near-ties need the exact path.
    const double s = a * kPow10[decimals];
    const auto n = static_cast<std::uint64_t>(s);
    const double frac = s - static_cast<double>(n);
    if (frac < 0.4999 || frac > 0.5001) {
      int nd = WriteUnsigned(n + (frac > 0.5 ? 1 : 0), digits);
      return LayOut(negative, digits, nd, decimals, out);
    }
  }
  return FormatExact(a, negative, decimals, out);
}

}  // namespace

bool FormatFixedField(double x, int width, int decimals, char* field) {
  if (decimals < 0 || decimals > 9 || width <= 0) return false;
  const bool negative = x < 0;
  const double s = (negative ? -x : x) * kPow10[decimals];
  if (!(s < 1e11)) return false;  // also NaN; larger values need the exact path
  std::uint64_t n = static_cast<std::uint64_t>(s);
  const double frac = s - static_cast<double>(n);
  if (frac != 0) {
    if (frac > 0.4999 && frac < 0.5001) return false;  // near a tie
    if (frac > 0.5) ++n;
  }
  char tmp[32];
  char* q = tmp + sizeof tmp;
  const bool zero = n == 0;
  std::uint64_t whole = n;
  if (decimals > 0) {
    static constexpr std::uint64_t kScale[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
    whole = n / kScale[decimals];
    std::uint64_t part = n - whole * kScale[decimals];
    int left = decimals;
    for (; left >= 2; left -= 2) {
      const auto pair = static_cast<std::size_t>(part % 100) * 2;
      part /= 100;
      *--q = kDigitPairs[pair + 1];
      *--q = kDigitPairs[pair];
    }
    if (left) *--q = static_cast<char>('0' + part);
    *--q = '.';
    if (whole == 0) goto sign;  // no leading zero before the point
  }
  while (whole >= 100) {
    const auto pair = static_cast<std::size_t>(whole % 100) * 2;
    whole /= 100;
    *--q = kDigitPairs[pair + 1];
    *--q = kDigitPairs[pair];
  }
  if (whole >= 10) {
    *--q = kDigitPairs[whole * 2 + 1];
    *--q = kDigitPairs[whole * 2];
  } else {
    *--q = static_cast<char>('0' + whole);
  }
sign:
  if (negative && !zero) *--q = '-';
  const int len = static_cast<int>(tmp + sizeof tmp - q);
  if (len > width) return false;
  // Pad with a word of blanks where it fits, then lay the text over it.
  if (width <= 16 && width >= 8) {
    std::memcpy(field, "                ", 8);
    std::memcpy(field + width - 8, "        ", 8);
  } else {
    std::memset(field, ' ', static_cast<std::size_t>(width - len));
  }
  CopyShort(field + (width - len), q, static_cast<std::size_t>(len));
  return true;
}

namespace {

double ParseNumber(const char* text, std::size_t n) {
  double v = 0;
  std::from_chars(text, text + n, v);
  return v;
}

// x in exponent notation with `digits` significant digits: d.dddE+n, or
// d.dddEn when `plus` is off. Returns the length.
std::size_t FormatExponent(double x, int digits, bool plus, char* out) {
  char sci[64];
  auto res = std::to_chars(sci, sci + sizeof sci, std::fabs(x), std::chars_format::scientific, digits - 1);
  std::string_view s(sci, static_cast<std::size_t>(res.ptr - sci));
  const std::size_t e = s.find('e');
  int exp10 = 0;
  std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), s.data() + s.size(), exp10);
  std::size_t len = 0;
  if (std::signbit(x)) out[len++] = '-';
  std::memcpy(out + len, s.data(), e);
  len += e;
  out[len++] = 'E';
  if (exp10 < 0) out[len++] = '-';
  else if (plus) out[len++] = '+';
  len += static_cast<std::size_t>(WriteUnsigned(static_cast<std::uint64_t>(std::abs(exp10)), out + len));
  return len;
}

}  // namespace

std::size_t TQOVSPSSVar::FormatValueTo(double x, char* out, bool* exact) const {
  if (exact) *exact = true;
  if (x == LowestValue) {
    std::memcpy(out, "LOWEST", 6);
    return 6;
  }
  if (x == HighestValue) {
    std::memcpy(out, "HIGHEST", 7);
    return 7;
  }
  const std::size_t width = static_cast<std::size_t>(std::max(Width, 0));
  const int decimals = std::clamp(Decimals, 0, 40);
  if (std::isfinite(x)) {
    std::size_t len = FormatFixed(x, decimals, out);
    if (len <= width) return len;
    // Too wide: of the texts that fit (fewer decimals, exponent notation with
    // as many digits as there is room for), the one that reads back closest
    // to the full text, so that as little as possible is lost.
    const double target = ParseNumber(out, len);
    char best[96], tmp[96];
    std::size_t bestLen = 0;
    double bestError = std::numeric_limits<double>::infinity();
    auto consider = [&](std::size_t n) {
      if (n == 0 || n > width) return false;
      const double error = std::fabs(ParseNumber(tmp, n) - target);
      if (error < bestError) {
        bestError = error;
        bestLen = n;
        std::memcpy(best, tmp, n);
      }
      return true;
    };
    for (int d = decimals - 1; d >= 0; --d)
      if (consider(FormatFixed(x, d, tmp))) break;
    for (bool plus : {true, false})
      for (int digits = 17; digits >= 1; --digits)
        if (consider(FormatExponent(x, digits, plus, tmp))) break;
    if (bestLen > 0) {
      std::memcpy(out, best, bestLen);
      if (exact) *exact = bestError == 0;
      return bestLen;
    }
    if (exact) *exact = false;
  }
  std::memset(out, '*', width);
  return width;
}

std::size_t TQOVSPSSVar::FullValueTo(double x, char* out) const {
  if (!std::isfinite(x)) return 0;
  return FormatFixed(x, std::clamp(Decimals, 0, 16), out);
}

std::string TQOVSPSSVar::FullValueText(double x) const {
  char buf[96];
  return std::string(buf, FullValueTo(x, buf));
}

std::string TQOVSPSSVar::FormatValue(double x) const {
  char buf[160];
  std::string big;
  char* out = buf;
  if (Width > 100) {
    big.resize(static_cast<std::size_t>(Width) + 64);
    out = big.data();
  }
  std::size_t n = FormatValueTo(x, out);
  return std::string(out, n);
}

std::string TQOVSPSSVar::ValueLabelText(double x) const {
  for (std::size_t i = 0; i < ValueLabels->Count(); ++i) {
    const TQOVSPSSVal* v = (*ValueLabels)[i];
    if (v->AsDouble() == x) return v->Label;
  }
  return Name + " [" + FormatValue(x) + "]";
}

// ---------------------------------------------------------------- dictionary

TQOVSPSSVarList::TQOVSPSSVarList() : TQOVTypedList<TQOVSPSSVar>(true) {}

std::unique_ptr<TQOVObjectList> TQOVSPSSVarList::NewEmpty() const { return std::make_unique<TQOVSPSSVarList>(); }

std::unique_ptr<TQOVObjectList> TQOVSPSSVarList::CreateFrom() const {
  auto base = TQOVObjectList::CreateFrom();
  auto* copy = static_cast<TQOVSPSSVarList*>(base.get());
  copy->DataStart = DataStart;
  copy->Compression = Compression;
  copy->CaseCount = CaseCount;
  copy->NominalCaseSize = NominalCaseSize;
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
  copy->Documents = Documents;
  copy->Warnings = Warnings;
  return base;
}

std::unique_ptr<TQOVSPSSVar> TQOVSPSSVarList::CreateVariable() const {
  auto v = std::make_unique<TQOVSPSSVar>();
  v->Encoding = Encoding;
  return v;
}

TQOVSPSSVar* TQOVSPSSVarList::FindBy(std::string_view text, bool shortName) {
  const int n = static_cast<int>(Count());
  if (n == 0) return nullptr;
  if (SearchCursor < 0 || SearchCursor >= n) SearchCursor = 0;
  for (int tries = 0; tries < n; ++tries) {
    TQOVSPSSVar* v = (*this)[static_cast<std::size_t>(SearchCursor)];
    if (SameTextAscii(shortName ? v->ShortName : v->Name, text)) return v;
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
    w = std::max(w, v->Position + v->Width - 1);
  }
  return w;
}

// ---------------------------------------------------------------- reading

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
  TDictStream(std::istream& s, const std::string& fileName) : s_(s), name_(fileName) {
    s_.clear();
    s_.seekg(0, std::ios::end);
    std::streamoff end = s_.tellg();
    size_ = end < 0 ? 0 : static_cast<std::uint64_t>(end);
    s_.seekg(0, std::ios::beg);
  }

  bool swap = false;

  std::uint64_t Pos() const { return pos_; }
  std::uint64_t Size() const { return size_; }
  std::uint64_t Remaining() const { return size_ - pos_; }
  bool AtEnd() const { return pos_ >= size_; }

  void Read(void* dst, std::uint64_t n) {
    Need(n);
    s_.read(static_cast<char*>(dst), static_cast<std::streamsize>(n));
    if (!s_) Fail("<PLK>Błąd odczytu pliku (bajt %s).<ENU>The file could not be read (byte %s).", pos_);
    pos_ += n;
  }
  std::string Bytes(std::uint64_t n) {
    Need(n);
    std::string b(static_cast<std::size_t>(n), '\0');
    Read(b.data(), n);
    return b;
  }
  void Skip(std::uint64_t n) {
    Need(n);
    pos_ += n;
    s_.seekg(static_cast<std::streamoff>(pos_), std::ios::beg);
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
      Fail("<PLK>Plik kończy się przedwcześnie, wewnątrz opisu zmiennych (bajt %s).<ENU>The file ends too early, "
           "inside the variable dictionary (byte %s).",
           pos_);
  }

  [[noreturn]] void Fail(std::string_view text, std::uint64_t at) const {
    std::string msg = Translate(text);
    std::string where = std::to_string(at);
    for (std::size_t p; (p = msg.find("%s")) != std::string::npos;) msg.replace(p, 2, where);
    throw ESPSSFileError(name_ + ": " + msg);
  }
  [[noreturn]] void Fail(std::string_view text) const { throw ESPSSFileError(name_ + ": " + Translate(text)); }

private:
  std::istream& s_;
  std::string name_;
  std::uint64_t size_ = 0;
  std::uint64_t pos_ = 0;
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

}  // namespace

bool IsEncryptedSpssFile(const std::string& fileName) {
  std::ifstream f(fileName, std::ios::binary);
  char head[20];
  return f.read(head, 20) && std::memcmp(head + 8, "ENCRYPTEDSAV", 12) == 0;
}

bool IsSpssFile(std::istream& stream) {
  char head[8];
  stream.read(head, 8);
  return stream.gcount() == 8 && MagicMatches(head);
}

bool IsSpssFile(const std::string& fileName) {
  std::ifstream f(fileName, std::ios::binary);
  if (!f) throw ESPSSFileError(fileName + ": " + Translate("<PLK>Nie można otworzyć pliku.<ENU>The file cannot be opened."));
  return IsSpssFile(f);
}

void TQOVSPSSVarList::LoadFromFile(const std::string& fileName) {
  std::ifstream f(fileName, std::ios::binary);
  if (!f) throw ESPSSFileError(fileName + ": " + Translate("<PLK>Nie można otworzyć pliku.<ENU>The file cannot be opened."));
  FileName = fileName;
  LoadFromStream(f);
}

void TQOVSPSSVarList::LoadFromStream(std::istream& stream) {
  TDictStream in(stream, FileName.empty() ? std::string("(stream)") : FileName);

  // Header.
  char head[176];
  if (in.Size() < 176) {
    if (in.Size() >= 8) {
      in.Read(head, 8);
      if (MagicMatches(head)) in.Fail("<PLK>Plik jest za krótki, by zawierać nagłówek pliku SPSS.<ENU>The file is too short to hold an SPSS file header.");
    }
    in.Fail("<PLK>To nie jest plik danych SPSS (.sav).<ENU>This is not an SPSS data file (.sav).");
  }
  in.Read(head, 176);
  if (!MagicMatches(head)) {
    if (std::memcmp(head + 8, "ENCRYPTEDSAV", 12) == 0) in.Fail(kEncryptedText);
    in.Fail("<PLK>To nie jest plik danych SPSS (.sav).<ENU>This is not an SPSS data file (.sav).");
  }
  auto headInt = [&](int off) {
    std::uint32_t v;
    std::memcpy(&v, head + off, 4);
    return v;
  };
  // The layout code is 2 or 3 in the writer's byte order: it tells us which.
  std::uint32_t layout = headInt(64);
  if (layout != 2 && layout != 3 && (__builtin_bswap32(layout) == 2 || __builtin_bswap32(layout) == 3)) in.swap = true;
  BigEndian = in.swap;
  auto hint = [&](int off) {
    std::uint32_t v = headInt(off);
    return static_cast<std::int32_t>(in.swap ? __builtin_bswap32(v) : v);
  };
  const bool zlib = head[3] == '3';
  NominalCaseSize = hint(68);
  Compression = hint(72);
  WeightIndex = hint(76);
  CaseCount = hint(80);
  if (CaseCount < 0) CaseCount = -1;
  {
    std::uint64_t b;
    std::memcpy(&b, head + 84, 8);
    if (in.swap) b = __builtin_bswap64(b);
    double bias = std::bit_cast<double>(b);
    Bias = std::isfinite(bias) && std::fabs(bias) < 1e9 ? bias : 100.0;
  }
  std::string product(head + 4, 60);
  if (product.rfind("@(#)", 0) == 0) product.erase(0, 4);
  ProductName = Trimmed(product);
  CreationDate = Trimmed(std::string_view(head + 92, 9));
  CreationTime = Trimmed(std::string_view(head + 101, 8));
  FileLabel = Trimmed(std::string_view(head + 109, 64));
  if (zlib && Compression != 2) Compression = 2;
  if (Compression < 0 || Compression > 2)
    in.Fail("<PLK>Nieznany sposób kompresji danych w pliku.<ENU>The file uses an unknown kind of data compression.");

  // Variable records: one per 8-byte segment of a case.
  std::int32_t type = in.AtEnd() ? 999 : in.Int32();
  std::vector<int> storage;  // per record: 0 numeric, 1..255 string width, -1 continuation
  std::vector<std::string> rawNames;
  while (type == 2) {
    if (in.Remaining() < 28) in.Need(28);
    auto v = CreateVariable();
    std::int32_t typeCode = in.Int32();
    std::int32_t hasLabel = in.Int32();
    std::int32_t missingCode = in.Int32();
    std::int32_t print = in.Int32();
    std::int32_t write = in.Int32();
    char name[8];
    in.Read(name, 8);
    v->PrintDecimals = print & 0xFF;
    v->PrintWidth = (print >> 8) & 0xFF;
    v->PrintType = (print >> 16) & 0xFF;
    int wDec = write & 0xFF, wWidth = (write >> 8) & 0xFF, wType = (write >> 16) & 0xFF;
    v->WriteType = wType;
    if (hasLabel == 1) {
      std::int32_t len = in.Int32();
      if (len < 0) in.Fail("<PLK>Uszkodzona etykieta zmiennej (bajt %s).<ENU>A variable label is damaged (byte %s).", in.Pos());
      std::uint64_t padded = (static_cast<std::uint64_t>(len) + 3) / 4 * 4;
      in.Need(padded);
      v->Label = Trimmed(in.Bytes(static_cast<std::uint64_t>(len)));
      in.Skip(padded - static_cast<std::uint64_t>(len));
    }
    int nMissing = 0;
    if (missingCode >= 1 && missingCode <= 3) nMissing = missingCode;
    else if (missingCode == -2) { nMissing = 2; v->MissingRange = true; }
    else if (missingCode == -3) { nMissing = 3; v->MissingRange = true; }
    v->MissingCount = static_cast<std::uint8_t>(nMissing);
    const bool isStringStorage = typeCode > 0;
    for (int i = 0; i < nMissing; ++i)
      v->MissingValues[static_cast<std::size_t>(i)] = isStringStorage ? in.Raw8() : in.Number();
    if (typeCode < 0) {
      storage.push_back(-1);
      rawNames.emplace_back();
      v->Width = 0;
    } else {
      v->IsString = isStringStorage;
      storage.push_back(std::min(typeCode, 255));
      if (isStringStorage) {
        // The storage width decides the layout of the case data; a write
        // format that disagrees with it must not shift every later value.
        v->Width = std::min(typeCode, 255);
        v->Decimals = 0;
      } else {
        int width = wWidth > 0 ? wWidth : (v->PrintWidth > 0 ? v->PrintWidth : 8);
        int dec = wWidth > 0 ? wDec : v->PrintDecimals;
        if (dec > 16) dec = 16;
        // Decimals that leave no room for the number (F1.2) would turn every
        // value into asterisks; widen the field as other readers do.
        if (dec > 0 && width < dec + 2) width = dec + 2;
        // Dates are seconds since 1582: their digits must fit the field even
        // when the date format itself is narrower. So must durations (TIME,
        // DTIME, MTIME), which reach as many digits, and the dates that files
        // hold under WKDAY and MONTH.
        if (IsDateTimeFormat(wType)) width = std::max(width, 12 + (dec > 0 ? dec + 1 : 0));
        v->Width = width;
        v->Decimals = dec;
      }
      std::string n = Trimmed(std::string_view(name, 8));
      if (n.empty()) n = "V" + std::to_string(storage.size());
      rawNames.push_back(n);
    }
    Add(std::unique_ptr<TObject>(v.release()));
    type = in.AtEnd() ? 999 : in.Int32();
  }
  const int records = static_cast<int>(storage.size());
  if (records != NominalCaseSize) {
    if (NominalCaseSize > 0)
      Warnings.push_back("The header gives " + std::to_string(NominalCaseSize) + " segments per case, the file has " +
                         std::to_string(records) + " variable records; the records were used.");
    NominalCaseSize = records;
  }

  // The rest of the dictionary, kept in file order.
  std::vector<TPending> pending;
  DataStart = -1;
  while (true) {
    if (type == 999) {
      if (in.Remaining() >= 4) {
        in.Skip(4);
        DataStart = static_cast<std::int64_t>(in.Pos());
      }
      break;
    }
    if (type == 3) {
      TPending p{TPending::Labels, {}, {}, {}};
      std::int32_t n = in.Int32();
      // Each label takes at least 16 bytes, which bounds any count by the file.
      if (n < 0 || static_cast<std::uint64_t>(n) > in.Remaining() / 16)
        in.Fail("<PLK>Uszkodzony rekord etykiet wartości (bajt %s).<ENU>A value-label record is damaged (byte %s).", in.Pos());
      p.labels.reserve(static_cast<std::size_t>(n));
      for (std::int32_t i = 0; i < n; ++i) {
        auto lab = std::make_unique<TQOVSPSSVal>();
        lab->Value = in.Raw8();
        unsigned char len;
        in.Read(&len, 1);
        std::uint64_t padded = (1u + len + 7u) / 8u * 8u - 1u;
        lab->Label = Trimmed(in.Bytes(len));
        in.Skip(padded - len);
        p.labels.push_back(std::move(lab));
      }
      std::int32_t t4 = in.Int32();
      if (t4 != 4) in.Fail("<PLK>Po etykietach wartości brakuje listy zmiennych (bajt %s).<ENU>A value-label record is not followed by its variable list (byte %s).", in.Pos());
      std::int32_t m = in.Int32();
      if (m < 0 || static_cast<std::uint64_t>(m) > in.Remaining() / 4)
        in.Fail("<PLK>Uszkodzony rekord etykiet wartości (bajt %s).<ENU>A value-label record is damaged (byte %s).", in.Pos());
      for (std::int32_t i = 0; i < m; ++i) {
        std::int32_t idx = in.Int32();
        if (idx < 1 || idx > records)
          in.Fail("<PLK>Etykiety wartości odnoszą się do nieistniejącej zmiennej (bajt %s).<ENU>Value labels refer to a variable that does not exist (byte %s).", in.Pos());
        p.indexes.push_back(idx);
      }
      pending.push_back(std::move(p));
    } else if (type == 4) {
      std::int32_t m = in.Int32();
      if (m < 0) in.Fail("<PLK>Uszkodzony rekord etykiet wartości (bajt %s).<ENU>A value-label record is damaged (byte %s).", in.Pos());
      in.Skip(static_cast<std::uint64_t>(m) * 4);
    } else if (type == 6) {
      std::int32_t n = in.Int32();
      if (n < 0) in.Fail("<PLK>Uszkodzony rekord dokumentów (bajt %s).<ENU>A document record is damaged (byte %s).", in.Pos());
      in.Need(static_cast<std::uint64_t>(n) * 80);
      for (std::int32_t i = 0; i < n; ++i) Documents.push_back(Trimmed(in.Bytes(80)));
    } else {
      // Type 7, and any other type, has the extension-record layout.
      std::int32_t subtype = in.Int32();
      std::int32_t size = in.Int32();
      std::int32_t count = in.Int32();
      if (size < 0 || count < 0)
        in.Fail("<PLK>Uszkodzony rekord rozszerzenia (bajt %s).<ENU>An extension record is damaged (byte %s).", in.Pos());
      std::uint64_t bytes = static_cast<std::uint64_t>(size) * static_cast<std::uint64_t>(count);
      bool wanted = type == 7 && (subtype == 3 || subtype == 11 || subtype == 13 || subtype == 14 || subtype == 20 ||
                                  subtype == 21 || subtype == 22);
      if (wanted) {
        TPending p{TPending::Ext, {}, {}, {subtype, size, count, in.Bytes(bytes)}};
        pending.push_back(std::move(p));
      } else {
        in.Skip(bytes);
      }
    }
    if (in.AtEnd()) break;
    type = in.Int32();
  }

  // Character encoding first: names are upper-cased in it.
  for (const TPending& p : pending) {
    if (p.kind != TPending::Ext) continue;
    if (p.ext.subtype == 3 && p.ext.size == 4 && p.ext.count >= 8) {
      std::uint32_t cc;
      std::memcpy(&cc, p.ext.data.data() + 28, 4);
      CharacterCode = static_cast<int>(in.swap ? __builtin_bswap32(cc) : cc);
    } else if (p.ext.subtype == 20) {
      Encoding = NormalizeEncodingName(p.ext.data);
    }
  }
  if (Encoding.empty()) Encoding = EncodingForCodePage(CharacterCode);
  if (Encoding.empty()) Encoding = "WINDOWS-1252";
  DeclaredEncoding = Encoding;
  if (!EncodingOverride.empty()) Encoding = NormalizeEncodingName(EncodingOverride);
  for (std::size_t i = 0; i < Count(); ++i) {
    TQOVSPSSVar* v = (*this)[i];
    v->Encoding = Encoding;
    if (!rawNames[i].empty()) v->SetName(rawNames[i]);
  }

  auto fileInt = [&](const std::string& data, std::size_t off, int size) -> std::int64_t {
    if (size == 8) {
      std::uint64_t v;
      std::memcpy(&v, data.data() + off, 8);
      return static_cast<std::int64_t>(in.swap ? __builtin_bswap64(v) : v);
    }
    std::uint32_t v;
    std::memcpy(&v, data.data() + off, 4);
    return static_cast<std::int32_t>(in.swap ? __builtin_bswap32(v) : v);
  };

  for (TPending& p : pending) {
    if (p.kind == TPending::Labels) {
      TQOVSPSSVar* first = (*this)[static_cast<std::size_t>(p.indexes.empty() ? 0 : p.indexes[0] - 1)];
      if (p.indexes.empty()) continue;
      TQOVSPSSValList tmp;
      for (auto& lab : p.labels) {
        auto made = first->CreateValueLabel();
        made->Label = lab->Label;
        made->Value = lab->Value;
        if (first->IsString) {
          made->StringValue = TQOVSPSSVar::StringText(made->Value);
        } else if (in.swap) {
          std::reverse(made->Value.begin(), made->Value.end());
        }
        tmp.Add(std::unique_ptr<TObject>(made.release()));
      }
      for (std::int32_t idx : p.indexes) (*this)[static_cast<std::size_t>(idx - 1)]->ValueLabels->AppendCopiesFrom(tmp);
      continue;
    }
    const TExtRecord& e = p.ext;
    if (e.subtype == 11) {
      // Display parameters: sets of three (measure, width, alignment) per
      // variable counting segment variables, or of two in older files.
      std::vector<TQOVSPSSVar*> named;
      for (std::size_t i = 0; i < Count(); ++i)
        if (!(*this)[i]->Name.empty()) named.push_back((*this)[i]);
      if (e.size != 4 || named.empty()) continue;
      int per = e.count == 2 * static_cast<int>(named.size()) ? 2 : 3;
      for (int k = 0; k < e.count; ++k) {
        std::size_t set = static_cast<std::size_t>(k / per);
        if (set >= named.size()) break;
        TQOVSPSSVar* v = named[set];
        std::int64_t val = fileInt(e.data, static_cast<std::size_t>(k) * 4, 4);
        switch (k % per) {
          case 0: v->Measure = v->IsString ? 2 : val == 1 ? 2 : val == 2 ? 1 : 0; break;
          case 1: v->DisplayWidth = static_cast<int>(val); break;
          case 2: v->Alignment = val >= 0 && val <= 2 ? static_cast<std::uint8_t>(val) : 0; break;
        }
        if (per == 2 && k % per == 1) v->Alignment = 0;
      }
    } else if (e.subtype == 13) {
      // SHORT=Long pairs separated by tabs.
      ForEachKeyValue(e.data, '\t', [&](std::string_view key, std::string_view value) {
        TQOVSPSSVar* v = FindByName(UpperCaseInEncoding(key, Encoding));
        if (v) {
          v->ShortName = v->Name;
          v->SetName(value);
        }
      });
    } else if (e.subtype == 14) {
      // SHORT=00300 entries, each ended by a zero byte and a tab.
      ForEachKeyValue(e.data, '\0', [&](std::string_view rawKey, std::string_view num) {
        if (!rawKey.empty() && rawKey.front() == '\t') rawKey.remove_prefix(1);
        std::string key = UpperCaseInEncoding(rawKey, Encoding);
        TQOVSPSSVar* v = FindByName(key);
        if (!v) v = FindByShortName(key);
        while (!num.empty() && (num.back() == '\t' || num.back() == ' ')) num.remove_suffix(1);
        int width = 0;
        auto r = std::from_chars(num.data(), num.data() + num.size(), width);
        if (!v || !v->IsString || r.ec != std::errc() || width <= 0 || width > 32767) return;
        std::size_t at = 0;
        while ((*this)[at] != v) ++at;
        if (width >= 256) {
          std::size_t segs = static_cast<std::size_t>(SegmentsForWidth(width)) - 1;
          if (at + segs >= Count())
            in.Fail("<PLK>Bardzo długi tekst wychodzi poza listę zmiennych.<ENU>A very long string runs past the last variable.");
          for (std::size_t k = 1; k <= segs; ++k) (*this)[at + k]->Name.clear();
        }
        v->SetWidth(width);
      });
    } else if (e.subtype == 21 || e.subtype == 22) {
      // Value labels (21) and missing values (22) of long strings.
      const std::string& d = e.data;
      std::size_t off = 0;
      auto need = [&](std::size_t n) { return off + n <= d.size(); };
      auto i32 = [&]() {
        std::int64_t v = fileInt(d, off, 4);
        off += 4;
        return v;
      };
      while (need(4)) {
        std::int64_t nameLen = i32();
        if (nameLen < 0 || !need(static_cast<std::size_t>(nameLen))) break;
        std::string name = UpperCaseInEncoding(std::string_view(d).substr(off, static_cast<std::size_t>(nameLen)), Encoding);
        off += static_cast<std::size_t>(nameLen);
        TQOVSPSSVar* v = FindByName(name);
        if (!v) v = FindByShortName(name);
        if (e.subtype == 21) {
          if (!need(8)) break;
          i32();  // width
          std::int64_t n = i32();
          bool ok = true;
          for (std::int64_t i = 0; i < n && ok; ++i) {
            if (!need(4)) { ok = false; break; }
            std::int64_t vl = i32();
            if (vl < 0 || !need(static_cast<std::size_t>(vl) + 4)) { ok = false; break; }
            std::string value(d, off, static_cast<std::size_t>(vl));
            off += static_cast<std::size_t>(vl);
            std::int64_t ll = i32();
            if (ll < 0 || !need(static_cast<std::size_t>(ll))) { ok = false; break; }
            std::string label(d, off, static_cast<std::size_t>(ll));
            off += static_cast<std::size_t>(ll);
            if (v && v->IsString) {
              auto lab = v->CreateValueLabel();
              lab->Value = TextToRaw(value);
              while (!value.empty() && (value.back() == ' ' || value.back() == '\0')) value.pop_back();
              lab->StringValue = value;
              lab->Label = Trimmed(label);
              v->ValueLabels->Add(std::unique_ptr<TObject>(lab.release()));
            }
          }
          if (!ok) break;
        } else {
          if (!need(1)) break;
          int n = static_cast<unsigned char>(d[off++]);
          if (!need(4)) break;
          std::int64_t vl = i32();
          if (vl != 8 || n > 3 || !need(static_cast<std::size_t>(n) * 8)) break;
          if (v && v->IsString) {
            v->MissingCount = static_cast<std::uint8_t>(n);
            v->MissingRange = false;
            for (int i = 0; i < n; ++i) std::memcpy(v->MissingValues[static_cast<std::size_t>(i)].data(), d.data() + off + static_cast<std::size_t>(i) * 8, 8);
          }
          off += static_cast<std::size_t>(n) * 8;
        }
      }
    }
  }

  // Drop continuation records and absorbed segments, then lay out the line.
  for (std::size_t i = Count(); i-- > 0;)
    if ((*this)[i]->Name.empty()) Delete(i);
  int segments = 0;
  int column = 1;
  for (std::size_t i = 0; i < Count(); ++i) {
    TQOVSPSSVar* v = (*this)[i];
    v->SetPosition(column);
    column += v->Width;
    segments += v->IsString ? SegmentsForWidth(v->Width) : 1;
  }
  if (segments != records)
    in.Fail("<PLK>Szerokości zmiennych nie zgadzają się z układem danych w pliku.<ENU>The variable widths do not match the layout of the case data.");
  if (Count() == 0 && DataStart >= 0 && CaseCount != 0)
    Warnings.push_back("The file has no variables.");
}
