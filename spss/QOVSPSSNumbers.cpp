// Numbers in their print formats. The rules are the ones SPSS and PSPP
// show data by, checked against PSPP's own rendering (tests/spss/data):
// - the decimals are rounded half away from zero on the decimal text of the
//   number taken to 16 significant digits, so 0.015 in F8.2 is ".02" although
//   the double lies just below it;
// - a field too narrow drops decimals first, then the "$" or "%", then
//   grouping, and goes to exponent notation only when no digits fit.
#include "spss/QOVSPSSNumbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "spss/QOVSPSS.h"
#include "spss/QOVSPSSFormat.h"

namespace {

// How a format decorates its digits.
struct TStyle {
  const char* Prefix = "";
  const char* Suffix = "";
  char Grouping = 0;  // 0: no grouping
  char Point = '.';
};

TStyle StyleOf(int type) {
  switch (type) {
    case kFormatCOMMA: return {"", "", ',', '.'};
    case kFormatDOT: return {"", "", '.', ','};
    case kFormatDOLLAR: return {"$", "", ',', '.'};
    case kFormatPCT: return {"", "%", 0, '.'};
    default: return {};  // F, E and the custom currencies without a definition
  }
}

bool IsNumberFormat(int type) {
  switch (type) {
    case kFormatF: case kFormatCOMMA: case kFormatDOT: case kFormatDOLLAR: case kFormatPCT: case kFormatE:
    case kFormatN: case kFormatZ: case kFormatCCA: case kFormatCCB: case kFormatCCC: case kFormatCCD: case kFormatCCE:
      return true;
    default:
      return false;
  }
}

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13,
                             1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22, 1e23, 1e24, 1e25, 1e26, 1e27,
                             1e28, 1e29, 1e30, 1e31, 1e32, 1e33, 1e34, 1e35, 1e36, 1e37, 1e38, 1e39, 1e40};

std::size_t Put(char* out, std::size_t at, const char* text) {
  const std::size_t n = std::strlen(text);
  std::memcpy(out + at, text, n);
  return at + n;
}

// The decimal digits of |x| once, rounded at any number of decimals up to
// the format's on request.
class TDecimalText {
public:
  TDecimalText(double x, int decimals) {
    const double a = std::fabs(x);
    std::size_t n;
    if (decimals + 2 <= kQuickDecimals && (n = Quick(a, decimals)) != 0) {
      // the digits as the exact path below gives them
    } else if (decimals == 0) {
      // Whole numbers: half away from zero on the binary value.
      n = static_cast<std::size_t>(std::to_chars(Text_, Text_ + kRoom, std::round(a), std::chars_format::fixed, 0).ptr - Text_);
    } else {
      n = Fixed(a, decimals + 2);
      // Two digits past the rounding place reading "50" may be a tie the
      // double only misses in its 17th digit: decide on 16 significant digits.
      if (Text_[n - 2] == '5' && Text_[n - 1] == '0') {
        int binaryExponent = 0;
        std::frexp(a, &binaryExponent);
        const int more = 16 - binaryExponent * 3 / 10;
        if (more > decimals + 2) n = Fixed(a, std::min(more, 40));
      }
    }
    const char* point = static_cast<const char*>(std::memchr(Text_, '.', n));
    Int_ = point ? static_cast<int>(point - Text_) : static_cast<int>(n);
    Digits_ = 0;
    for (std::size_t i = 0; i < n; ++i)
      if (Text_[i] != '.') Text_[Digits_++] = Text_[i];
    // No leading zero: ".5", not "0.5".
    if (Int_ == 1 && Text_[0] == '0') {
      std::memmove(Text_, Text_ + 1, static_cast<std::size_t>(--Digits_));
      Int_ = 0;
    }
    Negative_ = x < 0;
  }

