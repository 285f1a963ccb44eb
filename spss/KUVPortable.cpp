#include "spss/KUVPortable.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

#include "foundation/QOVCodePage.h"
#include "foundation/QOVLang.h"
#include "foundation/QOVStrings.h"
#include "spss/KUVReader.h"
#include "spss/QOVSPSSFormat.h"

namespace {

constexpr int kLineLength = 80;
constexpr int kSplashLength = 200;
constexpr int kTableLength = 256;
// The first 64 places of the table are control characters, which no file
// needs; writers fill them with anything (PSPP with '0'), so they map nothing.
constexpr int kFirstPrintable = 64;

// The portable character set from place 64 on, as the characters we show;
// 0 where a place has no character of ours (or is reserved). Superscript
// digits and dashes come out as their plain forms.
constexpr std::array<char, kTableLength> PortableCharacters() {
  std::array<char, kTableLength> t{};
  const char* digits = "0123456789";
  for (int i = 0; i < 10; ++i) t[static_cast<std::size_t>(64 + i)] = digits[i];
  for (int i = 0; i < 26; ++i) {
    t[static_cast<std::size_t>(74 + i)] = static_cast<char>('A' + i);
    t[static_cast<std::size_t>(100 + i)] = static_cast<char>('a' + i);
  }
  const char* punctuation = " .<(+|&[]!$*);^-/|,%_>?`:#@'=\"";  // places 126 to 155
  for (int i = 0; punctuation[i]; ++i) t[static_cast<std::size_t>(126 + i)] = punctuation[i];
  t[162] = '~';
  t[163] = '-';
  for (int i = 0; i < 10; ++i) t[static_cast<std::size_t>(167 + i)] = digits[i];
  t[180] = '-';
  t[181] = '(';
  t[182] = ')';
  t[184] = '{';
  t[185] = '}';
  t[186] = '\\';
  return t;
}
constexpr std::array<char, kTableLength> kPortableCharacters = PortableCharacters();

// A fault of the file at a place; becomes an error or a warning.
struct TPorFault {
  std::string_view Polish, English;
  std::int64_t Line;
  int Column;
};

constexpr std::string_view kCutPl = "plik urywa się (jest ucięty)";
constexpr std::string_view kCutEn = "the file ends here (it is cut short)";
constexpr std::string_view kNumberPl = "tu powinna być liczba (cyfry 0-9 i A-T zakończone znakiem /)";
constexpr std::string_view kNumberEn = "a number was expected here (digits 0-9 and A-T ended by /)";
constexpr std::string_view kRangePl = "liczba poza dopuszczalnym zakresem";
constexpr std::string_view kRangeEn = "a number out of the allowed range";

std::string PlacedText(const TPorFault& f, std::string_view plTail = {}, std::string_view enTail = {}) {
  std::string text = "<PLK>Wiersz %s, kolumna %s: ";
  text.append(f.Polish).append(plTail).append(".<ENU>Line %s, column %s: ").append(f.English).append(enTail).append(".");
  return text;
}

// Base-30 digit values by character, -1 for any other character.
constexpr std::array<std::int8_t, kTableLength> Base30Digits() {
  std::array<std::int8_t, kTableLength> t{};
  for (auto& d : t) d = -1;
  for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - '0');
  for (int c = 'A'; c <= 'T'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'A' + 10);
  return t;
}
constexpr std::array<std::int8_t, kTableLength> kBase30Digits = Base30Digits();

int Base30Digit(int c) { return c < 0 ? -1 : kBase30Digits[static_cast<std::size_t>(c)]; }

// Behind the translated characters: a line end, which translation takes
// out, so that it never stands for a character of the file.
constexpr std::uint8_t kEnd = '\n';

constexpr std::uint64_t kBlanks = 0x2020202020202020u;
constexpr std::uint64_t kHighBits = 0x8080808080808080u;

// In extended precision, so that the one rounding to a double is the last
// step: the common small powers exactly.
long double Power30(int e) {
  static const auto kPowers = [] {
    std::array<long double, 17> p{};
    p[0] = 1;
    for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 30;
    return p;
  }();
  if (e >= 0 && e < static_cast<int>(kPowers.size())) return kPowers[static_cast<std::size_t>(e)];
  return std::pow(30.0L, static_cast<long double>(e));
}

}  // namespace

