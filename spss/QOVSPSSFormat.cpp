// The text of values: numbers in their formats, missing values and values as
// syntax writes them, and the fixed fields of the case line.
#include "spss/QOVSPSSFormat.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/QOVStrings.h"
#include "spss/QOVSPSS.h"
#include "spss/QOVSPSSNumbers.h"

bool IsDateFormat(int formatType) {
  switch (formatType) {
    case kFormatDATE: case kFormatDATETIME: case kFormatADATE: case kFormatJDATE: case kFormatMOYR:
    case kFormatQYR: case kFormatWKYR: case kFormatEDATE: case kFormatSDATE: case kFormatYMDHMS:
      return true;
    default:
      return false;
  }
}

bool IsTimeFormat(int formatType) {
  return formatType == kFormatTIME || formatType == kFormatDTIME || formatType == kFormatMTIME;
}

std::string_view FormatTypeName(int formatType) {
  // By code: kNames[kFormatF] is "F"; codes without a format are empty.
  static constexpr std::string_view kNames[] = {
      "",      "A",    "AHEX",  "COMMA", "DOLLAR", "F",     "IB",    "PIBHEX", "P",     "PIB",   "PK",
      "RB",    "RBHEX", "",     "",      "Z",      "N",     "E",     "",       "",      "DATE",  "TIME",
      "DATETIME", "ADATE", "JDATE", "DTIME", "WKDAY", "MONTH", "MOYR", "QYR",  "WKYR",  "PCT",   "DOT",
      "CCA",   "CCB",  "CCC",   "CCD",   "CCE",    "EDATE", "SDATE", "MTIME",  "YMDHMS"};
  if (formatType < 0 || formatType >= static_cast<int>(std::size(kNames))) return {};
  return kNames[formatType];
}namespace {

std::string QuotedText(std::string_view text) {
  std::string q;
  q.reserve(text.size() + 2);
  q += '\'';
  q += DoubleChar(text, '\'');
  q += '\'';
  return q;
}

}  // namespace

namespace {

// LOWEST and HIGHEST are words only in syntax, where they end missing-value
// ranges; as data they are numbers like any other.
std::string RangeNumber(const TQOVSPSSVar& v, double x) {
  if (x == LowestValue) return "LOWEST";
  if (x == HighestValue) return "HIGHEST";
  return v.FormatValue(x);
}

}  // namespace

std::string TQOVSPSSVar::SyntaxValue(const TSPSSRawValue& value) const {
  if (IsString) return QuotedText(StringText(value));
  return RangeNumber(*this, RawToDouble(value));
}

std::string TQOVSPSSVar::SyntaxValue(const TQOVSPSSVal& value) const {
  if (IsString) return QuotedText(value.StringValue.empty() ? StringText(value.Value) : value.StringValue);
  return RangeNumber(*this, value.AsDouble());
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
    std::string t = RangeNumber(*this, RawToDouble(MissingValues[0])) + " thru " + fitted(MissingValues[1]);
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
    if (roundUp) RoundUpDigits(fixed, nf);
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
  // Near a tie, round as the print formats do (0.015 to two decimals is .02).
  if (a < 1e18 && decimals <= 16) return FixedNumberTo(x, decimals, out);
  return FormatExact(a, negative, decimals, out);
}

// The digits of FormatValue's text of x in the plain case (finite, far from
// a tie, scaled below 10^11), laid out backwards ending at `end`; returns
// where the text starts, or null for any other x.
inline char* FixedDigits(double x, int decimals, char* end) {
  if (decimals < 0 || decimals > 9) return nullptr;
  const bool negative = x < 0;
  const double s = (negative ? -x : x) * kPow10[decimals];
  if (!(s < 1e11)) return nullptr;  // also NaN; larger values need the exact path
  std::uint64_t n = static_cast<std::uint64_t>(s);
  const double frac = s - static_cast<double>(n);
  if (frac != 0) {
    if (frac > 0.4999 && frac < 0.5001) return nullptr;  // near a tie
    if (frac > 0.5) ++n;
  }
  char* q = end;
  const bool zero = n == 0;
  std::uint64_t whole = n;
  if (decimals > 0) {
    // The decimals are the low digits: taken off by constant divisions.
    int left = decimals;
    for (; left >= 2; left -= 2) {
      const auto pair = static_cast<std::size_t>(whole % 100) * 2;
      whole /= 100;
      *--q = kDigitPairs[pair + 1];
      *--q = kDigitPairs[pair];
    }
    if (left) {
      *--q = static_cast<char>('0' + whole % 10);
      whole /= 10;
    }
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
  return q;
}

}  // namespace

bool FormatFixedField(double x, int width, int decimals, char* field, int* length) {
  if (width <= 0) return false;
  char tmp[32];
  const char* q = FixedDigits(x, decimals, tmp + sizeof tmp);
  if (!q) return false;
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
  if (length) *length = len;
  return true;
}

int FormatFixedText(double x, int width, int decimals, char* out) {
  char tmp[32];
  const char* q = FixedDigits(x, decimals, tmp + sizeof tmp);
  if (!q) return 0;
  const int len = static_cast<int>(tmp + sizeof tmp - q);
  if (len > width) return 0;
  CopyShort(out, q, static_cast<std::size_t>(len));
  return len;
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
  if (Decimals == kShownDecimals) return ShownNumberTo(*this, x, out);
  const std::size_t width = static_cast<std::size_t>(std::max(Width, 0));
  if (Decimals == kShortestDecimals && std::isfinite(x)) {
    const std::size_t n = ShortestNumberTo(x, out);
    if (n <= width) return n;
  }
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
  if (Decimals == kShortestDecimals) return ShortestNumberTo(x, out);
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

std::size_t DelimitedValueText(const TQOVSPSSVar& v, double x, char* out) {
  if (std::bit_cast<std::uint64_t>(x) == 0xFFEFFFFFFFFFFFFFull) return 0;  // system-missing
  if (const int n = FormatFixedText(x, v.Width, v.Decimals, out)) return static_cast<std::size_t>(n);
  char buf[512];
  bool exact = true;
  const std::size_t n = v.FormatValueTo(x, buf, &exact);
  if (!exact) return v.FullValueTo(x, out);  // in full, as the delimited writers write such values
  const std::size_t width = static_cast<std::size_t>(std::max(v.Width, 0));
  if (n > width) {  // LOWEST/HIGHEST in a narrow field
    std::memset(out, '*', width);
    return width;
  }
  const char* p = buf;
  const char* e = buf + n;
  while (p < e && static_cast<unsigned char>(*p) <= 32) ++p;
  while (e > p && static_cast<unsigned char>(e[-1]) <= 32) --e;
  std::memcpy(out, p, static_cast<std::size_t>(e - p));
  return static_cast<std::size_t>(e - p);
}
