#include "spss/PLIXCaseScan.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "foundation/QOVClasses.h"

namespace {

// The shortest text of any double ("-2.2250738585072014E-308") fits: a
// number read back from its field is the very double the file holds.
constexpr int kExactWidth = 24;

}  // namespace

// The later half of a split run: its own scan on a thread of its own, whose
// blocks wait here, in order, for their turn.
struct TPLIXCaseScan::TAhead {
  std::mutex Lock;
  std::condition_variable Changed;
  std::unique_ptr<TPLIXCaseScan> Scan;  // while it runs
  std::deque<TPLIXCaseBlock> Blocks;
  std::vector<TPLIXCaseBlock> Spare;  // handed on already: their memory serves again
  std::size_t Bytes = 0;
  bool Done = false;
  bool Quit = false;  // the first half has ended early: nothing more is wanted
  std::exception_ptr Error;
  // Cases read ahead and not handed on yet, for the progress.
  std::atomic<std::int64_t> Pending{0};

  static std::size_t BytesOf(const TPLIXCaseBlock& block) {
    std::size_t n = 0;
    for (const TPLIXCaseBlock::TColumn& c : block.Columns_) n += c.Numbers.size() * sizeof(double) + c.Texts.size();
    return n + 1;
  }
};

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
  Ahead_ = std::make_unique<TAhead>();
}

TPLIXCaseScan::~TPLIXCaseScan() = default;

void TPLIXCaseScan::Stop() {
  Stopped_.store(true, std::memory_order_relaxed);
  Reader_->Stop();
  std::lock_guard lock(Ahead_->Lock);
  Ahead_->Quit = true;
  if (Ahead_->Scan) Ahead_->Scan->Stop();
  Ahead_->Changed.notify_all();
}

void TPLIXCaseScan::ShareIndex(const TKUVReaderSPSS& indexed) {
  if (!indexed.Indexed()) return;
  Reader_->ShareIndex(indexed);
  Warnings_ = indexed.Warnings();
  Split_ = true;
}

void TPLIXCaseScan::Deliver() {
  if (Block_.Count > 0 && OnBlock) OnBlock(Block_);
  Block_.First += static_cast<std::int64_t>(Block_.Count);
  Block_.Count = 0;
  ReportProgress();
}

