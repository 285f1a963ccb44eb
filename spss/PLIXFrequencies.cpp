/*
 * Counts each chosen variable's values over one scan of the cases, then formats the counts as
 * frequency tables and statistics. A TPLIXFrequencies object per variable takes its values through
 * AddNumber or AddString. Whole numbers 0 to kSmallLimit-1 go to a dense array and other numbers
 * to a map; once the distinct values pass MaxDistinct, counting moves to buckets keyed by the
 * value's bits. For percentiles under binning, the values are kept within KeepBytes if they fit;
 * otherwise further scans repeat BeginExactPass, AddExact and EndExactPass, each narrowing the
 * ranges that hold a percentile, until none is left. Result is called after that loop.
 */
#include "spss/PLIXFrequencies.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "foundation/QOVCodePage.h"
#include "foundation/QOVLang.h"
#include "spss/PLIXCaseScan.h"
#include "spss/PLIXData.h"
#include "spss/QOVSPSSNumbers.h"

namespace {

// A key that orders like the value (negative numbers turned around), so the
// buckets sort by value; the keys of fewer bits are prefixes of those of more,
// so a bucket never straddles two coarser ones.
std::int64_t BucketKey(double x, int bits) {
  // Without this, -0 has the sign bit set and would get its own negative key.
  if (x == 0) x = 0;  // -0 and 0 together
  const auto raw = std::bit_cast<std::int64_t>(x);
  // Drops the sign and keeps the 11 exponent bits plus the top `bits` mantissa bits. For example,
  // with bits 3, 1.0 gives 8184 and 1.1 gives 8184 too, while 1.125 gives 8185, so one bucket
  // spans [1.0, 1.125). With bits 0, a bucket is a whole binade such as [1, 2).
  const std::int64_t key = (raw & 0x7FFFFFFFFFFFFFFFll) >> (52 - bits);
  // For negatives, -key-1 turns the order around and keeps every negative key at -1 or below: -1.0
  // gives -1024 and -2.0 gives -1025.
  return raw < 0 ? -key - 1 : key;
}

bool IsWhole(double x) { return x == std::floor(x); }

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  return s;
}

// The percentile walk of PSPP's FREQUENCIES over rows in order of value: the
// first row whose cumulative count passes the position gives the value,
// interpolated toward the next row when the position falls within one case
// of its end. Rows of zero count stay in the walk, as PSPP keeps them.
template <class TValueOf, class TCountOf>
double WalkPercentile(std::size_t rows, TValueOf valueOf, TCountOf countOf, double W, double p,
                      TPLIXPercentileMethod method) {
  // Both methods give a 0-based rank. With W = 4 and p = 0.25, Enhanced gives 0.75 and the other
  // 0.25.
  const double position = method == TPLIXPercentileMethod::Enhanced ? (W - 1) * p : (W + 1) * p - 1;
  double whole;
  const double fraction = std::modf(position, &whole);
  double rank = 0;
  for (std::size_t i = 0; i < rows; ++i) {
    rank += countOf(i);
    // Skips rows until the cumulative count first exceeds the position.
    if (rank <= position) continue;
    // The row ends more than one case past the position, so the value is the row's own. With
    // values 10 (count 3) and 20, and position 0.75, rank 3 > 1.75 returns 10.
    if (position + 1 < rank || i + 1 >= rows) return valueOf(i);
    // For 10, 20, 30, 40 of count 1 each and position 0.75, this gives 10 + (20 - 10) * 0.75 =
    // 17.5.
    return valueOf(i) + (valueOf(i + 1) - valueOf(i)) * fraction;
  }
  // Reached when the position is at or past the total weight, as with p = 1 under (W+1)p-1 = W.
  return rows == 0 ? SystemMissingValue : valueOf(rows - 1);
}

double ExactPercentile(const std::vector<TPLIXFreqRow>& rows, double W, double p, TPLIXPercentileMethod method) {
  return WalkPercentile(
      rows.size(), [&rows](std::size_t i) { return rows[i].Value; }, [&rows](std::size_t i) { return rows[i].Count; },
      W, p, method);
}

// The same position in buckets: a bucket's values are taken as spread evenly
// from its lowest to its highest.
double BucketPercentile(const std::vector<TPLIXFreqRow>& rows, double W, double p, TPLIXPercentileMethod method) {
  // Here the position is made 1-based, so it counts cases up to and including the one sought.
  const double position = (method == TPLIXPercentileMethod::Enhanced ? (W - 1) * p : (W + 1) * p - 1) + 1;
  double before = 0;
  for (const TPLIXFreqRow& r : rows) {
    // Unlike WalkPercentile, rows of no weight are skipped, since they give no spread to take a
    // value from.
    if (r.Count <= 0) continue;
    if (before + r.Count >= position) {
      // Each of the bucket's cases is placed at the middle of its equal share of the range. For
      // Low 10, High 20, count 4, before 0 and position 2.5, t = (2.5 - 0.5) / 4 = 0.5 gives 15.
      const double t = std::clamp((position - before - 0.5) / r.Count, 0.0, 1.0);
      return r.Low + (r.High - r.Low) * t;
    }
    before += r.Count;
  }
  return rows.empty() ? SystemMissingValue : rows.back().High;
}

}  // namespace

double PercentOf(const TPLIXFreqTable& table, double count) {
  // The total includes the missing rows, so this is the percent of all cases; with no cases it
  // gives 0 and does not divide by zero.
  const double total = table.Total();
  return total > 0 ? 100.0 * count / total : 0;
}

double ValidPercentOf(const TPLIXFreqTable& table, double count) {
  return table.ValidTotal > 0 ? 100.0 * count / table.ValidTotal : 0;
}

