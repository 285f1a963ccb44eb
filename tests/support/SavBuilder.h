#pragma once
// Builds exact byte images of SPSS system files for tests.

#include <cstdint>
#include <string>
#include <vector>

struct SavVar {
  SavVar(std::string n, int w = 0, int dec = 0, int fw = 8, std::string lab = {}, std::vector<double> miss = {})
      : name(std::move(n)), width(w), decimals(dec), fmtWidth(fw), label(std::move(lab)), missing(std::move(miss)) {}
  std::string name;     // short name, up to 8 bytes
  int width = 0;        // 0 numeric, else string width (1..32767)
  int decimals = 0;     // numeric write format decimals
  int fmtWidth = 8;     // numeric write format width
  std::string label;
  std::vector<double> missing;  // numeric discrete missing values
  bool missingRange = false;    // first two of `missing` are a range
  int formatType = 5;           // numeric print and write format type (5 F, 23 ADATE, 25 DTIME...)
  // A print format of its own (type, width, decimals) where it differs from the write format.
  int printType = 0, printWidth = 0, printDecimals = 0;
};

// One case: numbers as doubles (NaN = system-missing), strings as text.
struct SavCell {
  bool isString = false;
  double number = 0;
  std::string text;
};
using SavCase = std::vector<SavCell>;

SavCell Num(double x);
SavCell Sys();
SavCell Str(std::string s);

class SavBuilder {
public:
  std::vector<SavVar> vars;
  std::vector<SavCase> cases;
  int compression = 1;           // 0 none, 1 bytecode, 2 zlib
  int headerCaseCount = -2;      // -2: the real count
  int weightIndex = 0;           // the weight variable's first segment, from 1; 0: unweighted
  bool bigEndian = false;
  std::string encoding = "UTF-8";  // empty: no encoding record
  int characterCode = -1;          // of the machine-integer record; -1: 65001 for UTF-8, else 1252
  std::vector<std::pair<std::string, std::string>> longNames;  // short -> long
  bool displayParams = true;
  bool terminate = true;          // write the 999 record
  int zlibBlockSize = 0x3FF000;   // inflated bytes per zlib block
  // When set, the trailer claims this many inflated bytes for every zlib
  // block after the first, whatever the blocks hold.
  std::int64_t zlibClaimedSize = 0;
  // When set, the case data is exactly these bytes (hand-made codes).
  std::vector<std::uint8_t> rawData;
  bool useRawData = false;
  // Value labels: numbers for the listed 1-based variable record indexes.
  struct Labels {
    std::vector<std::pair<double, std::string>> values;
    std::vector<int> recordIndexes;
  };
  std::vector<Labels> labels;
  // Further extension records (type 7) of 1-byte elements, written as given
  // after the others: subtype and data.
  std::vector<std::pair<int, std::string>> extensions;

  // The whole file.
  std::vector<std::uint8_t> Build() const;
  // Writes it to a file and returns the path.
  std::string WriteTemp(const std::string& stem) const;

  // Segments (variable records) of a variable of that width.
  static int Segments(int width);
};

std::string TempDir();
void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> ReadFileBytes(const std::string& path);
