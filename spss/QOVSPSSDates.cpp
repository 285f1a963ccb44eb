// Dates and times in their SPSS formats: a date is seconds since midnight of
// 14 October 1582 (the first day of the Gregorian calendar), a time is seconds.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "spss/QOVSPSS.h"

namespace {

constexpr double kDay = 86400.0;
// Days from 14 Oct 1582 to 1 Jan 1970.
constexpr std::int64_t kDaysTo1970 = 141428;

constexpr const char* kMonthAbbr[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                        "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
constexpr const char* kMonthNames[12] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
                                         "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};
constexpr const char* kWeekdayNames[7] = {"SUNDAY", "MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY", "SATURDAY"};

// Proleptic Gregorian date of a day number counted from 1 Jan 1970 (eras of
// 400 years, March-based years so that the leap day ends the year).
void CivilFromDays(std::int64_t z, std::int64_t& year, int& month, int& day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// A text built left to right in a fixed buffer; reports overflow instead of
// writing past the field width.
class TOut {
public:
  TOut(char* buf, int width) : Buf_(buf), Width_(width) {}
  int Len() const { return Len_; }
  bool Fits() const { return Len_ <= Width_; }
  void Char(char c) {
    if (Len_ < Width_) Buf_[Len_] = c;
    ++Len_;
  }
  void Text(const char* s) {
    while (*s) Char(*s++);
  }
  // n in decimal with at least minDigits digits (leading zeros).
  void Number(std::uint64_t n, int minDigits) {
    char tmp[24];
    int k = 0;
    do {
      tmp[k++] = static_cast<char>('0' + n % 10);
      n /= 10;
    } while (n > 0);
    while (k < minDigits) tmp[k++] = '0';
    while (k > 0) Char(tmp[--k]);
  }
  char* Buf_;

private:
  int Width_;
  int Len_ = 0;
};

std::size_t Overflow(int width, char* out) {
  std::memset(out, '*', static_cast<std::size_t>(width));
  return static_cast<std::size_t>(width);
}

// Appends a year: four digits, or two when the format is short, which must
// then lie in the hundred years from epoch.
bool Year(TOut& o, std::int64_t year, bool fourDigits, int epoch) {
  if (fourDigits) {
    if (year > 9999) return false;
    o.Number(static_cast<std::uint64_t>(year), 4);
    return true;
  }
  const std::int64_t offset = year - epoch;
  if (offset < 0 || offset > 99) return false;
  o.Number(static_cast<std::uint64_t>(year % 100), 2);
  return true;
}

// The seconds after the minutes, as much of them as the width leaves room
// for. s is the seconds within the minute (0 <= s < 60). Returns false when
// the seconds round up to a whole minute: the caller carries and renders again.
bool Seconds(TOut& o, double s, int width, int decimals) {
  const int excess = width - o.Len();
  if (excess == 3 || excess == 4 || (excess >= 5 && decimals <= 0)) {
    o.Char(':');
    o.Number(static_cast<std::uint64_t>(s), 2);  // whole seconds are cut, not rounded
  } else if (excess >= 5) {
    const int d = std::min({decimals, excess - 4, 16});  // beyond 16 a double has no digits to show
    char tmp[64];
    auto r = std::to_chars(tmp, tmp + sizeof tmp, s, std::chars_format::fixed, d);
    const int n = static_cast<int>(r.ptr - tmp);
    // "60.00": the rounding reached the next minute.
    if (n >= 2 && (n == 2 || tmp[2] == '.') && tmp[0] == '6' && tmp[1] == '0') return false;
    o.Char(':');
    if (n < d + 3) o.Char('0');
    for (int i = 0; i < n; ++i) o.Char(tmp[i]);
  }
  return true;
}

}  // namespace

bool IsDateTimeFormat(int formatType) {
  switch (formatType) {
    case kFormatDATE: case kFormatTIME: case kFormatDATETIME: case kFormatADATE: case kFormatJDATE: case kFormatDTIME: case kFormatWKDAY: case kFormatMONTH:
    case kFormatMOYR: case kFormatQYR: case kFormatWKYR: case kFormatEDATE: case kFormatSDATE: case kFormatMTIME: case kFormatYMDHMS:
      return true;
    default:
      return false;
  }
}

int DefaultDateEpoch() {
  static const int epoch = [] {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return tm.tm_year + 1900 - 69;
  }();
  return epoch;
}

std::size_t FormatDateTimeTo(int formatType, int width, int decimals, double x, char* out, int epoch) {
  if (width <= 0 || std::isnan(x) || IsSystemMissing(x)) return 0;
  if (std::isinf(x)) return Overflow(width, out);

  if (formatType == kFormatWKDAY || formatType == kFormatMONTH) {
    const int count = formatType == kFormatWKDAY ? 7 : 12;
    if (!(x >= 1 && x < count + 1)) return 0;  // no such day or month
    const char* name = (formatType == kFormatWKDAY ? kWeekdayNames : kMonthNames)[static_cast<int>(x) - 1];
    const std::size_t n = std::min(std::strlen(name), static_cast<std::size_t>(width));
    std::memcpy(out, name, n);
    return n;
  }
  if (!IsDateTimeFormat(formatType)) return 0;

  const bool isDate = IsDateFormat(formatType);
  if (isDate && x <= 0) return 0;  // before the calendar begins
  // Far beyond any width: also keeps the day count inside 64 bits.
  if (std::fabs(x) >= 1e17) return Overflow(width, out);

  TOut o(out, width);
  double rest = std::fabs(x);  // seconds still to show
  if (isDate) {
    const double secOfDay = std::fmod(x, kDay);
    const auto days = static_cast<std::int64_t>((x - secOfDay) / kDay);
    rest = secOfDay;
    std::int64_t year;
    int month, day;
    CivilFromDays(days - kDaysTo1970, year, month, day);
    const int yday = static_cast<int>(days - kDaysTo1970 - DaysFromCivil(year, 1, 1)) + 1;
    bool ok = true;
    switch (formatType) {
      case kFormatDATE:
        o.Number(static_cast<std::uint64_t>(day), 2);
        o.Char('-');
        o.Text(kMonthAbbr[month - 1]);
        o.Char('-');
        ok = Year(o, year, width >= 11, epoch);
        break;
      case kFormatADATE:
        o.Number(static_cast<std::uint64_t>(month), 2);
        o.Char('/');
        o.Number(static_cast<std::uint64_t>(day), 2);
        o.Char('/');
        ok = Year(o, year, width >= 10, epoch);
        break;
      case kFormatEDATE:
        o.Number(static_cast<std::uint64_t>(day), 2);
        o.Char('.');
        o.Number(static_cast<std::uint64_t>(month), 2);
        o.Char('.');
        ok = Year(o, year, width >= 10, epoch);
        break;
      case kFormatSDATE:
        ok = Year(o, year, width >= 10, epoch);
        o.Char('/');
        o.Number(static_cast<std::uint64_t>(month), 2);
        o.Char('/');
        o.Number(static_cast<std::uint64_t>(day), 2);
        break;
      case kFormatJDATE:
        ok = Year(o, year, width >= 7, epoch);
        o.Number(static_cast<std::uint64_t>(yday), 3);
        break;
      case kFormatQYR:
        o.Number(static_cast<std::uint64_t>((month - 1) / 3 + 1), 1);
        o.Text(" Q ");
        ok = Year(o, year, width >= 8, epoch);
        break;
      case kFormatMOYR:
        o.Text(kMonthAbbr[month - 1]);
        o.Char(' ');
        ok = Year(o, year, width >= 8, epoch);
        break;
      case kFormatWKYR:
        o.Number(static_cast<std::uint64_t>((yday - 1) / 7 + 1), 1);
        o.Text(" WK ");
        // The week number takes two places in the format's width.
        ok = Year(o, year, width >= 10, epoch);
        break;
      case kFormatDATETIME:
        o.Number(static_cast<std::uint64_t>(day), 2);
        o.Char('-');
        o.Text(kMonthAbbr[month - 1]);
        o.Char('-');
        if (!Year(o, year, true, epoch)) o.Text("****");
        o.Char(' ');
        break;
      case kFormatYMDHMS:
        if (!Year(o, year, true, epoch)) o.Text("****");
        o.Char('-');
        o.Number(static_cast<std::uint64_t>(month), 2);
        o.Char('-');
        o.Number(static_cast<std::uint64_t>(day), 2);
        o.Char(' ');
        break;
    }
    if (!ok) return Overflow(width, out);
    if (formatType != kFormatDATETIME && formatType != kFormatYMDHMS) {
      // Week numbers below 10 leave their second place blank.
      const int len = o.Len() + (formatType == kFormatWKYR && (yday - 1) / 7 + 1 < 10 ? 1 : 0);
      return len <= width ? static_cast<std::size_t>(o.Len()) : Overflow(width, out);
    }
  } else if (x < 0) {
    o.Char('-');
  }

  // The time part: [days ]hours:minutes or minutes, then the seconds.
  const double whole = rest;
  const double s = std::fmod(rest, 60.0);
  const double minutes = (rest - s) / 60.0;
  if (formatType == kFormatMTIME) {
    o.Number(static_cast<std::uint64_t>(minutes), 2);
    if (width - o.Len() < 3) return Overflow(width, out);
  } else {
    double hours = std::floor(minutes / 60.0);
    const double m = minutes - hours * 60.0;
    if (formatType == kFormatDTIME) {
      const double days = std::floor(hours / 24.0);
      o.Number(static_cast<std::uint64_t>(days), 1);
      o.Char(' ');
      hours -= days * 24.0;
    }
    o.Number(static_cast<std::uint64_t>(hours), 2);
    o.Char(':');
    o.Number(static_cast<std::uint64_t>(m), 2);
  }
  if (!o.Fits()) return Overflow(width, out);
  if (!Seconds(o, s, width, decimals)) {
    // Shown rounded, the seconds make a whole minute: show the next minute.
    const double next = whole - s + 60.0;
    return FormatDateTimeTo(formatType, width, decimals, isDate ? x - s + 60.0 : (x < 0 ? -next : next), out, epoch);
  }
  if (!o.Fits()) return Overflow(width, out);
  return static_cast<std::size_t>(o.Len());
}

std::string FormatDateTime(int formatType, int width, int decimals, double x, int epoch) {
  std::string text(static_cast<std::size_t>(std::max(width, 0)) + 64, '\0');
  text.resize(FormatDateTimeTo(formatType, width, decimals, x, text.data(), epoch));
  return text;
}

bool DisplayFormatOf(const TQOVSPSSVar& var, int& formatType, int& width, int& decimals) {
  if (var.IsString) return false;
  if (IsDateTimeFormat(var.PrintType) && var.PrintWidth > 0) {
    formatType = var.PrintType;
    width = var.PrintWidth;
    decimals = var.PrintDecimals;
    return true;
  }
  if (IsDateTimeFormat(var.WriteType)) {
    // No usable print format: the long form of the write format.
    static constexpr struct {
      int type, width;
    } kLong[] = {{kFormatDATE, 11},  {kFormatTIME, 8},   {kFormatDATETIME, 20}, {kFormatADATE, 10}, {kFormatJDATE, 7},  {kFormatDTIME, 11},
                 {kFormatWKDAY, 9},  {kFormatMONTH, 9},  {kFormatMOYR, 8},      {kFormatQYR, 8},    {kFormatWKYR, 10},  {kFormatEDATE, 10},
                 {kFormatSDATE, 10}, {kFormatMTIME, 5},  {kFormatYMDHMS, 19}};
    for (const auto& f : kLong)
      if (f.type == var.WriteType) {
        formatType = f.type;
        width = f.width;
        decimals = 0;
        return true;
      }
  }
  return false;
}

bool HasDateTimeFormat(const TQOVSPSSVar& var) {
  int t, w, d;
  return DisplayFormatOf(var, t, w, d);
}

std::size_t DateTimeTextTo(const TQOVSPSSVar& var, double x, char* out, int epoch) {
  int t, w, d;
  if (!DisplayFormatOf(var, t, w, d)) return 0;
  return FormatDateTimeTo(t, w, d, x, out, epoch);
}

std::string DateTimeText(const TQOVSPSSVar& var, double x, int epoch) {
  int t, w, d;
  if (!DisplayFormatOf(var, t, w, d)) return {};
  return FormatDateTime(t, w, d, x, epoch);
}

namespace {

constexpr double kExactPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Plain decimals ("-12.50", ".5") of at most 15 significant digits: the
// digits as a whole number and a power of ten are both exact doubles, so
// one division rounds as from_chars does. NaN for any other text.
double QuickNumber(std::string_view t) {
  std::size_t i = 0;
  const bool negative = t[0] == '-';
  if (negative) ++i;
  std::uint64_t n = 0;
  int digits = 0, decimals = 0;
  bool point = false, any = false;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (c >= '0' && c <= '9') {
      any = true;
      if (n == 0 && c == '0') {
        if (point) ++decimals;
        continue;
      }
      if (++digits > 15) return std::nan("");
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
      if (point) ++decimals;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return std::nan("");
    }
  }
  if (!any || decimals > 22) return std::nan("");
  const double x = static_cast<double>(n) / kExactPow10[decimals];
  return negative ? -x : x;
}

}  // namespace

double CellNumber(std::string_view field) {
  while (!field.empty() && static_cast<unsigned char>(field.front()) <= ' ') field.remove_prefix(1);
  while (!field.empty() && static_cast<unsigned char>(field.back()) <= ' ') field.remove_suffix(1);
  if (field.empty()) return SystemMissingValue;
  if (field == "LOWEST") return LowestValue;
  if (field == "HIGHEST") return HighestValue;
  if (const double q = QuickNumber(field); !std::isnan(q)) return q;
  double x = 0;
  const char* begin = field.data();
  const char* end = begin + field.size();
  // from_chars takes neither "-.5" nor ".5" with a sign in front of the point.
  char tmp[64];
  if (field.size() < sizeof tmp - 1 && (field[0] == '.' || (field.size() > 1 && field[0] == '-' && field[1] == '.'))) {
    std::size_t k = 0;
    if (field[0] == '-') tmp[k++] = '-';
    tmp[k++] = '0';
    for (std::size_t i = field[0] == '-' ? 1 : 0; i < field.size(); ++i) tmp[k++] = field[i];
    begin = tmp;
    end = tmp + k;
  }
  auto r = std::from_chars(begin, end, x);
  if (r.ec != std::errc() || r.ptr != end) return std::nan("");
  return x;
}

// ---------------------------------------------------------------- reading dates

namespace {

// A date or time text cut into its numbers and words; the separators are
// dropped, except that a '.' right after the seconds begins their fraction.
struct TDateParts {
  struct TPart {
    bool Word = false;
    std::string Text;  // a word in capitals, or a number's digits
    double Value = 0;  // a number's value, the fraction of the seconds included
  };
  std::vector<TPart> Parts;
  bool Negative = false;  // a time that begins with '-'

