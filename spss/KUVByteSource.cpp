/*
 * Provides two kinds of byte source: a file descriptor read with pread, and a memory buffer. It
 * also provides buffered sequential reading over either kind. OpenFile, FromBytes and Borrow build
 * the two hidden kinds. ReadAt clamps each request to the source's size and loops over the kind's
 * ReadSome. TKUVByteStream serves small reads from a 64 KiB buffer refilled through ReadAt and
 * passes long reads straight through. Read failures raise ESPSSFileError through Fail.
 */
#include "spss/KUVByteSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/QOVLang.h"
#include "spss/QOVSPSS.h"

namespace {

// The one place this unit raises: the file name, what went wrong, the system's reason.
[[noreturn]] void Fail(const std::string& name, std::string_view text, int err, std::int64_t offset = -1) {
  throw ESPSSFileError(name, text, {std::strerror(err)}, offset);
}

class TFileBytes final : public TKUVByteSource {
public:
  TFileBytes(std::string name, int fd, std::int64_t size) : TKUVByteSource(std::move(name), size), Fd_(fd) {}
  ~TFileBytes() override { ::close(Fd_); }

protected:
  std::size_t ReadSome(std::int64_t offset, void* dst, std::size_t n) const override {
    ssize_t got;
    // Interrupted reads are retried; pread returns 0 at the end of the file, which ReadAt takes as
    // the end.
    do got = ::pread(Fd_, dst, n, offset);
    while (got < 0 && errno == EINTR);
    if (got < 0) Fail(Name(), "<PLK>Błąd odczytu pliku (%s).<ENU>The file could not be read (%s).", errno, offset);
    return static_cast<std::size_t>(got);
  }

private:
  int Fd_;
};

class TMemoryBytes final : public TKUVByteSource {
public:
  TMemoryBytes(std::string name, const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t> owned = {})
      : TKUVByteSource(std::move(name), static_cast<std::int64_t>(size)), Owned_(std::move(owned)),
        Data_(Owned_.empty() ? data : Owned_.data()) {}

protected:
  std::size_t ReadSome(std::int64_t offset, void* dst, std::size_t n) const override {
    // ReadAt has already clamped offset and n to the size, and an empty buffer never reaches this
    // point.
    std::memcpy(dst, Data_ + offset, n);
    return n;
  }

private:
  std::vector<std::uint8_t> Owned_;
  const std::uint8_t* Data_;
};

}  // namespace

std::unique_ptr<TKUVByteSource> TKUVByteSource::OpenFile(const std::string& fileName) {
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail(fileName, "<PLK>Nie można otworzyć pliku (%s).<ENU>The file cannot be opened (%s).", errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // errno is saved first because close may overwrite it.
    const int err = errno;
    ::close(fd);
    Fail(fileName, "<PLK>Nie można otworzyć pliku (%s).<ENU>The file cannot be opened (%s).", err);
  }
  return std::make_unique<TFileBytes>(fileName, fd, static_cast<std::int64_t>(st.st_size));
}

std::unique_ptr<TKUVByteSource> TKUVByteSource::FromBytes(std::vector<std::uint8_t> bytes, std::string name) {
  const std::size_t size = bytes.size();
  return std::make_unique<TMemoryBytes>(std::move(name), nullptr, size, std::move(bytes));
}

std::unique_ptr<TKUVByteSource> TKUVByteSource::Borrow(const void* data, std::size_t size, std::string name) {
  return std::make_unique<TMemoryBytes>(std::move(name), static_cast<const std::uint8_t*>(data), size);
}

std::size_t TKUVByteSource::ReadAt(std::int64_t offset, void* dst, std::size_t n) const {
  if (offset < 0 || offset >= Size_) return 0;
  // Example: with size 100, offset 90 and n 20, at most 10 bytes are read.
  n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(n), Size_ - offset));
  std::size_t done = 0;
  // A file may hand over less than asked (or have shrunk since it was opened).
  while (done < n) {
    const std::size_t got = ReadSome(offset + static_cast<std::int64_t>(done), static_cast<char*>(dst) + done, n - done);
    if (got == 0) break;
    done += got;
  }
  return done;
}

TKUVByteStream::TKUVByteStream(const TKUVByteSource& source, std::int64_t start) : Source_(source), Pos_(start) {}

std::size_t TKUVByteStream::Read(void* dst, std::size_t n) {
  auto* out = static_cast<std::uint8_t*>(dst);
  std::size_t done = 0;
  while (done < n) {
    const std::int64_t inBuf = Pos_ - BufStart_;
    if (inBuf >= 0 && inBuf < static_cast<std::int64_t>(Buf_.size())) {
      const std::size_t take = std::min(n - done, Buf_.size() - static_cast<std::size_t>(inBuf));
      std::memcpy(out + done, Buf_.data() + inBuf, take);
      done += take;
      Pos_ += static_cast<std::int64_t>(take);
      continue;
    }
    // A long run goes straight to its destination; short steps share a buffer.
    if (n - done >= kBufferSize) {
      // One such read ends the loop, since ReadAt has already read all it could; the buffer is
      // left as it was, and Pos_ now lies past it.
      const std::size_t got = Source_.ReadAt(Pos_, out + done, n - done);
      done += got;
      Pos_ += static_cast<std::int64_t>(got);
      break;
    }
    Buf_.resize(kBufferSize);
    BufStart_ = Pos_;
    // The buffer shrinks to what was read, so its size marks how much is valid; an empty buffer
    // means the end.
    Buf_.resize(Source_.ReadAt(Pos_, Buf_.data(), kBufferSize));
    if (Buf_.empty()) break;
  }
  return done;
}
