/*
 * Holds one SPSS file's bytes, its dictionary and a case reader, and indexes the cases either on
 * the caller's thread (Scan) or on a thread of its own (StartScan). A background scan loads a
 * private dictionary and builds the index through Indexer_, while Reader_ shares that index so
 * cases indexed so far can already be read. FinishScan joins the thread and turns the indexer into
 * the reader; CancelScan stops it and throws it away. Reencode swaps the dictionary but keeps the
 * index.
 */
#include "spss/PLIXData.h"

#include <algorithm>
#include <utility>

TPLIXData::TPLIXData(const std::string& fileName, const std::string& encoding)
    : TPLIXData(TKUVByteSource::OpenFile(fileName), encoding) {}

// FileName is declared before Source_, so it is initialised while `source` still owns the byte
// source, before the move empties it.
TPLIXData::TPLIXData(std::unique_ptr<TKUVByteSource> source, const std::string& encoding)
    : FileName(source->Name()),
      Source_(std::move(source)),
      Dictionary_(std::make_unique<TQOVSPSSVarList>()),
      Encoding_(encoding) {
  LoadDictionaryInEncoding(*Dictionary_, *Source_, encoding);
}

// The scan thread reads the source: it stops before anything goes.
TPLIXData::~TPLIXData() { CancelScan(); }

void TPLIXData::Reencode(const std::string& encoding) {
  // Loaded beside the old one, so the reader sees a new dictionary and plans again.
  auto fresh = std::make_unique<TQOVSPSSVarList>();
  LoadDictionaryInEncoding(*fresh, *Source_, encoding);
  fresh->CaseCount = Dictionary_->CaseCount;  // what Scan found
  // The reader is pointed at the new dictionary before the old one is destroyed on the next line,
  // because it borrows the dictionary.
  if (Reader_) Reader_->SetDictionary(fresh.get());
  Dictionary_ = std::move(fresh);
  Encoding_ = encoding;
}

// A negative count in the dictionary reads as no cases.
std::int64_t TPLIXData::CaseCount() const { return std::max<std::int64_t>(Dictionary_->CaseCount, 0); }
int TPLIXData::VariableCount() const { return static_cast<int>(Dictionary_->Count()); }
std::string TPLIXData::VariableName(int index) const { return Dictionary_->Items(static_cast<std::size_t>(index))->Name; }
int TPLIXData::VariablePosition(int index) const {
  return Dictionary_->Items(static_cast<std::size_t>(index))->Position;
}
int TPLIXData::VariableWidth(int index) const { return Dictionary_->Items(static_cast<std::size_t>(index))->Width; }
bool TPLIXData::IsNumeric(int index) const { return !Dictionary_->Items(static_cast<std::size_t>(index))->IsString; }

void TPLIXData::Scan(TKUVReader::TProgressEvent onProgress) {
  // A running background scan must stop first, since the new reader replaces the one that shares
  // its index.
  CancelScan();
  Reader_ = std::make_unique<TKUVReaderSPSS>();
  Reader_->SetDictionary(Dictionary_.get());
  Reader_->SetSource(Source_.get());
  Reader_->OnProgress = std::move(onProgress);
  Reader_->FileName = FileName;
  Reader_->BuildIndex();
}

void TPLIXData::StartScan() {
  CancelScan();
  // Read on the scan thread: a large dictionary does not hold the caller a
  // second time.
  ScanDictionary_ = std::make_unique<TQOVSPSSVarList>();
  Indexer_ = std::make_unique<TKUVReaderSPSS>();
  Indexer_->SetDictionary(ScanDictionary_.get());
  Indexer_->SetSource(Source_.get());
  Indexer_->FileName = FileName;
  Indexer_->OnProgress = [this](double fraction) { ScanFraction_.store(fraction, std::memory_order_relaxed); };
  // The reader of the rows shows what the indexer has reached.
  Reader_ = std::make_unique<TKUVReaderSPSS>();
  Reader_->SetDictionary(Dictionary_.get());
  Reader_->SetSource(Source_.get());
  Reader_->FileName = FileName;
  Reader_->ShareIndex(*Indexer_);
  // These are reset before the thread exists, so ScanEnded cannot report a previous scan's end.
  ScanFraction_.store(0);
  ScanEnded_.store(false);
  ScanError_ = nullptr;
  ScanThread_ = std::thread([this] {
    try {
      LoadDictionaryInEncoding(*ScanDictionary_, *Source_, Encoding_);
      Indexer_->BuildIndex();
    } catch (...) {
      ScanError_ = std::current_exception();
    }
    // The release pairs with the acquire in ScanEnded, so ScanError_ and the index are visible
    // once it reads true.
    ScanEnded_.store(true, std::memory_order_release);
  });
}

void TPLIXData::FinishScan() {
  if (!ScanThread_.joinable()) return;
  ScanThread_.join();
  // The scan objects go on every path; after the move below, resetting the empty Indexer_ does
  // nothing.
  TQOVScopeExit done([this] {
    Indexer_.reset();
    ScanDictionary_.reset();
  });
  if (ScanError_) std::rethrow_exception(std::exchange(ScanError_, nullptr));
  // The indexer becomes the reader: it knows the file's blocks and plans
  // again for the document's dictionary.
  Indexer_->OnProgress = nullptr;
  Indexer_->SetDictionary(Dictionary_.get());
  Reader_ = std::move(Indexer_);
  // From here CaseCount is the number of cases actually found, no longer the header's count.
  Dictionary_->CaseCount = Reader_->IndexedCount();
}

void TPLIXData::CancelScan() {
  if (!ScanThread_.joinable()) return;
  // Stopping the indexer first keeps the join from waiting for the rest of the file.
  Indexer_->Stop();
  ScanThread_.join();
  ScanError_ = nullptr;
  Indexer_.reset();
  ScanDictionary_.reset();
}

std::int64_t TPLIXData::ReadyCount() const {
  return Reader_ ? Reader_->IndexedCount() : 0;
}

void TPLIXData::ReadCases(std::int64_t first, std::int64_t last, TKUVReader::TCaseEvent onCase) {
  // Without any scan yet, the file is indexed here on the caller's thread with no progress
  // reports.
  if (!Reader_) Scan(nullptr);
  Reader_->OnProgress = nullptr;
  Reader_->OnCase = std::move(onCase);
  Reader_->ReadRange(first, last);
}

void TPLIXData::WriteDescriptions(const std::string& fileName) const { Dictionary_->WriteDescriptions(fileName); }

void TPLIXData::WriteSyntax(const std::string& fileName, const std::string& dataExtension) const {
  Dictionary_->WriteSyntax(fileName, dataExtension);
}
