#pragma once
// The document behind one open SPSS file: its dictionary and its case reader.

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <thread>

#include "spss/KUVByteSource.h"
#include "spss/KUVReader.h"
#include "spss/QOVSPSS.h"

class TPLIXData {
public:
  // Opens the file and loads the dictionary; a failure propagates and nothing
  // is kept. The file stays open until the document goes. Every text is read
  // in `encoding` instead of the declared one (empty: the declared one).
  explicit TPLIXData(const std::string& fileName, const std::string& encoding = {});
  // The same over bytes of any kind (a buffer in memory...); FileName is their name.
  explicit TPLIXData(std::unique_ptr<TKUVByteSource> source, const std::string& encoding = {});
  ~TPLIXData();
  TPLIXData(const TPLIXData&) = delete;
  TPLIXData& operator=(const TPLIXData&) = delete;

  const std::string FileName;

  // Cases in the file: the header's count until Scan, then the cases found.
  std::int64_t CaseCount() const;
  int VariableCount() const;
  std::string VariableName(int index) const;
  int VariablePosition(int index) const;
  int VariableWidth(int index) const;
  bool IsNumeric(int index) const;
  TQOVSPSSVarList& Dictionary() const { return *Dictionary_; }
  TKUVReaderSPSS* Reader() const { return Reader_.get(); }
  const TKUVByteSource& Source() const { return *Source_; }

  // Indexes every case once; run before ReadCases.
  void Scan(TKUVReader::TProgressEvent onProgress);
  // Indexes on a thread of its own, so that the first cases can be read at
  // once: ReadCases serves the cases indexed so far (ReadyCount) meanwhile.
  // FinishScan ends it; until then CaseCount is the header's.
  void StartScan();
  // True from StartScan until FinishScan or CancelScan.
  bool Scanning() const { return ScanThread_.joinable(); }
  // True when the scan thread is done, so that FinishScan will not wait.
  bool ScanEnded() const { return ScanEnded_.load(std::memory_order_acquire); }
  // The share of the file indexed so far, 0 to 1.
  double ScanFraction() const { return ScanFraction_.load(std::memory_order_relaxed); }
  // Waits for the scan thread and makes its index the document's, as Scan
  // would have; rethrows what stopped the scan.
  void FinishScan();
  // Stops a running scan at once and waits for its thread; the cases indexed
  // before it stopped stay readable.
  void CancelScan();
  // Cases ReadCases can deliver now: all of them once scanned.
  std::int64_t ReadyCount() const;
  // Delivers the case lines of cases first..last (from 0), in order.
  void ReadCases(std::int64_t first, std::int64_t last, TKUVReader::TCaseEvent onCase);

  // Reads the dictionary again in another encoding (empty: the declared one);
  // the index of the cases stays, as the layout of the data does not change.
  // Pointers into the old dictionary are invalid afterwards.
  void Reencode(const std::string& encoding);

  void WriteDescriptions(const std::string& fileName) const;
  void WriteSyntax(const std::string& fileName, const std::string& dataExtension) const;

private:
  // What borrows is declared after what it borrows from, so it goes first:
  // the reader borrows the dictionary and the bytes.
  std::unique_ptr<TKUVByteSource> Source_;
  std::unique_ptr<TQOVSPSSVarList> Dictionary_;
  std::unique_ptr<TKUVReaderSPSS> Reader_;
  std::string Encoding_;  // the one asked for: empty for the declared one

  // A scan on its own thread: its reader works on a dictionary of its own, so
  // that Reencode may replace the document's meanwhile.
  std::unique_ptr<TQOVSPSSVarList> ScanDictionary_;
  std::unique_ptr<TKUVReaderSPSS> Indexer_;
  std::thread ScanThread_;
  std::exception_ptr ScanError_;
  std::atomic<bool> ScanEnded_{false};
  std::atomic<double> ScanFraction_{0};
};
