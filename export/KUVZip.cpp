/*
 * Writes a zip archive front to back through the sink. BeginEntry emits a local header with zero
 * CRC and sizes. Write either compresses at once or, when threaded, queues at most two copied
 * blocks for Work to deflate on its own thread. EndEntry drains that queue, ends the deflate
 * stream and appends a data descriptor. Finish then emits one central header per entry and the end
 * records. Offset_ counts every byte emitted, which gives each entry's offset and the directory's
 * start.
 */
#include "export/KUVZip.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include <libdeflate.h>

namespace {

constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kDataDescriptor = 0x08074b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kZip64End = 0x06064b50;
constexpr std::uint32_t kZip64Locator = 0x07064b50;
constexpr std::uint32_t kEnd = 0x06054b50;
constexpr std::uint16_t kZip64Extra = 0x0001;
// Sizes in a data descriptor; names in UTF-8.
constexpr std::uint16_t kFlags = 0x0008 | 0x0800;
constexpr std::uint16_t kDeflated = 8;
constexpr std::uint16_t kVersion = 20, kVersion64 = 45;
constexpr std::uint32_t kOnes32 = 0xFFFFFFFFu;

// Little-endian fields of a record.
class TRecord {
public:
  // Low byte first, and only the low bytes are kept: U16(0x0102) appends 0x02 then 0x01.
  TRecord& U16(std::uint64_t x) { return Put(x, 2); }
  TRecord& U32(std::uint64_t x) { return Put(x, 4); }
  TRecord& U64(std::uint64_t x) { return Put(x, 8); }
  TRecord& Bytes(std::string_view s) {
    Text_.append(s);
    return *this;
  }
  const std::string& Text() const { return Text_; }

private:
  TRecord& Put(std::uint64_t x, int bytes) {
    for (int i = 0; i < bytes; ++i) Text_ += static_cast<char>((x >> (8 * i)) & 0xFF);
    return *this;
  }
  std::string Text_;
};

}  // namespace

TKUVZip::TKUVZip(TSink sink, bool threaded) : Sink_(std::move(sink)) {
  // Every entry dated 1 Jan 1980: the same workbook gives the same bytes.
  Date_ = (0u << 9) | (1u << 5) | 1u;
  Time_ = 0;
  if (threaded) Worker_ = std::thread([this] { Work(); });
}

TKUVZip::~TKUVZip() {
  if (Worker_.joinable()) {
    {
      std::lock_guard lock(Mutex_);
      Stopping_ = true;
    }
    Changed_.notify_all();
    Worker_.join();
  }
}

void TKUVZip::Work() {
  std::unique_lock lock(Mutex_);
  for (;;) {
    Changed_.wait(lock, [this] { return Stopping_ || !Queue_.empty(); });
    // Stopping_ is set only by the destructor; blocks still queued are never compressed.
    if (Stopping_) return;  // given up: what is left is not written
    std::vector<char> block = std::move(Queue_.front());
    Queue_.erase(Queue_.begin());
    // Working_ lets Drain wait for a block already taken off the queue, not just for an empty
    // queue.
    Working_ = true;
    const bool failed = Error_ != nullptr;
    // Compress runs unlocked so the caller can queue the next block meanwhile. BeginEntry and
    // EndEntry drain first, so the caller never touches Entries_ or Deflate_ while the worker
    // does.
    lock.unlock();
    std::exception_ptr error;
    if (!failed) {  // after a failure the rest is dropped; the caller raises it
      try {
        Compress(block.data(), block.size());
      } catch (...) {
        error = std::current_exception();
      }
    }
    lock.lock();
    if (error && !Error_) Error_ = error;
    Working_ = false;
    // The emptied block goes to Spare_ so Write reuses its capacity instead of allocating.
    Spare_.push_back(std::move(block));
    Changed_.notify_all();
  }
}

void TKUVZip::Drain() {
  if (!Worker_.joinable()) return;
  std::unique_lock lock(Mutex_);
  Changed_.wait(lock, [this] { return Queue_.empty() && !Working_; });
  // The error is cleared as it is raised, so it surfaces once.
  if (Error_) std::rethrow_exception(std::exchange(Error_, nullptr));
}

void TKUVZip::Emit(const void* data, std::size_t count) {
  if (count == 0) return;
  Sink_(static_cast<const char*>(data), count);
  Offset_ += count;
}

void TKUVZip::BeginEntry(std::string_view name, bool large) {
  if (InEntry_) EndEntry();
  Drain();
  // CRC, compressed size and size start at 0 and grow with each Compress; Offset_ is where this
  // local header begins.
  Entries_.push_back({std::string(name), 0, 0, 0, Offset_, large});
  TRecord r;
  r.U32(kLocalHeader).U16(large ? kVersion64 : kVersion).U16(kFlags).U16(kDeflated).U16(Time_).U16(Date_);
  // CRC and sizes follow the data; a large entry's header says its
  // descriptor has 8-byte sizes by a Zip64 field of zeros.
  r.U32(0).U32(large ? kOnes32 : 0).U32(large ? kOnes32 : 0).U16(name.size()).U16(large ? 20 : 0).Bytes(name);
  // The extra field is 4 bytes of tag and length plus two 8-byte zeros, hence the 20 given as its
  // length above.
  if (large) r.U16(kZip64Extra).U16(16).U64(0).U64(0);
  Emit(r.Text().data(), r.Text().size());
  InEntry_ = true;
}

