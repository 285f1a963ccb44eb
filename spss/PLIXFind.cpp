#include "spss/PLIXFind.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstring>
#include <cwctype>
#include <locale.h>
#include <thread>
#include <unordered_map>

#include "foundation/QOVClasses.h"
#include "foundation/QOVCodePage.h"
#include "foundation/QOVStrings.h"
#include "spss/QOVSPSSNumbers.h"

namespace {

// One UTF-8 character at `p` (before `end`): its code point and length; 0
// length for a byte that starts no valid character.
char32_t DecodeUtf8(const unsigned char* p, const unsigned char* end, int& length) {
  const unsigned char b = *p;
  int n = b >= 0xF0 && b < 0xF5 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
  if (b >= 0xF5) n = 0;
  if (n == 0 || end - p < n) {
    length = 0;
    return 0;
  }
  char32_t c = b & (0x7F >> n);
  for (int i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) {
      length = 0;
      return 0;
    }
    c = (c << 6) | (p[i] & 0x3F);
  }
  // Overlong forms and surrogates are not characters.
  if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF)) {
    length = 0;
    return 0;
  }
  length = n;
  return c;
}

void EncodeUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The Unicode case mapping of the C library, whatever locale the program runs in.
locale_t UnicodeLocale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

void FoldInto(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  const locale_t locale = UnicodeLocale();
  while (p < end) {
    if (*p < 0x80) {
      out += static_cast<char>(*p >= 'A' && *p <= 'Z' ? *p + ('a' - 'A') : *p);
      ++p;
      continue;
    }
    int length = 0;
    const char32_t c = DecodeUtf8(p, end, length);
    if (length == 0) {
      out += static_cast<char>(*p++);
      continue;
    }
    const char32_t lower = locale ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), locale)) : c;
    EncodeUtf8(lower, out);
    p += length;
  }
}

// The characters a number's text in the formats without letters (F, COMMA,
// DOT, DOLLAR, PCT, E, N; not Z, whose last digit carries the sign as a
// letter) can hold: a text with any other cannot be found in such a column,
// which then needs no formatting at all.
bool OnlyNumberCharacters(std::string_view text) {
  return text.find_first_not_of("0123456789.,-+Ee$% *") == std::string_view::npos;
}

bool IsPlainNumberFormat(int type) {
  switch (type) {
    case kFormatF: case kFormatCOMMA: case kFormatDOT: case kFormatDOLLAR: case kFormatPCT:
    case kFormatE: case kFormatN:
      return true;
    default:
      return false;
  }
}

// The formats whose text of a value that fits is its digits in fixed
// notation, with at most separators, a sign, "$" or "%" around them.
bool IsFixedNumberFormat(int type) {
  return type == kFormatF || type == kFormatCOMMA || type == kFormatDOT || type == kFormatDOLLAR || type == kFormatPCT;
}

// Digits before the point of |x| (1 below 1), without rounding.
int IntegerDigits(double x) {
  static const double powers[] = {1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  x = std::fabs(x);
  int digits = 1;
  for (double p : powers) {
    if (x < p) return digits;
    ++digits;
  }
  return 99;
}

// Whether a text of digits alone, `digits` long, may be in the shown text of
// x in a fixed format: that text's runs of digits are the digits before the
// point (one more where rounding carries) and the decimals. Where the value
// may not fit its width (then its text is another), it may be anywhere.
bool DigitsMayFit(int digits, double x, const TSPSSPrintFormat& format) {
  const int before = IntegerDigits(x) + 1;
  const int d = format.Decimals;
  const int length = (x < 0 ? 1 : 0) + before + (before - 1) / 3 + (d > 0 ? d + 1 : 0) + 1;
  if (length > format.Width) return true;
  return digits <= std::max(before, d);
}

// Remembers whether a number's text matched, in a small table per column:
// codes and scales repeat, so most cells of such a column cost a look-up.
class TNumberMemo {
public:
  static constexpr std::size_t kSize = 4096;
  TNumberMemo() : Keys_(kSize), States_(kSize, -1) {}
  // -1: not known.
  int Find(double x) const {
    const std::size_t k = Slot(x);
    return States_[k] >= 0 && Keys_[k] == Bits(x) ? States_[k] : -1;
  }
  void Keep(double x, bool match) {
    const std::size_t k = Slot(x);
    Keys_[k] = Bits(x);
    States_[k] = match ? 1 : 0;
  }

private:
  static std::uint64_t Bits(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, 8);
    return b;
  }
  static std::size_t Slot(double x) {
    const std::uint64_t b = Bits(x) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(b >> 52) & (kSize - 1);
  }
  std::vector<std::uint64_t> Keys_;
  std::vector<signed char> States_;
};

