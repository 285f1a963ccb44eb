/*
 * Reads CSV text into rows of fields and compares decoded strings that may end in a character cut
 * by a field width. ParseCsv is a single pass that tracks whether it is inside quotes.
 * SameUpToCutCharacter uses CompleteUtf8 to tell leftover bytes of a cut character apart from
 * complete text.
 */
#include "support/Csv.h"

#include <fstream>
#include <sstream>

// Inside quotes, a doubled quote gives one quote character. Outside them, a separator ends the
// field, and CR, LF or CRLF ends the row. `any` records whether the line has begun, so "a," gives
// [["a", ""]], while text ending in a newline adds no empty last row.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text, char sep) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false, any = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          field.push_back('"');
          ++i;
        } else {
          quoted = false;
        }
      } else {
        field.push_back(c);
      }
      continue;
    }
    if (c == '"') {
      quoted = true;
      any = true;
    } else if (c == sep) {
      row.push_back(field);
      field.clear();
      any = true;
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      row.push_back(field);  // an empty line is one empty field
      rows.push_back(row);
      row.clear();
      field.clear();
      any = false;
    } else {
      field.push_back(c);
      any = true;
    }
  }
  if (any || !field.empty()) row.push_back(field);
  if (!row.empty()) rows.push_back(row);
  return rows;
}

std::string ReadTextFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

namespace {

bool CompleteUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length: prefix 110 means two bytes, 1110 three, 11110 four. A
    // continuation byte or invalid lead gives 0 and fails.
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

}  // namespace

bool SameUpToCutCharacter(std::string_view a, std::string_view b) {
  if (a == b) return true;
  const std::string_view shorter = a.size() < b.size() ? a : b;
  const std::string_view longer = a.size() < b.size() ? b : a;
  if (longer.substr(0, shorter.size()) != shorter) return false;
  std::string_view tail = longer.substr(shorter.size());
  // A cut character leaves at most a few bytes or marks, so a longer tail is a real difference.
  if (tail.size() > 6) return false;
  // The marks a reader puts for the bytes of a cut character.
  std::string_view marks = tail;
  while (!marks.empty()) {
    if (marks.front() == '?') marks.remove_prefix(1);
    else if (marks.substr(0, 3) == "\xEF\xBF\xBD") marks.remove_prefix(3);
    else break;
  }
  if (marks.empty()) return true;
  // Or the bytes themselves: non-ASCII, and no complete character.
  for (char c : tail)
    if (static_cast<unsigned char>(c) < 0x80) return false;
  return !CompleteUtf8(tail);
}