void TKUVZip::EmitDeflated() {
  const std::span<const unsigned char> made = Deflate_.Take();
  Emit(made.data(), made.size());
  Entries_.back().Compressed += made.size();
}

void TKUVZip::Write(const char* data, std::size_t count) {
  if (count == 0) return;
  if (!Worker_.joinable()) {
    Compress(data, count);
    return;
  }
  // Two blocks waiting at most: the caller never runs far ahead, and memory stays flat.
  std::unique_lock lock(Mutex_);
  // Waking on Error_ too keeps a caller from waiting forever on a worker that stopped compressing.
  Changed_.wait(lock, [this] { return Queue_.size() < 2 || Error_; });
  if (Error_) std::rethrow_exception(std::exchange(Error_, nullptr));
  std::vector<char> block;
  if (!Spare_.empty()) {
    block = std::move(Spare_.back());
    Spare_.pop_back();
  }
  // The bytes are copied, so the caller may refill its buffer as soon as Write returns.
  block.assign(data, data + count);
  Queue_.push_back(std::move(block));
  Changed_.notify_all();
}

void TKUVZip::Compress(const char* data, std::size_t count) {
  TEntry& e = Entries_.back();
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  // libdeflate's CRC uses the processor's carry-less multiply: over three times zlib's speed.
  e.Crc = libdeflate_crc32(e.Crc, bytes, count);
  e.Size += count;
  Deflate_.Write(bytes, count);
  EmitDeflated();
}

void TKUVZip::EndEntry() {
  if (!InEntry_) return;
  Drain();
  Deflate_.Finish();
  EmitDeflated();
  Deflate_.Reset();
  InEntry_ = false;
  const TEntry& e = Entries_.back();
  // A non-large entry's descriptor has only 4-byte sizes, which cannot hold a size at or past
  // Zip64Bytes.
  if (!e.Large && (e.Size >= Zip64Bytes || e.Compressed >= Zip64Bytes))
    throw std::logic_error("zip entry " + e.Name + " grew past 4 GB unannounced");
  TRecord r;
  r.U32(kDataDescriptor).U32(e.Crc);
  if (e.Large)
    r.U64(e.Compressed).U64(e.Size);
  else
    r.U32(e.Compressed).U32(e.Size);
  Emit(r.Text().data(), r.Text().size());
}

void TKUVZip::Finish() {
  EndEntry();
  Drain();
  const std::uint64_t directory = Offset_;
  for (const TEntry& e : Entries_) {
    const bool bigSize = e.Size >= Zip64Bytes, bigCompressed = e.Compressed >= Zip64Bytes,
               bigOffset = e.Offset >= Zip64Bytes;
    TRecord extra;
    if (bigSize) extra.U64(e.Size);
    if (bigCompressed) extra.U64(e.Compressed);
    if (bigOffset) extra.U64(e.Offset);
    // A large entry keeps version 45 even without an extra field, matching its local header.
    const bool zip64 = !extra.Text().empty() || e.Large;
    TRecord r;
    r.U32(kCentralHeader).U16(kVersion64).U16(zip64 ? kVersion64 : kVersion).U16(kFlags).U16(kDeflated);
    r.U16(Time_).U16(Date_).U32(e.Crc);
    r.U32(bigCompressed ? kOnes32 : e.Compressed).U32(bigSize ? kOnes32 : e.Size);
    // The stated extra length includes the 4-byte tag and length: a big size and offset give 16
    // bytes of data, 20 in all.
    r.U16(e.Name.size()).U16(extra.Text().empty() ? 0 : extra.Text().size() + 4).U16(0);
    r.U16(0).U16(0).U32(0).U32(bigOffset ? kOnes32 : e.Offset).Bytes(e.Name);
    if (!extra.Text().empty()) r.U16(kZip64Extra).U16(extra.Text().size()).Bytes(extra.Text());
    Emit(r.Text().data(), r.Text().size());
  }
  const std::uint64_t size = Offset_ - directory;
  const std::uint64_t count = Entries_.size();
  // The count is tested with >= because 0xFFFF in the classic record is itself the sign to look
  // for Zip64.
  const bool zip64 = count >= Zip64Entries || size >= Zip64Bytes || directory >= Zip64Bytes;
  TRecord r;
  if (zip64) {
    const std::uint64_t end64 = Offset_;
    // 44 is the record's length after its signature and this size field: two versions, two disk
    // numbers, two counts, size, offset.
    r.U32(kZip64End).U64(44).U16(kVersion64).U16(kVersion64).U32(0).U32(0);
    r.U64(count).U64(count).U64(size).U64(directory);
    // The locator names disk 0, the Zip64 end record's offset and one disk in all.
    r.U32(kZip64Locator).U32(0).U64(end64).U32(1);
  }
  const std::uint64_t count16 = zip64 ? 0xFFFF : count;
  r.U32(kEnd).U16(0).U16(0).U16(count16).U16(count16);
  r.U32(zip64 ? kOnes32 : size).U32(zip64 ? kOnes32 : directory).U16(0);
  Emit(r.Text().data(), r.Text().size());
}
