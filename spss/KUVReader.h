#pragma once
// Decodes the cases of an SPSS system file into case lines, sequentially or
// by random access through a position record every CheckpointEvery cases.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "spss/KUVByteSource.h"
#include "spss/QOVSPSS.h"

// Where decoding of one case resumes.
class TKUVReaderCasePointer {
public:
  std::int64_t FilePosition = 0;
};

// A value whose full text does not fit its field of the case line: the field
// holds the text that reads back closest to it, this holds it in full.
struct TKUVWideValue {
  int Variable = 0;  // index in the dictionary
  std::string Text;
};

// One deflated block of a zlib-compressed file's case data: where its
// inflated bytes lie in the data and where its deflated bytes lie in the file.
struct TKUVZlibBlock {
  std::int64_t UncompressedOfs = 0, CompressedOfs = 0;
  std::int64_t UncompressedSize = 0, CompressedSize = 0;
};

// Where a variable's text lies among a case's packed fields (PackFields),
// without the blanks (codes 0 to 32) at either end; Length 0 for an empty or
// missing value.
struct TKUVFieldSpan {
  std::uint32_t Offset = 0;
  std::uint32_t Length = 0;
  // Length of a packed number whose text is still to be made (by
  // DelimitedValueText): the 8 bytes at Offset hold it as a double.
  static constexpr std::uint32_t Number = 0xFFFFFFFFu;
};

// Raised by a read stopped on request (Stop): nothing is wrong with the file.
class EKUVStopped : public EQOVException {
public:
  EKUVStopped();
};

// The positions of the cases of one file: one decoding state per checkpoint.
// The reader that builds it appends while other readers (on other threads)
// read the cases it already covers; Ready says how many those are.
struct TKUVCaseIndex {
  std::mutex Lock;  // guards the three vectors
  std::vector<std::int64_t> Positions;
  std::vector<std::uint64_t> Controls;
  std::vector<std::uint8_t> ControlIndexes;
  // Cases that can be read so far: all of them once Built.
  std::atomic<std::int64_t> Ready{0};
  std::atomic<bool> Built{false};

  // Cleared in place: readers sharing the index see it start again.
  void Restart() {
    Built.store(false, std::memory_order_release);
    Ready.store(0, std::memory_order_release);
    std::lock_guard lock(Lock);
    Positions = {};
    Controls = {};
    ControlIndexes = {};
  }
};

class TKUVReader {
public:
  // Receives one case line of RecordWidth + 2 bytes (CR LF included); valid
  // only during the call.
  using TCaseEvent = std::function<void(std::string_view line)>;
  using TProgressEvent = std::function<void(double fraction)>;

  TKUVReader();
  virtual ~TKUVReader();
  TKUVReader(const TKUVReader&) = delete;
  TKUVReader& operator=(const TKUVReader&) = delete;

  std::int64_t CurrentCase = 0;
  std::string FileName;
  TCaseEvent OnCase;
  TProgressEvent OnProgress;
  bool Indexing = false;

  // The caller's dictionary, or the one the running read loaded for itself.
  TQOVSPSSVarList* Dictionary() const { return GivenDictionary_ ? GivenDictionary_ : OwnDictionary_.get(); }
  // Borrows a dictionary the caller keeps alive while the reader uses it;
  // without one (null) each read loads its own from the file.
  void SetDictionary(TQOVSPSSVarList* dictionary);
  // Borrows the bytes to read, kept alive by the caller while the reader uses
  // them; without them (null) each read opens FileName and closes it at its end.
  void SetSource(const TKUVByteSource* source);
  const TKUVByteSource* Source() const { return GivenSource_; }

  virtual void RecordCasePointer() {}
  virtual void DoCase(std::string_view line) {
    if (OnCase) OnCase(line);
  }
  virtual void ReadAll() {}
  virtual void ReadRange(std::int64_t /*first*/, std::int64_t /*last*/) {}
  // One pass over all cases storing a position record for each.
  virtual void BuildIndex();
  // Asks a read running on another thread to stop soon with EKUVStopped.
  void Stop() { StopRequested_.store(true, std::memory_order_relaxed); }

  // Cases found by the last full pass (BuildIndex or ReadAll).
  std::int64_t CasesRead() const { return CasesRead_; }
  // Problems met while reading that did not stop it (a cut-off last case...).
  const std::vector<std::string>& Warnings() const { return Warnings_; }
  // The values of the case being delivered whose field could not hold them
  // exactly, in full; valid during OnCase. Kept only while KeepWideValues is set.
  bool KeepWideValues = false;
  const std::vector<TKUVWideValue>& WideValues() const { return WideValues_; }
  // With PackFields set, a delivered case is not rendered into its line at
  // all: the text of each variable, without its blanks, is appended at
  // PackText and its span stored at PackSpans (one per variable, offsets from
  // PackBase). A number that has no ready text is appended as its value
  // instead (span length TKUVFieldSpan::Number), so that the formatting can
  // be done on another thread. After the case PackText points past what it
  // wrote. The caller owns that memory and gives at least PackRoom() bytes at
  // PackText before each case; nothing else is delivered then (no line, no
  // WideValues).
  bool PackFields = false;
  char* PackBase = nullptr;
  char* PackText = nullptr;
  TKUVFieldSpan* PackSpans = nullptr;
  // The most bytes one case can append (the dictionary must be set).
  std::size_t PackRoom() const;
  // With PackFields, read before each read starts: the variables (dictionary
  // indexes) whose spans are wanted, empty for all (an index outside the
  // dictionary, for none); the spans of the others are left as they are, and
  // their values cost no more than skipping them.
  std::vector<int> PackVariables;
  // With PackFields: values rather than texts, for those who compute with
  // them. Every number goes as its value (span length Number; an empty span
  // for system-missing) and strings keep their leading blanks (the bytes
  // the line would hold, without the blanks at the right).
  bool PackValues = false;

protected:
  // Called when SetSource changes the bytes: whatever was learnt of the old ones goes.
  virtual void SourceChanged() {}
  // The bytes being read: the caller's, or the file opened for one read.
  const TKUVByteSource& Bytes() const { return GivenSource_ ? *GivenSource_ : *OwnSource_; }

