#pragma once
// The bytes of a system file wherever they are: a file opened once and read
// at offsets, or a buffer in memory, owned or borrowed. The readers take one
// of these rather than a path, so a document keeps its file open for as long
// as it lives, and tests and fuzzers read straight from memory.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TKUVByteSource {
public:
  virtual ~TKUVByteSource() = default;
  TKUVByteSource(const TKUVByteSource&) = delete;
  TKUVByteSource& operator=(const TKUVByteSource&) = delete;

  // Opens the file for reading; raises ESPSSFileError when it cannot.
  static std::unique_ptr<TKUVByteSource> OpenFile(const std::string& fileName);
  // A buffer the source keeps.
  static std::unique_ptr<TKUVByteSource> FromBytes(std::vector<std::uint8_t> bytes, std::string name = "(memory)");
  // A buffer the caller keeps alive as long as the source.
  static std::unique_ptr<TKUVByteSource> Borrow(const void* data, std::size_t size, std::string name = "(memory)");

  // The file name, or the name given to a buffer; for messages.
  const std::string& Name() const { return Name_; }
  // Bytes in all (a file's size when it was opened).
  std::int64_t Size() const { return Size_; }

  // Copies up to n bytes from offset on; fewer only at the end of the source,
  // none at or past it (or at a negative offset). Raises ESPSSFileError when
  // the file cannot be read.
  std::size_t ReadAt(std::int64_t offset, void* dst, std::size_t n) const;
  // True when all n bytes were there.
  bool ReadExactAt(std::int64_t offset, void* dst, std::size_t n) const { return ReadAt(offset, dst, n) == n; }

protected:
  TKUVByteSource(std::string name, std::int64_t size) : Name_(std::move(name)), Size_(size) {}
  // One read inside [0, Size); may return fewer bytes than asked, 0 at an
  // unexpected end.
  virtual std::size_t ReadSome(std::int64_t offset, void* dst, std::size_t n) const = 0;

private:
  std::string Name_;
  std::int64_t Size_;
};

// Sequential reading of a byte source through a buffer, for readers that take
// many small steps (the dictionary's 4-byte fields).
class TKUVByteStream {
public:
  explicit TKUVByteStream(const TKUVByteSource& source, std::int64_t start = 0);

  const TKUVByteSource& Source() const { return Source_; }
  std::int64_t Pos() const { return Pos_; }
  std::int64_t Size() const { return Source_.Size(); }
  std::int64_t Remaining() const { return Pos_ < Size() ? Size() - Pos_ : 0; }

  // Copies up to n bytes and moves on by as many; fewer only at the end.
  std::size_t Read(void* dst, std::size_t n);
  void Seek(std::int64_t pos) { Pos_ = pos; }

private:
  static constexpr std::size_t kBufferSize = 1 << 16;
  const TKUVByteSource& Source_;
  std::int64_t Pos_;
  std::vector<std::uint8_t> Buf_;
  std::int64_t BufStart_ = 0;  // offset of Buf_[0] in the source
};
