#include "spss/KUVReader.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "foundation/QOVLang.h"
#include "spss/KUVPortable.h"
#include "spss/KUVReaderSources.h"
#include "spss/QOVSPSSFormat.h"

namespace {

// Fields are mostly 8 bytes wide: a fixed-size copy avoids a call.
inline void CopyField(char* dst, const char* src, int n) {
  if (n == 8) std::memcpy(dst, src, 8);
  else CopyShort(dst, src, static_cast<std::size_t>(n));
}

inline std::uint64_t Load8(const std::uint8_t* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}
// Eight bytes at a time: whether one of them is zero.
inline bool HasZeroByte(std::uint64_t word) {
  return ((word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull) != 0;
}
inline bool HasNul(const std::uint8_t* p) { return HasZeroByte(Load8(p)); }
// 0x80 in exactly the bytes of the word that are zero.
inline std::uint64_t ZeroBytes(std::uint64_t word) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  return ~(((word & kLow7) + kLow7) | word | kLow7);
}
constexpr std::uint64_t kEvery252 = 0xFCFCFCFCFCFCFCFCull;
constexpr std::uint64_t kEvery253 = 0xFDFDFDFDFDFDFDFDull;
// Of eight control codes, 1 in the bytes of those (253) whose value is stored.
inline std::uint64_t StoredCodes(const std::uint8_t* control) { return ZeroBytes(Load8(control) ^ kEvery253) >> 7; }
// The bytes of value the eight codes take.
inline std::size_t ValueBytes(const std::uint8_t* control) {
  return static_cast<std::size_t>((StoredCodes(control) * 0x0101010101010101ull) >> 56) * 8;
}
constexpr std::uint64_t kSystemMissingBits = 0xFFEFFFFFFFFFFFFFull;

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

std::size_t TKUVReader::PackRoom() const {
  const TQOVSPSSVarList* dict = Dictionary();
  if (!dict) return 0;
  // Strings take their width, numbers their width or their full text (under
  // 96 bytes); each may write a word past its end.
  std::size_t room = 0;
  for (std::size_t i = 0; i < dict->Count(); ++i) {
    const TQOVSPSSVar* v = (*dict)[i];
    const std::size_t width = static_cast<std::size_t>(std::max(v->Width, 0));
    room += (v->IsString ? width : std::max<std::size_t>(width, 96)) + 16;
  }
  return room;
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
  // A word of spare bytes after the tables lets a text be moved a word at a time.
  CodeText_.assign(useTables ? tableBytes + 8 : 0, ' ');
  CodeInexact_.clear();
  CodeLead_.clear();
  UnslottedVars_.clear();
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
    if (units <= 0) UnslottedVars_.push_back(static_cast<int>(i));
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
  VarSlots_.clear();
  for (std::size_t i = 0; i < Slots_.size(); ++i) {
    if (VarSlots_.empty() || VarSlots_.back().Var != Slots_[i].VarIndex)
      VarSlots_.push_back({Slots_[i].VarIndex, static_cast<int>(i), 0});
    ++VarSlots_.back().Count;
  }
  Codes_.assign(Slots_.size() + 8, 0);
  Values_.assign(Slots_.size() + 8, 0);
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
  PreparePack();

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
    const auto tooLarge = std::find_if(ZBlocks_.begin(), ZBlocks_.end(), [](const TKUVZlibBlock& b) {
      return b.UncompressedSize > kMostZlibBlockSize;
    });
    if (tooLarge != ZBlocks_.end()) {
      ZTooLarge_ = tooLarge->UncompressedSize;
      ZBlocks_.erase(tooLarge, ZBlocks_.end());
    }
    ZBlocksKnown_ = true;
    ZBlocksFile_ = key;
  }
  Source_ = MakeZlibSource(bytes, ZBlocks_, ZCache_, ZCacheIndex_);
}

