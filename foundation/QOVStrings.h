#pragma once
// Byte-string helpers. Positions count from 1; comparisons are exact.

#include <string>
#include <string_view>
#include <vector>

std::string TrimRightChar(std::string_view s, char ch);
std::string ReplaceChar(std::string_view s, char oldCh, char newCh);
std::string ReplaceText(std::string_view s, std::string_view oldText, std::string_view newText);
std::string PadLeft(std::string_view s, char ch, int width);
std::string CommonPrefix(std::string_view a, std::string_view b);
std::string RightPart(std::string_view s, int n);
int PosOfNthChar(std::string_view s, char ch, int n);
int PosOfNthCharFromEnd(std::string_view s, char ch, int n);
std::string CopyBeforeNthChar(std::string_view s, char ch, int n);
std::string CopyBeforeNthCharFromEnd(std::string_view s, char ch, int n);
int CountChar(std::string_view s, char ch);
std::string DoubleChar(std::string_view s, char ch);
char LastChar(std::string_view s);

// ASCII-only case helpers: safe on UTF-8 and any 8-bit code page.
std::string AsciiUpper(std::string_view s);
std::string AsciiLower(std::string_view s);
bool SameTextAscii(std::string_view a, std::string_view b);
// True when every byte is below 0x80.
bool IsAsciiText(std::string_view s);
// Removes bytes 0..32 from both ends.
std::string_view TrimControl(std::string_view s);

// The one filler of "%s" markers in messages: the last marker takes the last
// argument, each marker before it the argument before, and surplus markers at
// the front the first argument; without arguments the markers stay. Inserted
// text is never scanned again, so an argument holding "%s" (or a "%" just
// before an argument that begins with "s") is taken as it is.
std::string FillMarkers(std::string_view text, const std::vector<std::string>& args);
