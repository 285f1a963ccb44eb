#include "export/KUVWriter.h"

#include <algorithm>
#include <clocale>
#include <cstring>
#include <locale.h>

#include "foundation/QOVKernel.h"
#include "spss/QOVSPSSFormat.h"

namespace {

inline bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

}  // namespace

// ---------------------------------------------------------------- TKUVWriter

TKUVWriter::TKUVWriter(const std::string& fileName, const TQOVSPSSVarList& dictionary)
    : FileName(fileName), RecordWidth(dictionary.RecordWidth()), Dictionary(&dictionary), Buffer_(new char[BufferSize]),
      File_(fileName) {}

TKUVWriter::~TKUVWriter() {
  if (!File_.IsStream()) return;
  // Best effort: the export has failed already when this one is needed.
  try {
    Flush();
  } catch (...) {
  }
}

void TKUVWriter::Close() {
  Flush();
  File_.Commit(true);
}

void TKUVWriter::Flush() {
  if (BufferCount_ > 0) {
    int n = BufferCount_;
    BufferCount_ = 0;
    WriteToFile(Buffer_.get(), static_cast<std::size_t>(n));
  }
}

void TKUVWriter::WriteBytes(const char* data, std::size_t count) {
  if (count == 0) return;
  std::size_t room = static_cast<std::size_t>(BufferSize - BufferCount_);
  if (count <= room) {
    std::memcpy(Buffer_.get() + BufferCount_, data, count);
    BufferCount_ += static_cast<int>(count);
    return;
  }
  // Top the buffer up to a full block and write it; then whole blocks straight
  // from the source; the rest stays in the buffer.
  std::memcpy(Buffer_.get() + BufferCount_, data, room);
  data += room;
  count -= room;
  BufferCount_ = 0;
  WriteToFile(Buffer_.get(), BufferSize);
  while (count > static_cast<std::size_t>(BufferSize)) {
    WriteToFile(data, BufferSize);
    data += BufferSize;
    count -= BufferSize;
  }
  std::memcpy(Buffer_.get(), data, count);
  BufferCount_ = static_cast<int>(count);
}

// ---------------------------------------------------------------- fixed ASCII

// The line goes out unchanged. It passes through the block like delimited
// text: a write per case would cost a system call for every case.
TKUVWriterASCII::TKUVWriterASCII(const std::string& fileName, const TQOVSPSSVarList& dictionary)
    : TKUVWriter(fileName, dictionary), Widest_(dictionary.Count(), 0) {}

void TKUVWriterASCII::WriteCase(std::string_view line) {
  if (Columns_.empty()) {
    WriteBytes(line.data(), line.size());
    return;
  }
  WriteCase(line, {});
}

void TKUVWriterASCII::WriteCase(std::string_view line, std::span<const TKUVWideValue> wide) {
  for (const TKUVWideValue& w : wide) {
    int& most = Widest_[static_cast<std::size_t>(w.Variable)];
    most = std::max(most, static_cast<int>(w.Text.size()));
  }
  if (Columns_.empty()) {
    WriteBytes(line.data(), line.size());
    return;
  }
  char* out = Out_.data();
  std::size_t next = 0;  // the next wide value, in dictionary order
  for (std::size_t i = 0; i < Columns_.size(); ++i) {
    const TColumn& c = Columns_[i];
    std::string_view text(line.data() + c.From, static_cast<std::size_t>(c.Width));
    if (next < wide.size() && static_cast<std::size_t>(wide[next].Variable) == i) text = wide[next++].Text;
    const auto room = static_cast<std::size_t>(c.Wide);
    const std::size_t n = std::min(text.size(), room);
    std::memset(out + c.To, ' ', room - n);
    std::memcpy(out + c.To + (room - n), text.data(), n);
  }
  WriteBytes(Out_.data(), Out_.size());
}

