#include "spss/PLIXSort.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "foundation/QOVCodePage.h"
#include "foundation/QOVKernel.h"
#include "foundation/QOVStrings.h"

namespace {

// A number as an integer that orders as the number does (system-missing,
// the lowest double, first), 0 and -0 alike; turned round for a descending key.
inline std::uint64_t OrderedBits(double x, bool descending) {
  if (x == 0) x = 0;
  std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  bits = (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t(1) << 63);
  return descending ? ~bits : bits;
}

// Sorts `places` by numeric keys, least significant digit first: every pass
// is stable, so cases that tie keep the order they had, and a sort by the
// last key followed by one by each key before it orders by all of them.
// Linear in the cases where a comparison sort of millions of them is not.
void RadixSort(std::vector<std::uint32_t>& places, const std::vector<const std::vector<double>*>& keys,
               const std::vector<bool>& descending) {
  constexpr int kBits = 11;
  constexpr int kPasses = (64 + kBits - 1) / kBits;
  constexpr std::size_t kBuckets = std::size_t(1) << kBits;
  const std::size_t n = places.size();
  std::vector<std::uint64_t> bits(n), bitsTo(n);
  std::vector<std::uint32_t> placesTo(n);
  std::vector<std::array<std::uint32_t, kBuckets>> counts(kPasses);
  for (std::size_t k = keys.size(); k-- > 0;) {
    const std::vector<double>& values = *keys[k];
    for (auto& c : counts) c.fill(0);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t b = OrderedBits(values[places[i]], descending[k]);
      bits[i] = b;
      for (int d = 0; d < kPasses; ++d) ++counts[static_cast<std::size_t>(d)][(b >> (d * kBits)) & (kBuckets - 1)];
    }
    for (int d = 0; d < kPasses; ++d) {
      std::array<std::uint32_t, kBuckets>& count = counts[static_cast<std::size_t>(d)];
      // A digit the same in every case orders nothing.
      if (n == 0 || count[(bits[0] >> (d * kBits)) & (kBuckets - 1)] == n) continue;
      std::uint32_t at = 0;
      for (std::uint32_t& c : count) {
        const std::uint32_t here = c;
        c = at;
        at += here;
      }
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t to = count[(bits[i] >> (d * kBits)) & (kBuckets - 1)]++;
        bitsTo[to] = bits[i];
        placesTo[to] = places[i];
      }
      bits.swap(bitsTo);
      places.swap(placesTo);
    }
  }
}

}  // namespace

int FindVariable(const TQOVSPSSVarList& dictionary, std::string_view utf8Name) {
  std::string name;
  if (!FromUtf8(utf8Name, dictionary.Encoding, name)) return -1;
  const TQOVSPSSVar* var = const_cast<TQOVSPSSVarList&>(dictionary).FindByName(name);
  for (std::size_t i = 0; var && i < dictionary.Count(); ++i)
    if (dictionary.Items(i) == var) return static_cast<int>(i);
  return -1;
}

std::vector<TPLIXSortKey> ParseSortKeys(std::string_view text, const TQOVSPSSVarList& dictionary) {
  std::vector<TPLIXSortKey> keys;
  auto trim = [](std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
  };
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view item = trim(text.substr(start, comma - start));
    start = comma + 1;
    TPLIXSortKey key;
    if (const std::size_t colon = item.rfind(':'); colon != std::string_view::npos) {
      const std::string direction = AsciiLower(trim(item.substr(colon + 1)));
      if (direction == "desc" || direction == "d") key.Descending = true;
      else if (direction != "asc" && direction != "a")
        throw EPLIXRequestError("<PLK>Nieznany kierunek sortowania \"%s\" (asc, desc).<ENU>Unknown sort direction \"%s\" "
                            "(asc, desc).", {direction});
      item = trim(item.substr(0, colon));
    }
    if (item.empty())
      throw EPLIXRequestError("<PLK>Na liście sortowania brakuje nazwy zmiennej.<ENU>A variable name is missing in the "
                          "sort list.");
    key.Variable = FindVariable(dictionary, item);
    if (key.Variable < 0) throw EPLIXUnknownVariable(std::string(item));
    keys.push_back(key);
  }
  return keys;
}

TPLIXSort::TPLIXSort(const TQOVSPSSVarList& dictionary, std::vector<TPLIXSortKey> keys) {
  for (const TPLIXSortKey& k : keys) {
    const TQOVSPSSVar& v = *dictionary.Items(static_cast<std::size_t>(k.Variable));
    Keys_.push_back({k.Variable, k.Descending, v.IsString ? v.Width : 0, {}, {}});
  }
}

