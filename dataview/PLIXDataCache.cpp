#include "dataview/PLIXDataCache.h"

#include <sys/stat.h>

#include <algorithm>

#include "foundation/QOVKernel.h"

TPLIXDataCache::TPLIXDataCache() { Keys_.fill(-1); }

void TPLIXDataCache::SetDocument(TPLIXData* document) {
  Document_ = document;
  Stamp_ = TFileStamp();
  // The file as it was indexed; any later change is noticed before a read.
  if (document) StampOf(document->FileName, Stamp_);
  Keys_.fill(-1);
  LastFilled_ = 0;
  LastHit_ = 0;
}

int TPLIXDataCache::FindEntry(std::int64_t row) {
  if (Keys_[LastHit_] == row) return LastHit_;
  for (int i = 0; i < kEntries; ++i)
    if (Keys_[i] == row) {
      LastHit_ = i;
      return i;
    }
  return -1;
}

bool TPLIXDataCache::StampOf(const std::string& fileName, TFileStamp& stamp) {
  struct stat st {};
  if (::stat(fileName.c_str(), &st) != 0) return false;
  stamp.Device = static_cast<unsigned long long>(st.st_dev);
  stamp.Inode = static_cast<unsigned long long>(st.st_ino);
  stamp.Size = static_cast<long long>(st.st_size);
  stamp.ModifiedSeconds = static_cast<long long>(st.st_mtim.tv_sec);
  stamp.ModifiedNanoseconds = static_cast<long long>(st.st_mtim.tv_nsec);
  return true;
}

void TPLIXDataCache::CheckFileUnchanged() const {
  TFileStamp now;
  if (StampOf(Document_->FileName, now) && now == Stamp_) return;
  throw EQOVException(
      "<PLK>Plik \"%s\" zmienił się na dysku (albo zniknął) od chwili otwarcia; dalszych wierszy nie można "
      "pokazać ani wyeksportować. Zamknij okno i otwórz plik ponownie.<ENU>The file \"%s\" has changed on disk (or "
      "is gone) since it was opened; no more rows can be shown or exported. Close the window and open the file again.",
      TDynStringArr{Document_->FileName});
}

const std::string& TPLIXDataCache::GetCell(std::int64_t row, int column) {
  static const std::string kNoDocument = "?";
  static const std::string kNone;
  if (!Document_) return kNoDocument;
  int entry = FindEntry(row);
  if (entry < 0) {
    CheckFileUnchanged();
    // The block holding the row; rows already here are not read into a second
    // entry. While the file is indexed, the block ends where the index does.
    const std::int64_t count = Document_->Scanning() ? Document_->ReadyCount() : Document_->CaseCount();
    const std::int64_t first = row - row % kBlock;
    ReadRun(first, std::max(row, std::min(first + kBlock - 1, count - 1)),
            [this, row](std::int64_t k) { return k == row || FindEntry(k) < 0; });
    entry = FindEntry(row);
    if (entry < 0) return kNone;
  }
  const TRow& cells = Rows_[entry];
  if (column < 0 || static_cast<std::size_t>(column) >= cells.Spans.size()) return kNone;
  const TSpan& span = cells.Spans[static_cast<std::size_t>(column)];
  Cell_.assign(span.Lead, ' ');
  Cell_.append(cells.Text, span.Offset, span.Length);
  Cell_.append(span.Trail, ' ');
  return Cell_;
}

void TPLIXDataCache::ReadRun(std::int64_t first, std::int64_t last, const std::function<bool(std::int64_t)>& take) {
  std::int64_t next = first;
  ++ReadCount_;
  // A value its field cannot hold exactly (10001 in F4.0) comes in full beside the line.
  if (TKUVReader* reader = Document_->Reader()) reader->KeepWideValues = true;
  // Cases delivered before a failure are whole; a case not delivered has no entry.
  Document_->ReadCases(first, last, [&](std::string_view line) {
    const std::int64_t current = next++;
    if (!take(current)) return;
    LastFilled_ = (LastFilled_ + 1) % kEntries;
    Keys_[LastFilled_] = -1;
    StoreLine(line);
    if (TKUVReader* reader = Document_->Reader())
      for (const TKUVWideValue& wide : reader->WideValues()) StoreWideValue(wide.Variable, wide.Text);
    Keys_[LastFilled_] = current;
  });
}

void TPLIXDataCache::Fetch(std::span<const std::int64_t> cases) {
  if (!Document_) return;
  std::vector<std::int64_t> missing;
  for (std::int64_t k : cases.first(std::min<std::size_t>(cases.size(), kBlock)))
    if (k >= 0 && FindEntry(k) < 0) missing.push_back(k);
  if (missing.empty()) return;
  CheckFileUnchanged();
  std::sort(missing.begin(), missing.end());
  missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
  // Neighbours a few cases apart are read as one run (one seek, a few cases
  // decoded in vain); only the cases asked for take entries.
  constexpr std::int64_t kGap = 4;
  for (auto run = missing.begin(); run != missing.end();) {
    auto end = run + 1;
    while (end != missing.end() && *end - *(end - 1) <= kGap) ++end;
    ReadRun(*run, *(end - 1), [run, end](std::int64_t k) { return std::binary_search(run, end, k); });
    run = end;
  }
}

void TPLIXDataCache::StoreWideValue(int column, std::string_view text) {
  TRow& cells = Rows_[LastFilled_];
  if (column < 0 || static_cast<std::size_t>(column) >= cells.Spans.size()) return;
  // Appended, in place of the field's text; the field is as wide as the text.
  cells.Spans[static_cast<std::size_t>(column)] = {static_cast<std::uint32_t>(cells.Text.size()), 0,
                                                   static_cast<std::uint32_t>(text.size()), 0};
  cells.Text.append(text);
}

void TPLIXDataCache::StoreLine(std::string_view line) {
  TRow& cells = Rows_[LastFilled_];
  const int count = Document_ ? Document_->VariableCount() : 0;
  cells.Text.clear();
  cells.Spans.resize(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const std::size_t start = static_cast<std::size_t>(Document_->VariablePosition(i) - 1);
    const std::size_t width = static_cast<std::size_t>(Document_->VariableWidth(i));
    // A short line (never written by the reader) gives short fields, not a crash.
    const std::string_view field = start < line.size() ? line.substr(start, width) : std::string_view();
    std::size_t first = 0, last = field.size();
    while (first < last && field[first] == ' ') ++first;
    while (last > first && field[last - 1] == ' ') --last;
    cells.Spans[static_cast<std::size_t>(i)] = {static_cast<std::uint32_t>(cells.Text.size()),
                                                static_cast<std::uint32_t>(first),
                                                static_cast<std::uint32_t>(last - first),
                                                static_cast<std::uint32_t>(field.size() - last)};
    cells.Text.append(field.substr(first, last - first));
  }
}