// The file's characters through its translation table as one flat run in a
// buffer: line ends taken out and short lines filled with blanks to 80
// columns, so that the parsers step through plain memory with no count of
// lines and columns. Every line is 80 characters of the run, which gives
// back the line and column of any character; where each line of the buffer
// begins in the file gives back the offset, for checkpoints.
class TKUVPortableCases::TText {
public:
  explicit TText(const TKUVByteSource& source) : Source_(source), Raw_(kRawSize), Flat_(kFlatSize + 1) {
    for (int b = 0; b < kTableLength; ++b) Table_[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(b);
    Flat_[0] = kEnd;
  }

  // Goes on after `offset`, where `column` characters of line `line` are read.
  void Seek(std::int64_t offset, std::int64_t line, int column) {
    RawPos_ = offset;
    RawLine_ = line;
    RawCol_ = column;
    RawLen_ = 0;
    Eof_ = false;
    P_ = End_ = 0;
    Lines_.clear();
    Flat_[0] = kEnd;
    if (RawCol_ >= kLineLength) EndLine();
    Line0_ = RawLine_;
    Col0_ = RawCol_;
  }
  std::int64_t Offset() const { return Place(P_).Offset; }
  std::int64_t Line() const { return Place(P_).Line; }
  int Column() const { return Place(P_).Column; }
  const TKUVByteSource& Source() const { return Source_; }

  // Reads the splash strings and the table, and checks the signature that
  // follows them; false when it is not there.
  bool ReadHeader() {
    for (int i = 0; i < kSplashLength; ++i)
      if (Get() < 0) return false;
    std::array<std::uint8_t, kTableLength> table{};
    for (int i = 0; i < kTableLength; ++i) {
      const int c = Get();
      if (c < 0) return false;
      table[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(c);
    }
    // A byte stands for the first place the table gives it; bytes the table
    // leaves out (files with incomplete tables) stand for themselves.
    std::array<bool, kTableLength> taken{};
    for (int i = kFirstPrintable; i < kTableLength; ++i) {
      const std::uint8_t b = table[static_cast<std::size_t>(i)];
      const char ours = kPortableCharacters[static_cast<std::size_t>(i)];
      if (taken[b] || ours == 0) continue;
      taken[b] = true;
      Table_[b] = static_cast<std::uint8_t>(ours);
    }
    // Writers that pad with NULs mean blanks: no text output may carry one.
    if (!taken[0]) Table_[0] = ' ';
    // Most writers keep the printable ASCII bytes as themselves: such text
    // is copied a word at a time.
    Identity_ = true;
    for (int b = 32; b < 128; ++b) Identity_ = Identity_ && Table_[static_cast<std::size_t>(b)] == b;
    // What follows the table was translated without it.
    const TPlace at = Place(P_);
    Seek(at.Offset, at.Line, at.Column);
    char signature[8];
    for (char& c : signature) {
      const int g = Get();
      if (g < 0) return false;
      c = static_cast<char>(g);
    }
    return std::memcmp(signature, "SPSSPORT", 8) == 0;
  }

  // The next character, -1 at the end of the file.
  int Get() {
    if (P_ == End_ && !Fill()) return -1;
    return Flat_[P_++];
  }

  // A fault at the character read last.
  [[noreturn]] void Fault(std::string_view pl, std::string_view en) const {
    const TPlace at = Place(P_);
    throw TPorFault{pl, en, at.Line, at.Column};
  }
  // The file ends where a character was wanted: the place past the last
  // one, on the next line when that one filled its line.
  [[noreturn]] void Cut() const {
    TPlace at = Place(P_);
    if (at.Column == kLineLength) {
      ++at.Line;
      at.Column = 0;
    }
    throw TPorFault{kCutPl, kCutEn, at.Line, at.Column};
  }

  int GetOrFail() {
    const int c = Get();
    if (c < 0) Cut();
    return c;
  }

  // The first character that is not a blank.
  int GetNonBlank() {
    int c = Get();
    while (c == ' ') c = Get();
    return c;
  }

  // A number; false for system-missing ("*."). One that holds a fault or
  // runs past the buffer is read again a character at a time, which also
  // places the fault.
  bool Number(double& x) {
    if (End_ - P_ < kNumberRoom) Fill();
    const TParsed r = ScanNumber(x);
    if (r != TParsed::Retry) return r == TParsed::Value;
    const int c = GetNonBlank();
    if (c < 0) Cut();
    return Parse(c, [this] { return GetOrFail(); }, x) == TParsed::Value;
  }

  // A whole number from 0 to 899 written plainly, one or two digits and
  // '/', when that is what comes next (taken); -1 for anything else
  // (nothing taken). The end mark stops it at the end of the buffer.
  int SmallWhole() {
    const std::uint8_t* s = Flat_.data() + P_;
    const int high = kBase30Digits[s[0]];
    if (high < 0) return -1;
    if (s[1] == '/') {
      P_ += 2;
      return high;
    }
    const int low = kBase30Digits[s[1]];
    if (low < 0 || s[2] != '/') return -1;
    P_ += 3;
    return high * 30 + low;
  }

  // A number passed over without its value (indexing): read as the cases
  // will be, so that indexing stops where a read of the cases would.
  void SkipNumber() {
    double x = 0;
    Number(x);
  }

  std::int64_t Integer(std::int64_t lo, std::int64_t hi) {
    double x = 0;
    if (!Number(x)) Fault(kRangePl, kRangeEn);
    if (x != std::floor(x) || x < static_cast<double>(lo) || x > static_cast<double>(hi)) Fault(kRangePl, kRangeEn);
    return static_cast<std::int64_t>(x);
  }

  // A string, of which the first `most` characters are kept; see Take.
  std::string_view String(std::string& scratch, std::size_t most) {
    const int small = SmallWhole();  // most lengths
    return Take(static_cast<std::size_t>(small >= 0 ? small : Integer(0, 1 << 20)), most, scratch);
  }
  std::string String(std::size_t most = 1 << 20) {
    std::string scratch;
    return std::string(String(scratch, most));
  }

  // n characters, the first `most` of them kept. Those that lie whole in the
  // buffer are not copied: the view holds until the next read. Others are
  // gathered in `scratch`.
  std::string_view Take(std::size_t n, std::size_t most, std::string& scratch) {
    const std::size_t keep = std::min(n, most);
    if (End_ - P_ < n) Fill();
    if (End_ - P_ >= n) {
      const char* at = reinterpret_cast<const char*>(Flat_.data() + P_);
      P_ += n;
      return {at, keep};
    }
    scratch.resize(keep);
    std::size_t done = 0;
    while (done < n) {
      if (P_ == End_ && !Fill()) Cut();
      const std::size_t run = std::min(n - done, End_ - P_);
      if (done < keep) std::memcpy(scratch.data() + done, Flat_.data() + P_, std::min(run, keep - done));
      P_ += run;
      done += run;
    }
    return scratch;
  }

  // The character that begins the next record or case, without taking it;
  // the blanks before it are passed over.
  int PeekNonBlank() {
    for (;;) {
      while (Flat_[P_] == ' ') ++P_;
      if (P_ < End_) return Flat_[P_];
      if (!Fill()) return -1;
    }
  }

private:
  enum class TParsed { Missing, Value, Retry };

  // The number that begins with c, the rest from next(); a fault raises.
  // Digits go into a 64-bit integer; an integer is converted directly, other
  // numbers are scaled in extended precision, so that the one rounding to a
  // double is the last step either way.
  template <class TNext>
  TParsed Parse(int c, TNext&& next, double& x) {
    auto fail = [&](std::string_view pl, std::string_view en) -> TParsed { Fault(pl, en); };
    if (c == '*') {
      next();  // the '.' that follows
      return TParsed::Missing;
    }
    const bool negative = c == '-';
    if (negative) c = next();
    std::uint64_t mantissa = 0;
    int exponent = 0, digits = 0;
    // Digits past what 64 bits hold only scale the number.
    for (int d; (d = Base30Digit(c)) >= 0; c = next(), ++digits) {
      if (mantissa < kRoom) mantissa = mantissa * 30 + static_cast<std::uint64_t>(d);
      else ++exponent;
    }
    if (c == '.') {
      c = next();
      for (int d; (d = Base30Digit(c)) >= 0; c = next(), ++digits) {
        if (mantissa < kRoom) {
          mantissa = mantissa * 30 + static_cast<std::uint64_t>(d);
          --exponent;
        }
      }
    }
    if (digits == 0) return fail(kNumberPl, kNumberEn);
    if (c == '+' || c == '-') {
      const bool down = c == '-';
      c = next();
      int e = 0, eDigits = 0;
      for (int d; (d = Base30Digit(c)) >= 0; c = next(), ++eDigits) e = std::min(e * 30 + d, 100000);
      if (eDigits == 0) return fail(kNumberPl, kNumberEn);
      exponent += down ? -e : e;
    }
    if (c != '/') return fail(kNumberPl, kNumberEn);
    if (!Scaled(mantissa, exponent, negative, x)) return fail(kRangePl, kRangeEn);
    return TParsed::Value;
  }

  // mantissa * 30^exponent as a double; false when out of range.
  static bool Scaled(std::uint64_t mantissa, int exponent, bool negative, double& x) {
    double value = 0;
    if (exponent == 0 || mantissa == 0) {
      value = static_cast<double>(mantissa);
    } else {
      long double exact = static_cast<long double>(mantissa);
      exact = exponent > 0 ? exact * Power30(exponent) : exact / Power30(-exponent);
      // Writers give the largest double (HIGHEST) with a few digits only;
      // what rounds just past it is it.
      constexpr long double kMost = std::numeric_limits<double>::max();
      if (exact > kMost && exact < kMost * 1.000001L) exact = kMost;
      if (!(exact <= kMost)) return false;
      value = static_cast<double>(exact);
    }
    x = negative ? -value : value;
    return true;
  }

  // Parse over the buffer, without raising: a fault, or the end of what is
  // translated, asks for the slow reading instead. The end mark behind the
  // buffer stops every loop.
  TParsed ScanNumber(double& x) {
    const std::uint8_t* const end = Flat_.data() + End_;
    const std::uint8_t* s = Flat_.data() + P_;
    while (*s == ' ') ++s;
    int c = *s;
    if (c == '*') {
      if (s + 1 >= end) return TParsed::Retry;
      P_ = static_cast<std::size_t>(s + 2 - Flat_.data());
      return TParsed::Missing;
    }
    const bool negative = c == '-';
    if (negative) ++s;
    std::uint64_t mantissa = 0;
    int exponent = 0, digits = 0;
    for (int d; (d = kBase30Digits[*s]) >= 0; ++s, ++digits) {
      if (mantissa < kRoom) mantissa = mantissa * 30 + static_cast<std::uint64_t>(d);
      else ++exponent;
    }
    if (*s == '.') {
      ++s;
      for (int d; (d = kBase30Digits[*s]) >= 0; ++s, ++digits) {
        if (mantissa < kRoom) {
          mantissa = mantissa * 30 + static_cast<std::uint64_t>(d);
          --exponent;
        }
      }
    }
    if (digits == 0) return TParsed::Retry;
    c = *s;
    if (c == '+' || c == '-') {
      const bool down = c == '-';
      ++s;
      int e = 0, eDigits = 0;
      for (int d; (d = kBase30Digits[*s]) >= 0; ++s, ++eDigits) e = std::min(e * 30 + d, 100000);
      if (eDigits == 0) return TParsed::Retry;
      exponent += down ? -e : e;
      c = *s;
    }
    if (c != '/') return TParsed::Retry;
    if (!Scaled(mantissa, exponent, negative, x)) return TParsed::Retry;
    P_ = static_cast<std::size_t>(s + 1 - Flat_.data());
    return TParsed::Value;
  }

  // Where the reading stands after the first i characters of the buffer:
  // the offset of the next byte, and the line and column of the character
  // read last (column 0 when none of its line is read).
  struct TPlace {
    std::int64_t Offset;
    std::int64_t Line;
    int Column;
  };
  TPlace Place(std::size_t i) const {
    if (i == 0) return {Lines_.empty() ? RawPos_ : Lines_[0].Offset, Line0_, Col0_};
    const std::size_t at = static_cast<std::size_t>(Col0_) + i - 1;
    const std::size_t k = at / kLineLength;
    const std::size_t lineStart = k == 0 ? 0 : k * kLineLength - static_cast<std::size_t>(Col0_);
    const TLine& l = Lines_[k];
    return {l.Offset + std::min(static_cast<std::int64_t>(i - lineStart), l.Real),
            Line0_ + static_cast<std::int64_t>(k), static_cast<int>(at % kLineLength) + 1};
  }

  // Translates more of the file behind what is still unread; false when
  // nothing was added (the end of the file).
  bool Fill() {
    if (Eof_) return false;
    Shift();
    const std::size_t before = End_;
    const std::size_t limit = std::min(kFlatSize, before + kFillStep + kLineLength - 1);
    while (!Eof_ && End_ + kLineLength <= limit) {
      if (RawCol_ == 0 && Identity_) CopyLines(limit);
      if (End_ + kLineLength <= limit) TranslateLine();
    }
    Flat_[End_] = kEnd;
    return End_ > before;
  }

  // Most lines are whole lines of printable ASCII standing for itself,
  // each with its line end or none: copied as they are, while they lie
  // whole in the raw buffer with the two bytes after them.
  void CopyLines(std::size_t limit) {
    const std::uint8_t* const raw = Raw_.data();
    const std::int64_t rawStart = RawStart_, rawEnd = RawStart_ + RawLen_;
    std::int64_t pos = RawPos_, line = RawLine_;
    std::size_t end = End_;
    while (end + kLineLength <= limit && pos >= rawStart && pos + kLineLength + 2 <= rawEnd) {
      const std::uint8_t* from = raw + (pos - rawStart);
      if (!Printable(from)) break;
      std::memcpy(Flat_.data() + end, from, kLineLength);
      Lines_.push_back({pos, kLineLength});
      end += kLineLength;
      pos += kLineLength;
      if (from[kLineLength] == '\r') pos += from[kLineLength + 1] == '\n' ? 2 : 1;
      else if (from[kLineLength] == '\n') ++pos;
      ++line;
    }
    RawPos_ = pos;
    RawLine_ = line;
    End_ = end;
  }

  // Drops what is read from the front of the buffer.
  void Shift() {
    if (P_ == 0) return;
    const std::size_t at = static_cast<std::size_t>(Col0_) + P_;
    const std::size_t k = at / kLineLength;
    if (k < Lines_.size()) {
      const std::size_t lineStart = k == 0 ? 0 : k * kLineLength - static_cast<std::size_t>(Col0_);
      TLine& l = Lines_[k];
      const std::int64_t real = std::min(static_cast<std::int64_t>(P_ - lineStart), l.Real);
      l.Offset += real;
      l.Real -= real;
    }
    Lines_.erase(Lines_.begin(), Lines_.begin() + static_cast<std::ptrdiff_t>(std::min(k, Lines_.size())));
    Line0_ += static_cast<std::int64_t>(k);
    Col0_ = static_cast<int>(at % kLineLength);
    std::memmove(Flat_.data(), Flat_.data() + P_, End_ - P_);
    End_ -= P_;
    P_ = 0;
  }

  // The rest of the current line into the buffer (blanks for the rest of a
  // short one), then past its line end.
  void TranslateLine() {
    TLine line{RawPos_, 0};
    int col = RawCol_;
    std::uint8_t* to = Flat_.data() + End_;
    while (col < kLineLength) {
      if ((RawPos_ < RawStart_ || RawPos_ >= RawStart_ + RawLen_) && !LoadRaw()) {
        Eof_ = true;
        break;
      }
      const int n = static_cast<int>(std::min<std::int64_t>(kLineLength - col, RawStart_ + RawLen_ - RawPos_));
      const int k = Translate(Raw_.data() + (RawPos_ - RawStart_), to, n);
      to += k;
      col += k;
      RawPos_ += k;
      line.Real += k;
      if (k < n) {  // a line end before the last column
        std::memset(to, ' ', static_cast<std::size_t>(kLineLength - col));
        to += kLineLength - col;
        col = kLineLength;
      }
    }
    End_ = static_cast<std::size_t>(to - Flat_.data());
    if (col > RawCol_) Lines_.push_back(line);
    RawCol_ = col;
    if (col == kLineLength) EndLine();
  }

  // True when all 80 bytes are printable ASCII, 32 to 127: adding 96 sets
  // the high bit of those from 32 up, and none from 128 up has it clear.
  // Byte operations only, which the compiler does many at a time.
  static bool Printable(const std::uint8_t* p) {
    std::uint8_t all = 0xFF, any = 0;
    for (int k = 0; k < kLineLength; ++k) {
      all &= static_cast<std::uint8_t>(p[k] + 0x60);
      any |= p[k];
    }
    return (all & 0x80) != 0 && (any & 0x80) == 0;
  }

  // Up to n bytes through the table, stopping at a line end; how many.
  int Translate(const std::uint8_t* from, std::uint8_t* to, int n) const {
    int k = 0;
    if (Identity_) {
      // A word of printable ASCII bytes is itself.
      for (; k + 8 <= n; k += 8) {
        std::uint64_t word;
        std::memcpy(&word, from + k, 8);
        if (((word - kBlanks) | word) & kHighBits) break;
        std::memcpy(to + k, &word, 8);
      }
    }
    for (; k < n; ++k) {
      const std::uint8_t b = from[k];
      if (b == '\r' || b == '\n') break;
      to[k] = Table_[b];
    }
    return k;
  }

  bool LoadRaw() {
    RawStart_ = RawPos_;
    RawLen_ = static_cast<std::int64_t>(Source_.ReadAt(RawPos_, Raw_.data(), Raw_.size()));
    return RawLen_ > 0;
  }
  int RawByte() {
    if ((RawPos_ < RawStart_ || RawPos_ >= RawStart_ + RawLen_) && !LoadRaw()) return -1;
    return Raw_[static_cast<std::size_t>(RawPos_ - RawStart_)];
  }
  // CR LF, CR or LF if there; a line without them is simply 80 bytes.
  void EndLine() {
    const int b = RawByte();
    if (b == '\r') {
      ++RawPos_;
      if (RawByte() == '\n') ++RawPos_;
    } else if (b == '\n') {
      ++RawPos_;
    }
    ++RawLine_;
    RawCol_ = 0;
  }

  static constexpr std::size_t kRawSize = 1 << 16;
  static constexpr std::size_t kFlatSize = 1 << 16;
  static constexpr std::size_t kFillStep = 1 << 14;
  // More than any number needs but the oddest: a number scanned in the
  // buffer has this much before it.
  static constexpr std::size_t kNumberRoom = 160;
  static constexpr std::uint64_t kRoom = (~std::uint64_t{0}) / 30 - 30;

  const TKUVByteSource& Source_;
  // The file's bytes from RawStart_; RawPos_ is the next one to translate,
  // RawCol_ characters of line RawLine_ being done.
  std::vector<std::uint8_t> Raw_;
  std::int64_t RawStart_ = 0, RawLen_ = 0, RawPos_ = 0, RawLine_ = 1;
  int RawCol_ = 0;
  bool Eof_ = false;
  // The translated characters: End_ of them, then kEnd; P_ are read. The
  // first is at column Col0_ (from 0) of line Line0_, and each following
  // line of the file has 80.
  std::vector<std::uint8_t> Flat_;
  std::size_t P_ = 0, End_ = 0;
  std::int64_t Line0_ = 1;
  int Col0_ = 0;
  // Per line of the buffer: the offset of its first character there, and
  // how many of its characters came from the file (the rest are blanks).
  struct TLine {
    std::int64_t Offset;
    std::int64_t Real;
  };
  std::vector<TLine> Lines_;
  std::array<std::uint8_t, kTableLength> Table_{};
  bool Identity_ = false;
};

// ---------------------------------------------------------------- dictionary

namespace {

using TText = TKUVPortableCases::TText;

// Labels without the blanks around them, as system files' labels are read.
std::string Trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// "20261217" and "130453" as the header fields of system files show them.
std::string ShowDate(const std::string& d) {
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (d.size() != 8 || !std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; })) return d;
  const int month = std::stoi(d.substr(4, 2));
  if (month < 1 || month > 12) return d;
  return d.substr(6, 2) + " " + kMonths[month - 1] + " " + d.substr(2, 2);
}
std::string ShowTime(const std::string& t) {
  if (t.size() != 6) return t;
  return t.substr(0, 2) + ":" + t.substr(2, 2) + ":" + t.substr(4, 2);
}

class TPorDictionary {
public:
  TPorDictionary(TQOVSPSSVarList& d, TText& text) : D_(d), T_(text) {}

