#pragma once
// Frequencies and descriptive statistics of variables: the table SPSS and
// PSPP users know (value, label, frequency, percent, valid percent,
// cumulative percent, a Missing block) and valid N, missing N, mean, standard
// deviation, minimum, maximum and percentiles.
//
// Counting keeps one entry per distinct value. Past a limit of distinct
// values a numeric variable switches to buckets of nearby values (a relative
// width of 1/4096, halved as often as needed to stay within the limit), so
// memory stays bounded whatever the file holds, and its table is a
// histogram. N, mean, standard deviation, minimum and maximum stay exact;
// the percentiles are exact from the values kept since the switch, as long
// as they fit in a fixed number of bytes, and past that from further passes
// over the cases that count only the values in the buckets holding them
// (finer buckets again where one holds more distinct values than the limit).

#include <atomic>
#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "spss/KUVReader.h"
#include "spss/QOVSPSS.h"

class TPLIXData;

// How a percentile falls between two values. HAverage is SPSS's FREQUENCIES
// definition, position (W+1)p, PSPP's /ALGORITHM=COMPATIBLE; Enhanced is
// PSPP's own default, position (W-1)p+1.
enum class TPLIXPercentileMethod { HAverage, Enhanced };

// Bytes of values one run keeps to give the percentiles of the variables
// past the limit of distinct values without reading the cases again: 64 MB
// is 8 million unweighted cases, or 2 million distinct weighted values.
constexpr std::size_t kFreqKeepBytes = std::size_t{64} << 20;

struct TPLIXFreqOptions {
  // By the file's weight variable, when it has one.
  bool Weighted = true;
  // A numeric variable (dictionary index) that weighs the cases instead of
  // the file's own, as WEIGHT BY does; -1 for the file's.
  int WeightBy = -1;
  // Distinct values kept per variable before a numeric one switches to
  // buckets (a string one stops listing new values).
  std::size_t MaxDistinct = 200000;
  // Of a variable past MaxDistinct: the most bytes of values kept for its
  // exact percentiles (CountFrequencies shares it out among its variables);
  // past it, further passes over the cases give them.
  std::size_t KeepBytes = kFreqKeepBytes;
  TPLIXPercentileMethod Method = TPLIXPercentileMethod::HAverage;
  // Percentiles to give, 0 to 100; the median is always given as well.
  std::vector<double> Percentiles = {25, 50, 75};
  // The cases counted, by case number (from 0), as a filter leaves them;
  // null: every case. Cases beyond its end are left out.
  std::shared_ptr<const std::vector<bool>> Cases;
};

// One row of a table: a value (a number's Value, a string's Text) or, in a
// histogram, the values from Low to High.
struct TPLIXFreqRow {
  double Value = 0;
  double Low = 0, High = 0;  // equal to Value unless the row is a range
  std::string Text;          // a string's bytes, trailing blanks cut
  double Count = 0;
  bool SystemMissing = false;
};

struct TPLIXFreqStats {
  double ValidN = 0, MissingN = 0;
  // System-missing where there is nothing to compute from (no valid case;
  // the standard deviation needs more than one).
  double Mean = 0, StdDev = 0, Min = 0, Max = 0, Median = 0;
  std::vector<std::pair<double, double>> Percentiles;  // (p, value)
};

struct TPLIXFreqTable {
  int Variable = -1;  // index in the dictionary
  bool IsString = false;
  bool Weighted = false;  // counts are sums of weights
  int WeightVariable = -1;  // the dictionary index of the weight, when weighted
  // Some case had a weight that was missing, zero or negative: it counts 0,
  // as in PSPP (its value is still listed, with frequency 0).
  bool BadWeights = false;
  // Past MaxDistinct: a numeric variable's Valid rows are buckets (ranges)
  // and its percentiles approximate; a string variable's values met after
  // the limit are summed in OtherCount.
  bool Binned = false;
  // Of a binned numeric variable: the most a bucket's values differ, relative
  // to their size (1/4096 at first, coarser to keep within the limit).
  double BucketWidth = 0;
  std::vector<TPLIXFreqRow> Valid;    // in order of value (strings by bytes)
  std::vector<TPLIXFreqRow> Missing;  // user-missing values in order, then system-missing
  // Valid values not listed (TopRows, or strings past the limit): their sum
  // and how many distinct values they are (0 when unknown).
  double OtherCount = 0;
  std::int64_t OtherValues = 0;
  double ValidTotal = 0, MissingTotal = 0;
  double Total() const { return ValidTotal + MissingTotal; }
  TPLIXFreqStats Stats;  // numeric variables only
};