// The variables a scan reads: those of the columns that can match, each
// column told its place in the block.
template <class TColumns>
std::vector<int> ScanVariablesOf(TColumns& columns) {
  std::vector<int> variables;
  for (auto& column : columns) {
    column.Block = column.Never ? -1 : static_cast<int>(variables.size());
    if (!column.Never) variables.push_back(column.Variable);
  }
  return variables;
}

}  // namespace

std::string FoldCaseUtf8(std::string_view text) {
  std::string out;
  FoldInto(text, out);
  return out;
}

struct TPLIXFind::TColumn {
  int Variable = 0;
  const TQOVSPSSVar* Var = nullptr;
  bool IsString = false;
  bool IsDate = false;
  bool Labels = false;  // its value labels stand in for the values
  bool Never = false;   // no value of it can match: not read at all
  int Block = -1;       // its column in the blocks read
  // The text is digits alone and the column's texts are fixed notation: a
  // value with too few digits for it needs no text made.
  bool DigitsOnly = false;
  TSPSSPrintFormat Format;
  TNumberMemo Memo;
  std::unordered_map<const std::string*, bool> LabelMatches;
};

TPLIXFind::TPLIXFind(const TQOVSPSSVarList& dictionary, const TKUVByteSource& source, TPLIXFindOptions options)
    : Dict_(CopyOf(dictionary)), Source_(source), Options_(std::move(options)) {
  Needle_ = Options_.WholeCell ? std::string(TrimControl(Options_.Text)) : Options_.Text;
  if (!Options_.MatchCase) Needle_ = FoldCaseUtf8(Needle_);
  Labels_.Build(*Dict_);
  const bool labels = Options_.ShownText && Options_.Labels;
  for (std::size_t i = 0; i < Dict_->Count(); ++i) {
    if (Options_.Variable >= 0 && static_cast<std::size_t>(Options_.Variable) != i) continue;
    Variables_.push_back(static_cast<int>(i));
  }
  Columns_.resize(Variables_.size());
  for (std::size_t c = 0; c < Variables_.size(); ++c) {
    TColumn& column = Columns_[c];
    column.Variable = Variables_[c];
    column.Var = (*Dict_)[static_cast<std::size_t>(column.Variable)];
    column.IsString = column.Var->IsString;
    column.IsDate = !column.IsString && HasDateTimeFormat(*column.Var);
    column.Labels = labels && Labels_.HasLabels(static_cast<std::size_t>(column.Variable));
    if (!column.IsString) column.Format = ShownFormatOf(*column.Var);
    const bool plain = !Options_.ShownText || IsPlainNumberFormat(column.Format.Type);
    if (!column.IsString && !column.IsDate && !column.Labels && plain && !Needle_.empty())
      column.Never = !OnlyNumberCharacters(Needle_);
    column.DigitsOnly = !column.IsString && !column.IsDate && Options_.ShownText && IsFixedNumberFormat(column.Format.Type) &&
                        !Needle_.empty() && Needle_.find_first_not_of("0123456789") == std::string::npos;
  }
}

TPLIXFind::~TPLIXFind() = default;

void TPLIXFind::Stop() {
  Stopped_.store(true, std::memory_order_relaxed);
  {
    std::lock_guard lock(HelperLock_);
    if (Helper_) Helper_->Stop();
  }
  if (TPLIXCaseScan* scan = Running_.load()) scan->Stop();
  if (TKUVReaderSPSS* reader = Indexing_.load()) reader->Stop();
}

void TPLIXFind::CheckStop() const {
  if (Stopped_.load(std::memory_order_relaxed)) throw EKUVStopped();
}

void TPLIXFind::Progress(std::int64_t done, std::int64_t total) {
  if (OnProgress && total > 0) OnProgress(std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0));
}

std::int64_t TPLIXFind::Rows() const {
  if (Order) return static_cast<std::int64_t>(Order->size());
  return std::max<std::int64_t>(Dict_->CaseCount, 0);
}