void TKUVReaderSPSS::PreparePack() {
  PackSlots_.clear();
  PackUnslotted_.clear();
  PackWantedBefore_.clear();
  if (!PackFields) return;
  const std::size_t count = Dictionary()->Count();
  std::vector<bool> wanted(count, PackVariables.empty());
  for (const int v : PackVariables)
    if (v >= 0 && static_cast<std::size_t>(v) < count) wanted[static_cast<std::size_t>(v)] = true;
  for (const TVarSlots& v : VarSlots_)
    if (wanted[static_cast<std::size_t>(v.Var)]) PackSlots_.push_back(v);
  for (const int v : UnslottedVars_)
    if (wanted[static_cast<std::size_t>(v)]) PackUnslotted_.push_back(v);
  PackWantedBefore_.assign(Slots_.size() + 1, 0);
  for (std::size_t i = 0; i < Slots_.size(); ++i)
    PackWantedBefore_[i + 1] = PackWantedBefore_[i] + (wanted[static_cast<std::size_t>(Slots_[i].VarIndex)] ? 1 : 0);
}

void TKUVReaderSPSS::ForgetZlibBlocks() {
  ZBlocks_.clear();
  ZBlocksKnown_ = false;
  ZScanned_ = false;
  ZTooLarge_ = 0;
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

// Walks the bytes of one case: code(s, c) for a compressed code 1..251,
// raw(s, p) for 8 stored bytes, blank(s) for a blank string or a missing
// value. block(first, control, p), unless null, takes eight codes at once
// when they lie inside the case, none of them padding or the end, with the
// bytes of all their values at hand; it returns how many bytes of values it used.
template <class TCode, class TRaw, class TBlank, class TBlock>
bool TKUVReaderSPSS::WalkCase(const TCode& code, const TRaw& raw, const TBlank& blank, const TBlock& block) {
  TSource& src = *Source_;
  const TSlot* const slots = Slots_.data();
  const std::size_t nSlots = Slots_.size();
  if (Dictionary()->Compression == 0) {
    if (!src.Ensure(static_cast<std::size_t>(CaseBytes_))) {
      Partial_ = src.Available() > 0;
      return false;
    }
    const std::uint8_t* p = src.P;
    for (std::size_t i = 0; i < nSlots; ++i, p += 8) raw(slots[i], p);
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
      if constexpr (!std::is_same_v<TBlock, std::nullptr_t>) {
        const std::uint64_t word = Load8(control);
        if (slot + 8 <= nSlots && end - p >= 64 && !HasZeroByte(word) && !HasZeroByte(word ^ kEvery252)) {
          p += block(slot, control, p);
          slot += 8;
          ci = 9;
          if (slot < nSlots) continue;
          src.P = p;
          Current_.ControlIndex = ci;
          return true;
        }
      }
    }
    do {
      const std::uint8_t c = control[ci - 1];
      ++ci;
      if (c < 252) {
        if (c == 0) continue;  // padding
        code(slots[slot], c);
      } else if (c == 253) {
        if (!need8()) return stop(true);
        raw(slots[slot], p);
        p += 8;
      } else if (c == 252) {
        return stop(slot > 0);
      } else {  // 254 (blank string) or 255 (no value)
        blank(slots[slot]);
      }
      if (++slot == nSlots) {
        src.P = p;
        Current_.ControlIndex = ci;
        return true;
      }
    } while (ci <= 8);
  }
}