// Percent of all cases, percent of the valid ones; 0 when there are none.
double PercentOf(const TPLIXFreqTable& table, double count);
double ValidPercentOf(const TPLIXFreqTable& table, double count);

// The table with only the `keep` most frequent valid values (ties: the lower
// value), still in order of value; the others are summed in OtherCount.
TPLIXFreqTable TopRows(const TPLIXFreqTable& table, std::size_t keep);

// Valid values in `bins` ranges of equal width from the minimum to the
// maximum, the last one closed; a bucket of a binned table goes whole to the
// range its middle falls in. Empty for strings and without valid values.
std::vector<TPLIXFreqRow> Histogram(const TPLIXFreqTable& table, int bins);
// A number of ranges for a histogram of n cases (Sturges' rule, 5 to 50).
int HistogramBins(double n);

// Counts by an 8-byte key (a number, a bucket's key) in one array, open
// addressing with linear probing: a case's lookup touches one slot or a few
// neighbours, and no entry has a node of its own. Entries are (first,
// second) as in the standard maps; keys are told apart by their bits.
template <class K, class T>
class TPLIXFreqMap {
  static_assert(sizeof(K) == sizeof(std::uint64_t));

public:
  struct TSlot {
    K first;
    T second;
  };
  class TIterator {
  public:
    TIterator(const TSlot* at, const TSlot* end) : At_(at), End_(end) { Skip(); }
    const TSlot& operator*() const { return *At_; }
    TIterator& operator++() {
      ++At_;
      Skip();
      return *this;
    }
    bool operator!=(const TIterator& other) const { return At_ != other.At_; }

  private:
    void Skip() {
      while (At_ != End_ && Free(*At_)) ++At_;
    }
    const TSlot* At_;
    const TSlot* End_;
  };

  std::size_t size() const { return Size_; }
  std::size_t bytes() const { return Slots_.size() * sizeof(TSlot); }
  // The entry of `key`, made from `init` when there was none (then true).
  std::pair<TSlot*, bool> try_emplace(K key, const T& init) {
    if ((Size_ + 1) * 2 > Slots_.size()) Grow();
    const auto bits = std::bit_cast<std::uint64_t>(key);
    for (std::size_t i = Home(bits);; i = (i + 1) & Mask_) {
      TSlot& s = Slots_[i];
      if (Free(s)) {
        s = TSlot{key, init};
        ++Size_;
        return {&s, true};
      }
      if (std::bit_cast<std::uint64_t>(s.first) == bits) return {&s, false};
    }
  }
  TIterator begin() const { return {Slots_.data(), Slots_.data() + Slots_.size()}; }
  TIterator end() const { return {Slots_.data() + Slots_.size(), Slots_.data() + Slots_.size()}; }

private:
  // Never a key: the bits of a NaN, which is never counted, and more than
  // any bucket's key.
  static constexpr std::uint64_t kFree = 0x7FFFFFFFFFFFFFFFull;
  static bool Free(const TSlot& s) { return std::bit_cast<std::uint64_t>(s.first) == kFree; }
  // Fibonacci hashing: the top bits of the key times 2^64 / golden ratio.
  std::size_t Home(std::uint64_t bits) const { return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> Shift_); }
  void Grow() {
    std::vector<TSlot> old = std::move(Slots_);
    const std::size_t room = old.empty() ? 64 : old.size() * 2;
    Slots_.assign(room, TSlot{std::bit_cast<K>(kFree), T{}});
    Mask_ = room - 1;
    Shift_ = 64 - std::countr_zero(room);
    Size_ = 0;
    for (const TSlot& s : old)
      if (!Free(s)) try_emplace(s.first, s.second);
  }
  std::vector<TSlot> Slots_;
  std::size_t Size_ = 0, Mask_ = 0;
  int Shift_ = 64;
};