// Keeps the `keep` most frequent valid rows in their value order and folds the rest into
// OtherCount and OtherValues. For example, counts [5, 9, 9, 1] with keep 2 keep rows 1 and 2 and
// add 6 to OtherCount.
TPLIXFreqTable TopRows(const TPLIXFreqTable& table, std::size_t keep) {
  TPLIXFreqTable top = table;
  // A numeric variable's buckets are shown as a histogram's ranges: the most
  // frequent of them alone would make a histogram of a few narrow peaks.
  if (table.Valid.size() <= keep || (table.Binned && !table.IsString)) return top;
  std::vector<std::size_t> order(table.Valid.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Rows are in order of value, so the lower index is the lower value.
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(keep), order.end(),
                    [&](std::size_t a, std::size_t b) {
                      // On equal counts the lower index wins, so the lower value is kept.
                      if (table.Valid[a].Count != table.Valid[b].Count) return table.Valid[a].Count > table.Valid[b].Count;
                      return a < b;
                    });
  order.resize(keep);
  // The selection came out in order of count; sorting the indexes puts the kept rows back in order
  // of value.
  std::sort(order.begin(), order.end());
  top.Valid.clear();
  double kept = 0;
  for (std::size_t i : order) {
    top.Valid.push_back(table.Valid[i]);
    kept += table.Valid[i].Count;
  }
  // `all` starts from the table's own OtherCount, so rows already pooled stay pooled.
  double all = table.OtherCount;
  for (const TPLIXFreqRow& r : table.Valid) all += r.Count;
  top.OtherCount = all - kept;
  // Adds the number of dropped rows to the distinct values already counted as other.
  top.OtherValues = table.OtherValues + static_cast<std::int64_t>(table.Valid.size() - keep);
  return top;
}

// Sturges' rule, ceil(log2 n + 1), kept between 5 and 50. For n = 1000 it gives 11; fewer than 2
// cases give 5.
int HistogramBins(double n) {
  if (n < 2) return 5;
  return std::clamp(static_cast<int>(std::ceil(std::log2(n) + 1)), 5, 50);
}

std::vector<TPLIXFreqRow> Histogram(const TPLIXFreqTable& table, int bins) {
  std::vector<TPLIXFreqRow> out;
  if (table.IsString || table.Valid.empty() || bins < 1) return out;
  // Lo and hi are read from the first and last rows, so the rows must be in order of value.
  const double lo = table.Valid.front().Low, hi = table.Valid.back().High;
  const double width = hi > lo ? (hi - lo) / bins : 1;
  // When every value is the same, one bin of width 1 takes them all.
  if (!(hi > lo)) bins = 1;
  out.resize(static_cast<std::size_t>(bins));
  for (int i = 0; i < bins; ++i) {
    out[static_cast<std::size_t>(i)].Low = lo + width * i;
    // The last bin ends at hi itself, so adding widths cannot round the edge below the largest
    // value.
    out[static_cast<std::size_t>(i)].High = i + 1 == bins ? hi : lo + width * (i + 1);
    out[static_cast<std::size_t>(i)].Value = lo + width * (i + 0.5);
  }
  for (const TPLIXFreqRow& r : table.Valid) {
    // Each row falls wholly into the bin of its range's midpoint and is never split. For lo 0, hi
    // 10 and 5 bins of width 2, a row from 3 to 5 has midpoint 4 and goes to bin 2, [4, 6).
    const double mid = (r.Low + r.High) / 2;
    int i = static_cast<int>(std::floor((mid - lo) / width));
    // A midpoint equal to hi would index one past the last bin.
    i = std::clamp(i, 0, bins - 1);
    out[static_cast<std::size_t>(i)].Count += r.Count;
  }
  return out;
}

// ---------------------------------------------------------------- counting

TPLIXFrequencies::TPLIXFrequencies(const TQOVSPSSVar& var, int index, const TPLIXFreqOptions& options)
    : Var_(var), Index_(index), Options_(options) {
  if (var.IsString) {
    // Only the first three missing texts are taken, however many MissingCount reports.
    for (std::size_t i = 0; i < std::min<std::size_t>(var.MissingCount, 3); ++i)
      MissingTexts_.push_back(var.MissingValueText(i));
  } else {
    // Only numeric variables use the dense counts for small whole numbers.
    Small_.assign(kSmallLimit, 0);
    SmallSeen_.assign(kSmallLimit, 0);
  }
}

TPLIXFrequencies::~TPLIXFrequencies() = default;

void TPLIXFrequencies::AddNumber(double x, double weight) {
  // A NaN, zero or negative weight counts as 0, so the value still shows up as a row of count 0.
  if (!(weight > 0)) weight = 0;
  if (IsSystemMissing(x) || std::isnan(x)) {
    SystemMissing_ += weight;
    SystemMissingSeen_ = true;
    return;
  }
  // User-missing values are counted apart by value and take no part in the statistics or the
  // buckets.
  if (Var_.IsMissing(x)) {
    UserMissing_[x] += weight;
    return;
  }
  if (x == 0) x = 0;  // -0 counts as 0
  // The moments of every valid value; minimum and maximum take values of
  // weight 0 too, as PSPP's do.
  if (!Any_ || x < Min_) Min_ = x;
  if (!Any_ || x > Max_) Max_ = x;
  Any_ = true;
  if (weight > 0) {
    // A weighted running update of mean and squared deviations. With 2 at weight 1 and then 4 at
    // weight 3: W = 4, mean = 2 + 2 * 3 / 4 = 3.5, and M2 = 3 * 2 * 0.5 = 3, which gives a
    // variance of 3 / (4 - 1) = 1.
    W_ += weight;
    const double delta = x - Mean_;
    Mean_ += delta * weight / W_;
    M2_ += weight * delta * (x - Mean_);
  }
  // Once binned, every value goes to a bucket, and also to the kept values while they still fit in
  // KeepBytes.
  if (Binned_) {
    AddToBucket(x, weight);
    if (Keeping_) Keep(x, weight);
    return;
  }
  if (x >= 0 && x < kSmallLimit && IsWhole(x)) {
    const auto i = static_cast<std::size_t>(x);
    Small_[i] += weight;
    // SmallSeen_ marks values seen at weight 0, so they still become rows and count as distinct.
    if (!SmallSeen_[i]) {
      SmallSeen_[i] = 1;
      ++SmallDistinct_;
    }
    return;
  }
  auto [it, added] = Numbers_.try_emplace(x, 0.0);
  it->second += weight;
  // The limit is checked only when the map gains a key; a new small whole number never starts the
  // switch by itself.
  if (added && Numbers_.size() + SmallDistinct_ > Options_.MaxDistinct) SwitchToBuckets();
}

