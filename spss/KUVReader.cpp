#include "spss/KUVReader.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "foundation/QOVLang.h"
#include "spss/KUVReaderSources.h"
#include "spss/QOVSPSSFormat.h"

namespace {

// Fields are mostly 8 bytes wide: a fixed-size copy avoids a call.
inline void CopyField(char* dst, const char* src, int n) {
  if (n == 8) std::memcpy(dst, src, 8);
  else CopyShort(dst, src, static_cast<std::size_t>(n));
}

}  // namespace

// ---------------------------------------------------------------- base reader

EKUVStopped::EKUVStopped() : EQOVException("<PLK>Przerwano.<ENU>Stopped.") {}

TKUVReader::TKUVReader() = default;

TKUVReader::~TKUVReader() = default;

void TKUVReader::SetDictionary(TQOVSPSSVarList* dictionary) {
  OwnDictionary_.reset();
  GivenDictionary_ = dictionary;
}

void TKUVReader::SetSource(const TKUVByteSource* source) {
  OwnSource_.reset();
  GivenSource_ = source;
  SourceChanged();
}

void TKUVReader::BuildIndex() {
  Indexing = true;
  try {
    ReadAll();
  } catch (...) {
    Indexing = false;
    throw;
  }
  Indexing = false;
}


// ---------------------------------------------------------------- SPSS reader

// What one 8-byte segment of a case becomes in the line.
struct TKUVReaderSPSS::TSlot {
  const TQOVSPSSVar* Var;
  int LineOffset;  // 0-based column of the first character this segment fills
  int Chars;       // string: characters taken from the segment (0..8)
  int Width;       // numeric: field width
  int CodeTable;   // numeric: offset of the preformatted compressed codes, -1 none
  bool Numeric;
  int VarIndex;    // in the dictionary
  int Inexact;     // offset in CodeInexact_ of the codes whose text is not exact, -1 none
  int Lead;        // numeric with CodeTable: offset in CodeLead_
};

TKUVReaderSPSS::TKUVReaderSPSS() = default;
TKUVReaderSPSS::~TKUVReaderSPSS() = default;

void TKUVReaderSPSS::Fail(std::string_view text) const { throw ESPSSFileError(FileName, text); }

std::size_t TKUVReaderSPSS::IndexBytes() const {
  std::lock_guard lock(Index_->Lock);
  return Index_->Positions.capacity() * sizeof(std::int64_t) + Index_->Controls.capacity() * sizeof(std::uint64_t) +
         Index_->ControlIndexes.capacity();
}

TKUVReaderSPSS::TKUVReaderSPSSCasePointer TKUVReaderSPSS::CasePointer(std::int64_t index) const {
  TKUVReaderSPSSCasePointer cp;
  if (Dictionary() && Dictionary()->Compression == 0) {
    cp.FilePosition = Dictionary()->DataStart + index * CaseBytes_;
    cp.ControlIndex = 1;
    std::memset(cp.Control, 253, 8);
  } else {
    std::size_t i = static_cast<std::size_t>(index / CheckpointEvery);
    std::lock_guard lock(Index_->Lock);
    cp.FilePosition = Index_->Positions.at(i);
    cp.ControlIndex = Index_->ControlIndexes.at(i);
    std::memcpy(cp.Control, &Index_->Controls.at(i), 8);
  }
  return cp;
}

void TKUVReaderSPSS::RecordCasePointer() {
  std::uint64_t c;
  std::memcpy(&c, Current_.Control, 8);
  std::lock_guard lock(Index_->Lock);
  Index_->Positions.push_back(Source_->Tell());
  Index_->Controls.push_back(c);
  Index_->ControlIndexes.push_back(static_cast<std::uint8_t>(Current_.ControlIndex));
}