// Counts the values of one variable, case by case.
class TPLIXFrequencies {
public:
  TPLIXFrequencies(const TQOVSPSSVar& var, int index, const TPLIXFreqOptions& options);
  ~TPLIXFrequencies();
  TPLIXFrequencies(const TPLIXFrequencies&) = delete;
  TPLIXFrequencies& operator=(const TPLIXFrequencies&) = delete;

  // A number (system-missing included) or a string with a case's weight; a
  // weight that is not a positive number counts 0.
  void AddNumber(double x, double weight = 1);
  void AddString(std::string_view text, double weight = 1);
  // Marks that a case's weight was missing, zero or negative.
  void NoteBadWeight() { BadWeights_ = true; }

  // Percentiles of a binned variable, exact: BeginExactPass takes them from
  // the values kept when they fit in KeepBytes; else, while it says so, every
  // case again through AddExact (as through AddNumber), then EndExactPass.
  // Each pass keeps at most the limit of distinct values per percentile.
  bool BeginExactPass();
  void AddExact(double x, double weight = 1);
  void EndExactPass();

  TPLIXFreqTable Result() const;

private:
  void SwitchToBuckets();
  void AddToBucket(double x, double weight);
  void Coarsen();
  void Keep(double x, double weight);
  void StopKeeping();
  void PercentilesFromKept();

  const TQOVSPSSVar& Var_;
  int Index_;
  TPLIXFreqOptions Options_;
  std::vector<std::string> MissingTexts_;  // of a string variable
  bool BadWeights_ = false;
  bool Binned_ = false;
  // Exact counting.
  TPLIXFreqMap<double, double> Numbers_;
  std::unordered_map<std::string, double> Strings_;
  // Counts of small whole numbers, the codes of most survey variables, kept
  // in place to save a hash lookup per case.
  static constexpr int kSmallLimit = 256;
  std::vector<double> Small_;
  std::vector<std::uint8_t> SmallSeen_;
  std::size_t SmallDistinct_ = 0;
  // Buckets, past the limit: nearby values by the top bits of the double.
  struct TBucket {
    double Count = 0, Low = 0, High = 0, Sum = 0;
  };
  TPLIXFreqMap<std::int64_t, TBucket> Buckets_;
  // Mantissa bits that tell buckets apart: at first values in one bucket
  // differ by less than 1/4096 of their size; fewer when there would be more
  // buckets than the limit of distinct values.
  int BucketBits_ = 12;
  double SystemMissing_ = 0;
  bool SystemMissingSeen_ = false;  // also with weight 0
  std::unordered_map<double, double> UserMissing_;  // kept apart, never bucketed
  // Past the limit, the valid values for the exact percentiles while they
  // fit in KeepBytes: while every weight is 1 the values as they come (a
  // count of c before the switch as c values); from the first other weight,
  // each distinct value with its weights summed in the order of the cases,
  // as below the limit.
  bool Keeping_ = false;
  std::vector<double> Kept_;
  TPLIXFreqMap<double, double> KeptCounts_;
  bool KeepingWeights_ = false;
  double OtherStrings_ = 0;
  // Moments of the valid values (West's weighted update).
  double W_ = 0, Mean_ = 0, M2_ = 0;
  double Min_ = 0, Max_ = 0;
  bool Any_ = false;
  // The exact percentiles of a binned variable: each (the median too) is
  // looked for among the values whose key of Bits bits is Key, Before being
  // the weight of all values below them; a pass counts those values by keys
  // of SubBits bits (52: each value apart) and finds the least value above them.
  struct TExactRange {
    int Bits = 0;
    std::int64_t Key = 0;
    double Before = 0;
    int SubBits = 52;
    TPLIXFreqMap<std::int64_t, TBucket> Sub;
    double NextAbove = 0;
    bool AnyAbove = false;
    std::vector<std::size_t> Targets;  // into ExactTargets_
  };
  struct TExactTarget {
    double P = 0;  // 0 to 100
    double Value = 0;
    bool Done = false;
  };
  bool ExactStarted_ = false;
  double ExactW_ = 0;
  std::vector<TExactTarget> ExactTargets_;
  std::vector<TExactRange> ExactRanges_;
  double PercentilePosition(double p) const;
  std::vector<double> ExactPercents() const;
};

