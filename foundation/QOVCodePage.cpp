/*
 * Maps code page numbers and encoding names to the names iconv knows, and converts text between
 * encodings through iconv. ToUtf8 always returns text: ASCII comes back as it stands, bytes that
 * do not convert become U+FFFD, and an encoding iconv rejects is read as WINDOWS-1252. FromUtf8
 * and UpperCaseInEncoding convert strictly and report or fall back instead.
 */
#include "foundation/QOVCodePage.h"

#include <iconv.h>

#include <cerrno>
#include <cwctype>
#include <locale.h>
#include <map>
#include <mutex>

#include "foundation/QOVClasses.h"
#include "foundation/QOVStrings.h"

std::string EncodingForCodePage(int cp) {
  switch (cp) {
    case 65001: return "UTF-8";
    case 1: return "IBM037";
    case 2: case 3: case 4: return "WINDOWS-1252";  // "ASCII" files carry Windows text in practice
    case 20127: return "ASCII";
    case 28591: return "ISO-8859-1";
    case 28592: return "ISO-8859-2";
    case 28605: return "ISO-8859-15";
    case 1200: return "UTF-16LE";
    default: break;
  }
  // Unknown numbers give an empty name; ranges are mapped by arithmetic, e.g. 28595 becomes
  // ISO-8859-5 (28595 - 28590) and 1251 becomes WINDOWS-1251.
  if (cp >= 1250 && cp <= 1258) return "WINDOWS-" + std::to_string(cp);
  if (cp >= 28593 && cp <= 28599) return "ISO-8859-" + std::to_string(cp - 28590);
  if (cp == 874 || cp == 932 || cp == 936 || cp == 949 || cp == 950 || (cp >= 437 && cp <= 869))
    return "CP" + std::to_string(cp);
  return {};
}

std::string NormalizeEncodingName(std::string_view name) {
  std::string n = AsciiUpper(TrimControl(name));
  if (n == "UTF8" || n == "UTF-8") return "UTF-8";
  // E.g. cp1252 upper-cases to CP1252, six characters, and becomes WINDOWS-1252; names not matched
  // here pass through upper-cased.
  if (n.rfind("CP125", 0) == 0 && n.size() == 6) return "WINDOWS-" + n.substr(2);
  if (n.rfind("WINDOWS-", 0) == 0) return n;
  if (n == "LATIN1" || n == "ISO8859-1" || n == "ISO_8859-1") return "ISO-8859-1";
  return n;
}

bool IsUtf8Encoding(std::string_view encoding) { return NormalizeEncodingName(encoding) == "UTF-8"; }

namespace {

bool ValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) { ++i; continue; }
    // n is the count of continuation bytes the lead byte announces; e.g. C3 A9 gives n = 1, i + n
    // = 1 < 2, one continuation is checked and i moves to 2. A sequence cut by the end of the text
    // is invalid.
    std::size_t n = c >= 0xF0 && c <= 0xF4 ? 3 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : 0;
    if (n == 0 || i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n + 1;
  }
  return true;
}

// Converts with iconv; returns false when the encoding is unknown.
bool Convert(std::string_view text, const std::string& from, const std::string& to, std::string& out,
             bool replaceBad) {
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  TQOVScopeExit closer([cd] { iconv_close(cd); });
  out.clear();
  out.reserve(text.size() * 2 + 4);
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  char buf[1024];
  bool ok = true;
  while (inLeft > 0) {
    char* o = buf;
    std::size_t oLeft = sizeof buf;
    // E2BIG only means buf is full: what fit is appended and the loop goes on. Any other error
    // either fails the call, leaving the partial output, or writes U+FFFD and skips one input
    // byte.
    std::size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    out.append(buf, static_cast<std::size_t>(o - buf));
    if (r == static_cast<std::size_t>(-1)) {
      if (errno == E2BIG) continue;
      if (!replaceBad) { ok = false; break; }
      out.append("\xEF\xBF\xBD");  // U+FFFD
      ++in;
      --inLeft;
    }
  }
  return ok;
}

}  // namespace

std::string_view TrimPartialUtf8(std::string_view s) {
  std::size_t n = s.size();
  std::size_t back = 0;
  while (back < 4 && back < n && (static_cast<unsigned char>(s[n - 1 - back]) & 0xC0) == 0x80) ++back;
  if (back < n) {
    unsigned char lead = static_cast<unsigned char>(s[n - 1 - back]);
    int need = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    if (lead >= 0xC0 && static_cast<std::size_t>(need) > back) return s.substr(0, n - 1 - back);
  }
  return s;
}

bool FromUtf8(std::string_view text, std::string_view encoding, std::string& out) {
  const std::string enc = NormalizeEncodingName(encoding);
  // An empty name counts as UTF-8 here: the text is copied and the result only tells whether it is
  // valid UTF-8.
  if (enc.empty() || enc == "UTF-8") {
    out.assign(text);
    return ValidUtf8(text);
  }
  return Convert(text, "UTF-8", enc, out, false);
}

std::string ToUtf8(std::string_view text, std::string_view encoding) {
  // ASCII is the same in every encoding we read: most texts end here, before
  // the encoding's name is looked at (exports call this for every cell).
  bool ascii = true;
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) { ascii = false; break; }
  if (ascii) return std::string(text);
  std::string enc = NormalizeEncodingName(encoding);
  if (enc.empty() || enc == "UTF-8") {
    if (ValidUtf8(text)) return std::string(text);
    std::string out;
    // Invalid UTF-8 is run through iconv to itself so each byte that does not decode becomes
    // U+FFFD.
    Convert(text, "UTF-8", "UTF-8", out, true);
    return out;
  }
  std::string out;
  if (Convert(text, enc, "UTF-8", out, true)) return out;
  Convert(text, "WINDOWS-1252", "UTF-8", out, true);
  return out;
}

std::string UpperCaseInEncoding(std::string_view text, std::string_view encoding) {
  std::string enc = NormalizeEncodingName(encoding);
  if (enc.empty()) enc = "WINDOWS-1252";
  std::string wide;
  // Upper-cases whole characters through wchar_t; if either conversion fails, only ASCII letters
  // of the original text are upper-cased.
  if (!Convert(text, enc, "WCHAR_T", wide, false)) return AsciiUpper(text);
  // Created once for all calls; without C.UTF-8 only characters below 128 are upper-cased.
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  std::wstring w(reinterpret_cast<const wchar_t*>(wide.data()), wide.size() / sizeof(wchar_t));
  for (wchar_t& c : w) c = utf8 ? static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), utf8))
                                : static_cast<wchar_t>(c < 128 ? std::towupper(static_cast<wint_t>(c)) : c);
  std::string back;
  std::string_view wbytes(reinterpret_cast<const char*>(w.data()), w.size() * sizeof(wchar_t));
  if (!Convert(wbytes, "WCHAR_T", enc, back, false)) return AsciiUpper(text);
  return back;
}
