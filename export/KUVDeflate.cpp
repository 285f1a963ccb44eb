#include "export/KUVDeflate.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace {

constexpr std::size_t kWindow = 32768;
constexpr std::size_t kMinMatch = 4, kMaxMatch = 258;
constexpr int kHashBits = 15;
constexpr std::int32_t kNowhere = -(1 << 30);  // a position no match reaches
constexpr int kMaxCodeBits = 15, kMaxLengthCodeBits = 7;
constexpr std::uint32_t kEndOfBlock = 256;

// Lengths 3..258 and distances 1..32768 as their codes' bases and extra bits.
constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                         33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                         1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a block's header gives the lengths of the code-length code.
constexpr std::uint8_t kLengthCodeOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The code of length - 3, and of distance - 1: directly below 256, by its
// 128s above (every code from 257 on starts at a multiple of 128, plus 1).
struct TCodeTables {
  std::array<std::uint8_t, 256> Length{};
  std::array<std::uint8_t, 512> Dist{};
};
constexpr TCodeTables kCodes = [] {
  TCodeTables t;
  for (int code = 0; code < 29; ++code)
    for (int len = kLengthBase[code]; len < (code == 28 ? 259 : kLengthBase[code + 1]); ++len)
      t.Length[static_cast<std::size_t>(len - 3)] = static_cast<std::uint8_t>(code);
  for (int code = 0; code < 30; ++code) {
    const int end = code == 29 ? 32769 : kDistBase[code + 1];
    for (int d = kDistBase[code]; d < end; ++d) {
      if (d <= 256)
        t.Dist[static_cast<std::size_t>(d - 1)] = static_cast<std::uint8_t>(code);
      else
        t.Dist[256 + static_cast<std::size_t>((d - 1) >> 7)] = static_cast<std::uint8_t>(code);
    }
  }
  return t;
}();

inline unsigned DistCode(unsigned dist) {
  return dist <= 256 ? kCodes.Dist[dist - 1] : kCodes.Dist[256 + ((dist - 1) >> 7)];
}