bool TKUVReaderSPSS::DecodeCase() {
  const bool render = !Indexing && !Skipping_;
  if (!render) {
    auto none = [](auto&&...) {};
    auto skipBlock = [](std::size_t, const std::uint8_t* control, const std::uint8_t*) { return ValueBytes(control); };
    return WalkCase(none, none, none, skipBlock);
  }
  if (!WideValues_.empty()) WideValues_.clear();
  if (PackFields) return DecodePacked();

  const bool swap = Dictionary()->BigEndian;
  const double bias = Dictionary()->Bias;
  auto valueOf = [swap](const std::uint8_t* raw) {
    std::uint64_t bits;
    std::memcpy(&bits, raw, 8);
    if (swap) bits = __builtin_bswap64(bits);
    return std::bit_cast<double>(bits);
  };
  // Small whole numbers are what compressed codes hold; their texts are ready.
  auto codeOf = [bias](const TSlot& s, double x) {
    if (s.CodeTable >= 0 && x >= 1 - bias && x <= 251 - bias) {
      const double code = x + bias;
      const int c = static_cast<int>(code);
      if (c == code) return c;
    }
    return 0;
  };

  char* const line = Line_.data();
  const char* const codeText = CodeText_.data();
  char buf[512];
  const std::uint8_t* const inexactCodes = CodeInexact_.data();
  const bool keepWide = KeepWideValues;
  auto putValue = [&](const TSlot& s, double x) {
    char* field = line + s.LineOffset;
    const std::size_t w = static_cast<std::size_t>(s.Width);
    if (IsSystemMissing(x)) {
      std::memset(field, ' ', w);
      return;
    }
    if (FormatFixedField(x, s.Width, s.Var->Decimals, field)) return;
    bool exact = true;
    std::size_t n = s.Var->FormatValueTo(x, buf, &exact);
    if (!exact && keepWide) {
      char full[96];
      WideValues_.push_back({s.VarIndex, std::string(full, s.Var->FullValueTo(x, full))});
    }
    if (n > w) {  // LOWEST/HIGHEST in a narrow field
      std::memset(field, '*', w);
      return;
    }
    std::memset(field, ' ', w - n);
    std::memcpy(field + (w - n), buf, n);
  };
  // A compressed code's ready text, unless it is one that does not fit exactly.
  auto putCode = [&](const TSlot& s, int c) {
    if (s.Inexact >= 0 && inexactCodes[s.Inexact + c]) {
      putValue(s, c - bias);
      return;
    }
    CopyField(line + s.LineOffset, codeText + s.CodeTable + c * s.Width, s.Width);
  };
  auto putBlank = [&](const TSlot& s) {
    if (s.Chars == 8) std::memcpy(line + s.LineOffset, "        ", 8);
    else std::memset(line + s.LineOffset, ' ', static_cast<std::size_t>(s.Numeric ? s.Width : s.Chars));
  };
  auto onCode = [&](const TSlot& s, int c) {
    if (!s.Numeric) putBlank(s);
    else if (s.CodeTable >= 0) putCode(s, c);
    else putValue(s, c - bias);
  };
  auto onRaw = [&](const TSlot& s, const std::uint8_t* raw) {
    if (s.Numeric) {
      const double x = valueOf(raw);
      if (const int c = codeOf(s, x)) putCode(s, c);
      else putValue(s, x);
      return;
    }
    // String bytes as they are, but a NUL (some writers pad with them) is a
    // blank: no text output may carry one.
    char* field = line + s.LineOffset;
    CopyField(field, reinterpret_cast<const char*>(raw), s.Chars);
    if (s.Chars == 8 && !HasNul(raw)) return;
    for (int k = 0; k < s.Chars; ++k)
      if (field[k] == '\0') field[k] = ' ';
  };
  return WalkCase(onCode, onRaw, putBlank, nullptr);
}

