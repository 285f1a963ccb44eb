#pragma once
// One pass over every case of a file that hands on the values of a chosen
// set of variables, a block of cases at a time: what filtering, sorting,
// finding and counting read. It runs on whichever thread calls Run; Stop may
// come from any other.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "spss/KUVByteSource.h"
#include "spss/KUVReader.h"
#include "spss/QOVSPSS.h"

// The values of one block of consecutive cases, one column per chosen variable.
class TPLIXCaseBlock {
public:
  std::int64_t First = 0;  // number (from 0) of the block's first case
  std::size_t Count = 0;

  bool IsString(std::size_t column) const { return Columns_[column].Width > 0; }
  // A numeric variable's value exactly as the file holds it (system-missing
  // is SystemMissingValue).
  double Number(std::size_t column, std::size_t row) const { return Columns_[column].Numbers[row]; }
  // A string variable's bytes, all of its width with the blanks that pad it.
  std::string_view Text(std::size_t column, std::size_t row) const {
    const TColumn& c = Columns_[column];
    return {c.Texts.data() + row * static_cast<std::size_t>(c.Width), static_cast<std::size_t>(c.Width)};
  }

private:
  friend class TPLIXCaseScan;
  struct TColumn {
    int Width = 0;  // 0 numeric, else the string's bytes
    std::vector<double> Numbers;
    std::vector<char> Texts;
  };
  std::vector<TColumn> Columns_;
};

class TPLIXCaseScan {
public:
  // Reads `source` with the layout of `dictionary` (both borrowed for the
  // scan's life); `variables` are indexes in the dictionary, in the order the
  // block's columns take.
  TPLIXCaseScan(const TQOVSPSSVarList& dictionary, const TKUVByteSource& source, std::vector<int> variables);
  ~TPLIXCaseScan();
  TPLIXCaseScan(const TPLIXCaseScan&) = delete;
  TPLIXCaseScan& operator=(const TPLIXCaseScan&) = delete;

  // Cases per block (the last block holds what is left).
  std::size_t BlockCases = 4096;
  // Strings without the blanks at either end (padded at the right), set
  // before the first run: for those who ignore leading blanks, as finding
  // does, a portable file's strings then need no case line made. Numbers come
  // as the file holds them either way.
  bool Packed = false;
  // Called for every full block and the last one; the block is reused after the call.
  std::function<void(const TPLIXCaseBlock&)> OnBlock;
  // The share of the file read, 0 to 1, after each block.
  std::function<void(double fraction)> OnProgress;

  // Reads all cases, once per scan; raises EKUVStopped when Stop was asked for, and what the
  // reader raises for a file it cannot read.
  void Run();
  // Lets Run read through the index `indexed` has built (nothing when it has
  // not finished): a second thread then reads the later half of the cases
  // while the first half is read and handed on, and the blocks still come
  // one by one, in order and as a single pass cuts them, on Run's thread.
  // The index is taken at the call: `indexed` need not outlive it.
  void ShareIndex(const TKUVReaderSPSS& indexed);
  // Bytes of blocks the second thread may hold ahead of their turn before it waits.
  std::size_t AheadBytes = std::size_t(64) << 20;
  // Reads cases first..last (from 0) through the index `indexed` has built,
  // as often as asked; the blocks number their cases as the file does. Stop
  // ends a range too, at the next full block.
  void RunRange(std::int64_t first, std::int64_t last, const TKUVReaderSPSS& indexed);
  void Stop();
  bool Stopped() const { return Stopped_.load(std::memory_order_relaxed); }
  std::int64_t CasesRead() const { return CasesRead_; }
  // What the reader read around (multi-language texts).
  const std::vector<std::string>& Warnings() const { return Warnings_; }

private:
  struct TAhead;
  void Deliver();
  void ReportProgress();
  void Prepare();
  void RunSplit();

  const TKUVByteSource& Source_;
  std::vector<int> Variables_;
  std::unique_ptr<TQOVSPSSVarList> Dictionary_;  // numbers in fields that hold them exactly
  std::unique_ptr<TKUVReaderSPSS> Reader_;  // made with the scan, so that Stop always finds it
  bool Ran_ = false;
  bool Prepared_ = false;
  TPLIXCaseBlock Block_;
  std::int64_t CaseCount_ = 0;
  std::int64_t CasesRead_ = 0;
  std::vector<std::string> Warnings_;
  std::atomic<bool> Stopped_{false};
  std::vector<char> PackText_;  // one case's packed fields
  std::vector<TKUVFieldSpan> PackSpans_;
  bool Split_ = false;  // Run may read on two threads
  std::unique_ptr<TAhead> Ahead_;  // made with the scan, so that Stop always finds it
};