// Cases read ahead count as read: the share shown is what the file has given up.
void TPLIXCaseScan::ReportProgress() {
  if (!OnProgress || CaseCount_ <= 0) return;
  const std::int64_t read = CasesRead_ + Ahead_->Pending.load(std::memory_order_relaxed);
  OnProgress(std::min(1.0, static_cast<double>(read) / static_cast<double>(CaseCount_)));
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
  // The packed fields give the values without a case line, whose rendering
  // costs most of a scan, and only those of the chosen variables. A portable
  // file's strings lose their leading blanks there: they come in the line
  // unless trimmed strings will do.
  bool numbersOnly = true;
  for (const TPLIXCaseBlock::TColumn& c : Block_.Columns_) numbersOnly = numbersOnly && c.Width == 0;
  if (Packed || numbersOnly || !Dictionary_->Portable) {
    reader.PackFields = true;
    reader.PackValues = true;
    // An index outside the dictionary asks for no variable at all.
    reader.PackVariables = Variables_.empty() ? std::vector<int>{-1} : Variables_;
    PackText_.resize(reader.PackRoom());
    PackSpans_.resize(Dictionary_->Count());
    reader.PackBase = reader.PackText = PackText_.data();
    reader.PackSpans = PackSpans_.data();
    reader.OnCase = [this, blockDone, trim = Packed](std::string_view) {
      const std::size_t row = Block_.Count;
      const char* const base = PackText_.data();
      for (std::size_t c = 0; c < Variables_.size(); ++c) {
        TPLIXCaseBlock::TColumn& column = Block_.Columns_[c];
        const TKUVFieldSpan span = PackSpans_[static_cast<std::size_t>(Variables_[c])];
        if (column.Width > 0) {
          const char* text = base + span.Offset;
          std::size_t n = span.Length;
          if (trim) {
            while (n > 0 && static_cast<unsigned char>(*text) <= 32) ++text, --n;
            while (n > 0 && static_cast<unsigned char>(text[n - 1]) <= 32) --n;
          }
          char* const out = column.Texts.data() + row * static_cast<std::size_t>(column.Width);
          n = std::min<std::size_t>(n, static_cast<std::size_t>(column.Width));
          std::memcpy(out, text, n);
          std::memset(out + n, ' ', static_cast<std::size_t>(column.Width) - n);
        } else if (span.Length == TKUVFieldSpan::Number) {
          std::memcpy(&column.Numbers[row], base + span.Offset, sizeof(double));
        } else if (span.Length == 0) {
          column.Numbers[row] = SystemMissingValue;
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
  if (Split_) return RunSplit();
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

// The first half is read here while the second is read ahead on another
// thread; the halves meet at a block's edge, so that the blocks are those of
// a single pass. A file of one block is read here alone.
void TPLIXCaseScan::RunSplit() {
  const std::int64_t cases = Reader_->IndexedCount();
  CaseCount_ = cases;
  const auto perBlock = static_cast<std::int64_t>(std::max<std::size_t>(1, BlockCases));
  const std::int64_t blocks = (cases + perBlock - 1) / perBlock;
  const bool ahead = blocks >= 2 && std::thread::hardware_concurrency() > 1;
  const std::int64_t middle = ahead ? blocks / 2 * perBlock : cases;
  Block_.First = 0;
  Block_.Count = 0;
  CasesRead_ = 0;
  TAhead& a = *Ahead_;
  std::thread thread;
  if (ahead) {
    auto scan = std::make_unique<TPLIXCaseScan>(*Dictionary_, Source_, Variables_);
    scan->BlockCases = BlockCases;
    scan->Packed = Packed;
    const std::size_t limit = std::max<std::size_t>(1, AheadBytes);
    scan->OnBlock = [&a, limit](const TPLIXCaseBlock& block) {
      std::unique_lock lock(a.Lock);
      a.Changed.wait(lock, [&] { return a.Quit || a.Bytes < limit; });
      if (a.Quit) throw EKUVStopped();
      TPLIXCaseBlock copy;
      if (!a.Spare.empty()) {
        copy = std::move(a.Spare.back());
        a.Spare.pop_back();
      }
      copy.First = block.First;
      copy.Count = block.Count;
      copy.Columns_.resize(block.Columns_.size());
      for (std::size_t c = 0; c < block.Columns_.size(); ++c) {
        const TPLIXCaseBlock::TColumn& from = block.Columns_[c];
        TPLIXCaseBlock::TColumn& to = copy.Columns_[c];
        to.Width = from.Width;
        to.Numbers.assign(from.Numbers.begin(), from.Numbers.begin() + static_cast<std::ptrdiff_t>(from.Width > 0 ? 0 : block.Count));
        to.Texts.assign(from.Texts.begin(),
                        from.Texts.begin() + static_cast<std::ptrdiff_t>(block.Count * static_cast<std::size_t>(from.Width)));
      }
      a.Bytes += TAhead::BytesOf(copy);
      a.Blocks.push_back(std::move(copy));
      a.Pending.fetch_add(static_cast<std::int64_t>(block.Count), std::memory_order_relaxed);
      a.Changed.notify_all();
    };
    {
      std::lock_guard lock(a.Lock);
      // A Stop that came before the second scan was there reaches it here.
      if (a.Quit) throw EKUVStopped();
      a.Scan = std::move(scan);
      a.Done = false;
    }
    TPLIXCaseScan& later = *a.Scan;
    const TKUVReaderSPSS& indexed = *Reader_;
    thread = std::thread([&a, &later, &indexed, middle, cases] {
      std::exception_ptr error;
      try {
        later.RunRange(middle, cases - 1, indexed);
      } catch (...) {
        error = std::current_exception();
      }
      std::lock_guard lock(a.Lock);
      a.Error = error;
      a.Done = true;
      a.Changed.notify_all();
    });
  }
  // However this ends, the thread is told and waited for.
  TQOVScopeExit join([&] {
    if (!thread.joinable()) return;
    {
      std::lock_guard lock(a.Lock);
      a.Quit = true;
      a.Scan->Stop();
      a.Changed.notify_all();
    }
    thread.join();
    std::lock_guard lock(a.Lock);
    a.Scan.reset();
    a.Blocks.clear();
    a.Spare.clear();
    a.Bytes = 0;
    a.Pending.store(0, std::memory_order_relaxed);
  });
  if (middle > 0) Reader_->ReadRange(0, middle - 1);
  if (!ahead) {
    Deliver();
    return;
  }
  while (true) {
    std::unique_lock lock(a.Lock);
    a.Changed.wait(lock, [&] { return a.Done || !a.Blocks.empty(); });
    if (a.Blocks.empty()) {
      if (a.Error) std::rethrow_exception(a.Error);
      break;
    }
    TPLIXCaseBlock block = std::move(a.Blocks.front());
    a.Blocks.pop_front();
    a.Bytes -= TAhead::BytesOf(block);
    a.Changed.notify_all();
    lock.unlock();
    CasesRead_ += static_cast<std::int64_t>(block.Count);
    a.Pending.fetch_sub(static_cast<std::int64_t>(block.Count), std::memory_order_relaxed);
    if (OnBlock) OnBlock(block);
    ReportProgress();
    lock.lock();
    a.Spare.push_back(std::move(block));
    lock.unlock();
    if (Stopped()) throw EKUVStopped();
  }
}