  void Read() {
    T_.GetOrFail();  // the version letter
    Date_ = T_.String();
    Time_ = T_.String();
    for (;;) {
      const int tag = T_.Get();
      if (tag < 0) T_.Cut();
      switch (tag) {
        case '1': Product_ = T_.String(); break;
        case '2': Author_ = T_.String(); break;
        case '3': Subproduct_ = T_.String(); break;
        case '4': T_.Integer(0, 1 << 30); break;  // the variable count; the records themselves tell
        case '5': T_.Integer(0, 1 << 30); break;  // the precision of the numbers
        case '6': Weight_ = T_.String(); break;
        case '7': Variable(); break;
        case '8': Missing(0); break;
        case '9': Missing(1); break;
        case 'A': Missing(2); break;
        case 'B': Missing(3); break;
        case 'C': Last().Label = Trimmed(T_.String()); break;
        case 'D': ValueLabels(); break;
        case 'E': Documents(); break;
        case 'F':
          D_.DataStart = T_.Offset();
          D_.PortableLine = T_.Line();
          D_.PortableColumn = T_.Column();
          return;
        default: T_.Fault("nieznany znacznik rekordu", "an unknown record tag");
      }
    }
  }

  // What the file tells beside its variables, once they are read (also after a fault).
  void Finish() {
    D_.ProductName = Product_;
    if (!Subproduct_.empty()) D_.ProductName += (D_.ProductName.empty() ? "" : " ") + Subproduct_;
    D_.CreationDate = ShowDate(Date_);
    D_.CreationTime = ShowTime(Time_);
    // The file names no character set for its texts: UTF-8 when they read as
    // it (as PSPP writes them), Windows-1252 otherwise.
    std::string texts = Product_;
    for (std::size_t i = 0; i < D_.Count(); ++i) texts += D_[i]->Label + RawNames_[i];
    for (const std::string& doc : D_.Documents) texts += doc;
    const bool ascii = std::all_of(texts.begin(), texts.end(), [](char c) { return static_cast<unsigned char>(c) < 128; });
    const bool pspp = Product_.find("pspp") != std::string::npos || Product_.find("PSPP") != std::string::npos;
    const bool utf8 = ToUtf8(texts, "UTF-8") == texts;  // invalid sequences would have been replaced
    D_.DeclaredEncoding = (ascii ? pspp : utf8) ? "UTF-8" : "WINDOWS-1252";
    D_.EncodingAssumed = true;
    D_.Encoding = D_.EncodingOverride.empty() ? D_.DeclaredEncoding : NormalizeEncodingName(D_.EncodingOverride);
    int column = 1, segments = 0;
    for (std::size_t i = 0; i < D_.Count(); ++i) {
      TQOVSPSSVar* v = D_[i];
      v->Encoding = D_.Encoding;
      v->SetName(RawNames_[i]);
      v->SetPosition(column);
      column += v->Width;
      segments += v->IsString ? SegmentsForWidth(v->Width) : 1;
      if (!Weight_.empty() && D_.WeightIndex == 0 && SameName(v->Name, Weight_, D_.Encoding))
        D_.WeightIndex = segments;
    }
    D_.NominalCaseSize = segments;
  }

private:
  TQOVSPSSVar& Last() {
    if (D_.Count() == 0) T_.Fault("brak zmiennej, do której należy ten rekord", "no variable that this record belongs to");
    return *D_[D_.Count() - 1];
  }