  TQOVSPSSVarList* GivenDictionary_ = nullptr;
  std::unique_ptr<TQOVSPSSVarList> OwnDictionary_;  // loaded for one read
  const TKUVByteSource* GivenSource_ = nullptr;
  std::unique_ptr<TKUVByteSource> OwnSource_;  // opened for one read
  std::int64_t CasesRead_ = 0;
  std::vector<std::string> Warnings_;
  std::vector<TKUVWideValue> WideValues_;
  std::atomic<bool> StopRequested_{false};
};

class TKUVPortableCases;

// Reads system files and, through TKUVPortableCases, portable files.
class TKUVReaderSPSS : public TKUVReader {
  friend class TKUVPortableCases;

public:
  // The decoding state at the start of a case.
  class TKUVReaderSPSSCasePointer : public TKUVReaderCasePointer {
  public:
    int ControlIndex = 9;
    std::uint8_t Control[8] = {};
  };

  TKUVReaderSPSS();
  ~TKUVReaderSPSS() override;

  void RecordCasePointer() override;
  void ReadAll() override;
  void ReadRange(std::int64_t first, std::int64_t last) override;
  void BuildIndex() override;

  // Number of cases that ReadRange can reach: all of them after BuildIndex,
  // those indexed so far while another reader builds the shared index.
  std::int64_t IndexedCount() const { return Index_->Ready.load(std::memory_order_acquire); }
  bool Indexed() const { return Index_->Built.load(std::memory_order_acquire); }
  // Reads through the index `builder` has built or is building: the cases it
  // has reached can be read while it goes on (each reader on its own thread).
  void ShareIndex(const TKUVReaderSPSS& builder) { Index_ = builder.Index_; }
  // Bytes the index holds.
  std::size_t IndexBytes() const;
  // Compressed files keep the decoding state of every CheckpointEvery-th case
  // only; a random read decodes forward from the nearest one, which costs a
  // few microseconds and saves 17 bytes per case.
  static constexpr std::int64_t CheckpointEvery = 64;
  // The position record from which case `index` is reached (after BuildIndex):
  // the case's own for uncompressed files, else its checkpoint's.
  TKUVReaderSPSSCasePointer CasePointer(std::int64_t index) const;

  class TSource;  // where the bytes of the case data come from

protected:
  void SourceChanged() override { ForgetZlibBlocks(); }

private:
  // True when the bytes read are a portable file, whose cases its own decoder reads.
  bool ReadsPortable();
  // Raises unless cases first..last can be read through the index.
  void CheckRange(std::int64_t first, std::int64_t last) const;
  TKUVPortableCases& PortableCases();
  std::unique_ptr<TKUVPortableCases> Portable_;
  struct TSlot;
  void Open();
  void Close();
  void ForgetZlibBlocks();
  void Prepare();
  bool DecodeCase();
  template <class TCode, class TRaw, class TBlank, class TBlock>
  bool WalkCase(const TCode& code, const TRaw& raw, const TBlank& blank, const TBlock& block);
  bool DecodePacked();
  bool Skipping_ = false;  // decoding forward to a case: nothing is rendered
  [[noreturn]] void Fail(std::string_view text) const;

  std::unique_ptr<TSource> Source_;
  std::vector<TSlot> Slots_;
  std::vector<char> Line_;
  std::vector<char> CodeText_;  // preformatted fields of compressed codes
  std::vector<std::uint8_t> CodeInexact_;  // per table: codes whose text is not exact
  std::vector<std::uint8_t> CodeLead_;     // per table: blanks before each code's text
  std::vector<int> UnslottedVars_;        // strings without a segment: always empty
  struct TVarSlots {
    int Var, First, Count;  // a variable's segments in Slots_
  };
  std::vector<TVarSlots> VarSlots_;
  // What DecodePacked sets, after PackVariables: the wanted variables'
  // segments, the wanted strings without any, and per segment the wanted
  // segments before it (to pass over groups of eight that hold none).
  void PreparePack();
  std::vector<TVarSlots> PackSlots_;
  std::vector<int> PackUnslotted_;
  std::vector<std::uint32_t> PackWantedBefore_;
  std::vector<std::uint8_t> Codes_;    // packed decoding: each segment's code
  std::vector<std::uint64_t> Values_;  // and its stored value
  int LineSize_ = 0;
  const TQOVSPSSVarList* PreparedFor_ = nullptr;
  TKUVReaderSPSSCasePointer Current_;

  // The index, one entry per checkpoint; uncompressed files need none.
  std::shared_ptr<TKUVCaseIndex> Index_ = std::make_shared<TKUVCaseIndex>();
  std::int64_t CaseBytes_ = 0;  // uncompressed: bytes per case
  bool Partial_ = false;        // the data ended in the middle of a case
  // Blocks of a zlib-compressed file, found once per file (the given source,
  // or the file named ZBlocksFile_), and the last block inflated, kept between reads.
  std::vector<TKUVZlibBlock> ZBlocks_;
  bool ZBlocksKnown_ = false;
  std::string ZBlocksFile_;
  bool ZScanned_ = false;  // found by inflating, the trailer being unusable
  std::int64_t ZTooLarge_ = 0;  // the size of a block too large to read, which ends the data
  std::vector<std::uint8_t> ZCache_;
  std::size_t ZCacheIndex_ = static_cast<std::size_t>(-1);
};