// The frequencies of `variables` (dictionary indexes) of a document, from
// one pass over its cases in the order of the file (through TPLIXCaseScan),
// and further ones only for exact percentiles whose values did not fit in
// KeepBytes. Progress goes from 0 to 1 in each pass; setting `stop` ends a
// pass soon (within a block of cases) with EKUVStopped.
std::vector<TPLIXFreqTable> CountFrequencies(const TPLIXData& document, const std::vector<int>& variables,
                                             const TPLIXFreqOptions& options,
                                             const TKUVReader::TProgressEvent& onProgress = {},
                                             const std::atomic<bool>* stop = nullptr);
// The same over a dictionary and the bytes it describes, for a caller on
// another thread that works on a copy of the document's dictionary.
std::vector<TPLIXFreqTable> CountFrequencies(const TQOVSPSSVarList& dictionary, const TKUVByteSource& source,
                                             const std::vector<int>& variables, const TPLIXFreqOptions& options,
                                             const TKUVReader::TProgressEvent& onProgress = {},
                                             const std::atomic<bool>* stop = nullptr);

// Display texts: a value as the grid shows it (its print format, dates as
// dates; strings as they are) and its label, both in the file's encoding;
// a range of a histogram as "low - high".
std::string FreqValueText(const TQOVSPSSVar& var, const TPLIXFreqRow& row);
std::string FreqLabelText(const TQOVSPSSVarList& dictionary, const TQOVSPSSLabelIndex& labels,
                          const TPLIXFreqTable& table, const TPLIXFreqRow& row);
// How a statistic is shown: a value of the variable (minimum, maximum,
// percentiles) in its print format, as PSPP shows them; a mean or median
// with the print decimals plus two (dates and times as such); a spread
// (standard deviation) as a number with those decimals. "." for system-missing.
enum class TPLIXStatKind { Value, Average, Spread };
std::string FreqStatText(const TQOVSPSSVar& var, double x, TPLIXStatKind kind);

// A table as it is shown, printed and copied, every text in UTF-8 and the
// current language: the Valid block (values, other values, its total), the
// Missing block (user-missing values, system-missing, its total) and the
// total of all. Frequencies whole, or with two decimals when weighted;
// percents with one decimal.
struct TPLIXFreqLine {
  enum TKind { kValue, kOther, kValidTotal, kMissingValue, kSystemMissing, kMissingTotal, kTotal };
  TKind Kind = kValue;
  std::string Block;  // "Valid", "Missing", "Total" on a block's first line
  std::string Value, Label, Frequency, Percent, ValidPercent, CumulativePercent;
  double Count = 0;
  const TPLIXFreqRow* Row = nullptr;  // of value lines: in the table given (null for ranges)
};
std::vector<TPLIXFreqLine> FreqTableLines(const TQOVSPSSVarList& dictionary, const TQOVSPSSLabelIndex& labels,
                                          const TPLIXFreqTable& table);
// The column titles of those lines, after the block's.
std::vector<std::string> FreqTableTitles();
// The statistics of a numeric variable's table as (name, text) pairs, in
// UTF-8 and the current language; none for a string variable.
std::vector<std::pair<std::string, std::string>> FreqStatLines(const TQOVSPSSVar& var, const TPLIXFreqTable& table);
// The ranges a binned numeric variable's table shows (a histogram of its
// buckets); empty for other tables, which show their Valid rows.
std::vector<TPLIXFreqRow> FreqShownRows(const TPLIXFreqTable& table);
// A frequency as shown: whole, or with two decimals when weighted.
std::string FreqCountText(const TPLIXFreqTable& table, double count);
