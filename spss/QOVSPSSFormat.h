#pragma once
// Writers of the case line's fields, for the case readers: not part of the
// dictionary's interface.

#include <cstddef>
#include <cstdint>
#include <cstring>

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