void TKUVWriterASCII::Widen(const std::vector<int>& widths) {
  Columns_.clear();
  int to = 0;
  for (std::size_t i = 0; i < Dictionary->Count(); ++i) {
    const TQOVSPSSVar& v = *Dictionary->Items(i);
    const int wide = std::max(v.Width, i < widths.size() ? widths[i] : 0);
    Columns_.push_back({v.Position - 1, v.Width, to, wide});
    to += wide;
  }
  Out_.assign(static_cast<std::size_t>(to) + 2, ' ');
  Out_[Out_.size() - 2] = '\r';
  Out_[Out_.size() - 1] = '\n';
}

// ---------------------------------------------------------------- delimited

void TKUVWriterDelimited::QuoteNumbers() {
  std::size_t added = 0;
  for (TField& f : Fields_)
    if (!f.Quotable) {
      f.Quotable = true;
      added += 2;  // a number holds no quote character: the quotes around it are all it adds
    }
  if (added == 0) return;
  WorstCaseLine_ += added;
  WorstFieldsLine_ += added;
  // The block keeps its room past its end for the longest case.
  std::unique_ptr<char[]> buffer(new char[BufferSize + WorstFieldsLine_]);
  std::memcpy(buffer.get(), Buffer_.get(), static_cast<std::size_t>(BufferCount_));
  Buffer_ = std::move(buffer);
}

TKUVWriterDelimited::TKUVWriterDelimited(const std::string& fileName, const TQOVSPSSVarList& dictionary)
    : TKUVWriter(fileName, dictionary) {
  Fields_.reserve(dictionary.Count());
  std::size_t worst = 2;  // CR LF
  std::size_t wider = 0;
  for (std::size_t i = 0; i < dictionary.Count(); ++i) {
    const TQOVSPSSVar* v = dictionary.Items(i);
    const std::uint32_t width = v->Width > 0 ? static_cast<std::uint32_t>(v->Width) : 0;
    const std::uint32_t offset = width > 0 ? static_cast<std::uint32_t>(v->Position - 1) : 0;
    const bool oneWord = width > 0 && width <= 8 && offset + 8 <= static_cast<std::uint32_t>(RecordWidth) + 2;
    const std::uint64_t bytes = width >= 8 ? kHighBits : kHighBits & ((std::uint64_t{1} << (8 * width)) - 1);
    Fields_.push_back({offset, width, v->IsString, oneWord, bytes, v});
    // A quoted string at worst doubles every byte and adds two quotes.
    worst += (v->IsString ? 2 * std::size_t(width) + 2 : width) + 1;
    // Given fields may hold a number in full, wider than its field.
    if (!v->IsString && width < 96) wider += 96 - width;
  }
  // Short values are stored a whole word at a time: up to 7 bytes past the
  // line, 15 from given fields.
  WorstCaseLine_ = worst + 8;
  WorstFieldsLine_ = worst + wider + 16;
  // Cases are laid straight into the block, which has room past its end for
  // the longest one (see Settle).
  Buffer_.reset(new char[BufferSize + WorstFieldsLine_]);
}

void TKUVWriterDelimited::WriteHeader() {
  if (!HeaderRow) return;
  const std::size_t n = Dictionary->Count();
  for (std::size_t i = 0; i < n; ++i) {
    WriteText(Dictionary->Items(i)->Name);
    if (i + 1 < n) WriteBytes(&Separator, 1);
  }
  WriteBytes("\r\n", 2);
}