  void Variable() {
    auto v = D_.CreateVariable();
    const int width = static_cast<int>(T_.Integer(0, 255));
    std::string name = T_.String();
    name = TrimRightChar(name, ' ');
    int format[6];
    for (int& f : format) f = static_cast<int>(T_.Integer(0, 255));
    v->PrintType = format[0];
    v->PrintWidth = format[1];
    v->PrintDecimals = format[2];
    v->WriteType = format[3];
    v->WriteWidth = format[4];
    v->WriteDecimals = format[5];
    // What a system file says in its display record, the file leaves to the
    // reader: no measure, strings left-aligned, numbers right-aligned.
    v->Measure = kMeasureUnknown;
    v->Alignment = width > 0 ? 0 : 1;
    v->DisplayWidth = width > 0 ? std::min(width, 32) : 8;
    if (width > 0) {
      v->IsString = true;
      v->Width = width;
    } else {
      SetNumberField(*v);
    }
    if (name.empty()) name = std::string("V").append(std::to_string(D_.Count() + 1));
    RawNames_.push_back(name);
    D_.Add(std::move(v));
  }

  TSPSSRawValue Value(const TQOVSPSSVar& v, std::string* text = nullptr) {
    if (v.IsString) {
      const std::string s = T_.String(255);
      if (text) *text = TrimRightChar(s, ' ');
      return TextToRaw(s);
    }
    double x = SystemMissingValue;
    T_.Number(x);
    return DoubleToRaw(x);
  }