bool TPLIXFind::MatchesText(std::string_view utf8) {
  // ASCII against ASCII folds letter by letter in place: no copy to make.
  if (!Options_.MatchCase && IsAsciiText(utf8) && IsAsciiText(Needle_)) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; };
    const std::size_t n = Needle_.size();
    if (Options_.WholeCell) {
      if (utf8.size() != n) return false;
      for (std::size_t i = 0; i < n; ++i)
        if (lower(utf8[i]) != Needle_[i]) return false;
      return true;
    }
    if (n == 0 || utf8.size() < n) return false;
    for (std::size_t at = 0; at + n <= utf8.size(); ++at) {
      if (lower(utf8[at]) != Needle_[0]) continue;
      std::size_t i = 1;
      while (i < n && lower(utf8[at + i]) == Needle_[i]) ++i;
      if (i == n) return true;
    }
    return false;
  }
  if (Options_.WholeCell) {
    if (Options_.MatchCase) return utf8 == Needle_;
    FoldInto(utf8, Folded_);
    return Folded_ == Needle_;
  }
  if (Needle_.empty()) return false;
  if (Options_.MatchCase) return utf8.find(Needle_) != std::string_view::npos;
  FoldInto(utf8, Folded_);
  return Folded_.find(Needle_) != std::string::npos;
}

bool TPLIXFind::MatchesString(std::size_t column, std::string_view bytes) {
  TColumn& c = Columns_[column];
  if (c.Labels) {
    if (const std::string* label = Labels_.Find(static_cast<std::size_t>(c.Variable), bytes)) {
      auto [at, added] = c.LabelMatches.try_emplace(label, false);
      if (added) at->second = MatchesText(IsAsciiText(*label) ? std::string_view(*label) : (Utf8_ = ToUtf8(*label, Dict_->Encoding)));
      return at->second;
    }
  }
  const std::string_view value = TrimControl(bytes);
  if (IsAsciiText(value)) return MatchesText(value);
  const std::string_view whole = IsUtf8Encoding(Dict_->Encoding) || Dict_->Encoding.empty() ? TrimPartialUtf8(value) : value;
  Utf8_ = ToUtf8(whole, Dict_->Encoding);
  return MatchesText(Utf8_);
}

bool TPLIXFind::MatchesNumber(std::size_t column, double x) {
  TColumn& c = Columns_[column];
  if (c.Never && std::isfinite(x) && !IsSystemMissing(x)) return false;
  const int known = c.Memo.Find(x);
  if (known >= 0) return known == 1;
  bool match = false;
  const std::string* label = c.Labels ? Labels_.Find(static_cast<std::size_t>(c.Variable), x) : nullptr;
  if (!label && c.DigitsOnly && std::isfinite(x) && !IsSystemMissing(x) &&
      !DigitsMayFit(static_cast<int>(Needle_.size()), x, c.Format))
    return false;
  if (label) {
    match = MatchesText(IsAsciiText(*label) ? std::string_view(*label) : (Utf8_ = ToUtf8(*label, Dict_->Encoding)));
  } else if (IsSystemMissing(x)) {
    match = MatchesText({});
  } else {
    char text[384];
    std::size_t n = 0;
    if (c.IsDate) n = DateTimeTextTo(*c.Var, x, text);
    if (n == 0 && (c.IsDate || x != x)) {
      // What the grid shows where no date text fits: the value as the case line holds it.
      bool exact = true;
      n = c.Var->FormatValueTo(x, text, &exact);
      if (!exact) n = c.Var->FullValueTo(x, text);
      const std::string_view trimmed = TrimControl(std::string_view(text, n));
      std::memmove(text, trimmed.data(), trimmed.size());
      n = trimmed.size();
    } else if (n == 0) {
      n = Options_.ShownText ? FormatNumberTo(c.Format, x, text) : ShortestNumberTo(x, text);
    }
    match = MatchesText(std::string_view(text, n));
  }
  c.Memo.Keep(x, match);
  return match;
}

bool TPLIXFind::Matches(const TPLIXCaseBlock& block, std::size_t row, std::size_t column) {
  const int b = Columns_[column].Block;
  if (b < 0) return false;
  const auto at = static_cast<std::size_t>(b);
  return block.IsString(at) ? MatchesString(column, block.Text(at, row)) : MatchesNumber(column, block.Number(at, row));
}

int TPLIXFind::FirstMatch(const TPLIXCaseBlock& block, std::size_t row, int from, int to) {
  for (int c = std::max(from, 0); c <= to; ++c)
    if (Matches(block, row, static_cast<std::size_t>(c))) return c;
  return -1;
}

int TPLIXFind::LastMatch(const TPLIXCaseBlock& block, std::size_t row, int from, int to) {
  for (int c = to; c >= std::max(from, 0); --c)
    if (Matches(block, row, static_cast<std::size_t>(c))) return c;
  return -1;
}