namespace {

// The fields of a case line are mostly padding, so blanks are skipped and
// values scanned eight bytes at a time.
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kSpaces = 0x2020202020202020ull;

inline std::uint64_t Load8(const char* p) {
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  return x;
}
inline void Store8(char* p, std::uint64_t x) { std::memcpy(p, &x, 8); }
inline std::uint64_t HasZeroByte(std::uint64_t v) { return (v - kOnes) & ~v & kHighBits; }
inline std::uint64_t HasByteBelow32(std::uint64_t v) { return (v - kSpaces) & ~v & kHighBits; }
// The high bit of every byte above 32, exactly: no carry crosses a byte.
inline std::uint64_t NonBlankBytes(std::uint64_t v) {
  return (((v & ~kHighBits) + 0x5F5F5F5F5F5F5F5Full) | v) & kHighBits;
}

inline const char* SkipBlanksForward(const char* p, const char* e) {
  while (e - p >= 8 && Load8(p) == kSpaces) p += 8;
  while (p < e && IsBlank(*p)) ++p;
  return p;
}

inline const char* SkipBlanksBackward(const char* p, const char* e) {
  while (e - p >= 8 && Load8(e - 8) == kSpaces) e -= 8;
  while (e > p && IsBlank(e[-1])) --e;
  return e;
}

// Every byte that can need quotes is below 32, the separator or the quote;
// a word without any of them is passed over whole.
inline bool NeedsQuoting(const bool* special, std::uint64_t separators, std::uint64_t quotes, const char* p,
                         std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const std::uint64_t x = Load8(p + i);
    if (HasByteBelow32(x) | HasZeroByte(x ^ separators) | HasZeroByte(x ^ quotes))
      for (std::size_t k = i; k < i + 8; ++k)
        if (special[static_cast<unsigned char>(p[k])]) return true;
  }
  for (; i < n; ++i)
    if (special[static_cast<unsigned char>(p[i])]) return true;
  return false;
}

// memcpy for the short values of a case, without a call.
inline char* CopyValue(char* out, const char* p, std::size_t n) {
  if (n >= 8) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) Store8(out + i, Load8(p + i));
    if (i < n) Store8(out + n - 8, Load8(p + n - 8));
  } else if (n >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    std::memcpy(out, &a, 4);
    std::memcpy(out + n - 4, &b, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) out[i] = p[i];
  }
  return out + n;
}

// Appends the quoted text; out must have room for 2 * n + 2 bytes.
inline char* AppendQuoted(char* out, const char* p, std::size_t n, char q) {
  *out++ = q;
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] == q) *out++ = q;
    *out++ = p[i];
  }
  *out++ = q;
  return out;
}

}  // namespace

inline char* TKUVWriterDelimited::WriteTrimmedField(char* out, const TField& f, const char* p,
                                                   std::uint64_t separators, std::uint64_t quotes) const {
  const char* e = p + f.Width;
  // Strings stand on the left of their field, numbers on the right: trim
  // the padding side first, where most of the blanks are.
  if (f.Quotable) {
    e = SkipBlanksBackward(p, e);
    p = SkipBlanksForward(p, e);
  } else {
    p = SkipBlanksForward(p, e);
    e = SkipBlanksBackward(p, e);
  }
  const std::size_t n = static_cast<std::size_t>(e - p);
  if (f.Quotable && (NeedsQuoting(NeedsQuote_, separators, quotes, p, n) || (n > 0 && *p == QuoteChar_)))
    return AppendQuoted(out, p, n, QuoteChar_);
  return CopyValue(out, p, n);
}

char* TKUVWriterDelimited::WriteCaseInto(char* out, const char* line) {
  const std::size_t count = Fields_.size();
  const std::uint64_t separators = kOnes * static_cast<unsigned char>(Separator);
  const std::uint64_t quotes = kOnes * static_cast<unsigned char>(Quote);
  for (std::size_t i = 0; i < count; ++i) {
    const TField& f = Fields_[i];
    const char* p = line + f.Offset;
    if (f.OneWord) {
      // Short fields, most of a case: one load, the value found by its bits.
      const std::uint64_t x = Load8(p);
      const std::uint64_t m = NonBlankBytes(x) & f.Bytes;
      if (m != 0) {
        const unsigned first = static_cast<unsigned>(__builtin_ctzll(m)) >> 3;
        const unsigned last = static_cast<unsigned>(63 - __builtin_clzll(m)) >> 3;
        const std::size_t n = last - first + 1;
        if (f.Quotable && (NeedsQuoting(NeedsQuote_, separators, quotes, p + first, n) || p[first] == QuoteChar_)) {
          out = AppendQuoted(out, p + first, n, QuoteChar_);
        } else {
          Store8(out, x >> (8 * first));  // the block has room past the case
          out += n;
        }
      }
      if (i + 1 < count) *out++ = Separator;
      continue;
    }
    out = WriteTrimmedField(out, f, p, separators, quotes);
    if (i + 1 < count) *out++ = Separator;
  }
  *out++ = '\r';
  *out++ = '\n';
  return out;
}