void TPLIXFrequencies::AddString(std::string_view text, double weight) {
  if (!(weight > 0)) weight = 0;
  text = TrimRight(text);
  bool missing = false;
  // Compared after trimming, so padding cannot hide a missing value.
  for (const std::string& m : MissingTexts_) missing = missing || m == text;
  if (missing) {
    // Kept with the valid values' map but told apart when the table is made.
    Strings_[std::string(text)] += weight;
    return;
  }
  // At the limit, texts already counted go on counting and new ones are pooled as other values.
  // Missing texts count toward this size too.
  if (Strings_.size() >= Options_.MaxDistinct) {
    auto it = Strings_.find(std::string(text));
    if (it != Strings_.end()) it->second += weight;
    else OtherStrings_ += weight;
    return;
  }
  Strings_[std::string(text)] += weight;
}

void TPLIXFrequencies::AddToBucket(double x, double weight) {
  // A new bucket starts with Low and High at its first value; Sum lets Result show the bucket at
  // its weighted mean.
  auto [it, added] = Buckets_.try_emplace(BucketKey(x, BucketBits_), TBucket{0, x, x, 0});
  TBucket& b = it->second;
  b.Low = std::min(b.Low, x);
  b.High = std::max(b.High, x);
  b.Count += weight;
  b.Sum += weight * x;
  // Coarsening stops at bits 0, where each bucket is a binade, so from there the buckets can go
  // past the limit.
  if (added && Buckets_.size() > Options_.MaxDistinct && BucketBits_ > 0) Coarsen();
}

// Halves the resolution until the buckets are within the limit again.
void TPLIXFrequencies::Coarsen() {
  while (Buckets_.size() > Options_.MaxDistinct && BucketBits_ > 0) {
    --BucketBits_;
    TPLIXFreqMap<std::int64_t, TBucket> merged;
    for (const auto& [key, b] : Buckets_) {
      // Re-keyed by its Low at fewer bits. The coarser key is a prefix of the finer one, so the
      // whole old bucket lands in one new bucket.
      auto [it, added] = merged.try_emplace(BucketKey(b.Low, BucketBits_), b);
      if (added) continue;
      TBucket& m = it->second;
      m.Low = std::min(m.Low, b.Low);
      m.High = std::max(m.High, b.High);
      m.Count += b.Count;
      m.Sum += b.Sum;
    }
    Buckets_ = std::move(merged);
  }
}

void TPLIXFrequencies::SwitchToBuckets() {
  Binned_ = true;
  // The exact counts so far move into buckets; AddToBucket may coarsen them on the way.
  for (const auto& [x, count] : Numbers_) AddToBucket(x, count);
  for (int i = 0; i < kSmallLimit; ++i)
    if (SmallSeen_[static_cast<std::size_t>(i)]) AddToBucket(i, Small_[static_cast<std::size_t>(i)]);
  // The values so far, for the exact percentiles: each distinct one with its
  // count, as that many values while every count is a whole number of cases.
  Keeping_ = Options_.KeepBytes > 0;
  auto seed = [this](double x, double count) {
    if (!Keeping_) return;
    if (KeepingWeights_) return Keep(x, count);
    // Whole counts are put as that many unit values, and the loop ends early if Keep gives up for
    // lack of room.
    for (double c = 0; c < count && Keeping_; ++c) Keep(x, 1);
  };
  // A count of 0, a fractional count or a count below 1 means the values must be kept with their
  // weights.
  for (const auto& [x, count] : Numbers_) KeepingWeights_ = KeepingWeights_ || !(count >= 1 && IsWhole(count));
  for (int i = 0; i < kSmallLimit; ++i) {
    const double count = Small_[static_cast<std::size_t>(i)];
    if (SmallSeen_[static_cast<std::size_t>(i)]) KeepingWeights_ = KeepingWeights_ || !(count >= 1 && IsWhole(count));
  }
  // Weighted, the counts go on as they are: put again one by one in the
  // order of their table, they would crowd into runs of the new one.
  if (Keeping_ && KeepingWeights_) std::swap(KeptCounts_, Numbers_);
  for (const auto& [x, count] : Numbers_) seed(x, count);
  for (int i = 0; i < kSmallLimit; ++i)
    if (SmallSeen_[static_cast<std::size_t>(i)]) seed(i, Small_[static_cast<std::size_t>(i)]);
  // The swap bypasses Keep's size check, so the size is checked here.
  if (Keeping_ && KeepingWeights_ && KeptCounts_.bytes() > Options_.KeepBytes) StopKeeping();
  // The exact structures are emptied; from here Result and the counting use only the buckets.
  Numbers_ = {};
  Small_ = {};
  SmallSeen_ = {};
  SmallDistinct_ = 0;
}

void TPLIXFrequencies::Keep(double x, double weight) {
  // At the first weight other than 1, each value kept so far becomes one unit of its count, and
  // keeping goes on by weights.
  if (!KeepingWeights_ && weight != 1) {
    KeepingWeights_ = true;
    for (double v : Kept_) KeptCounts_.try_emplace(v, 0.0).first->second += 1;
    Kept_ = {};
  }
  if (KeepingWeights_) {
    KeptCounts_.try_emplace(x, 0.0).first->second += weight;
    if (KeptCounts_.bytes() > Options_.KeepBytes) StopKeeping();
    return;
  }
  // Kept_ holds at most KeepBytes / sizeof(double) values; 8000 bytes hold 1000 of them.
  if ((Kept_.size() + 1) * sizeof(double) > Options_.KeepBytes) return StopKeeping();
  Kept_.push_back(x);
}

// Too many values to keep: further passes will give the percentiles.
void TPLIXFrequencies::StopKeeping() {
  Keeping_ = false;
  Kept_ = {};
  KeptCounts_ = {};
}

// ---------------------------------------------------------------- exact percentiles

