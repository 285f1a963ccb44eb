/*
 * Byte-string helpers with no shared state, so they can be called in any order. Search results are
 * 1-based positions where 0 means not found, and the CopyBefore helpers cut at those positions.
 * Case handling moves only the bytes a–z and A–Z and leaves every other byte as it is.
 */
#include "foundation/QOVStrings.h"

std::string TrimRightChar(std::string_view s, char ch) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ch) --n;
  return std::string(s.substr(0, n));
}

std::string ReplaceChar(std::string_view s, char oldCh, char newCh) {
  std::string r(s);
  for (char& c : r)
    if (c == oldCh) c = newCh;
  return r;
}

std::string ReplaceText(std::string_view s, std::string_view oldText, std::string_view newText) {
  // An empty pattern would match at every position and never move forward, so the text comes back
  // unchanged.
  if (oldText.empty()) return std::string(s);
  std::string r;
  r.reserve(s.size());
  std::size_t pos = 0;
  while (true) {
    std::size_t hit = s.find(oldText, pos);
    if (hit == std::string_view::npos) break;
    r.append(s.substr(pos, hit - pos));
    r.append(newText);
    // Matches do not overlap, because the search resumes after the whole match: replacing "aa" in
    // "aaa" gives one replacement and a trailing "a".
    pos = hit + oldText.size();
  }
  r.append(s.substr(pos));
  return r;
}

std::string PadLeft(std::string_view s, char ch, int width) {
  if (width <= static_cast<int>(s.size())) return std::string(s);
  return std::string(static_cast<std::size_t>(width) - s.size(), ch) + std::string(s);
}

std::string CommonPrefix(std::string_view a, std::string_view b) {
  std::size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return std::string(a.substr(0, n));
}

std::string RightPart(std::string_view s, int n) {
  // RightPart("abcd", 2) gives "cd"; an n past the length gives the whole string, and zero or a
  // negative n gives an empty one.
  if (n >= static_cast<int>(s.size())) return std::string(s);
  if (n <= 0) return std::string();
  return std::string(s.substr(s.size() - static_cast<std::size_t>(n)));
}

int PosOfNthChar(std::string_view s, char ch, int n) {
  if (n <= 0) return 0;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (s[i] == ch && --n == 0) return static_cast<int>(i) + 1;
  return 0;
}

int PosOfNthCharFromEnd(std::string_view s, char ch, int n) {
  if (n <= 0) return 0;
  for (std::size_t i = s.size(); i-- > 0;)
    if (s[i] == ch && --n == 0) return static_cast<int>(i) + 1;
  return 0;
}

std::string CopyBeforeNthChar(std::string_view s, char ch, int n) {
  int p = PosOfNthChar(s, ch, n);
  // The position is 1-based, so p - 1 bytes stop just before the character:
  // CopyBeforeNthChar("a,b,c", ',', 2) is "a,b". Fewer than n matches give an empty string.
  return p == 0 ? std::string() : std::string(s.substr(0, static_cast<std::size_t>(p) - 1));
}

std::string CopyBeforeNthCharFromEnd(std::string_view s, char ch, int n) {
  int p = PosOfNthCharFromEnd(s, ch, n);
  return p == 0 ? std::string() : std::string(s.substr(0, static_cast<std::size_t>(p) - 1));
}

int CountChar(std::string_view s, char ch) {
  int n = 0;
  for (char c : s) n += (c == ch);
  return n;
}

std::string DoubleChar(std::string_view s, char ch) {
  std::string r;
  r.reserve(s.size() + 2);
  for (char c : s) {
    r.push_back(c);
    if (c == ch) r.push_back(c);
  }
  return r;
}

char LastChar(std::string_view s) { return s.empty() ? '\0' : s.back(); }

std::string AsciiUpper(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

std::string AsciiLower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

bool SameTextAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Only a–z are folded to upper case, by subtracting 32; bytes at or above 0x80 must match
    // exactly.
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

std::string_view TrimControl(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

std::string FillMarkers(std::string_view text, const std::vector<std::string>& args) {
  if (args.empty()) return std::string(text);
  std::string msg(text);
  // k stops falling at 0, so any markers left over at the front all take args[0].
  std::size_t k = args.size() - 1;
  // Backwards: a marker must lie wholly in the text before the last insertion.
  std::size_t limit = msg.size();
  // A marker needs two bytes, so the scan starts at the second-to-last one. limit then shrinks to
  // the start of each replaced marker, so no marker can use a byte of inserted text. Example:
  // "%s-%s" with {"x","y"} puts y at position 3, then x at 0, giving "x-y".
  for (std::size_t p = limit >= 2 ? limit - 1 : 0; p-- > 0;) {
    if (p + 1 < limit && msg[p] == '%' && msg[p + 1] == 's') {
      msg.replace(p, 2, args[k]);
      limit = p;
      if (k > 0) --k;
    }
  }
  return msg;
}

bool IsAsciiText(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}
