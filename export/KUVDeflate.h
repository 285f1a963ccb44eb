#pragma once
// A fast raw deflate stream (RFC 1951) for the workbook's zip entries. Sheet
// XML is the same few tags over and over: one look into a hash table per
// position and the longest run of equal bytes there (greedy, no lazy
// search) finds nearly all of it, several times faster than zlib's lowest
// level at about its ratio. Each block carries Huffman codes made for it.
//
// Memory is fixed: the 32 KB window and the input gathered after it, the
// hash table, the symbols of one block and its output.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// Huffman code lengths of at most maxBits bits for the symbols' counts (0:
// unused). At least two symbols get a code, so every code is complete (a
// lone one-bit code is one some inflaters refuse).
std::vector<std::uint8_t> DeflateCodeLengths(std::span<const std::uint32_t> counts, int maxBits);

class TKUVDeflate {
public:
  // chunkBytes: input gathered before it is compressed (tests make it small
  // to cross that edge with small inputs); blockSymbols: literals and
  // matches of a block, whose codes fit them.
  explicit TKUVDeflate(std::size_t chunkBytes = 1 << 18, std::size_t blockSymbols = 1 << 15);
  ~TKUVDeflate();
  TKUVDeflate(const TKUVDeflate&) = delete;
  TKUVDeflate& operator=(const TKUVDeflate&) = delete;

  // Input of the stream, in pieces of any size.
  void Write(const unsigned char* data, std::size_t count);
  // Ends the stream with its final block; Reset starts the next.
  void Finish();
  void Reset();

  // The compressed bytes made so far and not taken yet; valid until the next
  // call, then forgotten.
  std::span<const unsigned char> Take();

private:
  void Compress();
  void FlushBlock(bool last);

  std::vector<unsigned char> Window_;  // 32 KB of history, then the new input
  std::size_t Fill_ = 0;               // bytes of Window_ in use
  std::size_t Next_ = 0;               // the first not compressed yet
  std::unique_ptr<std::int32_t[]> Head_;  // the last position of each hash of 4 bytes

  // The block's symbols: a literal byte (distance 0) or a match's length and distance.
  std::vector<std::uint16_t> LitLen_, Dist_;
  std::size_t Symbols_ = 0;
  std::uint32_t LitLenCount_[286] = {}, DistCount_[30] = {};

  std::vector<unsigned char> Out_;
  std::size_t OutUsed_ = 0;
  std::uint64_t Bits_ = 0;
  int BitCount_ = 0;
};