bool TPLIXFrequencies::BeginExactPass() {
  // False means no pass is needed: string and unbinned variables get their percentiles from the
  // table's rows in Result.
  if (!Binned_ || Var_.IsString) return false;
  if (!ExactStarted_ && Keeping_) {
    // Every value fit in memory, so the percentiles come from the kept values without reading the
    // file again.
    PercentilesFromKept();
    return false;
  }
  if (!ExactStarted_) {
    ExactStarted_ = true;
    std::vector<std::pair<std::int64_t, const TBucket*>> buckets;
    for (const auto& [key, b] : Buckets_) buckets.emplace_back(key, &b);
    // The buckets are put in key order, which is the order of value, before their weights are
    // walked.
    std::sort(buckets.begin(), buckets.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // All valid values' weight, summed in order of value as the table's total is.
    double W = 0;
    for (const auto& kb : buckets) W += kb.second->Count;
    ExactW_ = W;
    for (double p : ExactPercents()) {
      const std::size_t t = ExactTargets_.size();
      // When no valid value has weight, the target is done at once with the system-missing value.
      ExactTargets_.push_back({p, SystemMissingValue, W <= 0});
      if (W <= 0) continue;
      const double position = PercentilePosition(p / 100);
      // The first bucket whose values pass the position holds the value.
      double before = 0;
      std::size_t i = 0;
      while (i < buckets.size() && before + buckets[i].second->Count <= position) before += buckets[i++].second->Count;
      if (i == buckets.size()) {
        ExactTargets_[t].Value = Max_;  // past every value: the largest, as the walk over values gives
        ExactTargets_[t].Done = true;
        continue;
      }
      auto range = std::find_if(ExactRanges_.begin(), ExactRanges_.end(),
                                [&](const TExactRange& r) { return r.Key == buckets[i].first; });
      // Targets that fall in the same bucket share one range, so one pass serves them all. Before
      // holds the weight below that range.
      if (range == ExactRanges_.end()) {
        range = ExactRanges_.insert(ExactRanges_.end(), TExactRange{});
        range->Bits = BucketBits_;
        range->Key = buckets[i].first;
        range->Before = before;
      }
      range->Targets.push_back(t);
    }
  }
  // On later calls this returns true only while EndExactPass has left ranges to narrow.
  return !ExactRanges_.empty();
}

void TPLIXFrequencies::AddExact(double x, double weight) {
  // Filters out the same values AddNumber leaves out of the valid counts, so the weights line up
  // with the buckets.
  if (IsSystemMissing(x) || std::isnan(x) || Var_.IsMissing(x)) return;
  if (!(weight > 0)) weight = 0;
  // At least two sub-buckets are allowed, so a pass can always split a range.
  const std::size_t most = std::max<std::size_t>(Options_.MaxDistinct, 2);
  for (TExactRange& r : ExactRanges_) {
    const std::int64_t key = BucketKey(x, r.Bits);
    // Values above the range are not counted, but the least of them is kept as the value to
    // interpolate toward across the range's end.
    if (key > r.Key) {
      if (!r.AnyAbove || x < r.NextAbove) r.NextAbove = x;
      r.AnyAbove = true;
      continue;
    }
    // Values below the range are already in Before.
    if (key < r.Key) continue;
    auto [it, added] = r.Sub.try_emplace(BucketKey(x, r.SubBits), TBucket{0, x, x, 0});
    TBucket& b = it->second;
    b.Low = std::min(b.Low, x);
    b.High = std::max(b.High, x);
    b.Count += weight;
    if (!added || r.Sub.size() <= most) continue;
    // Too many distinct values here for one pass: coarser keys, and the
    // next pass looks inside the one that holds the percentile.
    while (r.Sub.size() > most && r.SubBits > r.Bits + 1) {
      --r.SubBits;
      TPLIXFreqMap<std::int64_t, TBucket> merged;
      for (const auto& [k, sb] : r.Sub) {
        auto [m, fresh] = merged.try_emplace(BucketKey(sb.Low, r.SubBits), sb);
        if (fresh) continue;
        m->second.Low = std::min(m->second.Low, sb.Low);
        m->second.High = std::max(m->second.High, sb.High);
        m->second.Count += sb.Count;
      }
      r.Sub = std::move(merged);
    }
  }
}

// Resolves each target inside its range's sub-buckets, or passes a narrower range on to the next
// pass.
void TPLIXFrequencies::EndExactPass() {
  std::vector<TExactRange> next;
  for (TExactRange& r : ExactRanges_) {
    std::vector<std::pair<std::int64_t, const TBucket*>> rows;
    for (const auto& [key, b] : r.Sub) rows.emplace_back(key, &b);
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t t : r.Targets) {
      TExactTarget& target = ExactTargets_[t];
      const double position = PercentilePosition(target.P / 100);
      // The walk over values in order, as below the limit, from the weight
      // below this range.
      double rank = r.Before;
      std::size_t i = 0;
      while (i < rows.size() && rank + rows[i].second->Count <= position) rank += rows[i++].second->Count;
      if (i == rows.size()) {
        // Only by rounding of the sums: the range's largest value.
        target.Value = rows.empty() ? Max_ : rows.back().second->High;
        target.Done = true;
        continue;
      }
      const TBucket& row = *rows[i].second;
      // A sub-bucket with two or more distinct values is searched again at its own key. At 52 bits
      // the key holds the whole value, so the bucket is a single value.
      if (r.SubBits < 52 && row.Low != row.High) {
        // A narrower range for the next pass.
        auto inner = std::find_if(next.begin(), next.end(), [&](const TExactRange& n) {
          return n.Bits == r.SubBits && n.Key == rows[i].first;
        });
        if (inner == next.end()) {
          inner = next.insert(next.end(), TExactRange{});
          inner->Bits = r.SubBits;
          inner->Key = rows[i].first;
          // The next pass's Before is the weight walked up to this sub-bucket.
          inner->Before = rank;
        }
        inner->Targets.push_back(t);
        continue;
      }
      rank += row.Count;
      target.Done = true;
      target.Value = row.Low;
      // As in WalkPercentile, a value ending more than one case past the position is taken as it
      // is.
      if (position + 1 < rank) continue;
      // Within one case of the value's end: toward the next value, in this
      // range or the least above it.
      double following = 0;
      bool any = false;
      if (i + 1 < rows.size()) {
        following = rows[i + 1].second->Low;
        any = true;
      } else if (r.AnyAbove) {
        following = r.NextAbove;
        any = true;
      }
      double whole;
      const double fraction = std::modf(position, &whole);
      // With no value above, the row's value stands.
      if (any) target.Value = row.Low + (following - row.Low) * fraction;
    }
  }
  // An empty list ends the loop of passes in CountFrequencies.
  ExactRanges_ = std::move(next);
}

