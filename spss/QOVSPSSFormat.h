#pragma once
// Writers of the case line's fields, for the case readers: not part of the
// dictionary's interface.

#include <cstddef>
#include <cstdint>
#include <cstring>

class TQOVSPSSVar;

// Copies n bytes without a library call for the short fields of a case line
// (overlapping word moves); longer runs go to memcpy.
inline void CopyShort(char* dst, const char* src, std::size_t n) {
  if (n >= 8 && n <= 16) {
    std::uint64_t a, b;
    std::memcpy(&a, src, 8);
    std::memcpy(&b, src + n - 8, 8);
    std::memcpy(dst, &a, 8);
    std::memcpy(dst + n - 8, &b, 8);
  } else if (n >= 4 && n < 8) {
    std::uint32_t a, b;
    std::memcpy(&a, src, 4);
    std::memcpy(&b, src + n - 4, 4);
    std::memcpy(dst, &a, 4);
    std::memcpy(dst + n - 4, &b, 4);
  } else if (n < 4) {
    for (std::size_t i = 0; i < n; ++i) dst[i] = src[i];
  } else {
    std::memcpy(dst, src, n);
  }
}

// Writes FormatValue's text of x right-aligned into a field of `width`
// characters, for the common case of a plain fixed-point number that fits;
// returns false (field untouched) for anything else. `length` receives the
// length of the text.
bool FormatFixedField(double x, int width, int decimals, char* field, int* length = nullptr);
// The same text left-aligned at `out` (room for 16 bytes); returns its
// length, or 0 when x is not that common case.
int FormatFixedText(double x, int width, int decimals, char* out);
// The text of a number of v as the delimited exports write it: the text of
// its field of the case line without the blanks around it, or the value in
// full where that field cannot hold it exactly; empty when it is missing.
// `out` needs room for the larger of 96 bytes and v's width, plus 16.
std::size_t DelimitedValueText(const TQOVSPSSVar& v, double x, char* out);

// Sets the field of a numeric variable in the case line (Width, Decimals)
// from its print and write formats, as every reader must agree on it.
void SetNumberField(TQOVSPSSVar& var);

// Rounds up the decimal digits of `count` characters at their last place,
// carrying: "199" becomes "200", and "99" becomes "100" (count grows by one;
// returns true then, when the number gained a digit in front).
inline bool RoundUpDigits(char* digits, int& count) {
  int i = count - 1;
  while (i >= 0 && digits[i] == '9') digits[i--] = '0';
  if (i >= 0) {
    ++digits[i];
    return false;
  }
  std::memmove(digits + 1, digits, static_cast<std::size_t>(count));
  digits[0] = '1';
  ++count;
  return true;
}