  // kind: 0 a value, 1 LOWEST THRU x, 2 x THRU HIGHEST, 3 x THRU y.
  void Missing(int kind) {
    TQOVSPSSVar& v = Last();
    TSPSSRawValue a = Value(v), b = a;
    if (kind == 3) b = Value(v);
    if (kind == 1) a = DoubleToRaw(LowestValue);
    if (kind == 2) b = DoubleToRaw(HighestValue);
    if (kind == 0) {
      if (v.MissingCount >= 3 || (v.MissingRange && v.MissingCount >= 3)) return;
      v.MissingValues[v.MissingCount++] = a;
      return;
    }
    if (v.IsString || v.MissingRange) return;  // one range, and only of numbers
    // The range goes first, a value given before it after it.
    const TSPSSRawValue single = v.MissingValues[0];
    const bool hadOne = v.MissingCount >= 1;
    v.MissingRange = true;
    v.MissingValues[0] = a;
    v.MissingValues[1] = b;
    v.MissingCount = 2;
    if (hadOne) {
      v.MissingValues[2] = single;
      v.MissingCount = 3;
    }
  }

  void ValueLabels() {
    const auto n = T_.Integer(1, 1 << 24);
    std::vector<TQOVSPSSVar*> vars;
    for (std::int64_t i = 0; i < n; ++i) {
      const std::string name = TrimRightChar(T_.String(), ' ');
      auto at = std::find_if(RawNames_.begin(), RawNames_.end(), [&](const std::string& r) {
        return r.size() == name.size() && std::equal(r.begin(), r.end(), name.begin(), [](char x, char y) {
                 return (x >= 'a' && x <= 'z' ? x - 32 : x) == (y >= 'a' && y <= 'z' ? y - 32 : y);
               });
      });
      if (at == RawNames_.end())
        T_.Fault("etykiety wartości dla nieznanej zmiennej", "value labels for a variable that is not defined");
      vars.push_back(D_[static_cast<std::size_t>(at - RawNames_.begin())]);
    }
    const TQOVSPSSVar& kind = *vars.front();
    auto list = std::make_shared<TQOVSPSSValList>();
    const auto count = T_.Integer(0, 1 << 24);
    for (std::int64_t i = 0; i < count; ++i) {
      auto val = kind.CreateValueLabel();
      std::string text;
      val->Value = Value(kind, &text);
      if (kind.IsString) val->StringValue = text;
      val->Label = Trimmed(T_.String());
      list->Add(std::move(val));
    }
    for (TQOVSPSSVar* v : vars) {
      if (v->IsString != kind.IsString) continue;
      if (v->ValueLabels->Count() == 0) {
        v->ValueLabels = list;
        continue;
      }
      TQOVSPSSValList& own = v->EditValueLabels();
      for (std::size_t i = 0; i < list->Count(); ++i)
        own.Add(std::unique_ptr<TQOVSPSSVal>(static_cast<TQOVSPSSVal*>(list->Items(i)->CreateFrom().release())));
    }
  }