// The median and the percentiles asked for, each once.
std::vector<double> TPLIXFrequencies::ExactPercents() const {
  // The median is always computed, since Result shows it; duplicate percentiles are dropped.
  std::vector<double> ps{50};
  for (double p : Options_.Percentiles)
    if (std::find(ps.begin(), ps.end(), p) == ps.end()) ps.push_back(p);
  return ps;
}

// The walk over every value in order, as below the limit, on the values kept.
void TPLIXFrequencies::PercentilesFromKept() {
  ExactStarted_ = true;
  const std::vector<double> ps = ExactPercents();
  if (KeepingWeights_) {
    // The distinct values in order, each with its weights as summed case by case.
    std::vector<std::pair<double, double>> rows;
    rows.reserve(KeptCounts_.size());
    for (const auto& [x, count] : KeptCounts_) rows.emplace_back(x, count);
    KeptCounts_ = {};
    // The kept map's order is not relied on; sorting by value is what the walk needs.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    double W = 0;
    for (const auto& [x, count] : rows) W += count;
    ExactW_ = W;
    for (double p : ps) {
      const double value = W > 0 ? WalkPercentile(
                                       rows.size(), [&rows](std::size_t i) { return rows[i].first; },
                                       [&rows](std::size_t i) { return rows[i].second; }, W, p / 100, Options_.Method)
                                 : SystemMissingValue;
      ExactTargets_.push_back({p, value, true});
    }
  } else {
    // Every weight 1: the walk lands on the k-th least value (from 0) for
    // the position's whole part k, or toward the next least when that one
    // differs; a selection finds them without sorting every value.
    auto& a = Kept_;
    const std::size_t n = a.size();
    ExactW_ = static_cast<double>(n);
    std::vector<std::pair<double, std::size_t>> order;  // (position, target)
    for (double p : ps) {
      order.emplace_back(PercentilePosition(p / 100), ExactTargets_.size());
      ExactTargets_.push_back({p, SystemMissingValue, true});
    }
    // Positions are handled in ascending order, so each selection can start above the last one.
    std::sort(order.begin(), order.end());
    std::size_t from = 0;  // a[from..] hold the values above those selected
    for (const auto& [position, t] : order) {
      if (n == 0) break;
      double whole;
      const double fraction = std::modf(position, &whole);
      // A negative position takes the least value; one past the end takes the largest.
      const std::size_t k = position < 0 ? 0 : std::min(static_cast<std::size_t>(whole), n - 1);
      const auto at = a.begin() + static_cast<std::ptrdiff_t>(k);
      // nth_element leaves every value after k at least a[k], so only a[from..] needs ordering. A
      // k below from is a repeat of the last k, which is already in place.
      if (k >= from) std::nth_element(a.begin() + static_cast<std::ptrdiff_t>(from), at, a.end());
      from = k + 1;
      double value = *at;
      if (position >= 0 && position < static_cast<double>(n) && k + 1 < n) {
        // The next least value is the minimum of those after k. For {40, 10, 30, 20} and position
        // 0.75, k = 0 gives 10, the next is 20, and the result is 17.5, as the walk gives.
        const double next = *std::min_element(at + 1, a.end());
        // Equal neighbours mean the position is inside a run of one value, where the walk returns
        // that value unchanged.
        if (next != value) value += (next - value) * fraction;
      }
      ExactTargets_[t].Value = value;
    }
  }
  // The values are no longer needed; ExactRanges_ stays empty, so later calls to BeginExactPass
  // return false.
  StopKeeping();
}

double TPLIXFrequencies::PercentilePosition(double p) const {
  // ExactW_ is the total valid weight fixed when exact work began, so every pass uses the same
  // positions.
  const double W = ExactW_;
  return Options_.Method == TPLIXPercentileMethod::Enhanced ? (W - 1) * p : (W + 1) * p - 1;
}

