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

// What a number parser gets when its characters run out before the number
// ends: the caller reads the number again the slow way.
constexpr int kRunOut = -2;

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

// The file's characters through its translation table, line ends taken out
// and short lines filled with blanks to 80 columns.
class TKUVPortableCases::TText {
public:
  explicit TText(const TKUVByteSource& source) : Source_(source), Buf_(kBufferSize) {
    for (int b = 0; b < kTableLength; ++b) Table_[static_cast<std::size_t>(b)] = static_cast<char>(b);
  }

  void Seek(std::int64_t offset, std::int64_t line, int column) {
    Pos_ = offset;
    Line_ = line;
    Column_ = column;
  }
  std::int64_t Offset() const { return Pos_; }
  std::int64_t Line() const { return Line_; }
  int Column() const { return Column_; }
  const TKUVByteSource& Source() const { return Source_; }

  // Reads the splash strings and the table, and checks the signature that
  // follows them; false when it is not there.
  bool ReadHeader(std::array<char, kTableLength>* rawTable = nullptr) {
    for (int i = 0; i < kSplashLength; ++i)
      if (Get() < 0) return false;
    std::array<char, kTableLength> table{};
    for (int i = 0; i < kTableLength; ++i) {
      const int c = Get();
      if (c < 0) return false;
      table[static_cast<std::size_t>(i)] = static_cast<char>(c);
    }
    // A byte stands for the first place the table gives it; bytes the table
    // leaves out (files with incomplete tables) stand for themselves.
    std::array<bool, kTableLength> taken{};
    for (int i = kFirstPrintable; i < kTableLength; ++i) {
      const auto b = static_cast<unsigned char>(table[static_cast<std::size_t>(i)]);
      const char ours = kPortableCharacters[static_cast<std::size_t>(i)];
      if (taken[b] || ours == 0) continue;
      taken[b] = true;
      Table_[b] = ours;
    }
    // Writers that pad with NULs mean blanks: no text output may carry one.
    if (!taken[0]) Table_[0] = ' ';
    for (int b = 0; b < kTableLength; ++b) Scan_[static_cast<std::size_t>(b)] = static_cast<unsigned char>(Table_[static_cast<std::size_t>(b)]);
    Scan_['\r'] = Scan_['\n'] = kRunOut;
    // The byte that stands for a blank, eight times: no byte when none does.
    RawBlanks_ = 0;
    for (int b = 1; b < kTableLength && RawBlanks_ == 0; ++b)
      if (Scan_[static_cast<std::size_t>(b)] == ' ') RawBlanks_ = 0x0101010101010101u * static_cast<std::uint64_t>(b);
    // Most writers keep the printable ASCII bytes as themselves: such text
    // is copied a word at a time.
    Identity_ = true;
    for (int b = 32; b < 128; ++b) Identity_ = Identity_ && Scan_[static_cast<std::size_t>(b)] == b;
    for (int b = 0; b < kTableLength; ++b) {
      const int c = Scan_[static_cast<std::size_t>(b)];
      RawDigits_[static_cast<std::size_t>(b)] = static_cast<std::int8_t>(c < 0 ? -1 : Base30Digit(c));
    }
    if (rawTable) *rawTable = table;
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
    if (Column_ >= kLineLength) EndLine();
    const int b = Raw();
    // The last line may be short too, but it holds the end mark: nothing
    // real lies past the last byte.
    if (b < 0) return -1;
    ++Column_;
    if (b == '\r' || b == '\n') return ' ';  // a short line: blanks up to its end
    ++Pos_;
    return static_cast<unsigned char>(Table_[static_cast<std::size_t>(b)]);
  }

  [[noreturn]] void Fault(std::string_view pl, std::string_view en) const { throw TPorFault{pl, en, Line_, Column_}; }

  int GetOrFail() {
    const int c = Get();
    if (c < 0) Fault(kCutPl, kCutEn);
    return c;
  }

  // The first character that is not a blank.
  int GetNonBlank() {
    int c = Get();
    while (c == ' ') c = Get();
    return c;
  }

