#pragma once
// Character encodings of data files: names and conversion to UTF-8 for display.

#include <string>
#include <string_view>

// The iconv name for a Windows/IBM code page number of an SPSS machine record
// (65001 -> "UTF-8", 1252 -> "WINDOWS-1252", 28591 -> "ISO-8859-1", ...);
// empty when the number says nothing usable.
std::string EncodingForCodePage(int codePage);

// Normalises an encoding name as files spell it ("CP1252", "windows-1252",
// "UTF8") to the name iconv knows.
std::string NormalizeEncodingName(std::string_view name);

bool IsUtf8Encoding(std::string_view encoding);

// Converts text in the given encoding to UTF-8. Bytes that do not convert
// become U+FFFD; an unknown encoding is taken as Windows-1252 so that no byte
// is ever lost silently. Valid UTF-8 input with an empty encoding passes through.
std::string ToUtf8(std::string_view text, std::string_view encoding);
// Converts UTF-8 text into the given encoding (empty: UTF-8); false, with out
// undefined, when a character has no place in it or the encoding is unknown.
bool FromUtf8(std::string_view text, std::string_view encoding, std::string& out);

// Upper-cases a name in its encoding by Unicode rules (so "zażółć" -> "ZAŻÓŁĆ"
// in UTF-8 and in Windows-1250 alike); falls back to ASCII upper-casing when the
// text does not convert, so a name is never corrupted.
std::string UpperCaseInEncoding(std::string_view text, std::string_view encoding);

// Removes an incomplete UTF-8 sequence at the end (a value cut by its width).
std::string_view TrimPartialUtf8(std::string_view text);
