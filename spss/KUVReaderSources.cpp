#include "spss/KUVReaderSources.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>


namespace {


constexpr std::size_t kBlockSize = 1 << 17;

class TFileSource final : public TKUVReaderSPSS::TSource {
public:
  explicit TFileSource(const TKUVByteSource& bytes) : Bytes(bytes), Size(bytes.Size()) {}

  void Seek(std::int64_t pos) override {
    Base = pos;
    P = End = Buf.data();
    FirstRead = true;
  }
  std::int64_t DataEnd() const override { return Size; }

protected:
  bool Refill(std::size_t want) override {
    const std::int64_t from = Tell() + static_cast<std::int64_t>(Available());
    if (from >= Size) return false;
    // Small files get a small buffer.
    const auto rest = static_cast<std::size_t>(std::min<std::int64_t>(Size - from, kBlockSize));
    std::size_t left = Compact(std::max(want, rest));
    std::int64_t at = Base + static_cast<std::int64_t>(left);
    std::size_t room = Buf.size() - left;
    // A random access usually wants one case: read a small block first.
    if (FirstRead) room = std::min(room, std::max(want, kFirstRead));
    FirstRead = false;
    const std::size_t n = Bytes.ReadAt(at, Buf.data() + left, room);
    if (n == 0) return false;
    End = Buf.data() + left + n;
    return true;
  }

private:
  static constexpr std::size_t kFirstRead = 32768;
  const TKUVByteSource& Bytes;
  std::int64_t Size;
  bool FirstRead = false;
};

enum class TInflated { Ok, FileEnds, Damaged };

// Inflates one block into `out` (room for its inflated size); `packed` is a
// scratch buffer. Only a failing read of the file raises.
TInflated InflateBlock(const TKUVByteSource& bytes, const TKUVZlibBlock& b, std::vector<std::uint8_t>& packed,
                       std::uint8_t* out) {
  packed.resize(static_cast<std::size_t>(b.CompressedSize));
  if (!bytes.ReadExactAt(b.CompressedOfs, packed.data(), packed.size())) return TInflated::FileEnds;
  // libdeflate inflates a whole block two to three times faster than zlib;
  // what it refuses (a damaged block, or a cut stream whose output is still
  // good) goes through zlib, which tells the two apart as before.
  {
    thread_local const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> fast(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    if (fast && libdeflate_zlib_decompress(fast.get(), packed.data(), packed.size(), out,
                                           static_cast<std::size_t>(b.UncompressedSize), nullptr) == LIBDEFLATE_SUCCESS)
      return TInflated::Ok;
  }
  // inflate() rather than uncompress(): the last block of a cut file is a
  // stream without its end, whose output so far is still good data.
  z_stream zs{};
  bool ok = inflateInit(&zs) == Z_OK;
  if (ok) {
    zs.next_in = packed.data();
    zs.avail_in = static_cast<uInt>(packed.size());
    zs.next_out = out;
    zs.avail_out = static_cast<uInt>(b.UncompressedSize);
    int rc = inflate(&zs, Z_FINISH);
    // Without its end the stream must have used all of its bytes: a damaged
    // one can fill the block with garbage and still have input left.
    ok = (rc == Z_STREAM_END || ((rc == Z_BUF_ERROR || rc == Z_OK) && zs.avail_in == 0)) &&
         zs.total_out == static_cast<uLong>(b.UncompressedSize);
    inflateEnd(&zs);
  }
  return ok ? TInflated::Ok : TInflated::Damaged;
}

[[noreturn]] void FailInflate(TInflated why, const TKUVByteSource& bytes, const TKUVZlibBlock& b) {
  if (why == TInflated::FileEnds)
    throw ESPSSFileError(bytes.Name(), "<PLK>Plik kończy się wewnątrz skompresowanych danych.<ENU>The file ends inside its compressed data.",
                         {}, b.CompressedOfs);
  throw ESPSSFileError(bytes.Name(), "<PLK>Skompresowany blok danych jest uszkodzony.<ENU>A compressed block of the data is damaged.",
                       {}, b.CompressedOfs);
}

// Inflates the blocks from a given one on, in order, on a thread of its own,
// a few blocks ahead of the reader: blocks are independent, so a second core
// inflates while the first decodes. The reader takes them in the same order;
// a block that fails ends the work, and the reader meets its failure exactly
// where it would have met it inflating the block itself.
class TInflateAhead {
public:
  struct TBlock {
    std::vector<std::uint8_t> Data;
    TInflated Result = TInflated::Ok;
    std::exception_ptr Error;  // a read that failed, raised again on the reader's thread
  };

  TInflateAhead(const TKUVByteSource& bytes, const std::vector<TKUVZlibBlock>& blocks, std::size_t from)
      : Bytes(bytes), Blocks(blocks), Next(from) {
    Worker = std::thread([this] { Run(); });
  }
  ~TInflateAhead() {
    {
      std::lock_guard lock(M);
      Stop = true;
    }
    Cv.notify_all();
    Worker.join();
  }
  TInflateAhead(const TInflateAhead&) = delete;
  TInflateAhead& operator=(const TInflateAhead&) = delete;

  // The next block in order; false when there is none.
  bool Take(TBlock& block) {
    std::unique_lock lock(M);
    Cv.wait(lock, [this] { return !Ready.empty() || Finished; });
    if (Ready.empty()) return false;
    if (!block.Data.empty()) Spare.push_back(std::move(block.Data));
    block = std::move(Ready.front());
    Ready.pop_front();
    Cv.notify_all();
    return true;
  }

private:
  static constexpr std::size_t kAhead = 3;

  void Run() {
    std::vector<std::uint8_t> packed;
    while (true) {
      TBlock block;
      std::size_t index;
      {
        std::unique_lock lock(M);
        Cv.wait(lock, [this] { return Stop || Ready.size() < kAhead; });
        if (Stop || Next >= Blocks.size()) break;
        index = Next++;
        if (!Spare.empty()) {
          block.Data = std::move(Spare.back());
          Spare.pop_back();
        }
      }
      const TKUVZlibBlock& b = Blocks[index];
      block.Data.resize(static_cast<std::size_t>(b.UncompressedSize));
      try {
        block.Result = InflateBlock(Bytes, b, packed, block.Data.data());
      } catch (...) {
        block.Error = std::current_exception();
      }
      const bool failed = block.Result != TInflated::Ok || block.Error;
      std::lock_guard lock(M);
      Ready.push_back(std::move(block));
      Cv.notify_all();
      if (failed) break;
    }
    std::lock_guard lock(M);
    Finished = true;
    Cv.notify_all();
  }

  const TKUVByteSource& Bytes;
  const std::vector<TKUVZlibBlock>& Blocks;
  std::mutex M;
  std::condition_variable Cv;
  std::deque<TBlock> Ready;
  std::vector<std::vector<std::uint8_t>> Spare;
  std::size_t Next;
  bool Stop = false;
  bool Finished = false;
  std::thread Worker;
};

// The case data of a zlib-compressed file: bytecode data cut into blocks that
// are each deflated; the trailer lists them so any block can be found.
class TZlibSource final : public TKUVReaderSPSS::TSource {
public:
  TZlibSource(const TKUVByteSource& bytes, std::vector<TKUVZlibBlock> blocks, std::vector<std::uint8_t>& cache,
              std::size_t& cacheIndex)
      : Bytes(bytes), Blocks(std::move(blocks)), Cache(cache), CacheIndex(cacheIndex) {}
  ~TZlibSource() override {
    Ahead.reset();  // the worker reads Blocks: joined before they go
    if (Whole != kNone) {
      Cache.swap(Buf);
      CacheIndex = Whole;
    } else if (!Taken.Data.empty()) {
      // The last block inflated ahead: after indexing, the viewer's jump to
      // the end finds it ready.
      Cache.swap(Taken.Data);
      CacheIndex = TakenIndex;
    }
  }

  void Seek(std::int64_t pos) override {
    Ahead.reset();
    P = End = Buf.data();
    Base = pos;
    Next = Blocks.size();
    // Blocks follow each other: the one holding pos is the last starting at or before it.
    auto after = std::upper_bound(Blocks.begin(), Blocks.end(), pos,
                                  [](std::int64_t x, const TKUVZlibBlock& b) { return x < b.UncompressedOfs; });
    if (after != Blocks.begin()) {
      const std::size_t i = static_cast<std::size_t>(after - Blocks.begin()) - 1;
      const TKUVZlibBlock& b = Blocks[i];
      if (pos < b.UncompressedOfs + b.UncompressedSize) {
        Base = b.UncompressedOfs;
        Next = i;
        if (CacheIndex == i) {
          Buf.swap(Cache);
          CacheIndex = kNone;
          Whole = i;
          End = Buf.data() + b.UncompressedSize;
          Next = i + 1;
        } else {
          Inflate(i, 0);
        }
        P = Buf.data() + (pos - b.UncompressedOfs);
        return;
      }
    }
  }
  std::int64_t DataEnd() const override {
    return Blocks.empty() ? 0 : Blocks.back().UncompressedOfs + Blocks.back().UncompressedSize;
  }

protected:
  bool Refill(std::size_t /*want*/) override {
    if (Next >= Blocks.size()) return false;
    std::size_t left = Compact(static_cast<std::size_t>(Blocks[Next].UncompressedSize));
    try {
      if (ReadAhead_ && !Ahead && Next + 1 < Blocks.size())
        Ahead = std::make_unique<TInflateAhead>(Bytes, Blocks, Next);
      if (Ahead) {
        if (!Ahead->Take(Taken)) FailInflate(TInflated::Damaged, Bytes, Blocks[Next]);  // cannot happen: Next is a block
        if (Taken.Error) std::rethrow_exception(Taken.Error);
        if (Taken.Result != TInflated::Ok) {
          Taken.Data.clear();  // not a block to keep
          FailInflate(Taken.Result, Bytes, Blocks[Next]);
        }
        TakenIndex = Next;
        Whole = kNone;
        std::memcpy(Buf.data() + left, Taken.Data.data(), Taken.Data.size());
        P = Buf.data();
        End = P + left + Taken.Data.size();
        ++Next;
      } else {
        Inflate(Next, left);
      }
    } catch (const ESPSSFileError&) {
      // A damaged block ends the data: the cases before it stay readable.
      P = Buf.data();
      End = P + left;
      Next = Blocks.size();
      Damaged_ = true;
      Ahead.reset();
      return false;
    }
    return true;
  }
  bool Damaged() const override { return Damaged_; }
  void ReadAhead() override { ReadAhead_ = true; }

private:
  void Inflate(std::size_t index, std::size_t at) {
    const TKUVZlibBlock& b = Blocks[index];
    Whole = kNone;
    if (Buf.size() < at + static_cast<std::size_t>(b.UncompressedSize)) {
      std::size_t left = at;
      std::vector<std::uint8_t> bigger(at + static_cast<std::size_t>(b.UncompressedSize));
      if (left) std::memcpy(bigger.data(), P, left);
      Buf.swap(bigger);
      P = Buf.data();
      End = P + left;
    }
    if (TInflated r = InflateBlock(Bytes, b, Packed, Buf.data() + at); r != TInflated::Ok) FailInflate(r, Bytes, b);
    P = Buf.data();
    End = Buf.data() + at + b.UncompressedSize;
    Next = index + 1;
    if (at == 0) Whole = index;
  }

  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  const TKUVByteSource& Bytes;
  std::vector<TKUVZlibBlock> Blocks;
  std::vector<std::uint8_t> Packed;
  std::size_t Next = 0;
  std::vector<std::uint8_t>& Cache;
  std::size_t& CacheIndex;
  bool Damaged_ = false;
  std::size_t Whole = kNone;  // the block Buf holds from its start, if any
  bool ReadAhead_ = false;
  std::unique_ptr<TInflateAhead> Ahead;
  TInflateAhead::TBlock Taken;  // the last block taken from Ahead; its buffer goes back
  std::size_t TakenIndex = kNone;
};

}  // namespace

bool ReadZlibTrailer(const TKUVByteSource& bytes, const TQOVSPSSVarList& dict, std::vector<TKUVZlibBlock>& blocks) {
  const std::int64_t size = bytes.Size();
  auto readAt = [&](std::int64_t at, void* dst, std::size_t n) { return bytes.ReadExactAt(at, dst, n); };
  auto i64 = [&](const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return static_cast<std::int64_t>(dict.BigEndian ? __builtin_bswap64(v) : v);
  };
  auto i32 = [&](const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return static_cast<std::int64_t>(static_cast<std::int32_t>(dict.BigEndian ? __builtin_bswap32(v) : v));
  };
  std::uint8_t zh[24];
  if (!readAt(dict.DataStart, zh, 24)) return false;
  const std::int64_t trailerOfs = i64(zh + 8), trailerLen = i64(zh + 16);
  if (trailerLen < 24 || trailerOfs < dict.DataStart || trailerLen > size || (trailerLen - 24) % 24 != 0) return false;
  std::vector<std::uint8_t> trailer(static_cast<std::size_t>(trailerLen));
  if (!readAt(trailerOfs, trailer.data(), trailer.size())) return false;
  const std::int64_t nBlocks = i32(trailer.data() + 20);
  if (nBlocks < 0 || nBlocks != (trailerLen - 24) / 24) return false;
  std::int64_t expect = dict.DataStart;
  for (std::int64_t i = 0; i < nBlocks; ++i) {
    const std::uint8_t* e = trailer.data() + 24 + i * 24;
    const std::int64_t uofs = i64(e), cofs = i64(e + 8), usize = i32(e + 16), csize = i32(e + 20);
    // Blocks must follow each other, lie in the file, and not claim more
    // inflated bytes than zlib can produce from them.
    if (uofs != expect || cofs < dict.DataStart || csize < 0 || usize < 0 || cofs + csize > size ||
        usize > csize * 1100 + 1024)
      return false;
    expect += usize;
    blocks.push_back({uofs, cofs, usize, csize});
  }
  return true;
}

void ScanZlibBlocks(const TKUVByteSource& bytes, std::int64_t dataStart, std::vector<TKUVZlibBlock>& blocks) {
  const std::int64_t size = bytes.Size();
  std::int64_t pos = dataStart + 24, uofs = dataStart;
  std::vector<std::uint8_t> in(1 << 16), out(1 << 16);
  while (pos < size) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return;
    std::int64_t at = pos, produced = 0;
    int rc = Z_OK;
    while (rc == Z_OK) {
      if (zs.avail_in == 0) {
        const std::size_t n = bytes.ReadAt(at, in.data(), in.size());
        if (n == 0) break;
        at += static_cast<std::int64_t>(n);
        zs.next_in = in.data();
        zs.avail_in = static_cast<uInt>(n);
      }
      zs.next_out = out.data();
      zs.avail_out = static_cast<uInt>(out.size());
      rc = inflate(&zs, Z_NO_FLUSH);
      produced += static_cast<std::int64_t>(out.size() - zs.avail_out);
      if (produced > kMostZlibBlockSize) break;
    }
    const std::int64_t consumed = static_cast<std::int64_t>(zs.total_in);
    inflateEnd(&zs);
    if (produced > kMostZlibBlockSize) {
      blocks.push_back({uofs, pos, produced, consumed});
      return;
    }
    if (produced > 0 && (rc == Z_STREAM_END || rc == Z_OK)) blocks.push_back({uofs, pos, produced, consumed});
    if (rc != Z_STREAM_END) return;
    pos += consumed;
    uofs += produced;
  }
}


std::unique_ptr<TKUVReaderSPSS::TSource> MakeFileSource(const TKUVByteSource& bytes) {
  return std::make_unique<TFileSource>(bytes);
}

std::unique_ptr<TKUVReaderSPSS::TSource> MakeZlibSource(const TKUVByteSource& bytes, std::vector<TKUVZlibBlock> blocks,
                                                        std::vector<std::uint8_t>& cache, std::size_t& cacheIndex) {
  return std::make_unique<TZlibSource>(bytes, std::move(blocks), cache, cacheIndex);
}