  // The digits rounded to `decimals` (at most the ones asked for at
  // construction) into `digits`; returns how many are integer digits, and
  // whether the value shows negative (a value that rounds to zero does not).
  int Round(int decimals, char* digits, int& count, bool& negative) const {
    count = Int_ + decimals;
    std::memcpy(digits, Text_, static_cast<std::size_t>(count));
    int intDigits = Int_;
    if (count < Digits_ && Text_[count] >= '5' && RoundUpDigits(digits, count)) ++intDigits;
    bool zero = true;
    for (int i = 0; i < count && zero; ++i) zero = digits[i] == '0';
    negative = Negative_ && !zero;
    if (count == 0) {  // nothing before the point and no decimals: "0"
      digits[0] = '0';
      count = intDigits = 1;
    }
    return intDigits;
  }

private:
  static constexpr std::size_t kRoom = 96;
  static constexpr int kQuickDecimals = 9;
  // The common case without to_chars: |x| scaled to the digits wanted is
  // below 10^11, where one multiplication errs by far less than the margin
  // kept around a tie; near a tie, or on a "50" the exact path looks at
  // again, 0 sends it there.
  std::size_t Quick(double a, int decimals) {
    static constexpr std::uint64_t kScale[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
    const int places = decimals == 0 ? 0 : decimals + 2;
    const double s = a * kPow10[places];
    if (!(s < 1e11)) return 0;  // NaN too
    auto n = static_cast<std::uint64_t>(s);
    const double frac = s - static_cast<double>(n);
    if (frac > 0.4999 && frac < 0.5001) return 0;
    // Whole numbers round half away from zero; a tie lies inside the margin anyway.
    if (frac > 0.5) ++n;
    if (places > 0 && n % 100 == 50) return 0;
    const std::uint64_t whole = n / kScale[places];
    std::size_t len = static_cast<std::size_t>(std::to_chars(Text_, Text_ + kRoom, whole).ptr - Text_);
    if (places > 0) {
      Text_[len++] = '.';
      std::uint64_t part = n - whole * kScale[places];
      for (int i = places - 1; i >= 0; --i) {
        Text_[len + static_cast<std::size_t>(i)] = static_cast<char>('0' + part % 10);
        part /= 10;
      }
      len += static_cast<std::size_t>(places);
    }
    return len;
  }
  std::size_t Fixed(double a, int decimals) {
    return static_cast<std::size_t>(std::to_chars(Text_, Text_ + kRoom, a, std::chars_format::fixed, decimals).ptr - Text_);
  }
  char Text_[kRoom + 4];
  int Int_ = 0, Digits_ = 0;
  bool Negative_ = false;
};

// Fixed-point text with the format's decorations, dropping decimals until it
// fits; 0 when even no decimals fit. `withAffixes` refuses a text without
// the "$" or "%" (the first try; the second lets them go).
std::size_t DecimalText(const TDecimalText& number, const TSPSSPrintFormat& f, const TStyle& style,
                        bool withAffixes, char* out) {
  const int affixes = static_cast<int>(std::strlen(style.Prefix) + std::strlen(style.Suffix));
  char digits[128];
  for (int decimals = f.Decimals; decimals >= 0; --decimals) {
    int count = 0;
    bool negative = false;
    const int intDigits = number.Round(decimals, digits, count, negative);
    int width = intDigits + (decimals > 0 ? decimals + 1 : 0) + (negative ? 1 : 0);
    if (width > f.Width) continue;
    const bool addAffixes = width + affixes <= f.Width;
    if (!addAffixes && withAffixes) continue;
    if (addAffixes) width += affixes;
    // Grouping needs room for every separator, and is not used where the
    // format's decimals were all dropped.
    const int separators = (intDigits - 1) / 3;
    const bool group = style.Grouping != 0 && intDigits > 3 && (f.Decimals == 0 || decimals > 0) &&
                       width + separators <= f.Width;
    std::size_t n = 0;
    if (negative) out[n++] = '-';
    if (addAffixes) n = Put(out, n, style.Prefix);
    for (int i = 0; i < intDigits; ++i) {
      if (group && i > 0 && (intDigits - i) % 3 == 0) out[n++] = style.Grouping;
      out[n++] = digits[i];
    }
    if (decimals > 0) {
      out[n++] = style.Point;
      std::memcpy(out + n, digits + intDigits, static_cast<std::size_t>(decimals));
      n += static_cast<std::size_t>(decimals);
    }
    if (addAffixes) n = Put(out, n, style.Suffix);
    return n;
  }
  return 0;
}

// Exponent notation with as many digits as the field holds (at most 16), a
// three-digit exponent; 0 when the field is narrower than 6 characters.
std::size_t ScientificText(double x, const TSPSSPrintFormat& f, const TStyle& style, bool withAffixes, char* out) {
  const bool negative = x < 0;
  int width = 6 + (negative ? 1 : 0);
  if (width > f.Width) return 0;
  const int affixes = static_cast<int>(std::strlen(style.Prefix) + std::strlen(style.Suffix));
  const bool addAffixes = width + affixes <= f.Width;
  if (withAffixes && !addAffixes) return 0;
  if (addAffixes) width += affixes;
  int fraction = std::min({f.Decimals + 1, f.Width - width, 16});
  // A lone point after the digit only in E, which promises one.
  if (f.Type != kFormatE && fraction == 1) fraction = 0;
  std::size_t n = 0;
  if (negative) out[n++] = '-';
  if (addAffixes) n = Put(out, n, style.Prefix);
  char sci[64];
  const int precision = std::max(fraction - 1, 0);
  const char* end = std::to_chars(sci, sci + sizeof sci, std::fabs(x), std::chars_format::scientific, precision).ptr;
  const char* e = std::find(static_cast<const char*>(sci), end, 'e');
  for (const char* p = sci; p < e; ++p) out[n++] = *p == '.' ? style.Point : *p;
  if (fraction == 1) out[n++] = style.Point;
  out[n++] = 'E';
  int exponent = 0;
  std::from_chars(e + (e[1] == '+' ? 2 : 1), end, exponent);
  out[n++] = exponent < 0 ? '-' : '+';
  exponent = std::abs(exponent);
  out[n++] = static_cast<char>('0' + exponent / 100);
  out[n++] = static_cast<char>('0' + exponent / 10 % 10);
  out[n++] = static_cast<char>('0' + exponent % 10);
  if (addAffixes) n = Put(out, n, style.Suffix);
  return n;
}

// N and Z: the digits of x scaled by its decimals, zero-filled to the width;
// Z marks a negative value in its last digit ("}" for 0, "J" to "R" for 1 to 9).
std::size_t ZonedText(double x, const TSPSSPrintFormat& f, char* out) {
  const double scaled = x * (f.Decimals <= 40 ? kPow10[f.Decimals] : std::pow(10.0, f.Decimals));
  if (f.Type == kFormatN && scaled < 0) {
    out[0] = '.';
    return 1;
  }
  const double whole = std::fabs(std::round(scaled));
  if (!(std::fabs(scaled) < (f.Width <= 40 ? kPow10[f.Width] : std::pow(10.0, f.Width)))) return 0;
  char digits[64];
  const auto n = static_cast<int>(std::to_chars(digits, digits + sizeof digits, whole, std::chars_format::fixed, 0).ptr - digits);
  if (n > f.Width) return 0;
  const std::size_t zeros = static_cast<std::size_t>(f.Width - n);
  std::memset(out, '0', zeros);
  std::memcpy(out + zeros, digits, static_cast<std::size_t>(n));
  if (f.Type == kFormatZ && scaled < 0 && whole != 0) {
    char& last = out[f.Width - 1];
    last = "}JKLMNOPQR"[last - '0'];
  }
  return static_cast<std::size_t>(f.Width);
}

// Infinities and NaN (no SPSS program writes them, a damaged file may hold them).
std::size_t NonFiniteText(double x, const TSPSSPrintFormat& f, TNumberFit fit, char* out) {
  const char* text = std::isnan(x) ? "NaN" : x > 0 ? "+Infinity" : "-Infinity";
  const std::size_t n = std::strlen(text);
  if (n > static_cast<std::size_t>(f.Width) && fit == TNumberFit::AsFormat) {
    std::memset(out, '*', static_cast<std::size_t>(f.Width));
    return static_cast<std::size_t>(f.Width);
  }
  std::memcpy(out, text, n);
  return n;
}

double ReadBack(const char* text, std::size_t n) {
  double v = 0;
  const auto r = std::from_chars(text, text + n, v);
  return r.ec == std::errc() && r.ptr == text + n ? v : std::nan("");
}

}  // namespace