  bool Read(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    if (i < text.size() && text[i] == '-') {
      Negative = true;
      ++i;
    }
    char last = 0;  // the separator before the current part
    while (i < text.size()) {
      const char c = text[i];
      if (c >= '0' && c <= '9') {
        TPart p;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') p.Text += text[i++];
        // Seconds (after a ':') may have a fraction.
        std::size_t end = i;
        if (last == ':' && i + 1 < text.size() && text[i] == '.' && text[i + 1] >= '0' && text[i + 1] <= '9') {
          end = i + 1;
          while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        }
        if (p.Text.size() > 15) return false;
        std::from_chars(text.data() + (i - p.Text.size()), text.data() + end, p.Value);
        i = end;
        Parts.push_back(std::move(p));
        last = 0;
      } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
        TPart p;
        p.Word = true;
        while (i < text.size() && ((text[i] >= 'A' && text[i] <= 'Z') || (text[i] >= 'a' && text[i] <= 'z')))
          p.Text += static_cast<char>(text[i++] & ~0x20);
        // The 'T' of ISO between a date and a time is a separator.
        if (p.Text == "T" && !Parts.empty() && i < text.size() && text[i] >= '0' && text[i] <= '9') {
          last = ' ';
          continue;
        }
        Parts.push_back(std::move(p));
        last = 0;
      } else if (c == '-' || c == '/' || c == '.' || c == ':' || c == ' ' || c == ',') {
        if (last == 0 || c != ' ') last = c;
        ++i;
      } else {
        return false;
      }
    }
    return !Parts.empty();
  }
};

// A month by its number, its name or the name's first three letters; 0 for none.
int MonthOf(const TDateParts::TPart& p) {
  if (!p.Word) return p.Value >= 1 && p.Value <= 12 && p.Value == std::floor(p.Value) ? static_cast<int>(p.Value) : 0;
  for (int m = 0; m < 12; ++m)
    if (p.Text == kMonthAbbr[m] || p.Text == kMonthNames[m]) return m + 1;
  return 0;
}

// A year of four digits, or of two within the hundred years from `epoch`.
bool YearOf(const TDateParts::TPart& p, int epoch, std::int64_t& year) {
  if (p.Word || p.Value != std::floor(p.Value)) return false;
  if (p.Text.size() == 4) {
    year = static_cast<std::int64_t>(p.Value);
    return year >= 1582;
  }
  if (p.Text.size() > 2) return false;
  year = epoch - epoch % 100 + static_cast<std::int64_t>(p.Value);
  if (year < epoch) year += 100;
  return true;
}

bool WholeIn(const TDateParts::TPart& p, double lo, double hi) {
  return !p.Word && p.Value == std::floor(p.Value) && p.Value >= lo && p.Value <= hi;
}

// Seconds of a day's date (from 14 Oct 1582, as the values are).
bool DateSeconds(std::int64_t year, int month, int day, double& x) {
  if (month < 1 || month > 12 || day < 1) return false;
  const std::int64_t days = DaysFromCivil(year, month, day);
  std::int64_t y;
  int m, d;
  CivilFromDays(days, y, m, d);
  if (y != year || m != month || d != day) return false;  // no such day (31 April)
  // Before 14 Oct 1582 too (the start of a quarter, a month, a year that
  // began earlier): a bound to compare with, though no value shows there.
  x = static_cast<double>(days + kDaysTo1970) * kDay;
  return true;
}

// Hours, minutes and optional seconds from parts[from]; hours up to `most`.
bool ClockSeconds(const std::vector<TDateParts::TPart>& parts, std::size_t from, double most, double& x) {
  const std::size_t n = parts.size() - from;
  if (n < 2 || n > 3) return false;
  if (!WholeIn(parts[from], 0, most) || !WholeIn(parts[from + 1], 0, 59)) return false;
  double s = 0;
  if (n == 3) {
    if (parts[from + 2].Word || !(parts[from + 2].Value >= 0 && parts[from + 2].Value < 60)) return false;
    s = parts[from + 2].Value;
  }
  x = parts[from].Value * 3600 + parts[from + 1].Value * 60 + s;
  return true;
}

}  // namespace