// A string value goes into quotes when it holds the quote, the separator or a
// line break, so that every value reads back as one field. Tab-delimited text
// has no quote of its own; such values get double quotes there too, and so
// does a value that begins with a double quote, which a reader would otherwise
// take for an opening one.
void TKUVWriterDelimited::PrepareQuoting() {
  std::memset(NeedsQuote_, 0, sizeof NeedsQuote_);
  QuoteChar_ = Quote != 0 ? Quote : '"';
  NeedsQuote_[static_cast<unsigned char>(Quote)] = Quote != 0;
  NeedsQuote_[static_cast<unsigned char>(Separator)] = true;
  NeedsQuote_[static_cast<unsigned char>('\r')] = true;
  NeedsQuote_[static_cast<unsigned char>('\n')] = true;
  PreparedFor_[0] = Separator;
  PreparedFor_[1] = Quote;
  Prepared_ = true;
}

void TKUVWriterDelimited::BeginCase() {
  if (!Prepared_ || PreparedFor_[0] != Separator || PreparedFor_[1] != Quote) PrepareQuoting();
  if (HeaderPending) {
    WriteHeader();
    HeaderPending = false;
  }
}

void TKUVWriterDelimited::Prepare(std::string_view& line, std::string& padded) {
  BeginCase();
  // Fields are cut by column; a short line reads as blanks past its end.
  if (line.size() < static_cast<std::size_t>(RecordWidth)) {
    padded.assign(line);
    padded.resize(static_cast<std::size_t>(RecordWidth), ' ');
    line = padded;
  }
}

void TKUVWriterDelimited::WriteCase(std::string_view line) {
  std::string padded;
  Prepare(line, padded);
  char* end = WriteCaseInto(Buffer_.get() + BufferCount_, line.data());
  BufferCount_ = static_cast<int>(end - Buffer_.get());
  Settle();
}

void TKUVWriterDelimited::WriteCase(std::string_view line, std::span<const TKUVWideValue> wide) {
  if (wide.empty()) {
    WriteCase(line);
    return;
  }
  std::string padded;
  Prepare(line, padded);
  std::size_t worst = WorstCaseLine_;
  for (const TKUVWideValue& w : wide) worst += w.Text.size();
  std::string out(worst, '\0');
  char* end = WriteWideCaseInto(out.data(), line.data(), wide);
  WriteBytes(out.data(), static_cast<std::size_t>(end - out.data()));
}

// The texts come trimmed: only the quoting is left to decide, and the text
// of the numbers handed as values.
char* TKUVWriterDelimited::WriteFieldsInto(char* out, const char* line, const TKUVFieldSpan* spans) {
  const std::size_t count = Fields_.size();
  const std::uint64_t separators = kOnes * static_cast<unsigned char>(Separator);
  const std::uint64_t quotes = kOnes * static_cast<unsigned char>(Quote);
  for (std::size_t i = 0; i < count; ++i) {
    const char* p = line + spans[i].Offset;
    const std::size_t n = spans[i].Length;
    if (n == TKUVFieldSpan::Number) {
      double x;
      std::memcpy(&x, p, 8);
      out = WriteNumberInto(out, i, x);
    } else if (Fields_[i].Quotable && n > 0 && (NeedsQuoting(NeedsQuote_, separators, quotes, p, n) || *p == QuoteChar_)) {
      out = AppendQuoted(out, p, n, QuoteChar_);
    } else if (n <= 16) {
      // Given texts are followed by 16 readable bytes: two word moves, whatever the length.
      Store8(out, Load8(p));
      Store8(out + 8, Load8(p + 8));
      out += n;
    } else {
      out = CopyValue(out, p, n);
    }
    if (i + 1 < count) *out++ = Separator;
  }
  *out++ = '\r';
  *out++ = '\n';
  return out;
}