void TKUVReaderSPSS::Prepare() {
  const TQOVSPSSVarList& dict = *Dictionary();
  // The plan depends on the dictionary only; random reads reuse it.
  if (PreparedFor_ == &dict && !Slots_.empty()) {
    Line_.assign(static_cast<std::size_t>(LineSize_), ' ');
    Line_[static_cast<std::size_t>(LineSize_ - 2)] = '\r';
    Line_[static_cast<std::size_t>(LineSize_ - 1)] = '\n';
    return;
  }
  PreparedFor_ = &dict;
  const int recordWidth = dict.RecordWidth();
  LineSize_ = recordWidth + 2;
  Line_.assign(static_cast<std::size_t>(LineSize_), ' ');
  Line_[static_cast<std::size_t>(LineSize_ - 2)] = '\r';
  Line_[static_cast<std::size_t>(LineSize_ - 1)] = '\n';

  Slots_.clear();
  std::size_t tableBytes = 0;
  for (std::size_t i = 0; i < dict.Count(); ++i)
    if (!dict[i]->IsString) tableBytes += static_cast<std::size_t>(std::max(dict[i]->Width, 0)) * 256;
  // Bounded so that a hostile dictionary cannot make us allocate much.
  const bool useTables = tableBytes <= (std::size_t(8) << 20);
  CodeText_.assign(useTables ? tableBytes : 0, ' ');
  CodeInexact_.clear();
  CodeLead_.clear();
  StringVars_.clear();
  std::size_t tableAt = 0;
  char buf[512];
  for (std::size_t i = 0; i < dict.Count(); ++i) {
    const TQOVSPSSVar* v = dict[i];
    const int col = v->Position - 1;
    if (!v->IsString) {
      int table = -1;
      const int w = std::max(v->Width, 0);
      int inexact = -1;
      int lead = -1;
      if (useTables && w > 0) {
        table = static_cast<int>(tableAt);
        const std::size_t flags = CodeInexact_.size();
        CodeInexact_.resize(flags + 256, 0);
        bool anyInexact = false;
        // Codes 1..251 are values; the others never reach the table.
        for (int c = 1; c <= 251; ++c) {
          const double value = c - dict.Bias;
          std::size_t n;
          if (w == 1 && value >= 0 && value <= 9 && value == std::floor(value)) {
            buf[0] = static_cast<char>('0' + static_cast<int>(value));
            n = 1;
          } else {
            bool exact = true;
            n = v->FormatValueTo(value, buf, &exact);
            if (!exact) {
              CodeInexact_[flags + static_cast<std::size_t>(c)] = 1;
              anyInexact = true;
            }
            if (n > static_cast<std::size_t>(w)) {  // LOWEST/HIGHEST only
              n = static_cast<std::size_t>(w);
              std::memset(buf, '*', n);
            }
          }
          std::memcpy(CodeText_.data() + tableAt + static_cast<std::size_t>(c * w) + (static_cast<std::size_t>(w) - n), buf, n);
        }
        lead = static_cast<int>(CodeLead_.size());
        for (int c = 0; c < 256; ++c) {
          const char* text = CodeText_.data() + tableAt + static_cast<std::size_t>(c * w);
          int k = 0;
          while (k < w && static_cast<unsigned char>(text[k]) <= 32) ++k;
          CodeLead_.push_back(static_cast<std::uint8_t>(std::min(k, 255)));
        }
        tableAt += static_cast<std::size_t>(w) * 256;
        if (anyInexact) inexact = static_cast<int>(flags);
        else CodeInexact_.resize(flags);
      }
      // Fields wider than 255 keep no lead table: their texts are trimmed when written.
      if (w > 255) lead = -1;
      Slots_.push_back({v, col, 0, w, table, true, static_cast<int>(i), inexact, lead});
      continue;
    }
    // A string's characters are spread over its segments; past 255
    // characters each block of 32 segments carries 255 of them.
    const int width = v->Width;
    const int units = SegmentsForWidth(width);
    StringVars_.push_back({static_cast<int>(i), static_cast<std::uint32_t>(std::max(col, 0))});
    int left = width;
    int offset = col;
    for (int u = 0; u < units; ++u) {
      int chars = std::min(left, 8);
      if (width > 255 && left > 7 && (width - left) % 255 >= 248) chars = 7;
      if (chars < 0) chars = 0;
      Slots_.push_back({v, offset, chars, 0, -1, false, static_cast<int>(i), -1, -1});
      offset += chars;
      left -= chars;
    }
  }
  CaseBytes_ = static_cast<std::int64_t>(Slots_.size()) * 8;
  Spans_.assign(dict.Count(), TKUVFieldSpan{});
  if (Slots_.empty()) PreparedFor_ = nullptr;
}