std::vector<int> TPLIXSort::Variables() const {
  std::vector<int> vars;
  for (const TKey& k : Keys_) vars.push_back(k.Variable);
  return vars;
}

std::int64_t TPLIXSort::MemoryNeeded(std::int64_t cases) const {
  // Per case: its number, its place while sorting, the sort's buffer of
  // places, the order handed back, and each key's value.
  std::int64_t perCase = 8 + 4 + 4 + 8;
  // Numbers are sorted by their digits: each case's key, and its place, twice over.
  if (ByDigits()) perCase += 8 + 8 + 4;
  for (const TKey& k : Keys_) {
    perCase += k.Width > 0 ? k.Width : 8;
    // A collated string is ranked first: each case's group of equal bytes,
    // the hash table that finds them, each group's first case, and the rank.
    if (k.Width > 0 && Collation) perCase += 4 + 12 + 4 + 8;
  }
  return cases * perCase;
}

void TPLIXSort::CheckMemory(std::int64_t cases) const {
  const std::int64_t need = MemoryNeeded(cases);
  if (need > MemoryLimit) {
    auto mb = [](std::int64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20); };
    throw EQOVException(
        "<PLK>Sortowanie %s przypadków potrzebowałoby %s MB pamięci, a granica wynosi %s MB; nie rozpoczęto go.<ENU>"
        "Sorting %s cases would need %s MB of memory, beyond the limit of %s MB; it was not started.",
        {std::to_string(cases), mb(need), mb(MemoryLimit)});
  }
}

void TPLIXSort::CheckMemoryWhileReading(std::int64_t cases) const {
  const std::int64_t need = MemoryNeeded(cases);
  if (need > MemoryLimit)
    throw EQOVException(
        "<PLK>Sortowanie potrzebowałoby ponad %s MB pamięci (granica) już po %s przypadkach; przerwano je.<ENU>"
        "Sorting would need more than the limit of %s MB of memory after %s cases; it was stopped.",
        {std::to_string((MemoryLimit + (1 << 20) - 1) >> 20), std::to_string(cases)});
}

// Numbers, and strings ranked by a collation, sort by their digits; strings
// by their bytes, by comparison.
bool TPLIXSort::ByDigits() const {
  for (const TKey& k : Keys_)
    if (k.Width > 0 && !Collation) return false;
  return true;
}

void TPLIXSort::Add(const TPLIXCaseBlock& block, const std::vector<bool>* selected) {
  for (std::size_t row = 0; row < block.Count; ++row) {
    if (selected && !(*selected)[row]) continue;
    Cases_.push_back(block.First + static_cast<std::int64_t>(row));
    for (std::size_t c = 0; c < Keys_.size(); ++c) {
      TKey& k = Keys_[c];
      if (k.Width > 0) {
        const std::string_view t = block.Text(FirstColumn + c, row);
        k.Texts.insert(k.Texts.end(), t.begin(), t.end());
      } else {
        const double x = block.Number(FirstColumn + c, row);
        // A value without a number (a field of asterisks) sorts with system-missing.
        k.Numbers.push_back(std::isnan(x) ? SystemMissingValue : x);
      }
    }
  }
}