// The delimited exports' way, in two steps. First the case's control codes
// and stored values are gathered, one of each per segment, eight at a time;
// then each variable's text goes, trimmed, straight to the caller's memory,
// and nothing of the case line is written. A string whose segments are all
// blank costs one look at its codes.
bool TKUVReaderSPSS::DecodePacked() {
  const TQOVSPSSVarList& dict = *Dictionary();
  std::uint8_t* const codes = Codes_.data();
  std::uint64_t* const stored = Values_.data();
  const std::uint8_t* const values = reinterpret_cast<const std::uint8_t*>(stored);
  const TSlot* const first = Slots_.data();
  auto onCode = [&](const TSlot& s, int c) { codes[&s - first] = static_cast<std::uint8_t>(c); };
  auto onRaw = [&](const TSlot& s, const std::uint8_t* p) {
    codes[&s - first] = 253;
    std::memcpy(stored + (&s - first), p, 8);
  };
  auto onBlank = [&](const TSlot& s) { codes[&s - first] = 254; };
  // Where each value lies is a running count of the codes 253 before it, made
  // for all eight at once, so the loads need not wait on each other. Eight
  // segments of variables nobody asked for are only passed over.
  const std::uint32_t* const wantedBefore = PackWantedBefore_.data();
  auto onBlock = [&](std::size_t slot, const std::uint8_t* control, const std::uint8_t* p) {
    if (wantedBefore[slot + 8] == wantedBefore[slot]) return ValueBytes(control);
    const std::uint64_t ones = StoredCodes(control);
    const std::uint64_t upTo = ones * 0x0101010101010101ull;  // byte k: codes 253 among 0..k
    const std::uint64_t before = upTo - ones;
    for (int k = 0; k < 8; ++k) std::memcpy(stored + slot + k, p + ((before >> (8 * k)) & 0xFF) * 8, 8);
    std::memcpy(codes + slot, control, 8);
    return static_cast<std::size_t>(upTo >> 56) * 8;
  };
  if (!WalkCase(onCode, onRaw, onBlank, onBlock)) return false;

  const bool swap = dict.BigEndian;
  const double bias = dict.Bias;
  const bool asValues = PackValues;
  const TSlot* const slots = Slots_.data();
  const char* const codeText = CodeText_.data();
  const std::uint8_t* const inexactCodes = CodeInexact_.data();
  const std::uint8_t* const codeLead = CodeLead_.data();
  char* const base = PackBase;
  char* out = PackText;
  TKUVFieldSpan* const spans = PackSpans;
  auto setSpan = [&](int var, const char* p, std::size_t n) {
    spans[var] = {static_cast<std::uint32_t>(p - base), static_cast<std::uint32_t>(n)};
  };
  // Formatting is left to the consumer: the value goes as it is.
  auto putValue = [&](const TSlot& s, double x) {
    std::memcpy(out, &x, 8);
    spans[s.VarIndex] = {static_cast<std::uint32_t>(out - base), TKUVFieldSpan::Number};
    out += 8;
  };
  // A compressed code's ready text, unless it is one that does not fit exactly.
  auto putCode = [&](const TSlot& s, int c) {
    if (s.Inexact >= 0 && inexactCodes[s.Inexact + c]) {
      putValue(s, c - bias);
      return;
    }
    const char* text = codeText + s.CodeTable + c * s.Width;
    if (s.Lead < 0) {  // wide fields keep no lead: trimmed here
      const char* e = text + s.Width;
      while (text < e && static_cast<unsigned char>(*text) <= 32) ++text;
      while (e > text && static_cast<unsigned char>(e[-1]) <= 32) --e;
      std::memcpy(out, text, static_cast<std::size_t>(e - text));
      setSpan(s.VarIndex, out, static_cast<std::size_t>(e - text));
      out += e - text;
      return;
    }
    // The tables end in a word of spare bytes: the first word moves whole.
    const int lead = codeLead[s.Lead + c];
    const std::size_t n = static_cast<std::size_t>(s.Width - lead);
    std::memcpy(out, text + lead, 8);
    if (n > 8) CopyShort(out, text + lead, n);
    setSpan(s.VarIndex, out, n);
    out += n;
  };

  for (const int v : PackUnslotted_) spans[v] = {};
  for (const TVarSlots& v : PackSlots_) {
    const std::size_t first = static_cast<std::size_t>(v.First);
    const TSlot& s = slots[first];
    if (s.Numeric) {
      const std::uint8_t c = codes[first];
      if (c == 253) {
        std::uint64_t bits;
        std::memcpy(&bits, values + first * 8, 8);
        if (swap) bits = __builtin_bswap64(bits);
        if (bits == kSystemMissingBits) {
          spans[v.Var] = {};
          continue;
        }
        const double x = std::bit_cast<double>(bits);
        // Small whole numbers are what compressed codes hold; their texts are ready.
        if (!asValues && s.CodeTable >= 0 && x >= 1 - bias && x <= 251 - bias) {
          const double code = x + bias;
          const int k = static_cast<int>(code);
          if (k == code) {
            putCode(s, k);
            continue;
          }
        }
        putValue(s, x);
      } else if (c >= 254) {  // a blank or no value
        spans[v.Var] = {};
      } else if (s.CodeTable >= 0 && !asValues) {
        putCode(s, c);
      } else {
        putValue(s, c - bias);
      }
      continue;
    }
    // A string: only its segments up to the last stored one can hold text.
    std::size_t last = first + static_cast<std::size_t>(v.Count);
    while (last - first >= 8 && !HasZeroByte(Load8(codes + last - 8) ^ kEvery253)) last -= 8;
    while (last > first && codes[last - 1] != 253) --last;
    if (last == first) {
      spans[v.Var] = {};
      continue;
    }
    char* const start = out;
    for (std::size_t i = first; i < last; ++i) {
      const std::uint8_t* value = values + i * 8;
      if (codes[i] != 253) {
        std::memcpy(out, "        ", 8);
      } else {
        std::memcpy(out, value, 8);
        // A NUL (some writers pad with them) is a blank: no text output may carry one.
        if (HasZeroByte(Load8(value)))
          for (int k = 0; k < slots[i].Chars; ++k)
            if (out[k] == '\0') out[k] = ' ';
      }
      out += slots[i].Chars;
    }
    char* e = out;
    const char* p = start;
    if (asValues) {
      while (e > start && e[-1] == ' ') --e;
    } else {
      while (e > start && static_cast<unsigned char>(e[-1]) <= 32) --e;
      while (p < e && static_cast<unsigned char>(*p) <= 32) ++p;
    }
    setSpan(v.Var, p, static_cast<std::size_t>(e - p));
    out = e;
  }
  PackText = out;
  return true;
}