TPLIXFreqTable TPLIXFrequencies::Result() const {
  TPLIXFreqTable t;
  t.Variable = Index_;
  t.IsString = Var_.IsString;
  t.BadWeights = BadWeights_;
  t.Binned = Binned_;
  // The share of a binade a bucket spans: 2^-bits, so 3 bits give 0.125.
  if (Binned_) t.BucketWidth = std::ldexp(1.0, -BucketBits_);
  if (Var_.IsString) {
    for (const auto& [text, count] : Strings_) {
      TPLIXFreqRow r;
      r.Text = text;
      r.Count = count;
      // Missing texts were counted in the same map; they are told apart only here.
      const bool missing = std::find(MissingTexts_.begin(), MissingTexts_.end(), text) != MissingTexts_.end();
      (missing ? t.Missing : t.Valid).push_back(std::move(r));
    }
    auto byText = [](const TPLIXFreqRow& a, const TPLIXFreqRow& b) { return a.Text < b.Text; };
    std::sort(t.Valid.begin(), t.Valid.end(), byText);
    std::sort(t.Missing.begin(), t.Missing.end(), byText);
    if (OtherStrings_ > 0) {
      // Pooled texts mark the table as binned, with their weight in OtherCount.
      t.Binned = true;
      t.OtherCount = OtherStrings_;
    }
  } else {
    auto row = [](double x, double count) {
      TPLIXFreqRow r;
      r.Value = r.Low = r.High = x;
      r.Count = count;
      return r;
    };
    if (Binned_) {
      for (const auto& [key, b] : Buckets_) {
        TPLIXFreqRow r;
        r.Low = b.Low;
        r.High = b.High;
        // A bucket is shown at its weighted mean, or at its Low when it has no weight.
        r.Value = b.Count > 0 ? b.Sum / b.Count : b.Low;
        r.Count = b.Count;
        t.Valid.push_back(r);
      }
      std::sort(t.Valid.begin(), t.Valid.end(), [](const TPLIXFreqRow& a, const TPLIXFreqRow& b) { return a.Low < b.Low; });
    } else {
      for (int i = 0; i < kSmallLimit; ++i)
        if (SmallSeen_[static_cast<std::size_t>(i)]) t.Valid.push_back(row(i, Small_[static_cast<std::size_t>(i)]));
      for (const auto& [x, count] : Numbers_) t.Valid.push_back(row(x, count));
      std::sort(t.Valid.begin(), t.Valid.end(), [](const TPLIXFreqRow& a, const TPLIXFreqRow& b) { return a.Value < b.Value; });
    }
    for (const auto& [x, count] : UserMissing_) t.Missing.push_back(row(x, count));
    std::sort(t.Missing.begin(), t.Missing.end(), [](const TPLIXFreqRow& a, const TPLIXFreqRow& b) { return a.Value < b.Value; });
  }
  if (SystemMissingSeen_) {
    TPLIXFreqRow r;
    r.SystemMissing = true;
    r.Value = r.Low = r.High = SystemMissingValue;
    r.Count = SystemMissing_;
    // The system-missing row always comes last, after the user-missing rows in value order.
    t.Missing.push_back(r);
  }
  for (const TPLIXFreqRow& r : t.Valid) t.ValidTotal += r.Count;
  // Pooled values are valid, so the valid total and the percents include them.
  t.ValidTotal += t.OtherCount;
  for (const TPLIXFreqRow& r : t.Missing) t.MissingTotal += r.Count;

  if (!Var_.IsString) {
    TPLIXFreqStats& s = t.Stats;
    s.ValidN = t.ValidTotal;
    s.MissingN = t.MissingTotal;
    s.Mean = W_ > 0 ? Mean_ : SystemMissingValue;
    // A sample deviation with frequency weights, which needs a total weight above 1.
    s.StdDev = W_ > 1 ? std::sqrt(M2_ / (W_ - 1)) : SystemMissingValue;
    s.Min = Any_ ? Min_ : SystemMissingValue;
    s.Max = Any_ ? Max_ : SystemMissingValue;
    auto percentile = [&](double p) {
      if (!(t.ValidTotal > 0)) return SystemMissingValue;
      // A percentile resolved by the exact passes or by the kept values wins; otherwise it is read
      // off the rows.
      for (const TExactTarget& e : ExactTargets_)
        if (e.Done && e.P == p) return e.Value;
      return Binned_ ? BucketPercentile(t.Valid, t.ValidTotal, p / 100, Options_.Method)
                     : ExactPercentile(t.Valid, t.ValidTotal, p / 100, Options_.Method);
    };
    s.Median = percentile(50);
    for (double p : Options_.Percentiles) s.Percentiles.emplace_back(p, percentile(p));
  }
  return t;
}

// ---------------------------------------------------------------- reading

std::vector<TPLIXFreqTable> CountFrequencies(const TPLIXData& document, const std::vector<int>& variables,
                                             const TPLIXFreqOptions& options,
                                             const TKUVReader::TProgressEvent& onProgress,
                                             const std::atomic<bool>* stop) {
  return CountFrequencies(document.Dictionary(), document.Source(), variables, options, onProgress, stop);
}