char* TKUVWriterDelimited::WriteNumberInto(char* out, std::size_t field, double x) const {
  if (ShownFormats_.empty() || ShownFormats_[field].Type == 0) return out + DelimitedValueText(*Fields_[field].Var, x, out);
  if (IsSystemMissing(x)) return out;
  char text[320];
  const std::size_t n = FormatNumberTo(ShownFormats_[field], x, text);
  const std::uint64_t separators = kOnes * static_cast<unsigned char>(Separator);
  const std::uint64_t quotes = kOnes * static_cast<unsigned char>(Quote);
  if (Fields_[field].Quotable && n > 0 && NeedsQuoting(NeedsQuote_, separators, quotes, text, n))
    return AppendQuoted(out, text, n, QuoteChar_);
  std::memcpy(out, text, n);
  return out + n;
}

void TKUVWriterDelimited::WriteFields(std::string_view line, const TKUVFieldSpan* spans) {
  BeginCase();
  char* end = WriteFieldsInto(Buffer_.get() + BufferCount_, line.data(), spans);
  BufferCount_ = static_cast<int>(end - Buffer_.get());
  Settle();
}

// A case laid into the block may have run past its end: the full block goes
// to the file and the rest moves to the front, so the file still receives
// whole blocks.
void TKUVWriterDelimited::Settle() {
  if (BufferCount_ <= BufferSize) return;
  const std::size_t rest = static_cast<std::size_t>(BufferCount_ - BufferSize);
  BufferCount_ = 0;
  WriteToFile(Buffer_.get(), BufferSize);
  std::memmove(Buffer_.get(), Buffer_.get() + BufferSize, rest);
  BufferCount_ = static_cast<int>(rest);
}

// Rare: a value wider than its field. Nothing here needs to be fast.
char* TKUVWriterDelimited::WriteWideCaseInto(char* out, const char* line, std::span<const TKUVWideValue> wide) {
  const std::size_t count = Fields_.size();
  const std::uint64_t separators = kOnes * static_cast<unsigned char>(Separator);
  const std::uint64_t quotes = kOnes * static_cast<unsigned char>(Quote);
  std::size_t next = 0;
  for (std::size_t i = 0; i < count; ++i) {
    while (next < wide.size() && wide[next].Variable < static_cast<int>(i)) ++next;
    if (next < wide.size() && wide[next].Variable == static_cast<int>(i)) {
      // Numbers only, so never quoted.
      std::memcpy(out, wide[next].Text.data(), wide[next].Text.size());
      out += wide[next].Text.size();
    } else {
      const TField& f = Fields_[i];
      out = WriteTrimmedField(out, f, line + f.Offset, separators, quotes);
    }
    if (i + 1 < count) *out++ = Separator;
  }
  *out++ = '\r';
  *out++ = '\n';
  return out;
}

// ---------------------------------------------------------------- variants

TKUVWriterTabDelimited::TKUVWriterTabDelimited(const std::string& fileName, const TQOVSPSSVarList& dictionary)
    : TKUVWriterDelimited(fileName, dictionary) {
  Separator = '\t';
  Quote = 0;
}

TKUVWriterCommaSeparated::TKUVWriterCommaSeparated(const std::string& fileName, const TQOVSPSSVarList& dictionary,
                                                   char separator)
    : TKUVWriterDelimited(fileName, dictionary) {
  Separator = separator != 0 ? separator : LocaleListSeparator();
  Quote = '"';
}

char LocaleListSeparator() {
  locale_t user = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
  if (user == static_cast<locale_t>(0)) return ',';
  locale_t previous = ::uselocale(user);
  const char* point = std::localeconv()->decimal_point;
  const char separator = point != nullptr && point[0] == ',' ? ';' : ',';
  ::uselocale(previous);
  ::freelocale(user);
  return separator;
}