void TKUVReaderSPSS::Open() {
  if (!GivenSource_) OwnSource_ = TKUVByteSource::OpenFile(FileName);
  const TKUVByteSource& bytes = Bytes();
  if (!GivenDictionary_) {
    OwnDictionary_ = std::make_unique<TQOVSPSSVarList>();
    OwnDictionary_->LoadFromSource(bytes);
  }
  TQOVSPSSVarList* const dictionary = Dictionary();
  if (!dictionary) Fail("<PLK>Brak opisu zmiennych.<ENU>No dictionary was given.");
  const TQOVSPSSVarList& dict = *dictionary;
  if (dict.DataStart < 0)
    Fail("<PLK>Plik nie zawiera części z danymi.<ENU>The file holds no case data (its dictionary is not terminated).");
  Prepare();

  std::memset(Current_.Control, 253, 8);
  Current_.ControlIndex = dict.Compression == 0 ? 1 : 9;
  if (dict.Compression != 2) {
    Source_ = MakeFileSource(bytes);
    return;
  }
  // zlib: a header of three offsets, then the blocks, then the trailer that
  // lists them. A cut or damaged file loses its trailer: then the blocks are
  // found by inflating them one after the other (once per file).
  const std::string& key = GivenSource_ ? std::string() : FileName;
  if (!ZBlocksKnown_ || ZBlocksFile_ != key) {
    ForgetZlibBlocks();
    if (!ReadZlibTrailer(bytes, dict, ZBlocks_)) {
      ZBlocks_.clear();
      ScanZlibBlocks(bytes, dict.DataStart, ZBlocks_);
      ZScanned_ = true;
    }
    ZBlocksKnown_ = true;
    ZBlocksFile_ = key;
  }
  Source_ = MakeZlibSource(bytes, ZBlocks_, ZCache_, ZCacheIndex_);
}

void TKUVReaderSPSS::ForgetZlibBlocks() {
  ZBlocks_.clear();
  ZBlocksKnown_ = false;
  ZScanned_ = false;
  ZCache_.clear();
  ZCacheIndex_ = static_cast<std::size_t>(-1);
}

void TKUVReaderSPSS::Close() {
  Source_.reset();
  Line_.clear();
  Line_.shrink_to_fit();
  if (OwnDictionary_) {
    OwnDictionary_.reset();
    PreparedFor_ = nullptr;
  }
  OwnSource_.reset();
}

// Strings stand on the left of their fields. While a case is decoded, the
// Length of a string's span holds where its last stored segment ends: only
// blanks follow, so the trimming starts there.
void TKUVReaderSPSS::SpanStrings() {
  const char* const line = Line_.data();
  for (const TStringField& f : StringVars_) {
    TKUVFieldSpan& span = Spans_[static_cast<std::size_t>(f.Index)];
    const char* p = line + f.Start;
    const char* e = line + span.Length;
    while (e > p && static_cast<unsigned char>(e[-1]) <= 32) --e;
    while (p < e && static_cast<unsigned char>(*p) <= 32) ++p;
    span = {static_cast<std::uint32_t>(p - line), static_cast<std::uint32_t>(e - p)};
  }
}

