#pragma once
// The document behind one open SPSS file: its dictionary and its case reader.

#include <cstdint>
#include <memory>
#include <string>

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
};
