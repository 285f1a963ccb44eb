#include "spss/KUVReaderSources.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>


namespace {


constexpr std::size_t kBlockSize = 1 << 17;

class TFileSource final : public TKUVReaderSPSS::TSource {
public:
  TFileSource(int fd, std::int64_t size) : Fd(fd), Size(size) {}
  ~TFileSource() override { ::close(Fd); }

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
    ssize_t n;
    do n = ::pread(Fd, Buf.data() + left, room, at);
    while (n < 0 && errno == EINTR);
    if (n < 0)
      throw ESPSSFileError({}, "<PLK>Błąd odczytu pliku (%s).<ENU>The file could not be read (%s).", {std::strerror(errno)}, at);
    if (n == 0) return false;
    End = Buf.data() + left + n;
    return true;
  }

private:
  static constexpr std::size_t kFirstRead = 32768;
  int Fd;
  std::int64_t Size;
  bool FirstRead = false;
};

// The case data of a zlib-compressed file: bytecode data cut into blocks that
// are each deflated; the trailer lists them so any block can be found.
class TZlibSource final : public TKUVReaderSPSS::TSource {
public:
    TZlibSource(int fd, std::vector<TKUVZlibBlock> blocks, std::vector<std::uint8_t>& cache, std::size_t& cacheIndex)
      : Fd(fd), Blocks(std::move(blocks)), Cache(cache), CacheIndex(cacheIndex) {}
  ~TZlibSource() override {
    ::close(Fd);
    if (Whole != kNone) {
      Cache.swap(Buf);
      CacheIndex = Whole;
    }
  }

  void Seek(std::int64_t pos) override {
    P = End = Buf.data();
    Base = pos;
    Next = Blocks.size();
    for (std::size_t i = 0; i < Blocks.size(); ++i) {
      const TKUVZlibBlock& b = Blocks[i];
      if (pos >= b.UncompressedOfs && pos < b.UncompressedOfs + b.UncompressedSize) {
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
      Inflate(Next, left);
    } catch (const ESPSSFileError&) {
      // A damaged block ends the data: the cases before it stay readable.
      P = Buf.data();
      End = P + left;
      Next = Blocks.size();
      Damaged_ = true;
      return false;
    }
    return true;
  }
  bool Damaged() const override { return Damaged_; }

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
    Packed.resize(static_cast<std::size_t>(b.CompressedSize));
    std::size_t got = 0;
    while (got < Packed.size()) {
      ssize_t n = ::pread(Fd, Packed.data() + got, Packed.size() - got, b.CompressedOfs + static_cast<std::int64_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw ESPSSFileError({}, "<PLK>Plik kończy się wewnątrz skompresowanych danych.<ENU>The file ends inside its compressed data.", {}, b.CompressedOfs);
      got += static_cast<std::size_t>(n);
    }
    // inflate() rather than uncompress(): the last block of a cut file is a
    // stream without its end, whose output so far is still good data.
    z_stream zs{};
    bool ok = inflateInit(&zs) == Z_OK;
    if (ok) {
      zs.next_in = Packed.data();
      zs.avail_in = static_cast<uInt>(Packed.size());
      zs.next_out = Buf.data() + at;
      zs.avail_out = static_cast<uInt>(b.UncompressedSize);
      int rc = inflate(&zs, Z_FINISH);
      ok = (rc == Z_STREAM_END || rc == Z_BUF_ERROR || rc == Z_OK) &&
           zs.total_out == static_cast<uLong>(b.UncompressedSize);
      inflateEnd(&zs);
    }
    if (!ok)
      throw ESPSSFileError({}, "<PLK>Skompresowany blok danych jest uszkodzony.<ENU>A compressed block of the data is damaged.", {}, b.CompressedOfs);
    P = Buf.data();
    End = Buf.data() + at + b.UncompressedSize;
    Next = index + 1;
    if (at == 0) Whole = index;
  }

  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  int Fd;
  std::vector<TKUVZlibBlock> Blocks;
  std::vector<std::uint8_t> Packed;
  std::size_t Next = 0;
  std::vector<std::uint8_t>& Cache;
  std::size_t& CacheIndex;
  bool Damaged_ = false;
  std::size_t Whole = kNone;  // the block Buf holds from its start, if any
};

}  // namespace

bool ReadZlibTrailer(int fd, std::int64_t size, const TQOVSPSSVarList& dict, std::vector<TKUVZlibBlock>& blocks) {
  auto readAt = [&](std::int64_t at, void* dst, std::size_t n) {
    return at >= 0 && at + static_cast<std::int64_t>(n) <= size && ::pread(fd, dst, n, at) == static_cast<ssize_t>(n);
  };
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

void ScanZlibBlocks(int fd, std::int64_t size, std::int64_t dataStart, std::vector<TKUVZlibBlock>& blocks) {
  std::int64_t pos = dataStart + 24, uofs = dataStart;
  std::vector<std::uint8_t> in(1 << 16), out(1 << 16);
  while (pos < size) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return;
    std::int64_t at = pos, produced = 0;
    int rc = Z_OK;
    while (rc == Z_OK) {
      if (zs.avail_in == 0) {
        ssize_t n = at < size ? ::pread(fd, in.data(), in.size(), at) : 0;
        if (n <= 0) break;
        at += n;
        zs.next_in = in.data();
        zs.avail_in = static_cast<uInt>(n);
      }
      zs.next_out = out.data();
      zs.avail_out = static_cast<uInt>(out.size());
      rc = inflate(&zs, Z_NO_FLUSH);
      produced += static_cast<std::int64_t>(out.size() - zs.avail_out);
      if (produced > (std::int64_t(1) << 30)) rc = Z_DATA_ERROR;
    }
    const std::int64_t consumed = static_cast<std::int64_t>(zs.total_in);
    inflateEnd(&zs);
    if (produced > 0 && (rc == Z_STREAM_END || rc == Z_OK)) blocks.push_back({uofs, pos, produced, consumed});
    if (rc != Z_STREAM_END) return;
    pos += consumed;
    uofs += produced;
  }
}


std::unique_ptr<TKUVReaderSPSS::TSource> MakeFileSource(int fd, std::int64_t size) {
  return std::make_unique<TFileSource>(fd, size);
}

std::unique_ptr<TKUVReaderSPSS::TSource> MakeZlibSource(int fd, std::vector<TKUVZlibBlock> blocks,
                                                        std::vector<std::uint8_t>& cache, std::size_t& cacheIndex) {
  return std::make_unique<TZlibSource>(fd, std::move(blocks), cache, cacheIndex);
}