// A collation is slow to ask (a locale's rules, text conversions), and a
// survey's strings repeat: the cases are grouped by their bytes through a
// hash table, each distinct value is ranked once by the collation, and the
// cases then sort by the ranks.
void TPLIXSort::RankByCollation(TKey& k) const {
  const std::size_t n = k.Texts.size() / static_cast<std::size_t>(k.Width);
  const std::size_t w = static_cast<std::size_t>(k.Width);
  auto text = [&k, w](std::uint32_t i) { return std::string_view(k.Texts.data() + i * w, w); };
  constexpr std::uint32_t kEmpty = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> groupOf(n);
  std::vector<std::uint32_t> heads;  // the first case of each group
  {
    std::size_t size = 16;
    while (size < n + n / 2) size <<= 1;
    std::vector<std::uint32_t> table(size, kEmpty);  // groups by the hash of their bytes
    const std::hash<std::string_view> hash;
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::string_view t = text(i);
      for (std::size_t at = hash(t) & (size - 1);; at = (at + 1) & (size - 1)) {
        if (table[at] == kEmpty) {
          table[at] = static_cast<std::uint32_t>(heads.size());
          groupOf[i] = table[at];
          heads.push_back(i);
          break;
        }
        if (text(heads[table[at]]) == t) {
          groupOf[i] = table[at];
          break;
        }
      }
    }
  }
  std::vector<std::uint32_t> byCollation(heads.size());
  for (std::uint32_t g = 0; g < byCollation.size(); ++g) byCollation[g] = g;
  std::stable_sort(byCollation.begin(), byCollation.end(), [&](std::uint32_t a, std::uint32_t b) {
    return Collation(text(heads[a]), text(heads[b])) < 0;
  });
  // Values the collation holds equal share a rank, so that they tie.
  std::vector<double> rankOf(heads.size());
  double rank = 0;
  for (std::size_t i = 0; i < byCollation.size(); ++i) {
    if (i > 0 && Collation(text(heads[byCollation[i - 1]]), text(heads[byCollation[i]])) != 0) ++rank;
    rankOf[byCollation[i]] = rank;
  }
  k.Numbers.resize(n);
  for (std::size_t i = 0; i < n; ++i) k.Numbers[i] = rankOf[groupOf[i]];
  k.Texts = {};
  k.Width = 0;
}

TPLIXCaseOrder TPLIXSort::Finish() {
  const std::size_t n = Cases_.size();
  if (n > std::numeric_limits<std::uint32_t>::max())
    throw EQOVException("<PLK>Za dużo przypadków do sortowania.<ENU>Too many cases to sort.");
  if (Collation)
    for (TKey& k : Keys_)
      if (k.Width > 0) RankByCollation(k);
  std::vector<std::uint32_t> places(n);
  for (std::size_t i = 0; i < n; ++i) places[i] = static_cast<std::uint32_t>(i);
  if (ByDigits()) {
    std::vector<const std::vector<double>*> keys;
    std::vector<bool> descending;
    for (const TKey& k : Keys_) {
      keys.push_back(&k.Numbers);
      descending.push_back(k.Descending);
    }
    RadixSort(places, keys, descending);
  }
  auto compare = [this](std::uint32_t a, std::uint32_t b) {
    for (const TKey& k : Keys_) {
      int order;
      if (k.Width > 0) {
        const std::size_t w = static_cast<std::size_t>(k.Width);
        const char* pa = k.Texts.data() + a * w;
        const char* pb = k.Texts.data() + b * w;
        order = std::memcmp(pa, pb, w);
      } else {
        const double x = k.Numbers[a], y = k.Numbers[b];
        order = x < y ? -1 : x > y ? 1 : 0;
      }
      if (order != 0) return k.Descending ? order > 0 : order < 0;
    }
    return false;
  };
  if (!ByDigits()) std::stable_sort(places.begin(), places.end(), compare);
  for (TKey& k : Keys_) {
    k.Numbers = {};
    k.Texts = {};
  }
  TPLIXCaseOrder order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = Cases_[places[i]];
  Cases_ = {};
  return order;
}

std::vector<int> OrderVariables(const TPLIXCondition* where, const TPLIXSort* sort) {
  std::vector<int> vars;
  if (where) vars = where->Variables();
  if (sort)
    for (int v : sort->Variables()) vars.push_back(v);
  return vars;
}

TPLIXCaseOrder OrderCases(TPLIXCaseScan& scan, std::int64_t caseCount, const TPLIXCondition* where, TPLIXSort* sort) {
  TPLIXCaseOrder selected;
  std::vector<bool> rows;
  if (sort) {
    sort->FirstColumn = where ? where->Variables().size() : 0;
    sort->CheckMemory(caseCount);
  }
  scan.OnBlock = [&](const TPLIXCaseBlock& block) {
    if (where) {
      rows.assign(block.Count, false);
      for (std::size_t r = 0; r < block.Count; ++r) rows[r] = where->Matches(block, r);
    }
    if (sort) {
      // A file that does not say how many cases it holds is checked as it is read.
      if (caseCount <= 0) sort->CheckMemoryWhileReading(block.First + static_cast<std::int64_t>(block.Count));
      sort->Add(block, where ? &rows : nullptr);
    } else {
      for (std::size_t r = 0; r < block.Count; ++r)
        if (!where || rows[r]) selected.push_back(block.First + static_cast<std::int64_t>(r));
    }
  };
  scan.Run();
  return sort ? sort->Finish() : selected;
}
