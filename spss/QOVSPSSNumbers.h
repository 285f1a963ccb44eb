#pragma once
// Numbers in their print formats, as SPSS and PSPP show them: F, COMMA, DOT,
// DOLLAR, PCT, E, N, Z, the custom currencies CCA-CCE (without a custom
// definition they look like F) and the date and time formats.

#include <cstddef>
#include <string>
#include <string_view>

class TQOVSPSSVar;

// A print format: type (kFormatF...), width and decimals.
struct TSPSSPrintFormat {
  int Type = 0, Width = 0, Decimals = 0;
};

// What to give for a value that its format cannot show exactly.
enum class TNumberFit {
  // The format's own text, as PSPP writes it: asterisks when nothing fits, a
  // rounded exponent where the digits do not fit an F-like field.
  AsFormat,
  // Where the format would show asterisks or round a value into an exponent,
  // the shortest text that reads back to the same number ("10001", "1E+300").
  Whole,
};

// x in the format, without the blanks that would pad it to the width;
// returns its length. System-missing has no text (0); a negative value in N
// is ".", as PSPP shows it. `out` must hold max(width, 64) + 8 bytes.
std::size_t FormatNumberTo(const TSPSSPrintFormat& format, double x, char* out,
                           TNumberFit fit = TNumberFit::Whole);
std::string FormatNumber(const TSPSSPrintFormat& format, double x, TNumberFit fit = TNumberFit::Whole);

// x with `decimals` (0 to 16) digits after the point, rounded as the print
// formats round; no leading zero before the point, no sign on a value that
// rounds to zero. `out` must hold 64 bytes; |x| below 1E+40.
std::size_t FixedNumberTo(double x, int decimals, char* out);

// The shortest text that reads back to the same double ("0.1", "1E+300",
// "-1.5E-7"); empty for system-missing. `out` must hold 32 bytes.
std::size_t ShortestNumberTo(double x, char* out);

// The format a numeric variable is shown in: its print format, made usable
// (a file may give none, or a binary one such as IB or PK, which shows as F;
// a date format without its width takes its usual one).
TSPSSPrintFormat ShownFormatOf(const TQOVSPSSVar& var);
// FormatNumberTo in the variable's shown format.
std::size_t ShownNumberTo(const TQOVSPSSVar& var, double x, char* out, TNumberFit fit = TNumberFit::Whole);
std::string ShownNumber(const TQOVSPSSVar& var, double x, TNumberFit fit = TNumberFit::Whole);
// A variable's missing values as the grid shows numbers ("-$1.00, $99,999.00",
// "1,000 thru HIGHEST"); LOWEST and HIGHEST end ranges as words. Strings as
// MissingText gives them; the syntax keeps MissingText's plain numbers.
std::string ShownMissingText(const TQOVSPSSVar& var);
