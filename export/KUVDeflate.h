#pragma once
// A fast raw deflate stream (RFC 1951) for the workbook's zip entries. Sheet
// XML is the same few tags over and over: one look into a hash table per
// position and the longest run of equal bytes there (greedy, no lazy
// search) finds nearly all of it, in about 40% of the time of zlib's
// lowest level and at about its ratio (bench/deflate-bench.sh). Symbols are
// written as they are found, in one pass: a block's Huffman codes are made
// from the symbols of the block before it (every symbol keeps a code), the
// first block has deflate's fixed codes, and an empty fixed block ends the
// stream.
//
// Memory is fixed: the 32 KB window and the input gathered after it, the
// hash table, and the output of one chunk of input.

#include <cstddef>
#include <cstdint>
#include <cstring>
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
  // matches of a block (the first, with fixed codes, takes fewer).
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
  // Bits gathered low first, written four bytes at a time (the output has room for it).
  struct TBits {
    std::uint64_t Bits;
    int Count;
    unsigned char* Out;
    void Put(std::uint64_t bits, int count) {
      Bits |= bits << Count;
      Count += count;
      if (Count >= 32) {
        const auto low = static_cast<std::uint32_t>(Bits);
        std::memcpy(Out, &low, 4);  // little-endian, as deflate's bytes
        Out += 4;
        Bits >>= 32;
        Count -= 32;
      }
    }
  };
  void Compress();
  // The codes of a block from their lengths (288 of literals and lengths, 30 of distances).
  void UseCodes(const std::uint8_t* litLenLengths, const std::uint8_t* distLengths);
  void OpenFixedBlock(TBits& bits, bool last);
  // Ends the open block and opens the next, coded for the symbols the one
  // before held.
  void NextBlock(TBits& bits);

  std::vector<unsigned char> Window_;  // 32 KB of history, then the new input
  std::size_t Fill_ = 0;               // bytes of Window_ in use
  std::size_t Next_ = 0;               // the first not compressed yet
  std::unique_ptr<std::int32_t[]> Head_;  // the last position of each hash of 4 bytes

  // The open block: its codes (a length's with its extra bits), its symbols so far and how many it takes.
  bool BlockOpen_ = false;
  std::uint16_t LitLenCodes_[286] = {};
  std::uint8_t LitLenBits_[286] = {};
  std::uint32_t LengthCodes_[259] = {};
  std::uint8_t LengthBits_[259] = {};
  std::uint16_t DistCodes_[30] = {};
  std::uint8_t DistBits_[30] = {};
  std::size_t BlockSymbols_, Symbols_ = 0, SymbolLimit_ = 0;
  std::uint32_t LitLenCount_[286] = {}, DistCount_[30] = {};

  std::vector<unsigned char> Out_;
  std::size_t OutUsed_ = 0;
  std::uint64_t Bits_ = 0;
  int BitCount_ = 0;
};