bool TKUVReaderSPSS::ReadsPortable() {
  if (const TQOVSPSSVarList* dict = Dictionary()) return dict->Portable;
  return GivenSource_ ? IsPortableFile(*GivenSource_) : IsPortableFile(FileName);
}

TKUVPortableCases& TKUVReaderSPSS::PortableCases() {
  if (!Portable_) Portable_ = std::make_unique<TKUVPortableCases>(*this);
  return *Portable_;
}

void TKUVReaderSPSS::ReadAll() {
  if (ReadsPortable()) return PortableCases().ReadAll();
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
  if (Indexing) index.Restart();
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
    Warnings_.push_back(FillMarkersInEachLanguage("<PLK>Brak spisu skompresowanych bloków (plik ucięty lub uszkodzony); bloki odczytano po kolei.<ENU>The list of compressed blocks is missing (the file is cut or damaged); the blocks were read one by one."));
  if (ZTooLarge_ > 0)
    Warnings_.push_back(FillMarkersInEachLanguage("<PLK>Skompresowany blok danych miałby po rozpakowaniu %s bajtów, a bloki plików SPSS mają około 4 MB; bloków ponad %s MB Tabulix nie czyta. Przypadki od %s dalej pominięto.<ENU>A compressed block of the data claims %s bytes inflated, while the blocks of SPSS files hold about 4 MB; Tabulix does not read blocks over %s MB. The cases from %s on were left out.",
                                  {std::to_string(ZTooLarge_), std::to_string(kMostZlibBlockSize >> 20),
                                   std::to_string(CasesRead_ + 1)}));
  else if (Source_->Damaged())
    Warnings_.push_back(FillMarkersInEachLanguage("<PLK>Skompresowany blok danych jest uszkodzony; przypadki od %s dalej nie dały się odczytać.<ENU>A compressed block of the data is damaged; the cases from %s on could not be read.",
                                  {std::to_string(CasesRead_ + 1)}));
  else if (Partial_)
    Warnings_.push_back(FillMarkersInEachLanguage("<PLK>Dane kończą się w środku przypadku %s; ten niepełny przypadek pominięto.<ENU>The data ends in the middle of case %s; that incomplete case was left out.",
                                  {std::to_string(CasesRead_ + 1)}));
  if (headerCount >= 0 && CasesRead_ < headerCount)
    Warnings_.push_back(FillMarkersInEachLanguage("<PLK>Nagłówek zapowiada %s przypadków, a plik zawiera mniej (%s).<ENU>The header announces %s cases, but the file holds fewer (%s).",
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

void TKUVReaderSPSS::CheckRange(std::int64_t first, std::int64_t last) const {
  const std::int64_t ready = IndexedCount();
  if (!Indexed() && ready == 0) Fail("<PLK>Plik nie został zindeksowany.<ENU>The file has not been indexed.");
  if (first < 0 || last >= ready || first > last)
    Fail("<PLK>Numer przypadku poza zakresem.<ENU>Case number out of range.");
}

// Random access: from the checkpoint at or before `first`, the cases up to it
// are decoded without being rendered.
void TKUVReaderSPSS::ReadRange(std::int64_t first, std::int64_t last) {
  if (ReadsPortable()) return PortableCases().ReadRange(first, last);
  TQOVScopeExit closer([this] { Close(); });
  Open();
  const TQOVSPSSVarList& dict = *Dictionary();
  Partial_ = false;
  if (Slots_.empty()) return;
  CheckRange(first, last);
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