std::size_t FixedNumberTo(double x, int decimals, char* out) {
  const TDecimalText number(x, decimals);
  char digits[128];
  int count = 0;
  bool negative = false;
  const int intDigits = number.Round(decimals, digits, count, negative);
  std::size_t n = 0;
  if (negative) out[n++] = '-';
  std::memcpy(out + n, digits, static_cast<std::size_t>(intDigits));
  n += static_cast<std::size_t>(intDigits);
  if (decimals > 0) {
    out[n++] = '.';
    std::memcpy(out + n, digits + intDigits, static_cast<std::size_t>(decimals));
    n += static_cast<std::size_t>(decimals);
  }
  return n;
}

namespace {

// The shortest text of x when it has at most a few decimals, as to_chars
// writes it; 0 for any other x. A decimal n / 10^k with n below 2^50 is the
// only one of its decimals to read back to x, and the nearest whole number
// to x * 10^k is n whenever there is one, so the first k that reads back
// gives the fewest digits.
std::size_t QuickShortest(double x, char* out) {
  const double a = std::fabs(x);
  if (!(a >= 1e-3)) return 0;
  constexpr double kLimit = 1125899906842624.0;  // 2^50
  for (int k = 0; k <= 6; ++k) {
    const double s = a * kPow10[k];
    if (!(s < kLimit)) return 0;
    const double n = std::nearbyint(s);
    if (n / kPow10[k] != a) continue;
    char digits[24];
    const auto whole = static_cast<std::uint64_t>(n);
    const int count = static_cast<int>(std::to_chars(digits, digits + sizeof digits, whole).ptr - digits);
    // Significant digits and the exponent of the first one, for the length
    // of the exponent form that to_chars would take instead when shorter.
    int significant = count;
    while (significant > 1 && digits[significant - 1] == '0') --significant;
    int lead = 0;
    while (lead < count - 1 && digits[lead] == '0') ++lead;
    significant -= lead;
    const int exponent = count - 1 - lead - k;
    const int exponentDigits = std::abs(exponent) >= 100 ? 3 : 2;
    const int scientific = significant + (significant > 1 ? 1 : 0) + 2 + exponentDigits;
    const int intDigits = std::max(count - k, 1);
    const int fixed = intDigits + (k > 0 ? k + 1 : 0);
    if (fixed > scientific) return 0;
    std::size_t len = 0;
    if (std::signbit(x)) out[len++] = '-';
    if (count <= k) {
      out[len++] = '0';
      out[len++] = '.';
      for (int i = count; i < k; ++i) out[len++] = '0';
      std::memcpy(out + len, digits, static_cast<std::size_t>(count));
      return len + static_cast<std::size_t>(count);
    }
    std::memcpy(out + len, digits, static_cast<std::size_t>(count - k));
    len += static_cast<std::size_t>(count - k);
    if (k > 0) {
      out[len++] = '.';
      std::memcpy(out + len, digits + count - k, static_cast<std::size_t>(k));
      len += static_cast<std::size_t>(k);
    }
    return len;
  }
  return 0;
}

}  // namespace

