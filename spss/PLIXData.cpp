#include "spss/PLIXData.h"

#include <algorithm>

TPLIXData::TPLIXData(const std::string& fileName, const std::string& encoding)
    : TPLIXData(TKUVByteSource::OpenFile(fileName), encoding) {}

TPLIXData::TPLIXData(std::unique_ptr<TKUVByteSource> source, const std::string& encoding)
    : FileName(source->Name()), Source_(std::move(source)), Dictionary_(std::make_unique<TQOVSPSSVarList>()) {
  LoadDictionaryInEncoding(*Dictionary_, *Source_, encoding);
}

TPLIXData::~TPLIXData() = default;

void TPLIXData::Reencode(const std::string& encoding) {
  // Loaded beside the old one, so the reader sees a new dictionary and plans again.
  auto fresh = std::make_unique<TQOVSPSSVarList>();
  LoadDictionaryInEncoding(*fresh, *Source_, encoding);
  fresh->CaseCount = Dictionary_->CaseCount;  // what Scan found
  if (Reader_) Reader_->SetDictionary(fresh.get());
  Dictionary_ = std::move(fresh);
}

std::int64_t TPLIXData::CaseCount() const { return std::max<std::int64_t>(Dictionary_->CaseCount, 0); }
int TPLIXData::VariableCount() const { return static_cast<int>(Dictionary_->Count()); }
std::string TPLIXData::VariableName(int index) const { return Dictionary_->Items(static_cast<std::size_t>(index))->Name; }
int TPLIXData::VariablePosition(int index) const {
  return Dictionary_->Items(static_cast<std::size_t>(index))->Position;
}
int TPLIXData::VariableWidth(int index) const { return Dictionary_->Items(static_cast<std::size_t>(index))->Width; }
bool TPLIXData::IsNumeric(int index) const { return !Dictionary_->Items(static_cast<std::size_t>(index))->IsString; }

void TPLIXData::Scan(TKUVReader::TProgressEvent onProgress) {
  Reader_ = std::make_unique<TKUVReaderSPSS>();
  Reader_->SetDictionary(Dictionary_.get());
  Reader_->SetSource(Source_.get());
  Reader_->OnProgress = std::move(onProgress);
  Reader_->FileName = FileName;
  Reader_->BuildIndex();
}

void TPLIXData::ReadCases(std::int64_t first, std::int64_t last, TKUVReader::TCaseEvent onCase) {
  if (!Reader_) Scan(nullptr);
  Reader_->OnProgress = nullptr;
  Reader_->OnCase = std::move(onCase);
  Reader_->ReadRange(first, last);
}

void TPLIXData::WriteDescriptions(const std::string& fileName) const { Dictionary_->WriteDescriptions(fileName); }

void TPLIXData::WriteSyntax(const std::string& fileName, const std::string& dataExtension) const {
  Dictionary_->WriteSyntax(fileName, dataExtension);
}