int TPLIXFind::ColumnAfter(int variable) const {
  return static_cast<int>(std::upper_bound(Variables_.begin(), Variables_.end(), variable) - Variables_.begin());
}

int TPLIXFind::ColumnBefore(int variable) const {
  if (variable < 0) return static_cast<int>(Variables_.size()) - 1;
  return static_cast<int>(std::lower_bound(Variables_.begin(), Variables_.end(), variable) - Variables_.begin()) - 1;
}

const TKUVReaderSPSS& TPLIXFind::Index() {
  if (Indexed && Indexed->Indexed()) return *Indexed;
  if (!OwnIndex_) {
    auto reader = std::make_unique<TKUVReaderSPSS>();
    reader->SetDictionary(Dict_.get());
    reader->SetSource(&Source_);
    reader->FileName = Dict_->FileName;
    Indexing_.store(reader.get());
    TQOVScopeExit done([this] { Indexing_.store(nullptr); });
    CheckStop();
    reader->BuildIndex();
    OwnIndex_ = std::move(reader);
  }
  return *OwnIndex_;
}

void TPLIXFind::ReadRange(std::int64_t first, std::int64_t last,
                          const std::function<void(const TPLIXCaseBlock&)>& onBlock) {
  CheckStop();
  const TKUVReaderSPSS& index = Index();
  if (!RangeScan_) {
    RangeScan_ = std::make_unique<TPLIXCaseScan>(*Dict_, Source_, ScanVariablesOf(Columns_));
    RangeScan_->BlockCases = std::max<std::size_t>(1, BlockCases);
    RangeScan_->Packed = true;
  }
  RangeScan_->OnBlock = onBlock;
  Running_.store(RangeScan_.get());
  TQOVScopeExit done([this] { Running_.store(nullptr); });
  // A Stop that came just before the scan was known to it.
  CheckStop();
  RangeScan_->RunRange(first, last, index);
  CasesRead_ += last - first + 1;
}

TPLIXFindHit TPLIXFind::Next(std::int64_t row, int variable, bool backward) {
  CheckStop();
  CasesRead_ = 0;
  const std::int64_t rows = Rows();
  if (rows <= 0 || Variables_.empty()) return {};
  row = std::clamp<std::int64_t>(row, 0, rows - 1);
  TPLIXFindHit hit = Order ? InViewOrder(row, variable, backward) : InFileOrder(row, variable, backward);
  if (hit.Found) hit.Variable = Variables_[static_cast<std::size_t>(hit.Variable)];
  Progress(1, 1);
  return hit;
}

// One pass of a search in file order: cases lo..hi a block at a time, from
// lo on (from hi on going backward), ending in the block of the first hit.
// The start row takes only its columns startFrom..startTo. `onRead` hears of
// the cases read after each block.
TPLIXFindHit TPLIXFind::Pass(const TPass& pass, const std::function<void(std::int64_t)>& onRead) {
  const int last = static_cast<int>(Variables_.size()) - 1;
  const std::int64_t step = static_cast<std::int64_t>(std::max<std::size_t>(1, BlockCases));
  TPLIXFindHit hit;
  auto onBlock = [&](const TPLIXCaseBlock& block) {
    for (std::size_t r = 0; r < block.Count; ++r) {
      const std::int64_t k = block.First + static_cast<std::int64_t>(r);
      const bool isStart = k == pass.Start;
      const int from = isStart ? pass.StartFrom : 0, to = isStart ? pass.StartTo : last;
      if (!pass.Backward && hit.Found) return;
      const int c = pass.Backward ? LastMatch(block, r, from, to) : FirstMatch(block, r, from, to);
      // Forward the first hit of the chunk counts, backward the last.
      if (c >= 0) hit = {true, k, k, c, pass.Wrapped};
    }
  };
  if (!pass.Backward) {
    for (std::int64_t first = pass.Lo; first <= pass.Hi && !hit.Found; first += step) {
      const std::int64_t end = std::min(pass.Hi, first + step - 1);
      ReadRange(first, end, onBlock);
      onRead(end - first + 1);
    }
  } else {
    for (std::int64_t end = pass.Hi; end >= pass.Lo && !hit.Found; end -= step) {
      const std::int64_t first = std::max(pass.Lo, end - step + 1);
      ReadRange(first, end, onBlock);
      onRead(end - first + 1);
    }
  }
  return hit;
}

