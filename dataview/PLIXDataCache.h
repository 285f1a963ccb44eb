#pragma once
// The cell texts of the cases the grid showed last, read from the document a
// block at a time.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "spss/PLIXData.h"

// The cell texts of the 128 cases fetched last. A miss reads a block of cases
// around the missing one in one pass and puts them in place of the entries
// filled longest ago. Plain C++: no GUI needed.
class TPLIXDataCache {
public:
  static constexpr int kEntries = 128;
  // Cases read together on a miss: scrolling row by row costs one read per block.
  static constexpr int kBlock = 64;

  TPLIXDataCache();

  // The document to read from; not owned. Setting it forgets every entry.
  void SetDocument(TPLIXData* document);
  TPLIXData* Document() const { return Document_; }

  // The field of the case line exactly as written (Width characters, untrimmed;
  // a value its field cannot hold exactly is given in full, without blanks);
  // "?" without a document. A failed read leaves no entry for the row and propagates.
  // Valid until the next call.
  const std::string& GetCell(std::int64_t row, int column);
  // The entry holding the case, or -1.
  int FindEntry(std::int64_t row);
  // Reads the cases (at most kBlock, any order) not held yet, runs of
  // neighbours together: a sorted or filtered view asks for the cases of the
  // rows it shows next, which lie scattered over the file.
  void Fetch(std::span<const std::int64_t> cases);
  // Cuts one case line into the fields of the entry being filled.
  void StoreLine(std::string_view line);
  // Puts a value in full in place of its field of the entry being filled
  // (the field held only the text that fits).
  void StoreWideValue(int column, std::string_view text);
  // Reads made so far (one per miss).
  int ReadCount() const { return ReadCount_; }

  // Raises a clear error when the file is no longer the one indexed: other bytes
  // at the recorded positions would show another file's rows.
  void CheckFileUnchanged() const;

private:
  struct TFileStamp {
    unsigned long long Device = 0, Inode = 0;
    long long Size = -1, ModifiedSeconds = 0, ModifiedNanoseconds = 0;
    bool operator==(const TFileStamp&) const = default;
  };
  // Reads cases first..last into entries, skipping those held already.
  void ReadRun(std::int64_t first, std::int64_t last, const std::function<bool(std::int64_t)>& take);
  static bool StampOf(const std::string& fileName, TFileStamp& stamp);
  TFileStamp Stamp_;
  int ReadCount_ = 0;
  // A case as its fields without the blanks at either end, one after the
  // other, and where each lies; GetCell puts the blanks back. Wide fields are
  // mostly blanks: 50,000 variables F255.2 make a case line of 12.75 MB.
  struct TSpan {
    std::uint32_t Offset = 0, Lead = 0, Length = 0, Trail = 0;
  };
  struct TRow {
    std::string Text;
    std::vector<TSpan> Spans;
  };
  std::array<TRow, kEntries> Rows_;
  std::string Cell_;  // the field GetCell gave last
  TPLIXData* Document_ = nullptr;
  std::array<std::int64_t, kEntries> Keys_;
  int LastFilled_ = 0;
  int LastHit_ = 0;
};