inline std::uint32_t Load32(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline std::uint64_t Load64(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline std::uint32_t Hash(std::uint32_t fourBytes) { return (fourBytes * 0x9E3779B1u) >> (32 - kHashBits); }

// Bytes equal at a and b, from `from` up to `limit`.
inline std::size_t MatchLength(const unsigned char* a, const unsigned char* b, std::size_t from, std::size_t limit) {
  std::size_t len = from;
  while (len + 8 <= limit) {
    const std::uint64_t x = Load64(a + len) ^ Load64(b + len);
    if (x != 0) return len + static_cast<std::size_t>(__builtin_ctzll(x) >> 3);  // little-endian: the first byte is lowest
    len += 8;
  }
  while (len < limit && a[len] == b[len]) ++len;
  return len;
}

// Canonical codes of the lengths, bit-reversed: deflate sends a code's first bit first.
void Codes(const std::uint8_t* lengths, int symbols, std::uint16_t* codes) {
  int lengthCount[kMaxCodeBits + 1] = {};
  for (int s = 0; s < symbols; ++s) ++lengthCount[lengths[s]];
  lengthCount[0] = 0;
  std::uint32_t nextCode[kMaxCodeBits + 1] = {};
  std::uint32_t code = 0;
  for (int bits = 1; bits <= kMaxCodeBits; ++bits) {
    code = (code + static_cast<std::uint32_t>(lengthCount[bits - 1])) << 1;
    nextCode[bits] = code;
  }
  for (int s = 0; s < symbols; ++s) {
    const int len = lengths[s];
    if (len == 0) continue;
    std::uint32_t c = nextCode[len]++, reversed = 0;
    for (int b = 0; b < len; ++b, c >>= 1) reversed = (reversed << 1) | (c & 1);
    codes[s] = static_cast<std::uint16_t>(reversed);
  }
}

}  // namespace

std::vector<std::uint8_t> DeflateCodeLengths(std::span<const std::uint32_t> counts, int maxBits) {
  const int symbols = static_cast<int>(counts.size());
  std::vector<std::pair<std::uint32_t, int>> leaves;
  for (int s = 0; s < symbols; ++s)
    if (counts[static_cast<std::size_t>(s)] > 0) leaves.emplace_back(counts[static_cast<std::size_t>(s)], s);
  for (int s = 0; leaves.size() < 2; ++s)
    if (counts[static_cast<std::size_t>(s)] == 0) leaves.emplace_back(1, s);
  std::sort(leaves.begin(), leaves.end());
  const std::size_t n = leaves.size();
  // Two queues, leaves and joined nodes, each in rising weight: the lightest two join.
  std::vector<std::uint64_t> weight(2 * n - 1);
  std::vector<std::size_t> parent(2 * n - 1, 0);
  for (std::size_t i = 0; i < n; ++i) weight[i] = leaves[i].first;
  std::size_t leaf = 0, joined = n, next = n;
  const auto lightest = [&] { return leaf < n && (joined >= next || weight[leaf] <= weight[joined]) ? leaf++ : joined++; };
  for (; next < 2 * n - 1; ++next) {
    const std::size_t a = lightest(), b = lightest();
    weight[next] = weight[a] + weight[b];
    parent[a] = parent[b] = next;
  }
  std::vector<int> depth(2 * n - 1, 0);
  int lengthCount[kMaxCodeBits + 2] = {};
  for (std::size_t i = 2 * n - 1; i-- > 0;) {
    if (i + 1 < 2 * n - 1) depth[i] = depth[parent[i]] + 1;
    if (i < n) ++lengthCount[std::min(depth[i], maxBits)];
  }
  // Codes cut to maxBits overfill the code space: each round frees one slot
  // of the longest length by moving a shorter code one bit down.
  std::uint64_t used = 0;
  for (int bits = 1; bits <= maxBits; ++bits) used += static_cast<std::uint64_t>(lengthCount[bits]) << (maxBits - bits);
  for (; used > (std::uint64_t{1} << maxBits); --used) {
    --lengthCount[maxBits];
    for (int bits = maxBits - 1; bits > 0; --bits)
      if (lengthCount[bits] > 0) {
        --lengthCount[bits];
        lengthCount[bits + 1] += 2;
        break;
      }
  }
  // The shortest codes to the commonest symbols.
  std::vector<std::uint8_t> lengths(counts.size(), 0);
  std::size_t k = n;
  for (int bits = 1; bits <= maxBits; ++bits)
    for (int c = 0; c < lengthCount[bits]; ++c) lengths[static_cast<std::size_t>(leaves[--k].second)] = static_cast<std::uint8_t>(bits);
  return lengths;
}

TKUVDeflate::TKUVDeflate(std::size_t chunkBytes, std::size_t blockSymbols)
    : Window_(kWindow + std::max<std::size_t>(chunkBytes, 1)),
      Head_(std::make_unique<std::int32_t[]>(std::size_t{1} << kHashBits)),
      BlockSymbols_(std::max<std::size_t>(blockSymbols, 1)) {
  Reset();
}

TKUVDeflate::~TKUVDeflate() = default;

void TKUVDeflate::Reset() {
  Fill_ = Next_ = 0;
  std::fill(Head_.get(), Head_.get() + (std::size_t{1} << kHashBits), kNowhere);
  BlockOpen_ = false;
  Symbols_ = 0;
  std::fill(std::begin(LitLenCount_), std::end(LitLenCount_), 0u);
  std::fill(std::begin(DistCount_), std::end(DistCount_), 0u);
  OutUsed_ = 0;
  Bits_ = 0;
  BitCount_ = 0;
}

std::span<const unsigned char> TKUVDeflate::Take() { return {Out_.data(), std::exchange(OutUsed_, 0)}; }

void TKUVDeflate::Write(const unsigned char* data, std::size_t count) {
  while (count > 0) {
    if (Fill_ == Window_.size()) {
      Compress();
      // Keep the last 32 KB for matches; positions move down with them.
      const std::size_t shift = Fill_ - kWindow;
      std::memmove(Window_.data(), Window_.data() + shift, kWindow);
      Fill_ = Next_ = kWindow;
      const auto by = static_cast<std::int32_t>(shift);
      for (std::size_t h = 0; h < (std::size_t{1} << kHashBits); ++h)
        Head_[h] = Head_[h] >= by ? Head_[h] - by : kNowhere;
    }
    const std::size_t piece = std::min(count, Window_.size() - Fill_);
    std::memcpy(Window_.data() + Fill_, data, piece);
    Fill_ += piece;
    data += piece;
    count -= piece;
  }
}

void TKUVDeflate::UseCodes(const std::uint8_t* litLenLengths, const std::uint8_t* distLengths) {
  // Over all 288 symbols: the fixed codes give the two that never come one
  // each, and the codes after them count them.
  std::uint16_t codes[288] = {};
  Codes(litLenLengths, 288, codes);
  std::copy(codes, codes + 286, LitLenCodes_);
  Codes(distLengths, 30, DistCodes_);
  std::copy(litLenLengths, litLenLengths + 286, LitLenBits_);
  std::copy(distLengths, distLengths + 30, DistBits_);
  for (std::size_t len = 3; len <= kMaxMatch; ++len) {
    const unsigned lc = kCodes.Length[len - 3];
    const unsigned code = 257 + lc;
    LengthCodes_[len] = LitLenCodes_[code] | ((static_cast<std::uint32_t>(len) - kLengthBase[lc]) << LitLenBits_[code]);
    LengthBits_[len] = static_cast<std::uint8_t>(LitLenBits_[code] + kLengthExtra[lc]);
  }
}

void TKUVDeflate::OpenFixedBlock(TBits& bits, bool last) {
  bits.Put((last ? 1u : 0u) | (1u << 1), 3);
  std::uint8_t litLen[288], dist[30];
  for (int s = 0; s < 288; ++s) litLen[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  std::fill(std::begin(dist), std::end(dist), std::uint8_t{5});
  UseCodes(litLen, dist);
  // Short: the next block has codes of its own.
  SymbolLimit_ = std::min<std::size_t>(BlockSymbols_, 4096);
  BlockOpen_ = true;
}

// The gathered input, symbol by symbol in the open block's codes: at each
// position the last one with the same 4 bytes, taken when it is in reach; no
// position inside a match is looked up, the next search starts after it.
void TKUVDeflate::Compress() {
  if (Next_ == Fill_) return;
  // Room for the worst: 15 bits a literal byte, a block's header every few symbols.
  const std::size_t pending = Fill_ - Next_;
  const std::size_t need = OutUsed_ + 2 * pending + (pending / BlockSymbols_ + 2) * 1024;
  if (Out_.size() < need) Out_.resize(need);
  TBits bits{Bits_, BitCount_, Out_.data() + OutUsed_};
  if (!BlockOpen_) OpenFixedBlock(bits, false);

  const unsigned char* base = Window_.data();
  std::size_t p = Next_;
  const std::size_t end = Fill_;
  const auto literal = [&](unsigned char c) {
    bits.Put(LitLenCodes_[c], LitLenBits_[c]);
    ++LitLenCount_[c];
    if (++Symbols_ == SymbolLimit_) NextBlock(bits);
  };
  while (p + kMinMatch <= end) {
    const std::uint32_t four = Load32(base + p);
    std::int32_t& head = Head_[Hash(four)];
    const std::int64_t candidate = head;
    head = static_cast<std::int32_t>(p);
    const std::int64_t dist = static_cast<std::int64_t>(p) - candidate;
    if (dist <= static_cast<std::int64_t>(kWindow) && Load32(base + candidate) == four) {
      const std::size_t len = MatchLength(base + p, base + candidate, kMinMatch, std::min(kMaxMatch, end - p));
      const auto d = static_cast<unsigned>(dist);
      const unsigned dc = DistCode(d);
      bits.Put(LengthCodes_[len], LengthBits_[len]);
      bits.Put(DistCodes_[dc] | (std::uint64_t{d - kDistBase[dc]} << DistBits_[dc]), DistBits_[dc] + kDistExtra[dc]);
      ++LitLenCount_[257 + kCodes.Length[len - 3]];
      ++DistCount_[dc];
      if (++Symbols_ == SymbolLimit_) NextBlock(bits);
      p += len;
    } else {
      literal(base[p]);
      ++p;
    }
  }
  for (; p < end; ++p) literal(base[p]);
  Next_ = end;
  Bits_ = bits.Bits;
  BitCount_ = bits.Count;
  OutUsed_ = static_cast<std::size_t>(bits.Out - Out_.data());
}

// The header of a block with codes of its own: the code lengths, run-length
// coded under a code of their own.
void TKUVDeflate::NextBlock(TBits& bits) {
  bits.Put(LitLenCodes_[kEndOfBlock], LitLenBits_[kEndOfBlock]);
  // Every symbol may come in the next block: each keeps a code.
  std::uint32_t litLenCount[286], distCount[30];
  for (int s = 0; s < 286; ++s) litLenCount[s] = LitLenCount_[s] + 1;
  for (int s = 0; s < 30; ++s) distCount[s] = DistCount_[s] + 1;
  Symbols_ = 0;
  SymbolLimit_ = BlockSymbols_;
  std::fill(std::begin(LitLenCount_), std::end(LitLenCount_), 0u);
  std::fill(std::begin(DistCount_), std::end(DistCount_), 0u);

  std::uint8_t litLenLengths[288] = {}, lengths[286 + 30];
  const std::vector<std::uint8_t> litLenFound = DeflateCodeLengths(litLenCount, kMaxCodeBits);
  const std::vector<std::uint8_t> distFound = DeflateCodeLengths(distCount, kMaxCodeBits);
  std::copy(litLenFound.begin(), litLenFound.end(), litLenLengths);
  std::copy(litLenFound.begin(), litLenFound.end(), lengths);
  std::copy(distFound.begin(), distFound.end(), lengths + 286);
  UseCodes(litLenLengths, lengths + 286);
  const int all = 286 + 30;

  // Runs: 16 repeats the previous length 3-6 times, 17 and 18 give 3-10 and 11-138 zeros.
  struct TRun {
    std::uint8_t Symbol, Extra;
  };
  std::vector<TRun> runs;
  std::uint32_t runCount[19] = {};
  for (int i = 0; i < all;) {
    const std::uint8_t len = lengths[i];
    int n = 1;
    while (i + n < all && lengths[i + n] == len) ++n;
    i += n;
    if (len == 0) {
      for (; n >= 11; n -= std::min(n, 138)) runs.push_back({18, static_cast<std::uint8_t>(std::min(n, 138) - 11)});
      if (n >= 3) {
        runs.push_back({17, static_cast<std::uint8_t>(n - 3)});
        n = 0;
      }
    } else {
      runs.push_back({len, 0});
      --n;
      for (; n >= 3; n -= std::min(n, 6)) runs.push_back({16, static_cast<std::uint8_t>(std::min(n, 6) - 3)});
    }
    for (; n > 0; --n) runs.push_back({len, 0});
  }
  for (const TRun& r : runs) ++runCount[r.Symbol];
  std::uint8_t runLengths[19];
  std::uint16_t runCodes[19] = {};
  const std::vector<std::uint8_t> runFound = DeflateCodeLengths(runCount, kMaxLengthCodeBits);
  std::copy(runFound.begin(), runFound.end(), runLengths);
  Codes(runLengths, 19, runCodes);
  int orderCount = 19;
  while (orderCount > 4 && runLengths[kLengthCodeOrder[orderCount - 1]] == 0) --orderCount;

  bits.Put(2u << 1, 3);  // dynamic codes, not the last block
  bits.Put(286 - 257, 5);
  bits.Put(30 - 1, 5);
  bits.Put(static_cast<std::uint32_t>(orderCount - 4), 4);
  for (int k = 0; k < orderCount; ++k) bits.Put(runLengths[kLengthCodeOrder[k]], 3);
  static constexpr int kRunExtra[3] = {2, 3, 7};
  for (const TRun& r : runs) {
    bits.Put(runCodes[r.Symbol], runLengths[r.Symbol]);
    if (r.Symbol >= 16) bits.Put(r.Extra, kRunExtra[r.Symbol - 16]);
  }
}

// The open block ends, and an empty block of fixed codes ends the stream.
void TKUVDeflate::Finish() {
  Compress();
  if (Out_.size() < OutUsed_ + 64) Out_.resize(OutUsed_ + 64);
  TBits bits{Bits_, BitCount_, Out_.data() + OutUsed_};
  if (BlockOpen_) bits.Put(LitLenCodes_[kEndOfBlock], LitLenBits_[kEndOfBlock]);
  OpenFixedBlock(bits, true);
  bits.Put(LitLenCodes_[kEndOfBlock], LitLenBits_[kEndOfBlock]);
  for (; bits.Count > 0; bits.Count -= 8, bits.Bits >>= 8)  // the last byte, filled up with zeros
    *bits.Out++ = static_cast<unsigned char>(bits.Bits);
  OutUsed_ = static_cast<std::size_t>(bits.Out - Out_.data());
  Bits_ = 0;
  BitCount_ = 0;
  BlockOpen_ = false;
}
