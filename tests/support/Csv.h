#pragma once
// A small CSV reader for reference files (quotes, doubled quotes, newlines in quotes).

#include <string>
#include <string_view>
#include <vector>

std::vector<std::vector<std::string>> ParseCsv(const std::string& text, char sep = ',');
std::string ReadTextFile(const std::string& path);

// True when two decoded strings are equal, or differ only by a character cut
// by the field width at the end of one of them: its remaining bytes (non-ASCII)
// or the marks a reader shows for them ('?', U+FFFD). Anything else, a blank
// or a shortened text among them, differs.
bool SameUpToCutCharacter(std::string_view a, std::string_view b);