  void Documents() {
    const auto n = T_.Integer(0, 1 << 24);
    for (std::int64_t i = 0; i < n; ++i) D_.Documents.push_back(TrimRightChar(T_.String(), ' '));
  }

  TQOVSPSSVarList& D_;
  TText& T_;
  std::vector<std::string> RawNames_;
  std::string Date_, Time_, Product_, Author_, Subproduct_, Weight_;
};

void ThrowNotPortable(const TKUVByteSource& source) {
  throw ESPSSFileError(source.Name(), "<PLK>To nie jest plik przenośny SPSS (brak podpisu SPSSPORT po tablicy znaków).<ENU>This is not an SPSS portable file (no SPSSPORT signature after the character table).");
}

}  // namespace

bool IsPortableFile(const TKUVByteSource& source) {
  // Cheap refusals first: a system file, or a file too short for the header.
  char head[4];
  if (!source.ReadExactAt(0, head, 4) || std::memcmp(head, "$FL", 3) == 0) return false;
  if (source.Size() < kSplashLength + kTableLength + 8) return false;
  try {
    TText text(source);
    return text.ReadHeader();
  } catch (const TPorFault&) {
    return false;
  }
}

bool IsPortableFile(const std::string& fileName) { return IsPortableFile(*TKUVByteSource::OpenFile(fileName)); }

