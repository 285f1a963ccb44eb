// Value labels looked up for display, and the encoding a dictionary is read in.

#include <iconv.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "foundation/QOVCodePage.h"
#include "spss/KUVByteSource.h"
#include "spss/QOVSPSS.h"

namespace {

// Trailing blanks and NUL bytes are dropped, so a value padded to its storage width matches its
// label; "ab" followed by blanks or NULs becomes "ab".
std::string_view WithoutTrailingBlanks(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  return s;
}

}  // namespace

// Gives each dictionary position a slice (First, Count) of Numbers_ or Strings_, sorted by value
// for binary search; entries point at labels inside the dictionary's lists, so the index is only
// valid while those lists live unchanged.
void TQOVSPSSLabelIndex::Build(const TQOVSPSSVarList& dictionary) {
  Vars_.assign(dictionary.Count(), TVar{});
  Numbers_.clear();
  Strings_.clear();
  // Variables that share a set of labels share its entries.
  std::map<std::pair<const TQOVSPSSValList*, bool>, TVar> built;
  for (std::size_t i = 0; i < dictionary.Count(); ++i) {
    const TQOVSPSSVar& v = *dictionary.Items(i);
    const auto [known, added] = built.try_emplace({v.ValueLabels.get(), v.IsString});
    TVar& e = known->second;
    // A repeated key reuses the slice already built instead of adding entries again.
    if (!added) {
      Vars_[i] = e;
      continue;
    }
    e.IsString = v.IsString;
    const TQOVSPSSValList& labels = *v.ValueLabels;
    if (v.IsString) {
      e.First = Strings_.size();
      for (std::size_t k = 0; k < labels.Count(); ++k) {
        const TQOVSPSSVal& l = *labels.Items(k);
        // Labels of 7/21 carry the whole value; those of record 3 only 8 bytes.
        std::string_view value = l.StringValue.empty()
                                     ? std::string_view(reinterpret_cast<const char*>(l.Value.data()), 8)
                                     : std::string_view(l.StringValue);
        Strings_.emplace_back(WithoutTrailingBlanks(value), &l.Label);
      }
      e.Count = Strings_.size() - e.First;
      // Stable sort keeps file order among equal values, so lower_bound returns the first label
      // the file gave for a duplicated value.
      std::stable_sort(Strings_.begin() + static_cast<std::ptrdiff_t>(e.First), Strings_.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
    } else {
      e.First = Numbers_.size();
      for (std::size_t k = 0; k < labels.Count(); ++k) {
        const TQOVSPSSVal& l = *labels.Items(k);
        // NaN is skipped: it never compares equal and would break the sort order the search needs.
        if (!std::isnan(l.AsDouble())) Numbers_.emplace_back(l.AsDouble(), &l.Label);
      }
      e.Count = Numbers_.size() - e.First;
      std::stable_sort(Numbers_.begin() + static_cast<std::ptrdiff_t>(e.First), Numbers_.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    Vars_[i] = e;
  }
}

const std::string* TQOVSPSSLabelIndex::Find(std::size_t index, double x) const {
  // A string slice, an empty slice or a NaN value has no label, so null is returned before any
  // search.
  if (index >= Vars_.size() || Vars_[index].IsString || Vars_[index].Count == 0 || std::isnan(x)) return nullptr;
  const TVar& e = Vars_[index];
  auto begin = Numbers_.begin() + static_cast<std::ptrdiff_t>(e.First);
  auto end = begin + static_cast<std::ptrdiff_t>(e.Count);
  // Binary search, then an exact check; with labels 1, 2 and 5 and x = 3, it lands on 5, which
  // differs, so null.
  auto it = std::lower_bound(begin, end, x, [](const auto& p, double v) { return p.first < v; });
  return it != end && it->first == x ? it->second : nullptr;
}

const std::string* TQOVSPSSLabelIndex::Find(std::size_t index, std::string_view value) const {
  if (index >= Vars_.size() || !Vars_[index].IsString || Vars_[index].Count == 0) return nullptr;
  const TVar& e = Vars_[index];
  // The looked-up text is trimmed as the stored values were, so "ab " finds the label of "ab".
  value = WithoutTrailingBlanks(value);
  auto begin = Strings_.begin() + static_cast<std::ptrdiff_t>(e.First);
  auto end = begin + static_cast<std::ptrdiff_t>(e.Count);
  auto it = std::lower_bound(begin, end, value, [](const auto& p, std::string_view v) { return p.first < v; });
  return it != end && it->first == value ? it->second : nullptr;
}

const std::string* TQOVSPSSLabelIndex::FindCell(std::size_t index, std::string_view field) const {
  if (index >= Vars_.size() || Vars_[index].Count == 0) return nullptr;
  // String variables are looked up by the field's text; numeric ones by the number CellNumber
  // reads from it.
  if (Vars_[index].IsString) return Find(index, field);
  return Find(index, CellNumber(field));
}

// ---------------------------------------------------------------- encodings

bool IsKnownEncoding(const std::string& encoding) {
  // An empty normalized name is refused before iconv is asked.
  const std::string name = NormalizeEncodingName(encoding);
  if (name.empty()) return false;
  // A name counts as known only if the platform's iconv can convert it to UTF-8; the converter is
  // closed at once.
  iconv_t cd = iconv_open("UTF-8", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  return true;
}

const std::vector<std::string>& CommonEncodings() {
  // Built once, on the first call; later calls return the same list.
  static const std::vector<std::string> list = {
      "UTF-8",        "WINDOWS-1250", "WINDOWS-1251", "WINDOWS-1252", "WINDOWS-1253", "WINDOWS-1254",
      "WINDOWS-1255", "WINDOWS-1256", "WINDOWS-1257", "WINDOWS-1258", "ISO-8859-1",   "ISO-8859-2",
      "ISO-8859-5",   "ISO-8859-7",   "ISO-8859-9",   "ISO-8859-15",  "KOI8-R",       "CP437",
      "CP850",        "CP852",        "CP866",        "SHIFT_JIS",    "GBK",          "BIG5",
      "EUC-KR",       "MACINTOSH"};
  return list;
}

void LoadDictionaryInEncoding(TQOVSPSSVarList& dictionary, const TKUVByteSource& source, const std::string& encoding) {
  // An unknown name throws before the dictionary is touched; an empty name means no override.
  if (!encoding.empty() && !IsKnownEncoding(encoding))
    throw ESPSSFileError(source.Name(), "<PLK>Nieznane kodowanie znaków: %s<ENU>Unknown character encoding: %s", {encoding});
  // Stored normalized before loading, since LoadFromSource reads it; an empty name clears an
  // earlier override.
  dictionary.EncodingOverride = encoding.empty() ? std::string() : NormalizeEncodingName(encoding);
  dictionary.LoadFromSource(source);
}

void LoadDictionaryInEncoding(TQOVSPSSVarList& dictionary, const std::string& fileName, const std::string& encoding) {
  // The opened source lives only until this call returns.
  LoadDictionaryInEncoding(dictionary, *TKUVByteSource::OpenFile(fileName), encoding);
}
