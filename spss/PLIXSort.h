#pragma once
// The order of the cases by sort keys, as SPSS's and PSPP's SORT CASES give
// it: numbers by value with system-missing lowest (user-missing values by
// their value), strings by their bytes (or a collation the caller supplies),
// a key descending turned round, and cases equal on every key in file order.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "spss/PLIXCaseScan.h"
#include "spss/PLIXCondition.h"
#include "spss/QOVSPSS.h"

// Case numbers (from 0) in the order to show or write them.
using TPLIXCaseOrder = std::vector<std::int64_t>;

struct TPLIXSortKey {
  int Variable = 0;  // index in the dictionary
  bool Descending = false;
};

// Compares two string values (negative, 0, positive); both come with the
// blanks that pad them.
using TPLIXCollation = std::function<int(std::string_view a, std::string_view b)>;


// Reads "NAME[:desc],NAME[:asc],..." (names case-insensitive, in UTF-8);
// raises EPLIXRequestError (EPLIXUnknownVariable) naming what it cannot read.
std::vector<TPLIXSortKey> ParseSortKeys(std::string_view text, const TQOVSPSSVarList& dictionary);

// The dictionary index of a variable named in UTF-8, any letter case; -1 when there is none.
int FindVariable(const TQOVSPSSVarList& dictionary, std::string_view utf8Name);

class TPLIXSort {
public:
  TPLIXSort(const TQOVSPSSVarList& dictionary, std::vector<TPLIXSortKey> keys);

  // Bytes held at most while sorting; a sort that would need more is refused
  // before it reads anything.
  std::int64_t MemoryLimit = std::int64_t(1) << 30;
  // Order of string values; empty: by bytes, as SPSS and PSPP sort.
  TPLIXCollation Collation;

  // The variables whose values Add takes, in the order of the block's columns.
  std::vector<int> Variables() const;
  // What sorting `cases` cases would hold in memory.
  std::int64_t MemoryNeeded(std::int64_t cases) const;
  // Raises EQOVException when MemoryNeeded(cases) is beyond MemoryLimit.
  void CheckMemory(std::int64_t cases) const;
  // The same for the cases read so far, where their number was not known.
  void CheckMemoryWhileReading(std::int64_t cases) const;

  // The block's column of the first key (Variables() may follow other columns).
  std::size_t FirstColumn = 0;

  // Takes the keys of the cases of a block read with Variables(); `selected`
  // (when given) says which rows of it take part, the others are left out.
  void Add(const TPLIXCaseBlock& block, const std::vector<bool>* selected = nullptr);
  // The order of the cases added so far; the keys are let go.
  TPLIXCaseOrder Finish();

private:
  struct TKey {
    int Variable;
    bool Descending;
    int Width;  // 0 numeric, else the string's bytes
    std::vector<double> Numbers;
    std::vector<char> Texts;
  };
  void RankByCollation(TKey& k) const;
  bool ByDigits() const;
  std::vector<TKey> Keys_;
  TPLIXCaseOrder Cases_;
};

// The cases a condition selects (all when `where` is null), in the order of
// `sort` (file order when null), read by one scan made over OrderVariables;
// Stop the scan to give up (EKUVStopped). A sort checks its memory first.
std::vector<int> OrderVariables(const TPLIXCondition* where, const TPLIXSort* sort);
TPLIXCaseOrder OrderCases(TPLIXCaseScan& scan, std::int64_t caseCount, const TPLIXCondition* where, TPLIXSort* sort);