void LoadPortableDictionary(TQOVSPSSVarList& d, const TKUVByteSource& source) {
  d.Clear();
  d.FileName = source.Name();
  d.Portable = true;
  d.Compression = 0;
  d.CaseCount = -1;
  d.HeaderCaseCount = -1;
  d.DataStart = -1;
  d.WeightIndex = 0;
  d.Documents.clear();
  d.Warnings.clear();
  TText text(source);
  if (!text.ReadHeader()) ThrowNotPortable(source);
  TPorDictionary reader(d, text);
  try {
    reader.Read();
  } catch (const TPorFault& f) {
    reader.Finish();
    if (d.Count() == 0)
      throw ESPSSFileError(source.Name(), PlacedText(f), {std::to_string(f.Line), std::to_string(f.Column)});
    d.DataStart = -1;
    d.Warnings.push_back(FillMarkersInEachLanguage(
        PlacedText(f, "; dalszą część opisu i dane pominięto", "; the rest of the dictionary and the data were left out"),
        {std::to_string(f.Line), std::to_string(f.Column)}));
    return;
  }
  reader.Finish();
}

// ---------------------------------------------------------------- cases

TKUVPortableCases::TKUVPortableCases(TKUVReaderSPSS& reader) : R_(reader) {}
TKUVPortableCases::~TKUVPortableCases() = default;

void TKUVPortableCases::Open() {
  if (!R_.GivenSource_) R_.OwnSource_ = TKUVByteSource::OpenFile(R_.FileName);
  const TKUVByteSource& bytes = R_.Bytes();
  if (!R_.GivenDictionary_) {
    R_.OwnDictionary_ = std::make_unique<TQOVSPSSVarList>();
    R_.OwnDictionary_->LoadFromSource(bytes);
  }
  const TQOVSPSSVarList& dict = *R_.Dictionary();
  if (dict.DataStart < 0)
    R_.Fail("<PLK>Plik nie zawiera części z danymi.<ENU>The file holds no case data (its dictionary is cut short or damaged).");
  Text_ = std::make_unique<TText>(bytes);
  if (!Text_->ReadHeader()) ThrowNotPortable(bytes);
  Line_.assign(static_cast<std::size_t>(dict.RecordWidth()) + 2, ' ');
  Line_[Line_.size() - 2] = '\r';
  Line_[Line_.size() - 1] = '\n';
  // Whole numbers 0 to 255 fill most numeric fields of most files: their
  // texts for the delimited exports are made once, as the writer would make
  // them (bounded, against hostile dictionaries).
  Fields_.clear();
  Ready_.clear();
  std::size_t numbers = 0;
  for (std::size_t i = 0; i < dict.Count(); ++i) {
    const TQOVSPSSVar* v = dict[i];
    Fields_.push_back({v, static_cast<std::uint32_t>(std::max(v->Width, 0)), v->Position - 1, -1, v->IsString});
    numbers += v->IsString ? 0 : 1;
  }
  if (!R_.PackFields || numbers > kMostReadyTables) return;
  char text[32];
  for (TField& f : Fields_) {
    const TQOVSPSSVar& v = *f.Var;
    if (v.IsString) continue;
    f.ReadyAt = static_cast<std::int32_t>(Ready_.size());
    for (int k = 0; k < 256; ++k) {
      std::array<char, 16> ready{};
      const int n = FormatFixedText(k, v.Width, v.Decimals, text);
      if (n > 0 && n < 16) {
        std::memcpy(ready.data(), text, static_cast<std::size_t>(n));
        ready[15] = static_cast<char>(n);
      }
      Ready_.push_back(ready);
    }
  }
}

void TKUVPortableCases::Close() {
  Text_.reset();
  R_.OwnDictionary_.reset();
  R_.OwnSource_.reset();
}

bool TKUVPortableCases::ReadCase(bool render) {
  TText& t = *Text_;
  const int first = t.PeekNonBlank();
  if (first == 'Z') return false;  // the end of the data, filling its line
  if (first < 0) {
    R_.Warnings_.push_back(FillMarkersInEachLanguage(
        "<PLK>Dane kończą się bez znacznika końca (plik może być ucięty).<ENU>The data ends without its end mark (the file may be cut short)."));
    return false;
  }
  // The delimited exports take each field without its blanks, and numbers
  // as their values, formatted by the writer on its own thread.
  const bool pack = render && R_.PackFields;
  // Locals, since every store through a char pointer could change a member.
  char* out = R_.PackText;
  const char* const base = R_.PackBase;
  TKUVFieldSpan* const spans = R_.PackSpans;
  const std::array<char, 16>* const ready = Ready_.data();
  char* const line = Line_.data();
  char buf[320];
  if (render) R_.WideValues_.clear();
  const std::size_t count = Fields_.size();
  for (std::size_t i = 0; i < count; ++i) {
    const TField& f = Fields_[i];
    char* field = line + f.Position;
    const std::size_t w = f.Width;
    if (f.IsString) {
      const std::string_view s = t.String(Scratch_, w);
      if (!render) continue;
      if (pack) {
        const char* b = s.data();
        const char* e = b + s.size();
        // Without the blanks that pad it to its width (a word at a time), nor
        // those before it.
        for (std::uint64_t word; e - b >= 8 && (std::memcpy(&word, e - 8, 8), word == kBlanks);) e -= 8;
        while (e > b && static_cast<unsigned char>(e[-1]) <= 32) --e;
        while (b < e && static_cast<unsigned char>(*b) <= 32) ++b;
        const auto n = static_cast<std::size_t>(e - b);
        std::memcpy(out, b, n);
        spans[i] = {static_cast<std::uint32_t>(out - base), static_cast<std::uint32_t>(n)};
        out += n;
        continue;
      }
      std::memcpy(field, s.data(), s.size());
      std::memset(field + s.size(), ' ', w - s.size());
      continue;
    }
    // Most numbers are small whole ones, written plainly.
    const int whole = t.SmallWhole();
    if (!render) {
      if (whole < 0) t.SkipNumber();
      continue;
    }
    double x = whole;
    const bool present = whole >= 0 || t.Number(x);
    if (pack) {
      if (!present) {
        spans[i] = {static_cast<std::uint32_t>(out - base), 0};
        continue;
      }
      if (f.ReadyAt >= 0 && x >= 0 && x < 256) {
        const int k = whole >= 0 ? whole : static_cast<int>(x);
        const std::array<char, 16>& text = ready[f.ReadyAt + k];
        if ((whole >= 0 || k == x) && text[15] != 0) {
          std::memcpy(out, text.data(), 16);
          spans[i] = {static_cast<std::uint32_t>(out - base), static_cast<std::uint32_t>(text[15])};
          out += text[15];
          continue;
        }
      }
      std::memcpy(out, &x, 8);
      spans[i] = {static_cast<std::uint32_t>(out - base), TKUVFieldSpan::Number};
      out += 8;
      continue;
    }
    if (!present) {
      std::memset(field, ' ', w);
      continue;
    }
    const TQOVSPSSVar& v = *f.Var;
    if (FormatFixedField(x, v.Width, v.Decimals, field)) continue;
    bool exact = true;
    const std::size_t n = v.FormatValueTo(x, buf, &exact);
    if (!exact && R_.KeepWideValues) {
      char full[96];
      R_.WideValues_.push_back({static_cast<int>(i), std::string(full, v.FullValueTo(x, full))});
    }
    if (n > w) {
      std::memset(field, '*', w);
      continue;
    }
    std::memset(field, ' ', w - n);
    std::memcpy(field + (w - n), buf, n);
  }
  if (pack) R_.PackText = out;
  return true;
}