  // A number; false for system-missing ("*."). Numbers that lie whole in
  // the buffered part of the current line (nearly all) are scanned there;
  // one that crosses a line end or holds a fault is read again a character
  // at a time, which also places the fault.
  bool Number(double& x) {
    if (Column_ >= kLineLength) EndLine();
    const std::int64_t inBuffer = BufStart_ + static_cast<std::int64_t>(BufLen_) - Pos_;
    if (Pos_ >= BufStart_ && inBuffer > 0) {
      const std::uint8_t* p = Buf_.data() + (Pos_ - BufStart_);
      const int n = static_cast<int>(std::min<std::int64_t>(kLineLength - Column_, inBuffer));
      int k = 0;
      const TParsed r = ScanNumber(p, n, k, x);
      if (r != TParsed::Retry) {
        Pos_ += k;
        Column_ += k;
        return r == TParsed::Value;
      }
    }
    const int c = GetNonBlank();
    if (c < 0) Fault(kCutPl, kCutEn);
    return Parse(c, [this] { return GetOrFail(); }, x) == TParsed::Value;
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

  // A string of at most `most` characters; longer ones are read whole and
  // their tail dropped.
  void String(std::string& out, std::size_t most = 255) {
    Chars(out, static_cast<std::size_t>(Integer(0, 1 << 20)), most);
  }

  // What the last Chars kept, up to its last character above a blank.
  std::size_t KeptEnd() const { return KeptEnd_; }

  // n characters, the first `most` of them kept: a line's run at a time
  // from the buffer, translated and checked for line ends in one pass; one
  // by one only around line ends.
  void Chars(std::string& out, std::size_t n, std::size_t most) {
    const std::size_t keep = std::min(n, most);
    out.resize(keep);
    KeptEnd_ = 0;
    std::size_t done = 0;
    while (done < n) {
      if (Column_ >= kLineLength) EndLine();
      const std::int64_t inBuffer = BufStart_ + static_cast<std::int64_t>(BufLen_) - Pos_;
      if (Pos_ >= BufStart_ && inBuffer > 0) {
        const std::size_t run = std::min({n - done, static_cast<std::size_t>(kLineLength - Column_), static_cast<std::size_t>(inBuffer)});
        const std::uint8_t* p = Buf_.data() + (Pos_ - BufStart_);
        const std::size_t copy = done < keep ? std::min(run, keep - done) : 0;
        char* to = out.data() + done;
        std::size_t k = 0, end = 0;
        while (k < copy) {
          if (k + 8 <= copy) {
            std::uint64_t word;
            std::memcpy(&word, p + k, 8);
            // Strings come padded with blanks: runs of them a word at a time.
            if (word == RawBlanks_) {
              std::memcpy(to + k, &kBlanks, 8);
              k += 8;
              continue;
            }
            // Printable ASCII standing for itself: the word as it is.
            if (Identity_ && (((word - kBlanks) | word) & kHighBits) == 0) {
              std::memcpy(to + k, &word, 8);
              // The high bit of each byte above a blank.
              if (const std::uint64_t m = (word + 0x5F5F5F5F5F5F5F5Fu) & kHighBits)
                end = k + (static_cast<unsigned>(63 - __builtin_clzll(m)) >> 3) + 1;
              k += 8;
              continue;
            }
          }
          const int c = Scan_[p[k]];
          if (c < 0) break;
          to[k] = static_cast<char>(c);
          if (c > ' ') end = k + 1;
          ++k;
        }
        if (end > 0) KeptEnd_ = done + end;
        if (k == copy)
          while (k < run && Scan_[p[k]] >= 0) ++k;
        if (k > 0) {
          Pos_ += static_cast<std::int64_t>(k);
          Column_ += static_cast<int>(k);
          done += k;
          continue;
        }
      }
      const int c = GetOrFail();
      if (done < keep) {
        out[done] = static_cast<char>(c);
        if (c > ' ') KeptEnd_ = done + 1;
      }
      ++done;
    }
  }
  std::string String() {
    std::string s;
    String(s, 1 << 20);
    return s;
  }

  // The next character that begins a record or a case, without taking it.
  int PeekNonBlank() {
    if (Column_ < kLineLength && Pos_ >= BufStart_ && Pos_ < BufStart_ + static_cast<std::int64_t>(BufLen_)) {
      const int c = Scan_[Buf_[static_cast<std::size_t>(Pos_ - BufStart_)]];
      if (c >= 0 && c != ' ') return c;
    }
    for (;;) {
      const auto line = Line_;
      const int column = Column_;
      const auto pos = Pos_;
      const int c = Get();
      if (c != ' ') {
        Seek(pos, line, column);
        return c;
      }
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
      if (next() == kRunOut) return fail(kCutPl, kCutEn);  // the '.' that follows
      return TParsed::Missing;
    }
    const bool negative = c == '-';
    if (negative) c = next();
    std::uint64_t mantissa = 0;
    int exponent = 0, digits = 0;
    // Digits past what 64 bits hold only scale the number.
    constexpr std::uint64_t kRoom = (~std::uint64_t{0}) / 30 - 30;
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

  // Parse over the n raw bytes at p, without raising: a fault, or bytes
  // that run out, asks for a slow reading instead. The digits come straight
  // from the raw bytes, one table look-up each; k is what was read.
  TParsed ScanNumber(const std::uint8_t* p, int n, int& k, double& x) const {
    k = 0;
    while (k < n && Scan_[p[k]] == ' ') ++k;
    if (k >= n) return TParsed::Retry;
    int c = Scan_[p[k]];
    if (c == '*') {
      if (k + 1 >= n || Scan_[p[k + 1]] == kRunOut) return TParsed::Retry;
      k += 2;
      return TParsed::Missing;
    }
    const bool negative = c == '-';
    if (negative) ++k;
    std::uint64_t mantissa = 0;
    int exponent = 0, digits = 0;
    constexpr std::uint64_t kRoom = (~std::uint64_t{0}) / 30 - 30;
    for (int d; k < n && (d = RawDigits_[p[k]]) >= 0; ++k, ++digits) {
      if (mantissa < kRoom) mantissa = mantissa * 30 + static_cast<std::uint64_t>(d);
      else ++exponent;
    }
    if (k < n && Scan_[p[k]] == '.') {
      ++k;
      for (int d; k < n && (d = RawDigits_[p[k]]) >= 0; ++k, ++digits) {
        if (mantissa < kRoom) {
          mantissa = mantissa * 30 + static_cast<std::uint64_t>(d);
          --exponent;
        }
      }
    }
    if (digits == 0 || k >= n) return TParsed::Retry;
    c = Scan_[p[k]];
    if (c == '+' || c == '-') {
      const bool down = c == '-';
      ++k;
      int e = 0, eDigits = 0;
      for (int d; k < n && (d = RawDigits_[p[k]]) >= 0; ++k, ++eDigits) e = std::min(e * 30 + d, 100000);
      if (eDigits == 0 || k >= n) return TParsed::Retry;
      exponent += down ? -e : e;
      c = Scan_[p[k]];
    }
    if (c != '/') return TParsed::Retry;
    ++k;
    return Scaled(mantissa, exponent, negative, x) ? TParsed::Value : TParsed::Retry;
  }

  static constexpr std::size_t kBufferSize = 1 << 16;

  int Raw() {
    if (Pos_ < BufStart_ || Pos_ >= BufStart_ + static_cast<std::int64_t>(BufLen_)) {
      BufStart_ = Pos_;
      BufLen_ = Source_.ReadAt(Pos_, Buf_.data(), Buf_.size());
      if (BufLen_ == 0) return -1;
    }
    return Buf_[static_cast<std::size_t>(Pos_ - BufStart_)];
  }

  void EndLine() {
    const int b = Raw();
    if (b == '\r') {
      ++Pos_;
      if (Raw() == '\n') ++Pos_;
    } else if (b == '\n') {
      ++Pos_;
    }
    ++Line_;
    Column_ = 0;
  }

  const TKUVByteSource& Source_;
  std::vector<std::uint8_t> Buf_;
  std::int64_t BufStart_ = 0;
  std::size_t BufLen_ = 0;
  std::int64_t Pos_ = 0;
  std::int64_t Line_ = 1;
  int Column_ = 0;  // characters of the current line already read
  std::array<char, kTableLength> Table_{};
  // Table_ as the number scanner reads it: line ends run out.
  std::array<int, kTableLength> Scan_{};
  std::uint64_t RawBlanks_ = 0;
  bool Identity_ = false;
  // Base-30 digit values by raw byte, through the table; -1 for the rest.
  std::array<std::int8_t, kTableLength> RawDigits_{};
  std::size_t KeptEnd_ = 0;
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
      if (tag < 0) T_.Fault(kCutPl, kCutEn);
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
      std::string s;
      T_.String(s);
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
  const TQOVSPSSVarList& dict = *R_.Dictionary();
  // The delimited exports take each field without its blanks, and numbers
  // as their values, formatted by the writer on its own thread.
  const bool pack = render && R_.PackFields;
  char* out = R_.PackText;
  auto setSpan = [this, &out](std::size_t i, std::uint32_t n) {
    R_.PackSpans[i] = {static_cast<std::uint32_t>(out - R_.PackBase), n};
  };
  char* const line = Line_.data();
  char buf[320];
  if (render) R_.WideValues_.clear();
  for (std::size_t i = 0; i < dict.Count(); ++i) {
    const TQOVSPSSVar& v = *dict[i];
    char* field = line + v.Position - 1;
    const auto w = static_cast<std::size_t>(v.Width);
    if (v.IsString) {
      t.String(Scratch_, w);
      if (!render) continue;
      if (pack) {
        const char* b = Scratch_.data();
        const char* e = b + t.KeptEnd();  // without the blanks that pad it to its width
        while (b < e && static_cast<unsigned char>(*b) <= 32) ++b;
        const auto n = static_cast<std::size_t>(e - b);
        std::memcpy(out, b, n);
        setSpan(i, static_cast<std::uint32_t>(n));
        out += n;
        continue;
      }
      std::memcpy(field, Scratch_.data(), Scratch_.size());
      std::memset(field + Scratch_.size(), ' ', w - Scratch_.size());
      continue;
    }
    if (!render) {
      t.SkipNumber();
      continue;
    }
    double x = 0;
    const bool present = t.Number(x);
    if (pack) {
      if (!present) {
        setSpan(i, 0);
        continue;
      }
      std::memcpy(out, &x, 8);
      setSpan(i, TKUVFieldSpan::Number);
      out += 8;
      continue;
    }
    if (!present) {
      std::memset(field, ' ', w);
      continue;
    }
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