bool TKUVReaderSPSS::DecodeCase() {
  TSource& src = *Source_;
  char* const line = Line_.data();
  const TSlot* const slots = Slots_.data();
  const std::size_t nSlots = Slots_.size();
  const bool render = !Indexing && !Skipping_;
  const bool swap = Dictionary()->BigEndian;
  const double bias = Dictionary()->Bias;
  const char* const codeText = CodeText_.data();
  char buf[512];

  const std::uint8_t* const inexactCodes = CodeInexact_.data();
  const std::uint8_t* const codeLead = CodeLead_.data();
  const bool keepWide = KeepWideValues;
  if (!WideValues_.empty()) WideValues_.clear();
  // Where the text of each variable lies, when asked for.
  TKUVFieldSpan* const spans = MarkFields && render ? Spans_.data() : nullptr;
  // A number's text stands on the right of its field.
  auto spanRight = [&](const TSlot& s, const char* field) {
    int k = 0;
    while (k < s.Width && static_cast<unsigned char>(field[k]) <= 32) ++k;
    int e = s.Width;
    while (e > k && static_cast<unsigned char>(field[e - 1]) <= 32) --e;
    spans[s.VarIndex] = {static_cast<std::uint32_t>(s.LineOffset + k), static_cast<std::uint32_t>(e - k)};
  };
  auto putValue = [&](const TSlot& s, double x) {
    char* field = line + s.LineOffset;
    const std::size_t w = static_cast<std::size_t>(s.Width);
    if (IsSystemMissing(x)) {
      std::memset(field, ' ', w);
      if (spans) spans[s.VarIndex] = {};
      return;
    }
    int length;
    if (FormatFixedField(x, s.Width, s.Var->Decimals, field, &length)) {
      // Digits, a point and a sign: no blank inside the text.
      if (spans)
        spans[s.VarIndex] = {static_cast<std::uint32_t>(s.LineOffset + s.Width - length), static_cast<std::uint32_t>(length)};
      return;
    }
    bool exact = true;
    std::size_t n = s.Var->FormatValueTo(x, buf, &exact);
    if (!exact && keepWide) {
      char full[96];
      WideValues_.push_back({s.VarIndex, std::string(full, s.Var->FullValueTo(x, full))});
    }
    if (n > w) {  // LOWEST/HIGHEST in a narrow field
      std::memset(field, '*', w);
      if (spans) spans[s.VarIndex] = {static_cast<std::uint32_t>(s.LineOffset), static_cast<std::uint32_t>(w)};
      return;
    }
    std::memset(field, ' ', w - n);
    std::memcpy(field + (w - n), buf, n);
    if (spans) spanRight(s, field);
  };
  // A compressed code's ready text, unless it is one that does not fit exactly.
  auto putCode = [&](const TSlot& s, int c) {
    if (s.Inexact >= 0 && inexactCodes[s.Inexact + c]) {
      putValue(s, c - bias);
      return;
    }
    CopyField(line + s.LineOffset, codeText + s.CodeTable + c * s.Width, s.Width);
    if (!spans) return;
    if (s.Lead < 0) {
      spanRight(s, line + s.LineOffset);
      return;
    }
    const int lead = codeLead[s.Lead + c];
    spans[s.VarIndex] = {static_cast<std::uint32_t>(s.LineOffset + lead), static_cast<std::uint32_t>(s.Width - lead)};
  };
  auto putNumber = [&](const TSlot& s, const std::uint8_t* raw) {
    std::uint64_t bits;
    std::memcpy(&bits, raw, 8);
    if (swap) bits = __builtin_bswap64(bits);
    const double x = std::bit_cast<double>(bits);
    // Small whole numbers are what compressed codes hold; their texts are ready.
    if (s.CodeTable >= 0 && x >= 1 - bias && x <= 251 - bias) {
      const double code = x + bias;
      const int c = static_cast<int>(code);
      if (c == code) {
        putCode(s, c);
        return;
      }
    }
    putValue(s, x);
  };
  // String bytes as they are, but a NUL (some writers pad with them) is a blank:
  // no text output may carry one.
  auto putString = [&](const TSlot& s, const std::uint8_t* raw) {
    char* field = line + s.LineOffset;
    if (spans) spans[s.VarIndex].Length = static_cast<std::uint32_t>(s.LineOffset + s.Chars);
    CopyField(field, reinterpret_cast<const char*>(raw), s.Chars);
    if (s.Chars == 8) {
      std::uint64_t word;
      std::memcpy(&word, raw, 8);
      if (((word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull) == 0) return;
    }
    for (int k = 0; k < s.Chars; ++k)
      if (field[k] == '\0') field[k] = ' ';
  };
  auto putBlank = [&](const TSlot& s) {
    if (spans && s.Numeric) spans[s.VarIndex] = {};
    if (s.Chars == 8) std::memcpy(line + s.LineOffset, "        ", 8);
    else std::memset(line + s.LineOffset, ' ', static_cast<std::size_t>(s.Numeric ? s.Width : s.Chars));
  };

  if (spans)
    for (const TStringField& f : StringVars_) spans[f.Index].Length = f.Start;  // nothing stored yet
  if (Dictionary()->Compression == 0) {
    if (!src.Ensure(static_cast<std::size_t>(CaseBytes_))) {
      Partial_ = src.Available() > 0;
      return false;
    }
    if (render) {
      const std::uint8_t* p = src.P;
      for (std::size_t i = 0; i < nSlots; ++i, p += 8) {
        const TSlot& s = slots[i];
        if (s.Numeric) putNumber(s, p);
        else putString(s, p);
      }
      if (spans) SpanStrings();
    }
    src.P += CaseBytes_;
    return true;
  }

  if (Indexing && CurrentCase % CheckpointEvery == 0) RecordCasePointer();
  // The data pointer lives in locals; it goes back to the source around a refill.
  const std::uint8_t* p = src.P;
  const std::uint8_t* end = src.End;
  auto need8 = [&]() {
    if (end - p >= 8) return true;
    src.P = p;
    const bool ok = src.Ensure(8);
    p = src.P;
    end = src.End;
    return ok;
  };
  std::size_t slot = 0;
  std::uint8_t* control = Current_.Control;
  int ci = Current_.ControlIndex;
  auto stop = [&](bool partial) {
    src.P = p;
    Current_.ControlIndex = ci;
    Partial_ = partial;
    return false;
  };
  while (true) {
    if (ci > 8) {
      if (!need8()) return stop(slot > 0);
      std::memcpy(control, p, 8);
      p += 8;
      ci = 1;
    }
    do {
      const std::uint8_t c = control[ci - 1];
      ++ci;
      if (c < 252) {
        if (c == 0) continue;  // padding
        if (render) {
          const TSlot& s = slots[slot];
          if (!s.Numeric) putBlank(s);
          else if (s.CodeTable >= 0) putCode(s, c);
          else putValue(s, c - bias);
        }
      } else if (c == 253) {
        if (!need8()) return stop(true);
        if (render) {
          const TSlot& s = slots[slot];
          if (s.Numeric) putNumber(s, p);
          else putString(s, p);
        }
        p += 8;
      } else if (c == 252) {
        return stop(slot > 0);
      } else if (render) {  // 254 (blank string) or 255 (no value)
        putBlank(slots[slot]);
      }
      if (++slot == nSlots) {
        src.P = p;
        Current_.ControlIndex = ci;
        if (spans) SpanStrings();
        return true;
      }
    } while (ci <= 8);
  }
}

void TKUVReaderSPSS::ReadAll() {
  TQOVScopeExit closer([this] { Close(); });
  Open();
  const TQOVSPSSVarList& dict = *Dictionary();
  Partial_ = false;
  const std::int64_t headerCount = dict.CaseCount;
  TKUVCaseIndex& index = *Index_;
  if (Slots_.empty()) {
    CasesRead_ = 0;
    if (Indexing) {
      index.Ready.store(0, std::memory_order_release);
      index.Built.store(true, std::memory_order_release);
    }
    return;
  }

  Current_.ControlIndex = dict.Compression == 0 ? 1 : 9;
  Source_->Seek(dict.DataStart);
  Source_->ReadAhead();
  if (Indexing) {
    // Cleared in place: readers sharing the index see it start again.
    index.Built.store(false, std::memory_order_release);
    index.Ready.store(0, std::memory_order_release);
    std::lock_guard lock(index.Lock);
    index.Positions = {};
    index.Controls = {};
    index.ControlIndexes = {};
  }
  // Uncompressed cases all have the same size: the index is arithmetic.
  if (Indexing && dict.Compression == 0) {
    std::int64_t avail = Source_->DataEnd() - dict.DataStart;
    std::int64_t full = avail / CaseBytes_;
    Partial_ = avail % CaseBytes_ != 0 && (headerCount < 0 || full < headerCount);
    CasesRead_ = headerCount < 0 ? full : std::min(full, headerCount);
    index.Ready.store(CasesRead_, std::memory_order_release);
    // No pass is needed, but the caller still hears of every tenth case.
    if (OnProgress) {
      const double total = static_cast<double>(headerCount > 0 ? headerCount : CasesRead_);
      for (std::int64_t i = 10; i <= CasesRead_; i += 10) OnProgress(static_cast<double>(i) / total);
    }
  } else {
    if (Indexing && dict.Compression != 0) {
      std::int64_t maxCases = (Source_->DataEnd() - dict.DataStart) / static_cast<std::int64_t>(Slots_.size()) + 1;
      std::int64_t expect = headerCount < 0 ? maxCases : std::min(headerCount, maxCases);
      std::lock_guard lock(index.Lock);
      index.Positions.reserve(static_cast<std::size_t>(std::max<std::int64_t>(expect, 0) / CheckpointEvery + 1));
      index.Controls.reserve(index.Positions.capacity());
      index.ControlIndexes.reserve(index.Positions.capacity());
    }
    // Cases are readable while the index grows, unless the blocks of a zlib
    // file had to be found by inflating them: other readers could not find them cheaply.
    const bool publish = Indexing && !ZScanned_;
    const double dataBytes = static_cast<double>(std::max<std::int64_t>(Source_->DataEnd() - dict.DataStart, 1));
    std::int64_t i = 0;
    while (headerCount < 0 || i < headerCount) {
      CurrentCase = i;
      if (!DecodeCase()) {
        if (Indexing && i % CheckpointEvery == 0) {
          std::lock_guard lock(index.Lock);
          index.Positions.pop_back();
          index.Controls.pop_back();
          index.ControlIndexes.pop_back();
        }
        break;
      }
      if (!Indexing) DoCase(std::string_view(Line_.data(), static_cast<std::size_t>(LineSize_)));
      ++i;
      if (i % CheckpointEvery == 0) {
        if (publish) index.Ready.store(i, std::memory_order_release);
        if (StopRequested_.load(std::memory_order_relaxed)) throw EKUVStopped();
      }
      if (i % 10 == 0 && OnProgress)
        OnProgress(headerCount > 0 ? static_cast<double>(i) / static_cast<double>(headerCount)
                                   : static_cast<double>(Source_->Tell() - dict.DataStart) / dataBytes);
    }
    CasesRead_ = i;
  }
  Warnings_.clear();
  if (ZScanned_)
    Warnings_.push_back(Translate("<PLK>Brak spisu skompresowanych bloków (plik ucięty lub uszkodzony); bloki odczytano po kolei.<ENU>The list of compressed blocks is missing (the file is cut or damaged); the blocks were read one by one."));
  if (Source_->Damaged())
    Warnings_.push_back(Translate("<PLK>Skompresowany blok danych jest uszkodzony; przypadki od %s dalej nie dały się odczytać.<ENU>A compressed block of the data is damaged; the cases from %s on could not be read.",
                                  {std::to_string(CasesRead_ + 1)}));
  else if (Partial_)
    Warnings_.push_back(Translate("<PLK>Dane kończą się w środku przypadku %s; ten niepełny przypadek pominięto.<ENU>The data ends in the middle of case %s; that incomplete case was left out.",
                                  {std::to_string(CasesRead_ + 1)}));
  if (headerCount >= 0 && CasesRead_ < headerCount)
    Warnings_.push_back(Translate("<PLK>Nagłówek zapowiada %s przypadków, a plik zawiera mniej (%s).<ENU>The header announces %s cases, but the file holds fewer (%s).",
                                  {std::to_string(headerCount), std::to_string(CasesRead_)}));
  if (Indexing) {
    {
      // The reservation was a guess when the header gave no count.
      std::lock_guard lock(index.Lock);
      index.Positions.shrink_to_fit();
      index.Controls.shrink_to_fit();
      index.ControlIndexes.shrink_to_fit();
    }
    index.Ready.store(CasesRead_, std::memory_order_release);
    index.Built.store(true, std::memory_order_release);
  }
}

// Random access: from the checkpoint at or before `first`, the cases up to it
// are decoded without being rendered.
void TKUVReaderSPSS::ReadRange(std::int64_t first, std::int64_t last) {
  TQOVScopeExit closer([this] { Close(); });
  Open();
  const TQOVSPSSVarList& dict = *Dictionary();
  Partial_ = false;
  if (Slots_.empty()) return;
  const std::int64_t ready = IndexedCount();
  if (!Indexed() && ready == 0) Fail("<PLK>Plik nie został zindeksowany.<ENU>The file has not been indexed.");
  if (first < 0 || last >= ready || first > last)
    Fail("<PLK>Numer przypadku poza zakresem.<ENU>Case number out of range.");
  TKUVReaderSPSSCasePointer cp = CasePointer(first);
  Current_.ControlIndex = cp.ControlIndex;
  std::memcpy(Current_.Control, cp.Control, 8);
  Source_->Seek(cp.FilePosition);
  if (dict.Compression != 0) {
    TQOVScopeExit rendering([this] { Skipping_ = false; });
    Skipping_ = true;
    for (std::int64_t i = first - first % CheckpointEvery; i < first; ++i) {
      CurrentCase = i;
      if (!DecodeCase()) Fail("<PLK>Dane przypadku są niekompletne.<ENU>The data of a case is incomplete.");
    }
  }
  for (std::int64_t i = first; i <= last; ++i) {
    CurrentCase = i;
    if (!DecodeCase()) Fail("<PLK>Dane przypadku są niekompletne.<ENU>The data of a case is incomplete.");
    DoCase(std::string_view(Line_.data(), static_cast<std::size_t>(LineSize_)));
    if (i % 10 == 0 && OnProgress && dict.CaseCount > 0) OnProgress(static_cast<double>(i) / static_cast<double>(dict.CaseCount));
  }
}

void TKUVReaderSPSS::BuildIndex() {
  TKUVReader::BuildIndex();
  // From now on everyone counts the cases that are really there.
  if (Dictionary()) Dictionary()->CaseCount = IndexedCount();
}
