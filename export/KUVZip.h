#pragma once
// A zip archive written front to back, for workbooks: each entry deflated
// as it comes (KUVDeflate, so memory stays flat however large the entry
// grows), its CRC and sizes in a data descriptor after it, the
// central directory at the end. Nothing is ever sought back, so the bytes
// may go to a pipe as well as to a file. Zip64 records where a size, an
// offset or the number of entries passes what the classic records hold.

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "export/KUVDeflate.h"

class TKUVZip {
public:
  // Where the archive's bytes go; raises on failure.
  using TSink = std::function<void(const char* data, std::size_t count)>;

  // threaded: the data is deflated (and given to the sink) on a thread of its
  // own while the caller makes the next, a few blocks at most in between;
  // Write then copies what it is given.
  explicit TKUVZip(TSink sink, bool threaded = false);
  ~TKUVZip();
  TKUVZip(const TKUVZip&) = delete;
  TKUVZip& operator=(const TKUVZip&) = delete;

  // The classic records hold sizes and offsets below 4 GB and fewer than
  // 65,535 entries; from these values on the archive uses Zip64 records
  // (tests lower them to reach that code with small archives).
  std::uint64_t Zip64Bytes = 0xFFFFFFFFu;
  std::uint64_t Zip64Entries = 0xFFFFu;

  // Starts an entry; `large` when it may pass Zip64Bytes (its local header
  // and data descriptor then take 8-byte sizes, decided before its size is
  // known).
  void BeginEntry(std::string_view name, bool large = false);
  void Write(const char* data, std::size_t count);
  void Write(std::string_view text) { Write(text.data(), text.size()); }
  void EndEntry();
  // The central directory; after it nothing more may be written.
  void Finish();

  std::uint64_t BytesOut() const { return Offset_; }

private:
  struct TEntry {
    std::string Name;
    std::uint32_t Crc;
    std::uint64_t Compressed, Size, Offset;
    bool Large;
  };
  void EmitDeflated();
  void Compress(const char* data, std::size_t count);
  void Emit(const void* data, std::size_t count);
  // The deflating thread's loop, and the caller's wait for it to have done
  // all it was given (raising what it met).
  void Work();
  void Drain();

  TSink Sink_;
  TKUVDeflate Deflate_;
  bool InEntry_ = false;
  std::vector<TEntry> Entries_;
  std::uint64_t Offset_ = 0;
  std::uint32_t Time_ = 0, Date_ = 0;  // DOS time and date of every entry

  std::thread Worker_;
  std::mutex Mutex_;
  std::condition_variable Changed_;
  std::vector<std::vector<char>> Queue_;  // blocks given, oldest first
  std::vector<std::vector<char>> Spare_;  // blocks done, for reuse
  bool Working_ = false, Stopping_ = false;
  std::exception_ptr Error_;
};