// A long pass is cut in two at a block's edge: this thread searches the half
// it meets first while a second search, with matching state of its own,
// searches the other. A hit in the first half ends both; else the other
// half's first hit (going backward, its last) is the one.
TPLIXFindHit TPLIXFind::SplitPass(const TPass& whole, std::int64_t& done, std::int64_t total) {
  const std::int64_t step = static_cast<std::int64_t>(std::max<std::size_t>(1, BlockCases));
  std::atomic<std::int64_t> otherDone{0};
  auto report = [&](std::int64_t mine) {
    done += mine;
    Progress(done + otherDone.load(std::memory_order_relaxed), total);
  };
  const std::int64_t blocks = (whole.Hi - whole.Lo + step) / step;
  if (blocks < 4 || std::thread::hardware_concurrency() < 2) return Pass(whole, report);
  // A hit near the start, the common case, is found before a thread is started.
  TPass near = whole, pass = whole;
  if (whole.Backward) {
    near.Lo = whole.Hi - step + 1;
    pass.Hi = near.Lo - 1;
  } else {
    near.Hi = whole.Lo + step - 1;
    pass.Lo = near.Hi + 1;
  }
  if (const TPLIXFindHit hit = Pass(near, report); hit.Found) return hit;
  const std::int64_t base = done;
  const std::int64_t middle = pass.Lo + (blocks - 1) / 2 * step;  // the later half's first case
  TPass mine = pass, other = pass;
  if (pass.Backward) {
    mine.Lo = middle;
    other.Hi = middle - 1;
  } else {
    mine.Hi = middle - 1;
    other.Lo = middle;
  }
  TPLIXFindHit hit, otherHit;
  const bool enough = BothHalves([&] { return (hit = Pass(mine, report)).Found; },
                                 [&](TPLIXFind& helper) {
                                   otherHit = helper.Pass(other, [&](std::int64_t n) {
                                     otherDone.fetch_add(n, std::memory_order_relaxed);
                                   });
                                 });
  if (enough) return hit;
  done = base + (pass.Hi - pass.Lo + 1);
  return otherHit;
}

// `mine` runs here while a second search, with matching state of its own,
// runs `other` on another thread. The second is told to stop when `mine`
// ends early (true: its answer is enough; or a stop, an error) and is waited
// for however this ends; what it raised is raised unless `mine` was enough.
bool TPLIXFind::BothHalves(const std::function<bool()>& mine, const std::function<void(TPLIXFind&)>& other) {
  auto helper = std::make_unique<TPLIXFind>(*Dict_, Source_, Options_);
  helper->Indexed = &Index();
  helper->BlockCases = BlockCases;
  std::exception_ptr otherError;
  {
    std::lock_guard lock(HelperLock_);
    CheckStop();
    Helper_ = helper.get();
  }
  std::thread thread([&] {
    try {
      other(*helper);
    } catch (...) {
      otherError = std::current_exception();
    }
  });
  auto finish = [&](bool stop) {
    if (!thread.joinable()) return;
    if (stop) helper->Stop();
    thread.join();
    std::lock_guard lock(HelperLock_);
    Helper_ = nullptr;
    CasesRead_ += helper->CasesRead_;
  };
  TQOVScopeExit join([&] { finish(true); });
  if (mine()) return true;
  finish(false);
  if (otherError) std::rethrow_exception(otherError);
  CheckStop();
  return false;
}

// In file order: the cases from the start to the end, then from the first to
// the start again (going backward, from the start to the first, then from
// the last to the start), each pass on two threads when it is long.
TPLIXFindHit TPLIXFind::InFileOrder(std::int64_t start, int variable, bool backward) {
  const std::int64_t rows = Rows();
  const int last = static_cast<int>(Variables_.size()) - 1;
  const int after = ColumnAfter(variable), before = ColumnBefore(variable);
  const std::int64_t total = rows + 1;
  std::int64_t done = 0;
  TPLIXFindHit hit;
  // pass 0 before the wrap, pass 1 after it.
  for (int p = 0; p < 2 && !hit.Found; ++p) {
    const bool wrapped = p == 1;
    TPass pass;
    pass.Start = start;
    pass.Backward = backward;
    pass.Wrapped = wrapped;
    // The start row's columns this pass may take.
    pass.StartFrom = backward ? (wrapped ? before + 1 : 0) : (wrapped ? 0 : after);
    pass.StartTo = backward ? (wrapped ? last : before) : (wrapped ? after - 1 : last);
    pass.Lo = backward ? (wrapped ? start : 0) : (wrapped ? 0 : start);
    pass.Hi = backward ? (wrapped ? rows - 1 : start) : (wrapped ? start : rows - 1);
    hit = SplitPass(pass, done, total);
  }
  return hit;
}

