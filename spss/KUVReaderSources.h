#pragma once
// Where the case reader's bytes come from: the file as it is, or the inflated
// blocks of a zlib-compressed file, with the list of those blocks read from
// the trailer or, when that is unusable, found by inflating them in turn.

#include <cstdint>
#include <memory>
#include <vector>

#include "spss/KUVReader.h"


// A window of bytes over the case data. The decoder reads through P and End
// directly; Ensure refills, keeping unread bytes, so an 8-byte unit that
// straddles two reads still arrives whole.
class TKUVReaderSPSS::TSource {
public:
  virtual ~TSource() = default;
  const std::uint8_t* P = nullptr;
  const std::uint8_t* End = nullptr;

  bool Ensure(std::size_t n) {
    if (static_cast<std::size_t>(End - P) >= n) return true;
    while (static_cast<std::size_t>(End - P) < n)
      if (!Refill(n)) return false;
    return true;
  }
  std::size_t Available() const { return static_cast<std::size_t>(End - P); }
  // Logical offset of P: a file offset, or an offset in the inflated data.
  std::int64_t Tell() const { return Base + (P - Buf.data()); }
  virtual void Seek(std::int64_t pos) = 0;
  // Bytes of case data in all; for progress when the case count is unknown.
  virtual std::int64_t DataEnd() const = 0;
  // True when the data ended early at a damaged part.
  virtual bool Damaged() const { return false; }
  // The reading goes on to the end from here: a source may prepare what comes next.
  virtual void ReadAhead() {}

protected:
  // Appends more data after the unread bytes; false at the end of the data.
  virtual bool Refill(std::size_t want) = 0;

  // Moves the unread bytes to the front of Buf and makes room for `more`.
  std::size_t Compact(std::size_t more) {
    std::size_t left = Available();
    std::size_t consumed = static_cast<std::size_t>(P - Buf.data());
    if (Buf.size() < left + more) {
      std::vector<std::uint8_t> bigger(left + more);
      if (left) std::memcpy(bigger.data(), P, left);
      Buf.swap(bigger);
    } else if (left && consumed) {
      std::memmove(Buf.data(), P, left);
    }
    Base += static_cast<std::int64_t>(consumed);
    P = Buf.data();
    End = P + left;
    return left;
  }

  std::vector<std::uint8_t> Buf;
  std::int64_t Base = 0;
};


// The case data as the file holds it.
std::unique_ptr<TKUVReaderSPSS::TSource> MakeFileSource(const TKUVByteSource& bytes);
// The inflated case data of a zlib-compressed file.
// `cache` keeps the last inflated block between two reads of the reader, so
// that rows fetched one by one from the same block inflate it once.
std::unique_ptr<TKUVReaderSPSS::TSource> MakeZlibSource(const TKUVByteSource& bytes, std::vector<TKUVZlibBlock> blocks,
                                                        std::vector<std::uint8_t>& cache, std::size_t& cacheIndex);
// The blocks as the trailer lists them; false when the trailer is missing or
// does not describe blocks that follow each other inside the file.
bool ReadZlibTrailer(const TKUVByteSource& bytes, const TQOVSPSSVarList& dict, std::vector<TKUVZlibBlock>& blocks);
// SPSS, PSPP and ReadStat cut the data into blocks of 0x3FF000 bytes. A
// reader holds a few blocks at once (the one read, those inflated ahead, the
// one kept for the next read), so a block claiming far more, which a small
// file can (a trailer may claim 2 GB), is not read: with four times the usual
// size as the limit, what the blocks hold stays near 100 MB.
constexpr std::int64_t kMostZlibBlockSize = std::int64_t(16) << 20;
// The blocks found by inflating one after the other from the data start, up
// to the first that does not inflate; one inflating to more than
// kMostZlibBlockSize is the last, its size being more than that.
void ScanZlibBlocks(const TKUVByteSource& bytes, std::int64_t dataStart, std::vector<TKUVZlibBlock>& blocks);
