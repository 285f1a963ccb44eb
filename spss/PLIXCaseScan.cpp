#include "spss/PLIXCaseScan.h"

#include <algorithm>
#include <cstring>

#include "foundation/QOVClasses.h"

namespace {

// The shortest text of any double ("-2.2250738585072014E-308") fits: a
// number read back from its field is the very double the file holds.
constexpr int kExactWidth = 24;

}  // namespace

TPLIXCaseScan::TPLIXCaseScan(const TQOVSPSSVarList& dictionary, const TKUVByteSource& source,
                             std::vector<int> variables)
    : Source_(source), Variables_(std::move(variables)), Dictionary_(CopyOf(dictionary)) {
  int column = 1;
  for (std::size_t i = 0; i < Dictionary_->Count(); ++i) {
    TQOVSPSSVar* v = Dictionary_->Items(i);
    if (!v->IsString) {
      v->Width = std::max(v->Width, kExactWidth);
      v->Decimals = TQOVSPSSVar::kShortestDecimals;
    }
    v->SetPosition(column);
    column += v->Width;
  }
  Block_.Columns_.resize(Variables_.size());
  for (std::size_t c = 0; c < Variables_.size(); ++c) {
    const TQOVSPSSVar& v = *Dictionary_->Items(static_cast<std::size_t>(Variables_[c]));
    Block_.Columns_[c].Width = v.IsString ? v.Width : 0;
  }
  CaseCount_ = dictionary.CaseCount;
  Reader_ = std::make_unique<TKUVReaderSPSS>();
}

TPLIXCaseScan::~TPLIXCaseScan() = default;

void TPLIXCaseScan::Stop() {
  Stopped_.store(true, std::memory_order_relaxed);
  Reader_->Stop();
}

void TPLIXCaseScan::Deliver() {
  if (Block_.Count > 0 && OnBlock) OnBlock(Block_);
  Block_.First += static_cast<std::int64_t>(Block_.Count);
  Block_.Count = 0;
  if (OnProgress && CaseCount_ > 0)
    OnProgress(std::min(1.0, static_cast<double>(CasesRead_) / static_cast<double>(CaseCount_)));
}

void TPLIXCaseScan::Prepare() {
  if (Prepared_) return;
  Prepared_ = true;
  const std::size_t perBlock = std::max<std::size_t>(1, BlockCases);
  for (TPLIXCaseBlock::TColumn& c : Block_.Columns_) {
    if (c.Width > 0) c.Texts.resize(perBlock * static_cast<std::size_t>(c.Width));
    else c.Numbers.resize(perBlock);
  }
  TKUVReaderSPSS& reader = *Reader_;
  reader.SetDictionary(Dictionary_.get());
  reader.SetSource(&Source_);
  reader.FileName = Dictionary_->FileName;
  // A value that still does not fit its field comes in full beside the line.
  reader.KeepWideValues = true;
  std::vector<std::size_t> offsets(Variables_.size()), widths(Variables_.size());
  for (std::size_t c = 0; c < Variables_.size(); ++c) {
    const TQOVSPSSVar& v = *Dictionary_->Items(static_cast<std::size_t>(Variables_[c]));
    offsets[c] = static_cast<std::size_t>(v.Position - 1);
    widths[c] = static_cast<std::size_t>(v.Width);
  }
  auto blockDone = [this, perBlock] {
    ++CasesRead_;
    if (++Block_.Count == perBlock) {
      Deliver();
      // A range is read without the reader looking for a stop.
      if (Stopped()) throw EKUVStopped();
    }
  };
  // Numbers alone need no case line, whose rendering costs most of a scan;
  // strings keep their leading blanks only in the line, so they pack on request.
  bool numbersOnly = !Variables_.empty();
  for (const TPLIXCaseBlock::TColumn& c : Block_.Columns_) numbersOnly = numbersOnly && c.Width == 0;
  if (Packed || numbersOnly) {
    reader.PackFields = true;
    PackText_.resize(reader.PackRoom());
    PackSpans_.resize(Dictionary_->Count());
    reader.PackBase = reader.PackText = PackText_.data();
    reader.PackSpans = PackSpans_.data();
    reader.OnCase = [this, blockDone](std::string_view) {
      const std::size_t row = Block_.Count;
      const char* const base = PackText_.data();
      for (std::size_t c = 0; c < Variables_.size(); ++c) {
        TPLIXCaseBlock::TColumn& column = Block_.Columns_[c];
        const TKUVFieldSpan span = PackSpans_[static_cast<std::size_t>(Variables_[c])];
        if (column.Width > 0) {
          char* const out = column.Texts.data() + row * static_cast<std::size_t>(column.Width);
          const std::size_t n = std::min<std::size_t>(span.Length, static_cast<std::size_t>(column.Width));
          std::memcpy(out, base + span.Offset, n);
          std::memset(out + n, ' ', static_cast<std::size_t>(column.Width) - n);
        } else if (span.Length == TKUVFieldSpan::Number) {
          std::memcpy(&column.Numbers[row], base + span.Offset, sizeof(double));
        } else {
          column.Numbers[row] = CellNumber(std::string_view(base + span.Offset, span.Length));
        }
      }
      Reader_->PackText = PackText_.data();
      blockDone();
    };
    return;
  }
  reader.OnCase = [this, blockDone, offsets = std::move(offsets), widths = std::move(widths)](std::string_view line) {
    const std::size_t row = Block_.Count;
    for (std::size_t c = 0; c < Variables_.size(); ++c) {
      TPLIXCaseBlock::TColumn& column = Block_.Columns_[c];
      if (column.Width > 0) {
        std::memcpy(column.Texts.data() + row * static_cast<std::size_t>(column.Width), line.data() + offsets[c],
                    static_cast<std::size_t>(column.Width));
      } else {
        column.Numbers[row] = CellNumber(line.substr(offsets[c], widths[c]));
      }
    }
    for (const TKUVWideValue& wide : Reader_->WideValues())
      for (std::size_t c = 0; c < Variables_.size(); ++c)
        if (Variables_[c] == wide.Variable && Block_.Columns_[c].Width == 0)
          Block_.Columns_[c].Numbers[row] = CellNumber(wide.Text);
    blockDone();
  };
}

void TPLIXCaseScan::Run() {
  if (Stopped()) throw EKUVStopped();
  if (Ran_) throw EQOVException("TPLIXCaseScan::Run: a scan runs once");
  Ran_ = true;
  Prepare();
  Block_.First = 0;
  Block_.Count = 0;
  CasesRead_ = 0;
  TKUVReaderSPSS& reader = *Reader_;
  try {
    reader.ReadAll();
  } catch (...) {
    Warnings_ = reader.Warnings();
    throw;
  }
  Deliver();
  Warnings_ = reader.Warnings();
}

void TPLIXCaseScan::RunRange(std::int64_t first, std::int64_t last, const TKUVReaderSPSS& indexed) {
  if (Stopped()) throw EKUVStopped();
  Prepare();
  Block_.First = first;
  Block_.Count = 0;
  CasesRead_ = 0;
  Reader_->ShareIndex(indexed);
  Reader_->ReadRange(first, last);
  Deliver();
}