std::size_t ShortestNumberTo(double x, char* out) {
  if (IsSystemMissing(x)) return 0;
  if (const std::size_t n = QuickShortest(x, out)) return n;
  char* end = std::to_chars(out, out + 32, x).ptr;
  for (char* p = out; p < end; ++p)
    if (*p == 'e') *p = 'E';
  return static_cast<std::size_t>(end - out);
}

std::size_t FormatNumberTo(const TSPSSPrintFormat& format, double x, char* out, TNumberFit fit) {
  if (IsSystemMissing(x)) return 0;
  TSPSSPrintFormat f = format;
  if (IsDateTimeFormat(f.Type)) return FormatDateTimeTo(f.Type, f.Width, f.Decimals, x, out);
  if (!IsNumberFormat(f.Type)) f.Type = kFormatF;
  f.Width = std::clamp(f.Width, 1, 40);
  f.Decimals = std::clamp(f.Decimals, 0, 16);
  if (!std::isfinite(x)) return NonFiniteText(x, f, fit, out);
  // Plain F far from a tie, fitting its width: the fixed text is the shown
  // one (no leading zero, no sign on a value that rounds to zero).
  if (f.Type == kFormatF)
    if (const int quick = FormatFixedText(x, f.Width, f.Decimals, out)) return static_cast<std::size_t>(quick);
  std::size_t n = 0;
  bool exponent = false;
  if (f.Type == kFormatN || f.Type == kFormatZ) {
    n = ZonedText(x, f, out);
  } else {
    const TStyle style = StyleOf(f.Type);
    if (f.Type != kFormatE && std::fabs(x) < 1.5 * kPow10[f.Width]) {
      const TDecimalText number(x, f.Decimals);
      n = DecimalText(number, f, style, true, out);
      if (n == 0 && (n = ScientificText(x, f, style, true, out)) != 0) exponent = true;
      if (n == 0) n = DecimalText(number, f, style, false, out);
    }
    if (n == 0 && (n = ScientificText(x, f, style, false, out)) != 0) exponent = true;
  }
  if (fit == TNumberFit::Whole && (n == 0 || (exponent && f.Type != kFormatE))) {
    // An exponent that reads back to the value itself ("1E+300") is kept.
    if (n > 0 && ReadBack(out, n) == x) return n;
    return ShortestNumberTo(x, out);
  }
  if (n == 0) {
    std::memset(out, '*', static_cast<std::size_t>(f.Width));
    return static_cast<std::size_t>(f.Width);
  }
  return n;
}