bool ParseDateTimeText(const TQOVSPSSVar& var, std::string_view text, double& x, int epoch) {
  int type, width, decimals;
  if (!DisplayFormatOf(var, type, width, decimals)) return false;
  TDateParts d;
  if (!d.Read(text)) return false;
  const std::vector<TDateParts::TPart>& p = d.Parts;
  if (type == kFormatWKDAY || type == kFormatMONTH) {
    if (p.size() != 1 || !p[0].Word || d.Negative) return false;
    const int count = type == kFormatWKDAY ? 7 : 12;
    for (int i = 0; i < count; ++i) {
      const std::string_view name = (type == kFormatWKDAY ? kWeekdayNames : kMonthNames)[i];
      if (p[0].Text.size() >= 2 && name.substr(0, p[0].Text.size()) == p[0].Text) {
        x = i + 1;
        return true;
      }
    }
    return false;
  }
  if (!IsDateFormat(type)) {
    // Times: [-][days ]hours:minutes[:seconds], or minutes:seconds.
    double t = 0;
    bool ok = false;
    if (type == kFormatMTIME) {
      ok = p.size() == 2 && WholeIn(p[0], 0, 1e15) && !p[1].Word && p[1].Value >= 0 && p[1].Value < 60;
      t = ok ? p[0].Value * 60 + p[1].Value : 0;
    } else if (type == kFormatDTIME && p.size() >= 3 && WholeIn(p[0], 0, 1e15)) {
      ok = ClockSeconds(p, 1, 23, t);
      t += p[0].Value * kDay;
    } else {
      ok = ClockSeconds(p, 0, 1e15, t);
    }
    if (!ok) return false;
    x = d.Negative ? -t : t;
    return true;
  }
  if (d.Negative) return false;
  std::int64_t year = 0;
  int month = 0, day = 0;
  std::size_t rest = 3;  // where a time of day begins
  // ISO first, whatever the format: 2020-01-31[ 12:00[:00]].
  if (p.size() >= 3 && !p[0].Word && p[0].Text.size() == 4 && YearOf(p[0], epoch, year) && WholeIn(p[1], 1, 12) &&
      WholeIn(p[2], 1, 31)) {
    month = static_cast<int>(p[1].Value);
    day = static_cast<int>(p[2].Value);
  } else {
    // The format's own order of day, month and year.
    auto dmy = [&](std::size_t di, std::size_t mi, std::size_t yi) {
      if (p.size() < 3 || !WholeIn(p[di], 1, 31)) return false;
      month = MonthOf(p[mi]);
      day = static_cast<int>(p[di].Value);
      return month > 0 && YearOf(p[yi], epoch, year);
    };
    bool ok = false;
    switch (type) {
      case kFormatDATE:
      case kFormatDATETIME:
      case kFormatEDATE:
        ok = dmy(0, 1, 2);
        break;
      case kFormatADATE:
        ok = dmy(1, 0, 2);
        break;
      case kFormatSDATE:
      case kFormatYMDHMS:
        ok = dmy(2, 1, 0);
        break;
      case kFormatMOYR:
        ok = p.size() == 2 && (month = MonthOf(p[0])) > 0 && YearOf(p[1], epoch, year);
        day = 1;
        rest = 2;
        break;
      case kFormatQYR:
        ok = p.size() == 3 && WholeIn(p[0], 1, 4) && p[1].Word && p[1].Text == "Q" && YearOf(p[2], epoch, year);
        month = ok ? static_cast<int>(p[0].Value) * 3 - 2 : 0;
        day = 1;
        break;
      case kFormatWKYR:
        ok = p.size() == 3 && WholeIn(p[0], 1, 53) && p[1].Word && p[1].Text == "WK" && YearOf(p[2], epoch, year);
        if (ok) {
          double first;
          if (!DateSeconds(year, 1, 1, first)) return false;
          x = first + (p[0].Value - 1) * 7 * kDay;
          return true;
        }
        break;
      case kFormatJDATE:
        // yyyyddd or yyddd, one number.
        if (p.size() == 1 && !p[0].Word && (p[0].Text.size() == 7 || p[0].Text.size() == 5)) {
          const std::size_t yd = p[0].Text.size() - 3;
          TDateParts::TPart y{false, p[0].Text.substr(0, yd), 0};
          std::from_chars(y.Text.data(), y.Text.data() + y.Text.size(), y.Value);
          const int yday = std::atoi(p[0].Text.c_str() + yd);
          double first;
          if (!YearOf(y, epoch, year) || yday < 1 || yday > 366 || !DateSeconds(year, 1, 1, first)) return false;
          x = first + (yday - 1) * kDay;
          std::int64_t yy;
          int m, dd;
          CivilFromDays(static_cast<std::int64_t>(x / kDay) - kDaysTo1970, yy, m, dd);
          return yy == year;
        }
        break;
      default:
        break;
    }
    if (!ok) return false;
  }
  if (!DateSeconds(year, month, day, x)) return false;
  if (p.size() == rest) return true;
  double t = 0;
  if (!ClockSeconds(p, rest, 23, t)) return false;
  x += t;
  return true;
}