std::vector<TPLIXFreqTable> CountFrequencies(const TQOVSPSSVarList& dictionary, const TKUVByteSource& source,
                                             const std::vector<int>& variables, const TPLIXFreqOptions& options,
                                             const TKUVReader::TProgressEvent& onProgress,
                                             const std::atomic<bool>* stop) {
  const TQOVSPSSVarList& dict = dictionary;
  std::vector<std::unique_ptr<TPLIXFrequencies>> counters;
  // The room to keep values in, shared by the numeric variables.
  TPLIXFreqOptions each = options;
  std::size_t numeric = 0;
  for (int index : variables) {
    // Every index is checked before any counter is made, so a bad list throws before any reading.
    if (index < 0 || static_cast<std::size_t>(index) >= dict.Count())
      throw EQOVException("<PLK>Nie ma zmiennej numer %s.<ENU>There is no variable number %s.", {std::to_string(index)});
    if (!dict[static_cast<std::size_t>(index)]->IsString) ++numeric;
  }
  // Splits the memory for kept values evenly: 64 MB over 4 numeric variables gives 16 MB each.
  // With none, the divisor is 1.
  each.KeepBytes = options.KeepBytes / std::max<std::size_t>(numeric, 1);
  for (int index : variables)
    counters.push_back(std::make_unique<TPLIXFrequencies>(*dict[static_cast<std::size_t>(index)], index, each));
  // With weighting on, an explicit WeightBy wins over the dictionary's weight variable.
  const int weightIndex = !options.Weighted ? -1 : options.WeightBy >= 0 ? options.WeightBy : dict.WeightVariableIndex();
  if (weightIndex >= 0 && (static_cast<std::size_t>(weightIndex) >= dict.Count() || dict[static_cast<std::size_t>(weightIndex)]->IsString))
    throw EQOVException("<PLK>Wagą może być tylko zmienna liczbowa.<ENU>Only a numeric variable can weight the cases.");
  const TQOVSPSSVar* weightVar = weightIndex >= 0 ? dict[static_cast<std::size_t>(weightIndex)] : nullptr;
  // The scan's columns: the variables in order, then the weight.
  std::vector<int> columns = variables;
  if (weightVar) columns.push_back(weightIndex);
  // The weight column follows the variables, so column i of a block is also counter i.
  const std::size_t weightColumn = variables.size();
  const std::vector<bool>* chosen = options.Cases.get();

  // A block's cases: whether each counts and its weight.
  std::vector<double> weights;
  std::vector<std::uint8_t> counted;
  auto prepare = [&](const TPLIXCaseBlock& block) {
    weights.assign(block.Count, 1.0);
    counted.assign(block.Count, 1);
    for (std::size_t row = 0; row < block.Count; ++row) {
      if (chosen) {
        const auto k = static_cast<std::size_t>(block.First) + row;
        // `chosen` is indexed by the case's number in the file; cases past its end are not
        // counted.
        counted[row] = k < chosen->size() && (*chosen)[k];
      }
      if (!weightVar) continue;
      const double w = block.Number(weightColumn, row);
      // A weight that is missing, zero or negative counts 0.
      if (!(w > 0) || IsSystemMissing(w) || weightVar->IsMissing(w)) weights[row] = -1;
      else weights[row] = w;
    }
  };
  // A pass over the cases: the first counts every variable, a further one
  // (of `again`) the values near the exact percentiles.
  auto pass = [&](const std::vector<std::size_t>* again) {
    // Each pass opens its own scan and reads the file again from the start.
    TPLIXCaseScan scan(dict, source, columns);
    // Reset for every pass, so a later pass reports its own progress from 0.
    double reported = -1;  // progress in steps of a percent
    if (onProgress)
      scan.OnProgress = [&](double fraction) {
        if (fraction - reported >= 0.01) {
          reported = fraction;
          onProgress(fraction);
        }
      };
    scan.OnBlock = [&](const TPLIXCaseBlock& block) {
      // Checked once a block, so stopping takes effect at the next block and leaves the counters
      // part-filled.
      if (stop && stop->load(std::memory_order_relaxed)) throw EKUVStopped();
      prepare(block);
      if (again) {
        for (std::size_t i : *again)
          for (std::size_t row = 0; row < block.Count; ++row)
            if (counted[row]) counters[i]->AddExact(block.Number(i, row), std::max(weights[row], 0.0));
        return;
      }
      for (std::size_t i = 0; i < counters.size(); ++i) {
        TPLIXFrequencies& c = *counters[i];
        const bool isString = block.IsString(i);
        for (std::size_t row = 0; row < block.Count; ++row) {
          if (!counted[row]) continue;
          double weight = weights[row];
          if (weight < 0) {
            c.NoteBadWeight();
            weight = 0;
          }
          if (isString) c.AddString(block.Text(i, row), weight);
          else c.AddNumber(block.Number(i, row), weight);
        }
      }
    };
    scan.Run();
  };
  pass(nullptr);
  // Each round narrows the ranges; the loop ends once no counter asks for another pass.
  for (;;) {
    std::vector<std::size_t> again;
    for (std::size_t i = 0; i < counters.size(); ++i)
      if (counters[i]->BeginExactPass()) again.push_back(i);
    if (again.empty()) break;
    pass(&again);
    for (std::size_t i : again) counters[i]->EndExactPass();
  }
  if (onProgress) onProgress(1.0);

  std::vector<TPLIXFreqTable> tables;
  for (const auto& c : counters) {
    tables.push_back(c->Result());
    tables.back().Weighted = weightVar != nullptr;
    tables.back().WeightVariable = weightIndex;
  }
  return tables;
}

// ---------------------------------------------------------------- texts

std::string FreqValueText(const TQOVSPSSVar& var, const TPLIXFreqRow& row) {
  if (row.SystemMissing) return {};
  if (var.IsString) return row.Text;
  // A bucket or histogram range is shown as "low - high" in the variable's format.
  if (row.Low != row.High) return ShownNumber(var, row.Low) + " - " + ShownNumber(var, row.High);
  return ShownNumber(var, row.Value);
}

std::string FreqLabelText(const TQOVSPSSVarList& dictionary, const TQOVSPSSLabelIndex& labels,
                          const TPLIXFreqTable& table, const TPLIXFreqRow& row) {
  (void)dictionary;
  // Only a single value can have a label; ranges and system-missing rows get none.
  if (row.SystemMissing || row.Low != row.High) return {};
  const auto index = static_cast<std::size_t>(table.Variable);
  const std::string* label = table.IsString ? labels.Find(index, std::string_view(row.Text)) : labels.Find(index, row.Value);
  return label ? *label : std::string();
}

std::string FreqStatText(const TQOVSPSSVar& var, double x, TPLIXStatKind kind) {
  // Missing or non-finite statistics are shown as a dot.
  if (IsSystemMissing(x) || !std::isfinite(x)) return ".";
  if (kind == TPLIXStatKind::Value) return ShownNumber(var, x);
  if (kind == TPLIXStatKind::Average && HasDateTimeFormat(var)) {
    std::string text = DateTimeText(var, x);
    if (!text.empty()) return text;
  }
  const TSPSSPrintFormat format = ShownFormatOf(var);
  // Two more decimals than the variable shows, from 2 to 16: a format with 1 decimal gives 3, and
  // a date format counts as 0 decimals.
  const int decimals = std::clamp((IsDateTimeFormat(format.Type) ? 0 : format.Decimals) + 2, 2, 16);
  char buf[64];
  // Very large values are shown in their shortest form instead of fixed digits.
  if (std::fabs(x) >= 1e15) return std::string(buf, ShortestNumberTo(x, buf));
  return std::string(buf, FixedNumberTo(x, decimals, buf));
}

namespace {

std::string Fixed(double x, int decimals) {
  char buf[64];
  return std::string(buf, FixedNumberTo(x, decimals, buf));
}

}  // namespace

std::vector<TPLIXFreqRow> FreqShownRows(const TPLIXFreqTable& table) {
  // Only a binned numeric variable is shown as ranges; an empty result means the table's own valid
  // rows are shown.
  if (table.Binned && !table.IsString) return Histogram(table, HistogramBins(table.ValidTotal));
  return {};
}

std::string FreqCountText(const TPLIXFreqTable& table, double count) {
  // Weighted counts can be fractional, so they get 2 decimals.
  return Fixed(count, table.Weighted ? 2 : 0);
}

std::vector<std::string> FreqTableTitles() {
  return {Translate("<PLK>Wartość<ENU>Value"),          Translate("<PLK>Etykieta<ENU>Label"),
          Translate("<PLK>Liczebność<ENU>Frequency"),   Translate("<PLK>Procent<ENU>Percent"),
          Translate("<PLK>Procent ważnych<ENU>Valid Percent"),
          Translate("<PLK>Procent skumulowany<ENU>Cumulative Percent")};
}

