#pragma once
// Finding a text among the values of a file, cell by cell in reading order
// (a case's variables left to right, then the next case), from a given cell
// on, forward or backward, wrapping past the end. A cell matches by the text
// the grid shows for it (UTF-8 from the file's encoding; numbers and dates
// in their formats; value labels when the grid shows labels) or by its value
// (numbers in plain digits). Letter case folds by Unicode rules, so "łódź"
// finds "ŁÓDŹ".
//
// In file order a search reads from the start on, a block at a time, and
// ends at the first hit: a hit near the start comes at once. In a view order
// (filtered, sorted) one pass marks the matching cases in a bitmap (1 bit a
// case), and each search then walks the order to the next marked case.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "spss/KUVByteSource.h"
#include "spss/KUVReader.h"
#include "spss/PLIXCaseScan.h"
#include "spss/PLIXSort.h"
#include "spss/QOVSPSS.h"

struct TPLIXFindOptions {
  std::string Text;  // UTF-8; an empty text finds empty cells with WholeCell, else nothing
  int Variable = -1;  // a dictionary index: only that variable; -1: all
  bool WholeCell = false;  // the cell's whole text, else anywhere in it
  bool MatchCase = false;
  // The text the grid shows (print formats, dates, and value labels when
  // Labels is set); else the values: numbers as their plain digits ("1234.5"
  // for "1,234.50"), strings as they are, dates still as dates.
  bool ShownText = true;
  bool Labels = false;
};

struct TPLIXFindHit {
  bool Found = false;
  std::int64_t Row = -1;   // in the order searched (the case itself in file order)
  std::int64_t Case = -1;  // in the file, from 0
  int Variable = -1;       // dictionary index
  bool Wrapped = false;    // reached past the end (before the start, going backward)
};

// Letters to lower case, character by character by Unicode's simple mapping;
// bytes that are not UTF-8 stay as they are.
std::string FoldCaseUtf8(std::string_view text);

class TPLIXFind {
public:
  // Searches `source` laid out by `dictionary` (copied: the caller's may
  // change meanwhile); the source is borrowed for the object's life.
  TPLIXFind(const TQOVSPSSVarList& dictionary, const TKUVByteSource& source, TPLIXFindOptions options);
  ~TPLIXFind();
  TPLIXFind(const TPLIXFind&) = delete;
  TPLIXFind& operator=(const TPLIXFind&) = delete;

  // Random access to the cases through this reader's index (the document's,
  // once it has indexed the file); without it a search indexes the file itself first.
  const TKUVReaderSPSS* Indexed = nullptr;
  // The rows to search (case numbers); null: every case in file order. Borrowed,
  // unchanged while this object lives.
  const TPLIXCaseOrder* Order = nullptr;
  // Cases read together.
  std::size_t BlockCases = 4096;
  // The share of the search done, 0 to 1.
  std::function<void(double fraction)> OnProgress;

  // The next matching cell after (row, variable) in reading order, wrapping
  // round once; going backward the one before it. Variable -1 stands before
  // the row's first variable (after its last going backward), so the row
  // itself is searched first. Raises EKUVStopped after Stop, and what the
  // reader raises for a file it cannot read.
  TPLIXFindHit Next(std::int64_t row, int variable, bool backward = false);
  // From any thread; the object only raises EKUVStopped afterwards.
  void Stop();

  // Whether one value's text matches (for tests and for the rows of a block).
  bool MatchesNumber(std::size_t column, double x);
  bool MatchesString(std::size_t column, std::string_view bytes);
  // The variables searched, in dictionary order.
  const std::vector<int>& Variables() const { return Variables_; }
  // Cases the last Next read.
  std::int64_t CasesRead() const { return CasesRead_; }

private:
  struct TColumn;
  std::int64_t Rows() const;
  std::int64_t CaseOf(std::int64_t row) const { return Order ? (*Order)[static_cast<std::size_t>(row)] : row; }
  const TKUVReaderSPSS& Index();
  // The matching columns of a block's row, `from` to `to` (columns of Variables_, inclusive).
  int FirstMatch(const TPLIXCaseBlock& block, std::size_t row, int from, int to);
  int LastMatch(const TPLIXCaseBlock& block, std::size_t row, int from, int to);
  bool Matches(const TPLIXCaseBlock& block, std::size_t row, std::size_t column);
  bool MatchesText(std::string_view utf8);
  // Columns after (or before) the start variable's place.
  int ColumnAfter(int variable) const;
  int ColumnBefore(int variable) const;
  // One pass over cases Lo..Hi in file order.
  struct TPass {
    std::int64_t Lo = 0, Hi = -1;
    std::int64_t Start = -1;  // the row whose columns are limited
    int StartFrom = 0, StartTo = -1;
    bool Backward = false, Wrapped = false;
  };
  TPLIXFindHit Pass(const TPass& pass, const std::function<void(std::int64_t cases)>& onRead);
  TPLIXFindHit SplitPass(const TPass& whole, std::int64_t& done, std::int64_t total);
  bool BothHalves(const std::function<bool()>& mine, const std::function<void(TPLIXFind&)>& other);
  void Mark(std::int64_t first, std::int64_t last, std::uint64_t* bitmap,
            const std::function<void(std::int64_t cases)>& onRead);
  TPLIXFindHit InFileOrder(std::int64_t row, int variable, bool backward);
  TPLIXFindHit InViewOrder(std::int64_t row, int variable, bool backward);
  void BuildBitmap();
  // Reads cases first..last through the index, handing each block to `onBlock`.
  void ReadRange(std::int64_t first, std::int64_t last, const std::function<void(const TPLIXCaseBlock&)>& onBlock);
  void Progress(std::int64_t done, std::int64_t total);
  void CheckStop() const;

  std::unique_ptr<TQOVSPSSVarList> Dict_;
  const TKUVByteSource& Source_;
  TPLIXFindOptions Options_;
  std::string Needle_;  // folded unless MatchCase
  std::vector<int> Variables_;
  std::vector<TColumn> Columns_;
  TQOVSPSSLabelIndex Labels_;
  std::unique_ptr<TPLIXCaseScan> RangeScan_;
  std::unique_ptr<TKUVReaderSPSS> OwnIndex_;
  std::atomic<TPLIXCaseScan*> Running_{nullptr};
  std::atomic<TKUVReaderSPSS*> Indexing_{nullptr};
  std::atomic<bool> Stopped_{false};
  std::mutex HelperLock_;
  TPLIXFind* Helper_ = nullptr;  // searching the other half of a pass, on its own thread
  std::vector<std::uint64_t> Bitmap_;
  bool BitmapBuilt_ = false;
  std::int64_t CasesRead_ = 0;
  std::string Folded_, Utf8_;  // scratch
};