// Marks the matching cases first..last in `bitmap`, a block at a time.
void TPLIXFind::Mark(std::int64_t first, std::int64_t last, std::uint64_t* bitmap,
                     const std::function<void(std::int64_t cases)>& onRead) {
  const int lastColumn = static_cast<int>(Variables_.size()) - 1;
  const std::int64_t step = static_cast<std::int64_t>(std::max<std::size_t>(1, BlockCases));
  for (std::int64_t from = first; from <= last; from += step) {
    const std::int64_t to = std::min(last, from + step - 1);
    ReadRange(from, to, [&](const TPLIXCaseBlock& block) {
      for (std::size_t r = 0; r < block.Count; ++r) {
        const std::int64_t k = block.First + static_cast<std::int64_t>(r);
        if (FirstMatch(block, r, 0, lastColumn) >= 0) bitmap[k / 64] |= std::uint64_t(1) << (k % 64);
      }
    });
    onRead(to - from + 1);
  }
}

// The cases are marked on two threads when there are many, the later half
// from a multiple of 64 on: each thread writes words of the bitmap of its own.
void TPLIXFind::BuildBitmap() {
  const std::int64_t cases = Index().IndexedCount();
  Bitmap_.assign(static_cast<std::size_t>((cases + 63) / 64), 0);
  std::uint64_t* const bitmap = Bitmap_.data();
  std::int64_t done = 0;
  std::atomic<std::int64_t> otherDone{0};
  auto report = [&](std::int64_t n) {
    done += n;
    Progress(done + otherDone.load(std::memory_order_relaxed), cases);
  };
  const std::int64_t step = static_cast<std::int64_t>(std::max<std::size_t>(1, BlockCases));
  const std::int64_t middle = cases / 2 / 64 * 64;
  if (cases < 4 * step || middle == 0 || std::thread::hardware_concurrency() < 2) {
    Mark(0, cases - 1, bitmap, report);
  } else {
    BothHalves(
        [&] {
          Mark(0, middle - 1, bitmap, report);
          return false;
        },
        [&](TPLIXFind& helper) {
          helper.Mark(middle, cases - 1, bitmap,
                      [&](std::int64_t n) { otherDone.fetch_add(n, std::memory_order_relaxed); });
        });
  }
  BitmapBuilt_ = true;
}

// In a view order: the marked cases of the bitmap, row by row of the order;
// the start row and the row of a hit are read again to find the variable.
TPLIXFindHit TPLIXFind::InViewOrder(std::int64_t start, int variable, bool backward) {
  if (!BitmapBuilt_) BuildBitmap();
  const std::int64_t rows = Rows();
  const int last = static_cast<int>(Variables_.size()) - 1;
  const int after = ColumnAfter(variable), before = ColumnBefore(variable);
  auto marked = [this](std::int64_t row) {
    const std::int64_t k = CaseOf(row);
    if (k < 0 || static_cast<std::size_t>(k / 64) >= Bitmap_.size()) return false;
    return ((Bitmap_[static_cast<std::size_t>(k / 64)] >> (k % 64)) & 1) != 0;
  };
  // The matching column of one row within from..to, -1 when none.
  auto column = [&](std::int64_t row, int from, int to) {
    if (from > to || !marked(row)) return -1;
    int c = -1;
    const std::int64_t k = CaseOf(row);
    ReadRange(k, k, [&](const TPLIXCaseBlock& block) {
      if (block.Count > 0) c = backward ? LastMatch(block, 0, from, to) : FirstMatch(block, 0, from, to);
    });
    return c;
  };
  if (int c = backward ? column(start, 0, before) : column(start, after, last); c >= 0) return {true, start, CaseOf(start), c, false};
  for (std::int64_t i = 1; i <= rows; ++i) {
    if ((i & 0xFFFF) == 0) {
      CheckStop();
      Progress(i, rows);
    }
    const std::int64_t row = backward ? start - i : start + i;
    const bool wrapped = backward ? row < 0 : row >= rows;
    const std::int64_t r = (row % rows + rows) % rows;
    if (!marked(r)) continue;
    int c;
    if (r == start) c = backward ? column(r, before + 1, last) : column(r, 0, after - 1);
    else c = column(r, 0, last);
    // A marked case always has a matching column.
    if (c >= 0) return {true, r, CaseOf(r), c, wrapped};
  }
  return {};
}