void TKUVPortableCases::ReadAll() {
  TQOVScopeExit closer([this] { Close(); });
  Open();
  const TQOVSPSSVarList& dict = *R_.Dictionary();
  TKUVCaseIndex& index = *R_.Index_;
  const bool indexing = R_.Indexing;
  R_.Warnings_.clear();
  if (indexing) index.Restart();
  TText& t = *Text_;
  t.Seek(dict.DataStart, dict.PortableLine, dict.PortableColumn);
  const std::int64_t known = dict.CaseCount;
  const double dataBytes = static_cast<double>(std::max<std::int64_t>(t.Source().Size() - dict.DataStart, 1));
  std::int64_t i = 0;
  try {
    while (dict.Count() > 0 && (known < 0 || i < known)) {
      R_.CurrentCase = i;
      if (indexing && i % TKUVReaderSPSS::CheckpointEvery == 0) {
        std::lock_guard lock(index.Lock);
        index.Positions.push_back(t.Offset());
        index.Controls.push_back(static_cast<std::uint64_t>(t.Line()) << 8 | static_cast<std::uint64_t>(t.Column()));
      }
      if (!ReadCase(!indexing)) break;
      if (!indexing) R_.DoCase(std::string_view(Line_.data(), Line_.size()));
      ++i;
      if (i % TKUVReaderSPSS::CheckpointEvery == 0) {
        if (indexing) index.Ready.store(i, std::memory_order_release);
        if (R_.StopRequested_.load(std::memory_order_relaxed)) throw EKUVStopped();
      }
      if (i % 10 == 0 && R_.OnProgress)
        R_.OnProgress(known > 0 ? static_cast<double>(i) / static_cast<double>(known)
                                : static_cast<double>(t.Offset() - dict.DataStart) / dataBytes);
    }
  } catch (const TPorFault& f) {
    // What was read before the fault stays readable.
    R_.Warnings_.push_back(FillMarkersInEachLanguage(
        PlacedText(f, "; przypadki od %s dalej pominięto", "; the cases from %s on were left out"),
        {std::to_string(f.Line), std::to_string(f.Column), std::to_string(i + 1)}));
  }
  R_.CasesRead_ = i;
  if (indexing) {
    {
      std::lock_guard lock(index.Lock);
      // A checkpoint of a case that was not there.
      while (!index.Positions.empty() &&
             static_cast<std::int64_t>(index.Positions.size() - 1) * TKUVReaderSPSS::CheckpointEvery >= i) {
        index.Positions.pop_back();
        index.Controls.pop_back();
      }
      index.Positions.shrink_to_fit();
      index.Controls.shrink_to_fit();
    }
    index.Ready.store(i, std::memory_order_release);
    index.Built.store(true, std::memory_order_release);
  }
}

void TKUVPortableCases::ReadRange(std::int64_t first, std::int64_t last) {
  TQOVScopeExit closer([this] { Close(); });
  Open();
  const TQOVSPSSVarList& dict = *R_.Dictionary();
  if (dict.Count() == 0) return;
  R_.CheckRange(first, last);
  const std::int64_t checkpoint = first / TKUVReaderSPSS::CheckpointEvery;
  {
    std::lock_guard lock(R_.Index_->Lock);
    const auto k = static_cast<std::size_t>(checkpoint);
    const std::uint64_t place = R_.Index_->Controls[k];
    Text_->Seek(R_.Index_->Positions[k], static_cast<std::int64_t>(place >> 8), static_cast<int>(place & 0xFF));
  }
  try {
    for (std::int64_t i = checkpoint * TKUVReaderSPSS::CheckpointEvery; i <= last; ++i) {
      R_.CurrentCase = i;
      if (!ReadCase(i >= first))
        R_.Fail("<PLK>Dane przypadku są niekompletne.<ENU>The data of a case is incomplete.");
      if (i < first) continue;
      R_.DoCase(std::string_view(Line_.data(), Line_.size()));
      if (i % 10 == 0 && R_.OnProgress && dict.CaseCount > 0)
        R_.OnProgress(static_cast<double>(i) / static_cast<double>(dict.CaseCount));
    }
  } catch (const TPorFault& f) {
    throw ESPSSFileError(R_.FileName, PlacedText(f), {std::to_string(f.Line), std::to_string(f.Column)});
  }
}