std::string FormatNumber(const TSPSSPrintFormat& format, double x, TNumberFit fit) {
  char buf[320];  // a date format may be as wide as a file says
  return std::string(buf, FormatNumberTo(format, x, buf, fit));
}

TSPSSPrintFormat ShownFormatOf(const TQOVSPSSVar& var) {
  TSPSSPrintFormat f;
  if (DisplayFormatOf(var, f.Type, f.Width, f.Decimals)) return f;
  if (IsNumberFormat(var.PrintType) && var.PrintWidth > 0) {
    // A field too narrow for its own decimals (F1.2 in real files) is widened
    // as PSPP widens it, so the decimals show.
    f = {var.PrintType, var.PrintWidth, std::clamp(var.PrintDecimals, 0, 16)};
    const int room = f.Type == kFormatE ? 7 : f.Type == kFormatDOLLAR || f.Type == kFormatPCT ? 3 : 2;
    if (f.Decimals > 0) f.Width = std::max(f.Width, f.Decimals + room);
    return f;
  }
  return {kFormatF, var.Width > 0 ? var.Width : 8, std::max(var.Decimals, 0)};
}

std::size_t ShownNumberTo(const TQOVSPSSVar& var, double x, char* out, TNumberFit fit) {
  return FormatNumberTo(ShownFormatOf(var), x, out, fit);
}

std::string ShownNumber(const TQOVSPSSVar& var, double x, TNumberFit fit) {
  return FormatNumber(ShownFormatOf(var), x, fit);
}

std::string ShownMissingText(const TQOVSPSSVar& var) {
  if (var.IsString) return var.MissingText();
  auto text = [&var](const TSPSSRawValue& raw) {
    const double x = RawToDouble(raw);
    if (x == LowestValue) return std::string("LOWEST");
    if (x == HighestValue) return std::string("HIGHEST");
    return ShownNumber(var, x);
  };
  std::string t;
  const int n = std::min<int>(var.MissingCount, 3);
  for (int i = 0; i < n; ++i) {
    if (i > 0) t += var.MissingRange && i == 1 ? " thru " : ", ";
    t += text(var.MissingValues[static_cast<std::size_t>(i)]);
  }
  return t;
}