std::vector<TPLIXFreqLine> FreqTableLines(const TQOVSPSSVarList& dictionary, const TQOVSPSSLabelIndex& labels,
                                          const TPLIXFreqTable& table) {
  const TQOVSPSSVar& var = *dictionary[static_cast<std::size_t>(table.Variable)];
  auto utf8 = [&dictionary](const std::string& text) { return ToUtf8(text, dictionary.Encoding); };
  const std::string total = Translate("<PLK>Ogółem<ENU>Total");
  std::vector<TPLIXFreqLine> lines;
  auto add = [&](TPLIXFreqLine::TKind kind, std::string value, std::string label, double count) -> TPLIXFreqLine& {
    TPLIXFreqLine& l = lines.emplace_back();
    l.Kind = kind;
    l.Value = std::move(value);
    l.Label = std::move(label);
    l.Count = count;
    l.Frequency = FreqCountText(table, count);
    l.Percent = Fixed(PercentOf(table, count), 1);
    return l;
  };
  double cumulative = 0;
  auto valid = [&](TPLIXFreqLine& l) {
    cumulative += l.Count;
    l.ValidPercent = Fixed(ValidPercentOf(table, l.Count), 1);
    l.CumulativePercent = Fixed(ValidPercentOf(table, cumulative), 1);
  };
  // A binned numeric variable's buckets are too many and too narrow to read:
  // its table shows ranges of a histogram instead.
  const std::vector<TPLIXFreqRow> ranges = FreqShownRows(table);
  const bool binned = table.Binned && !table.IsString;
  // The conditional yields an lvalue, so `r` refers into `ranges` or into table.Valid without a
  // copy.
  for (const TPLIXFreqRow& r : binned ? ranges : table.Valid) {
    TPLIXFreqLine& l = add(TPLIXFreqLine::kValue, utf8(FreqValueText(var, r)), utf8(FreqLabelText(dictionary, labels, table, r)), r.Count);
    // Row points into the table, so the lines must not outlive it. Histogram ranges match no table
    // row, so they get null.
    l.Row = binned ? nullptr : &r;
    valid(l);
  }
  if (table.OtherCount > 0)
    valid(add(TPLIXFreqLine::kOther, "",
              table.OtherValues > 0
                  ? Translate("<PLK>pozostałe wartości (%s)<ENU>other values (%s)", {std::to_string(table.OtherValues)})
                  : Translate("<PLK>pozostałe wartości<ENU>other values"),
              table.OtherCount));
  if (!table.Missing.empty()) {
    // The valid total line appears only when there are missing rows to set it apart from.
    add(TPLIXFreqLine::kValidTotal, total, "", table.ValidTotal).ValidPercent = table.ValidTotal > 0 ? Fixed(100, 1) : "";
    for (const TPLIXFreqRow& r : table.Missing) {
      TPLIXFreqLine& l = r.SystemMissing
                             ? add(TPLIXFreqLine::kSystemMissing, Translate("<PLK>Systemowe<ENU>System"), "", r.Count)
                             : add(TPLIXFreqLine::kMissingValue, utf8(FreqValueText(var, r)),
                                   utf8(FreqLabelText(dictionary, labels, table, r)), r.Count);
      l.Row = &r;
    }
    add(TPLIXFreqLine::kMissingTotal, total, "", table.MissingTotal);
  }
  // Each block named on its first line.
  bool validNamed = false, missingNamed = false;
  for (TPLIXFreqLine& l : lines) {
    const bool missing = l.Kind == TPLIXFreqLine::kMissingValue || l.Kind == TPLIXFreqLine::kSystemMissing ||
                         l.Kind == TPLIXFreqLine::kMissingTotal;
    // The valid total line counts as valid, so the missing block's name falls on its first missing
    // line.
    bool& named = missing ? missingNamed : validNamed;
    if (!named) l.Block = missing ? Translate("<PLK>Braki<ENU>Missing") : Translate("<PLK>Ważne<ENU>Valid");
    named = true;
  }
  TPLIXFreqLine& all = add(TPLIXFreqLine::kTotal, "", "", table.Total());
  all.Block = total;
  // Percent of all cases: 100, or 0 when there are no cases.
  all.Percent = Fixed(table.Total() > 0 ? 100 : 0, 1);
  return lines;
}

std::vector<std::pair<std::string, std::string>> FreqStatLines(const TQOVSPSSVar& var, const TPLIXFreqTable& table) {
  std::vector<std::pair<std::string, std::string>> lines;
  if (table.IsString) return lines;
  const TPLIXFreqStats& s = table.Stats;
  lines.emplace_back(Translate("<PLK>N ważnych<ENU>N valid"), FreqCountText(table, s.ValidN));
  lines.emplace_back(Translate("<PLK>N braków<ENU>N missing"), FreqCountText(table, s.MissingN));
  lines.emplace_back(Translate("<PLK>Średnia<ENU>Mean"), FreqStatText(var, s.Mean, TPLIXStatKind::Average));
  lines.emplace_back(Translate("<PLK>Odchylenie standardowe<ENU>Std. deviation"),
                     FreqStatText(var, s.StdDev, TPLIXStatKind::Spread));
  lines.emplace_back(Translate("<PLK>Minimum<ENU>Minimum"), FreqStatText(var, s.Min, TPLIXStatKind::Value));
  lines.emplace_back(Translate("<PLK>Maksimum<ENU>Maximum"), FreqStatText(var, s.Max, TPLIXStatKind::Value));
  lines.emplace_back(Translate("<PLK>Mediana<ENU>Median"), FreqStatText(var, s.Median, TPLIXStatKind::Average));
  for (const auto& [p, x] : s.Percentiles)
    lines.emplace_back(Translate("<PLK>Percentyl %s<ENU>Percentile %s", {Fixed(p, p == std::floor(p) ? 0 : 2)}),
                       FreqStatText(var, x, TPLIXStatKind::Value));
  return lines;
}
