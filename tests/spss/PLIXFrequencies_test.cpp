// Frequencies and statistics: counts, percents, the Missing block, weights
// and percentiles as PSPP's FREQUENCIES gives them (expected values below
// come from PSPP 1.6.2 on the same cases), bounded memory past the limit of
// distinct values, and the pass over a document's cases.

#include "spss/PLIXFrequencies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "spss/PLIXData.h"
#include "spss/QOVSPSSNumbers.h"
#include "support/SavBuilder.h"

namespace {

// x: 1 to 7 and 9 (user-missing); w: 1 1 1 1 0 -1 . 2.5. The PSPP syntax:
//   DATA LIST LIST /x w. ... MISSING VALUES x (9).
//   [WEIGHT BY w.] FREQUENCIES /VARIABLES=x /STATISTICS=MEAN STDDEV MINIMUM
//   MAXIMUM MEDIAN /PERCENTILES=25 50 75 [/ALGORITHM=COMPATIBLE].
SavBuilder WeightedFixture() {
  SavBuilder b;
  b.vars = {{"X", 0, 0, 8, "", {9}}, {"W", 0, 0, 8}};
  const double xs[] = {1, 2, 3, 4, 5, 6, 7, 9};
  const double ws[] = {1, 1, 1, 1, 0, -1, NAN, 2.5};
  for (int i = 0; i < 8; ++i) b.cases.push_back({Num(xs[i]), std::isnan(ws[i]) ? Sys() : Num(ws[i])});
  b.weightIndex = 2;
  return b;
}

TPLIXFreqTable CountOne(const SavBuilder& b, int var, TPLIXFreqOptions options = {}) {
  TPLIXData doc(TKUVByteSource::FromBytes(b.Build()));
  return CountFrequencies(doc, {var}, options).at(0);
}

std::vector<double> PercentileValues(const TPLIXFreqTable& t) {
  std::vector<double> v;
  for (const auto& [p, x] : t.Stats.Percentiles) v.push_back(x);
  return v;
}

}  // namespace

TEST(Frequencies, UnweightedAsPspp) {
  TPLIXFreqOptions o;
  o.Weighted = false;
  const TPLIXFreqTable t = CountOne(WeightedFixture(), 0, o);
  EXPECT_FALSE(t.Weighted);
  ASSERT_EQ(t.Valid.size(), 7u);
  ASSERT_EQ(t.Missing.size(), 1u);
  EXPECT_EQ(t.Missing[0].Value, 9);
  EXPECT_EQ(t.ValidTotal, 7);
  EXPECT_EQ(t.MissingTotal, 1);
  EXPECT_NEAR(PercentOf(t, t.Valid[0].Count), 12.5, 1e-12);
  EXPECT_NEAR(ValidPercentOf(t, t.Valid[0].Count), 100.0 / 7, 1e-12);
  EXPECT_DOUBLE_EQ(t.Stats.Mean, 4);
  EXPECT_NEAR(t.Stats.StdDev, 2.16, 0.005);
  EXPECT_EQ(t.Stats.Min, 1);
  EXPECT_EQ(t.Stats.Max, 7);
  EXPECT_EQ(t.Stats.Median, 4);
  EXPECT_EQ(PercentileValues(t), (std::vector<double>{2, 4, 6}));  // HAVERAGE
  o.Method = TPLIXPercentileMethod::Enhanced;
  EXPECT_EQ(PercentileValues(CountOne(WeightedFixture(), 0, o)), (std::vector<double>{2.5, 4, 5.5}));
}

// PSPP gives a case whose weight is missing, zero or negative the weight 0:
// its value is listed with frequency 0 and still counts for the minimum and
// maximum, but not for N, the mean or the percentiles.
TEST(Frequencies, WeightedAsPspp) {
  const TPLIXFreqTable t = CountOne(WeightedFixture(), 0);
  EXPECT_TRUE(t.Weighted);
  EXPECT_TRUE(t.BadWeights);
  ASSERT_EQ(t.Valid.size(), 7u);
  EXPECT_EQ(t.Valid[4].Count, 0);
  EXPECT_EQ(t.Valid[6].Count, 0);
  EXPECT_EQ(t.ValidTotal, 4);
  EXPECT_EQ(t.MissingTotal, 2.5);
  EXPECT_NEAR(PercentOf(t, t.Valid[0].Count), 15.4, 0.05);
  EXPECT_NEAR(ValidPercentOf(t, 1), 25, 1e-12);
  EXPECT_DOUBLE_EQ(t.Stats.Mean, 2.5);
  EXPECT_NEAR(t.Stats.StdDev, 1.29, 0.005);
  EXPECT_EQ(t.Stats.Max, 7);
  EXPECT_EQ(PercentileValues(t), (std::vector<double>{1.25, 2.5, 3.75}));
  TPLIXFreqOptions o;
  o.Method = TPLIXPercentileMethod::Enhanced;
  EXPECT_EQ(PercentileValues(CountOne(WeightedFixture(), 0, o)), (std::vector<double>{1.75, 2.5, 3.25}));
}

struct PercentileCase {
  const char* name;
  std::vector<double> values;  // unweighted
  double p;
  double haverage, enhanced;
};

class Percentiles : public ::testing::TestWithParam<PercentileCase> {};

TEST_P(Percentiles, BothMethods) {
  const PercentileCase& c = GetParam();
  TQOVSPSSVar var;
  for (auto method : {TPLIXPercentileMethod::HAverage, TPLIXPercentileMethod::Enhanced}) {
    TPLIXFreqOptions o;
    o.Method = method;
    o.Percentiles = {c.p};
    TPLIXFrequencies f(var, 0, o);
    for (double x : c.values) f.AddNumber(x);
    const double got = f.Result().Stats.Percentiles.at(0).second;
    EXPECT_NEAR(got, method == TPLIXPercentileMethod::HAverage ? c.haverage : c.enhanced, 1e-12);
  }
}

// HAVERAGE: position (n+1)p; PSPP's default: (n-1)p+1; below the first and
// past the last value the extreme value itself.
INSTANTIATE_TEST_SUITE_P(
    Frequencies, Percentiles,
    ::testing::Values(PercentileCase{"FourValuesQuarter", {1, 2, 3, 4}, 25, 1.25, 1.75},
                      PercentileCase{"FourValuesMedian", {4, 1, 3, 2}, 50, 2.5, 2.5},
                      PercentileCase{"TiesSpanThePosition", {1, 2, 2, 2, 3}, 75, 2.5, 2},
                      PercentileCase{"BelowTheFirst", {10, 20}, 5, 10, 10.5},
                      PercentileCase{"PastTheLast", {10, 20}, 95, 20, 19.5},
                      PercentileCase{"OneValue", {7}, 50, 7, 7},
                      PercentileCase{"Negative", {-3, -1.5, 0, 300}, 50, -0.75, -0.75}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Frequencies, NothingValid) {
  TQOVSPSSVar var;
  var.MissingCount = 1;
  var.MissingValues[0] = DoubleToRaw(-1);
  TPLIXFrequencies f(var, 0, {});
  f.AddNumber(SystemMissingValue);
  f.AddNumber(-1);
  const TPLIXFreqTable t = f.Result();
  EXPECT_TRUE(t.Valid.empty());
  ASSERT_EQ(t.Missing.size(), 2u);
  EXPECT_EQ(t.Missing[0].Value, -1);
  EXPECT_TRUE(t.Missing[1].SystemMissing);
  EXPECT_EQ(t.Stats.ValidN, 0);
  EXPECT_EQ(t.Stats.MissingN, 2);
  EXPECT_TRUE(IsSystemMissing(t.Stats.Mean));
  EXPECT_TRUE(IsSystemMissing(t.Stats.Median));
  EXPECT_EQ(FreqStatText(var, t.Stats.StdDev, TPLIXStatKind::Spread), ".");
  EXPECT_EQ(PercentOf(t, 1), 50);
  EXPECT_EQ(ValidPercentOf(t, 1), 0);
}

// Strings by their bytes: trailing blanks do not count, leading ones do;
// a user-missing string goes to the Missing block.
TEST(Frequencies, StringsByBytes) {
  SavBuilder b;
  b.vars = {{"S", 12}};
  for (const char* s : {"ab", "ab   ", " ab", "zz", "NA", "", "ab"}) b.cases.push_back({Str(s)});
  TPLIXData doc(TKUVByteSource::FromBytes(b.Build()));
  TQOVSPSSVar& s = *doc.Dictionary()[0];
  s.MissingCount = 1;
  s.MissingValues[0] = TextToRaw("NA");
  const TPLIXFreqTable t = CountFrequencies(doc, {0}, {}).at(0);
  ASSERT_EQ(t.Valid.size(), 4u);
  EXPECT_EQ(t.Valid[0].Text, "");
  EXPECT_EQ(t.Valid[1].Text, " ab");
  EXPECT_EQ(t.Valid[2].Text, "ab");
  EXPECT_EQ(t.Valid[2].Count, 3);
  EXPECT_EQ(t.Valid[3].Text, "zz");
  ASSERT_EQ(t.Missing.size(), 1u);
  EXPECT_EQ(t.Missing[0].Text, "NA");
  EXPECT_EQ(t.ValidTotal, 6);
}

// Past the limit of distinct values the counts go into buckets: N, mean,
// standard deviation, minimum and maximum stay exact; percentiles, without the
// passes that make them exact, come within a bucket (a share of the value the
// table gives) of the exact ones.
TEST(Frequencies, BucketsPastTheLimitKeepStatisticsClose) {
  TQOVSPSSVar var;
  TPLIXFreqOptions bounded;
  bounded.MaxDistinct = 500;
  TPLIXFrequencies exact(var, 0, {}), approx(var, 0, bounded);
  std::mt19937 rng(7);
  std::lognormal_distribution<double> dist(3, 1);
  for (int i = 0; i < 20000; ++i) {
    const double x = i % 10 == 0 ? std::floor(dist(rng)) : dist(rng);  // some small whole numbers too
    exact.AddNumber(x);
    approx.AddNumber(x);
  }
  const TPLIXFreqTable e = exact.Result(), a = approx.Result();
  EXPECT_FALSE(e.Binned);
  EXPECT_TRUE(a.Binned);
  EXPECT_LE(a.Valid.size(), 500u);
  EXPECT_GT(a.BucketWidth, 0);
  EXPECT_EQ(a.ValidTotal, 20000);
  EXPECT_DOUBLE_EQ(a.Stats.Mean, e.Stats.Mean);
  EXPECT_DOUBLE_EQ(a.Stats.StdDev, e.Stats.StdDev);
  EXPECT_EQ(a.Stats.Min, e.Stats.Min);
  EXPECT_EQ(a.Stats.Max, e.Stats.Max);
  for (std::size_t i = 0; i < e.Stats.Percentiles.size(); ++i)
    EXPECT_NEAR(a.Stats.Percentiles[i].second, e.Stats.Percentiles[i].second,
                std::fabs(e.Stats.Percentiles[i].second) * a.BucketWidth);
  double sum = 0;
  for (const TPLIXFreqRow& r : Histogram(a, 20)) sum += r.Count;
  EXPECT_EQ(sum, 20000);
}

// Feeds the values to a counter with the given limit and, when it buckets
// them, again until its percentiles are exact; the passes it took.
int CountWithPasses(TPLIXFrequencies& f, const std::vector<std::pair<double, double>>& values) {
  for (const auto& [x, w] : values) f.AddNumber(x, w);
  int passes = 1;
  while (f.BeginExactPass()) {
    for (const auto& [x, w] : values) f.AddExact(x, w);
    f.EndExactPass();
    ++passes;
  }
  return passes;
}

// Past the limit the percentiles are exact, equal to those of counting every
// value, from the values kept in memory (no further pass), from further
// passes when none may be kept, and from passes when the values outgrow the
// room to keep them midway: by both definitions, at the ends (0 and 100, 0.1
// of few cases), with ties (at bucket edges too), weights (zero ones too,
// which still give the value interpolated toward; weights of 1 first, then
// others; fractions whose sums depend on their order), missing values, and
// one bucket holding more distinct values than the limit (narrowed over
// several passes).
TEST(Frequencies, ExactPercentilesPastTheLimit) {
  struct TCase {
    const char* Name;
    std::vector<std::pair<double, double>> Values;
    // Weights whose sums depend on the order they are added in: further
    // passes sum them by buckets, so only the kept values give the very
    // same double as counting every value.
    bool Fractions = false;
  };
  std::vector<TCase> cases;
  std::mt19937 rng(11);
  {
    std::lognormal_distribution<double> dist(3, 1.5);
    TCase c{"spread", {}};
    for (int i = 0; i < 20000; ++i) c.Values.push_back({i % 7 == 0 ? std::floor(dist(rng)) : -dist(rng), 1});
    cases.push_back(c);
  }
  {
    // 3000 distinct values within a millionth of 1000: one bucket of them all.
    TCase c{"crowded", {}};
    for (int i = 0; i < 3000; ++i) c.Values.push_back({1000 + i * 1e-9, 1});
    for (int i = 0; i < 300; ++i) c.Values.push_back({static_cast<double>(i * 37 % 1000), 1});
    std::shuffle(c.Values.begin(), c.Values.end(), rng);
    cases.push_back(c);
  }
  {
    TCase c{"weighted", {}};
    std::uniform_int_distribution<int> weight(0, 3);
    std::normal_distribution<double> dist(50, 20);
    for (int i = 0; i < 5000; ++i) c.Values.push_back({std::round(dist(rng) * 1000) / 1000, weight(rng)});
    c.Values.push_back({99, 0});  // missing: not a value
    c.Values.push_back({SystemMissingValue, 1});
    cases.push_back(c);
  }
  {
    // Few cases: the ends of the walk.
    TCase c{"few", {{3.5, 1}, {1.25, 1}, {2.75, 1}, {1e-300, 1}, {-7, 1}, {-7, 1}, {1e300, 1}}};
    cases.push_back(c);
  }
  {
    // Runs of equal values on either side of bucket edges (powers of two and
    // the doubles just below them), -0 beside 0.
    TCase c{"edges", {}};
    for (int i = 0; i < 4000; ++i) {
      const double edge = std::ldexp(1.0, i % 9 - 3);
      c.Values.push_back({i % 3 == 0 ? edge : i % 3 == 1 ? std::nextafter(edge, 0.0) : edge * (1 + i * 1e-7), 1});
    }
    for (int i = 0; i < 50; ++i) c.Values.push_back({i % 2 ? -0.0 : 0.0, 1});
    std::shuffle(c.Values.begin(), c.Values.end(), rng);
    cases.push_back(c);
  }
  {
    // Weights of 1 until past the limit, then others; a tenth's weights in
    // fractions whose sums depend on the order they are added in.
    TCase c{"ones then fractions", {}, true};
    std::uniform_int_distribution<int> value(0, 2000);
    for (int i = 0; i < 3000; ++i) c.Values.push_back({value(rng) / 7.0, 1});
    for (int i = 0; i < 3000; ++i) c.Values.push_back({value(rng) / 7.0, i % 10 == 0 ? 0.1 * (i % 7) : 1 + i % 3});
    cases.push_back(c);
  }
  TQOVSPSSVar var;
  var.MissingValues[0] = DoubleToRaw(99);
  var.MissingCount = 1;
  // How much room to keep values in: all of them, none, a third of them.
  enum TKeep { kAll, kNone, kThird };
  for (const TKeep keep : {kAll, kNone, kThird})
  for (const TPLIXPercentileMethod method : {TPLIXPercentileMethod::HAverage, TPLIXPercentileMethod::Enhanced}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (method == TPLIXPercentileMethod::Enhanced ? " enhanced" : " haverage") +
                   " keeping " + std::to_string(keep));
      TPLIXFreqOptions all;
      all.Method = method;
      all.Percentiles = {0, 0.1, 1, 10, 25, 33.3, 75, 90, 99, 100};
      TPLIXFreqOptions bounded = all;
      bounded.MaxDistinct = c.Values.size() > 100 ? 100 : 5;
      bounded.KeepBytes = keep == kAll ? kFreqKeepBytes : keep == kNone ? 0 : c.Values.size() / 3 * sizeof(double);
      TPLIXFrequencies exact(var, 0, all), passes(var, 0, bounded);
      EXPECT_EQ(CountWithPasses(exact, c.Values), 1);
      const int n = CountWithPasses(passes, c.Values);
      if (keep == kAll) {
        EXPECT_EQ(n, 1);
      } else {
        EXPECT_GE(n, 2);
      }
      if (keep != kAll && std::string(c.Name) == "crowded") {
        EXPECT_GE(n, 3);
      }
      const TPLIXFreqTable e = exact.Result(), p = passes.Result();
      EXPECT_FALSE(e.Binned);
      EXPECT_TRUE(p.Binned);
      EXPECT_LE(p.Valid.size(), bounded.MaxDistinct);
      auto same = [&](double passed, double counted, double percent) {
        if (c.Fractions && keep != kAll) EXPECT_NEAR(passed, counted, 1e-12 * std::fabs(counted)) << "p " << percent;
        else EXPECT_EQ(passed, counted) << "p " << percent;
      };
      same(p.Stats.Median, e.Stats.Median, 50);
      ASSERT_EQ(p.Stats.Percentiles.size(), e.Stats.Percentiles.size());
      for (std::size_t i = 0; i < e.Stats.Percentiles.size(); ++i)
        same(p.Stats.Percentiles[i].second, e.Stats.Percentiles[i].second, e.Stats.Percentiles[i].first);
    }
  }
}

// Through a file: 250,000 distinct values (the whole numbers 0 to 249,999 in a
// shuffled order, a tenth with a fraction of .5 added) are past the default limit;
// the percentiles come out as counting every value gives them, and as known.
TEST(Frequencies, ExactPercentilesOfAFilePastTheDefaultLimit) {
  SavBuilder b;
  b.vars = {{"X", 0, 1, 10}};
  std::vector<int> order(250000);
  for (int i = 0; i < 250000; ++i) order[static_cast<std::size_t>(i)] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(5));
  for (int i : order) b.cases.push_back({Num(i % 10 == 3 ? i + 0.5 : i)});
  TPLIXData doc(TKUVByteSource::FromBytes(b.Build()));
  TPLIXFreqOptions all;
  all.Percentiles = {1, 25, 75};
  all.MaxDistinct = 1000000;
  const TPLIXFreqTable e = CountFrequencies(doc, {0}, all).at(0);
  EXPECT_FALSE(e.Binned);
  // HAVERAGE: position (W + 1)p - 1 from 0, e.g. 62499.25 for 25.
  EXPECT_EQ(e.Stats.Median, 124999.5);  // halfway from 124999 to 125000
  EXPECT_EQ(e.Stats.Percentiles[1].second, 62499.25);
  // From the values kept, and from further passes when there is no room for them.
  for (const std::size_t keep : {kFreqKeepBytes, std::size_t{0}}) {
    TPLIXFreqOptions bounded = all;
    bounded.MaxDistinct = 200000;
    bounded.KeepBytes = keep;
    const TPLIXFreqTable p = CountFrequencies(doc, {0}, bounded).at(0);
    EXPECT_TRUE(p.Binned);
    EXPECT_EQ(p.Stats.Median, e.Stats.Median) << keep;
    for (std::size_t i = 0; i < e.Stats.Percentiles.size(); ++i)
      EXPECT_EQ(p.Stats.Percentiles[i].second, e.Stats.Percentiles[i].second) << keep;
  }
}

// The counts' table through its growths: keys that differ only in their low
// or high bits, negative ones, -0 apart from 0 (the counter makes them one
// before), each found again with its own count, none lost or doubled.
TEST(Frequencies, CountTableKeepsEveryKeyThroughGrowth) {
  TPLIXFreqMap<std::int64_t, double> keys;
  TPLIXFreqMap<double, double> numbers;
  std::vector<std::int64_t> made;
  for (std::int64_t i = 0; i < 5000; ++i) {
    made.push_back(i);
    made.push_back(-i - 1);
    made.push_back((i + 1) << 40);
  }
  for (int round = 0; round < 2; ++round)
    for (std::int64_t k : made) {
      auto [slot, added] = keys.try_emplace(k, 0.0);
      EXPECT_EQ(added, round == 0);
      slot->second += static_cast<double>(k % 7);
    }
  EXPECT_EQ(keys.size(), made.size());
  std::size_t seen = 0;
  for (const auto& [k, count] : keys) {
    ++seen;
    EXPECT_EQ(count, static_cast<double>(k % 7) * 2) << k;
  }
  EXPECT_EQ(seen, keys.size());
  for (double x : {0.0, -0.0, 1.0, std::nextafter(1.0, 2.0), -1.0}) numbers.try_emplace(x, 1.0).first->second += 1;
  EXPECT_EQ(numbers.size(), 5u);
}

TEST(Frequencies, StringsPastTheLimitAreSummed) {
  TQOVSPSSVar var;
  var.IsString = true;
  var.Width = 8;
  TPLIXFreqOptions o;
  o.MaxDistinct = 3;
  TPLIXFrequencies f(var, 0, o);
  for (const char* s : {"a", "b", "c", "d", "a", "e"}) f.AddString(s);
  const TPLIXFreqTable t = f.Result();
  EXPECT_TRUE(t.Binned);
  ASSERT_EQ(t.Valid.size(), 3u);
  EXPECT_EQ(t.Valid[0].Count, 2);
  EXPECT_EQ(t.OtherCount, 2);
  EXPECT_EQ(t.ValidTotal, 6);
}

TEST(Frequencies, TopRowsSumTheRestAndKeepValueOrder) {
  TQOVSPSSVar var;
  TPLIXFrequencies f(var, 0, {});
  // Value v occurs v times for 1..10; 1000.5 once.
  for (int v = 1; v <= 10; ++v)
    for (int k = 0; k < v; ++k) f.AddNumber(v);
  f.AddNumber(1000.5);
  const TPLIXFreqTable t = f.Result();
  const TPLIXFreqTable top = TopRows(t, 3);
  ASSERT_EQ(top.Valid.size(), 3u);
  EXPECT_EQ(top.Valid[0].Value, 8);
  EXPECT_EQ(top.Valid[2].Value, 10);
  EXPECT_EQ(top.OtherCount, 56 - 27);
  EXPECT_EQ(top.OtherValues, 8);
  EXPECT_EQ(top.ValidTotal, t.ValidTotal);
  EXPECT_EQ(TopRows(t, 100).Valid.size(), t.Valid.size());
}

// Buckets are shown as a histogram over all of them: keeping only the most
// frequent buckets would leave the ranges between them empty.
TEST(Frequencies, TopRowsLeaveBucketsWhole) {
  TQOVSPSSVar var;
  TPLIXFreqOptions bounded;
  bounded.MaxDistinct = 50;
  TPLIXFrequencies f(var, 0, bounded);
  for (int i = 0; i < 5000; ++i) f.AddNumber(i * 0.37 + (i % 7) * 100);
  const TPLIXFreqTable t = f.Result();
  ASSERT_TRUE(t.Binned);
  ASSERT_GT(t.Valid.size(), 3u);
  const TPLIXFreqTable top = TopRows(t, 3);
  EXPECT_EQ(top.Valid.size(), t.Valid.size());
  EXPECT_EQ(top.OtherCount, t.OtherCount);
  const std::vector<TPLIXFreqRow> all = FreqShownRows(t), kept = FreqShownRows(top);
  ASSERT_EQ(kept.size(), all.size());
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(kept[i].Count, all[i].Count);
}

TEST(Frequencies, HistogramCoversMinimumToMaximum) {
  TQOVSPSSVar var;
  TPLIXFrequencies f(var, 0, {});
  for (int i = 0; i <= 100; ++i) f.AddNumber(i);
  const std::vector<TPLIXFreqRow> h = Histogram(f.Result(), 10);
  ASSERT_EQ(h.size(), 10u);
  EXPECT_EQ(h.front().Low, 0);
  EXPECT_EQ(h.back().High, 100);
  EXPECT_EQ(h.front().Count, 10);
  EXPECT_EQ(h.back().Count, 11);  // the last range is closed
  TPLIXFrequencies one(var, 0, {});
  one.AddNumber(5);
  ASSERT_EQ(Histogram(one.Result(), 10).size(), 1u);
  EXPECT_EQ(HistogramBins(1000), 11);
}

// Texts as the grid shows the values: print formats, dates as dates, labels.
TEST(Frequencies, TextsOfValuesLabelsAndStatistics) {
  SavBuilder b;
  b.vars = {{"D", 0, 0, 10}, {"G", 0, 1, 8}};
  b.vars[0].formatType = kFormatADATE;
  b.labels.push_back({{{1, "Male"}, {2, "Female"}}, {2}});
  const double oct11 = 13821753600.0;  // 10/11/2020
  b.cases = {{Num(oct11), Num(1)}, {Num(oct11 + 86400), Num(2)}, {Num(oct11), Num(2)}};
  TPLIXData doc(TKUVByteSource::FromBytes(b.Build()));
  const std::vector<TPLIXFreqTable> t = CountFrequencies(doc, {0, 1}, {});
  const TQOVSPSSVar& d = *doc.Dictionary()[0];
  const TQOVSPSSVar& g = *doc.Dictionary()[1];
  ASSERT_EQ(t[0].Valid.size(), 2u);
  EXPECT_EQ(FreqValueText(d, t[0].Valid[0]), "10/11/2020");
  EXPECT_EQ(t[0].Valid[0].Count, 2);
  EXPECT_EQ(FreqStatText(d, t[0].Stats.Min, TPLIXStatKind::Value), "10/11/2020");
  TQOVSPSSLabelIndex labels(doc.Dictionary());
  EXPECT_EQ(FreqValueText(g, t[1].Valid[1]), "2.0");
  EXPECT_EQ(FreqLabelText(doc.Dictionary(), labels, t[1], t[1].Valid[1]), "Female");
  EXPECT_EQ(FreqStatText(g, t[1].Stats.Mean, TPLIXStatKind::Average), "1.667");
  EXPECT_EQ(FreqStatText(g, t[1].Stats.StdDev, TPLIXStatKind::Spread), ".577");
}

// A number its field cannot hold is counted by its full value; the weight of
// a weighted file applies to every variable counted in the same pass.
TEST(Frequencies, WideValuesAndSeveralVariablesInOnePass) {
  SavBuilder b;
  b.vars = {{"N", 0, 0, 3}, {"S", 3}, {"W", 0, 0, 8}};
  b.cases = {{Num(123456789), Str("x"), Num(2)}, {Num(123456789), Str("y"), Num(1)}, {Num(5), Str("x"), Num(1)}};
  b.weightIndex = 3;
  TPLIXData doc(TKUVByteSource::FromBytes(b.Build()));
  const std::vector<TPLIXFreqTable> t = CountFrequencies(doc, {0, 1}, {});
  ASSERT_EQ(t[0].Valid.size(), 2u);
  EXPECT_EQ(t[0].Valid[1].Value, 123456789);
  EXPECT_EQ(t[0].Valid[1].Count, 3);
  EXPECT_EQ(t[1].Valid[0].Count, 3);
  EXPECT_EQ(t[1].Valid[1].Count, 1);
  EXPECT_FALSE(t[0].BadWeights);
  // Numbers alone are read without case lines: the same counts.
  const TPLIXFreqTable alone = CountFrequencies(doc, {0}, {}).at(0);
  ASSERT_EQ(alone.Valid.size(), 2u);
  EXPECT_EQ(alone.Valid[1].Value, 123456789);
  EXPECT_EQ(alone.Valid[1].Count, 3);
  EXPECT_EQ(alone.Stats.Mean, t[0].Stats.Mean);
}

// A filter's cases alone are counted, weighted as the file is, by numbers
// read without case lines and by strings beside them alike; cases past the
// end of the selection are left out.
TEST(Frequencies, OnlyTheSelectedCases) {
  SavBuilder b;
  b.vars = {{"N", 0, 0, 8}, {"S", 3}, {"W", 0, 0, 8}};
  b.cases = {{Num(1), Str("x"), Num(2)}, {Num(2), Str("y"), Num(1)}, {Num(1), Str("x"), Num(1)},
             {Num(3), Str("z"), Num(1)}, {Num(1), Str("y"), Num(4)}};
  b.weightIndex = 3;
  TPLIXData doc(TKUVByteSource::FromBytes(b.Build()));
  TPLIXFreqOptions options;
  options.Cases = std::make_shared<const std::vector<bool>>(std::vector<bool>{true, false, true, true});
  for (const std::vector<int>& vars : {std::vector<int>{0}, std::vector<int>{0, 1}}) {
    const std::vector<TPLIXFreqTable> t = CountFrequencies(doc, vars, options);
    ASSERT_EQ(t[0].Valid.size(), 2u);
    EXPECT_EQ(t[0].Valid[0].Count, 3);  // cases 1 (weight 2) and 3
    EXPECT_EQ(t[0].Valid[1].Value, 3);
    EXPECT_EQ(t[0].ValidTotal, 4);
  }
  options.Weighted = false;
  const TPLIXFreqTable s = CountFrequencies(doc, {1}, options).at(0);
  ASSERT_EQ(s.Valid.size(), 2u);
  EXPECT_EQ(s.Valid[0].Text, "x");
  EXPECT_EQ(s.Valid[0].Count, 2);
  EXPECT_EQ(s.Valid[1].Text, "z");
}

// A filter over blocks of cases: the selected cases of a file of more than
// one block (the selection ending before the file does), weighted, with a
// string beside the numbers or without, counted past the limit from the
// values kept and by further passes, as feeding those cases to a counter does.
TEST(Frequencies, SelectedCasesAcrossBlocksAndPasses) {
  SavBuilder b;
  b.vars = {{"X", 0, 2, 10}, {"S", 2}, {"W", 0, 1, 8}};
  const int n = 10001;
  auto x = [](int i) { return (i * 7919 % 3001) / 4.0; };
  auto w = [](int i) { return i % 11 == 0 ? 0 : 0.5 * (1 + i % 3); };
  for (int i = 0; i < n; ++i) b.cases.push_back({Num(x(i)), Str(i % 2 ? "a" : "b"), Num(w(i))});
  b.weightIndex = 3;
  TPLIXData doc(TKUVByteSource::FromBytes(b.Build()));
  std::vector<bool> chosen(9000);
  for (std::size_t i = 0; i < chosen.size(); ++i) chosen[i] = i % 3 != 1 && (i < 4090 || i > 4100);
  TQOVSPSSVar var;
  TPLIXFreqOptions all;
  all.Percentiles = {5, 25, 75, 99.9};
  TPLIXFrequencies direct(var, 0, all);
  for (int i = 0; i < n; ++i)
    if (static_cast<std::size_t>(i) < chosen.size() && chosen[static_cast<std::size_t>(i)]) direct.AddNumber(x(i), w(i));
  const TPLIXFreqTable e = direct.Result();
  for (const std::size_t keep : {kFreqKeepBytes, std::size_t{0}})
    for (const std::vector<int>& vars : {std::vector<int>{0}, std::vector<int>{1, 0}}) {
      SCOPED_TRACE(std::to_string(keep) + " " + std::to_string(vars.size()));
      TPLIXFreqOptions bounded = all;
      bounded.MaxDistinct = 300;
      bounded.KeepBytes = keep;
      bounded.Cases = std::make_shared<const std::vector<bool>>(chosen);
      const TPLIXFreqTable t = CountFrequencies(doc, vars, bounded).back();
      EXPECT_TRUE(t.Binned);
      EXPECT_EQ(t.ValidTotal, e.ValidTotal);
      EXPECT_EQ(t.Stats.Min, e.Stats.Min);
      EXPECT_EQ(t.Stats.Max, e.Stats.Max);
      EXPECT_EQ(t.Stats.Median, e.Stats.Median);
      for (std::size_t i = 0; i < e.Stats.Percentiles.size(); ++i)
        EXPECT_EQ(t.Stats.Percentiles[i].second, e.Stats.Percentiles[i].second) << e.Stats.Percentiles[i].first;
    }
}

// Values past the print decimals count apart (1.234 and 1.2345 in F8.2), with
// and without strings beside them, compressed or not, and weights that the
// print format would round (2.5 in F8.0).
TEST(Frequencies, ValuesBeyondThePrintDecimals) {
  for (int compression : {0, 1, 2}) {
    SavBuilder b;
    b.compression = compression;
    b.vars = {{"X", 0, 2, 8}, {"S", 4}, {"W", 0, 0, 8}};
    b.cases = {{Num(1.234), Str("a"), Num(2.5)}, {Num(1.2345), Str("a"), Num(1)}, {Num(-7), Str(" a"), Num(1)}};
    b.weightIndex = 3;
    TPLIXData doc(TKUVByteSource::FromBytes(b.Build()));
    for (const std::vector<int>& vars : {std::vector<int>{0}, std::vector<int>{0, 1}}) {
      const std::vector<TPLIXFreqTable> t = CountFrequencies(doc, vars, {});
      ASSERT_EQ(t[0].Valid.size(), 3u) << compression;
      EXPECT_EQ(t[0].Valid[1].Value, 1.234);
      EXPECT_EQ(t[0].Valid[1].Count, 2.5);
      EXPECT_EQ(t[0].Valid[2].Value, 1.2345);
      EXPECT_EQ(t[0].ValidTotal, 4.5);
      if (vars.size() == 2) {
        ASSERT_EQ(t[1].Valid.size(), 2u);
        EXPECT_EQ(t[1].Valid[0].Text, " a");
      }
    }
  }
}

// Stop ends the pass with EKUVStopped; progress reaches 1 on a whole pass and
// a pass over more cases than a stop check's block counts every case.
TEST(Frequencies, StopAndProgress) {
  SavBuilder b;
  b.vars = {{"X", 0, 0, 8}};
  for (int i = 0; i < 5000; ++i) b.cases.push_back({Num(i % 7)});
  TPLIXData doc(TKUVByteSource::FromBytes(b.Build()));
  std::atomic<bool> stop{false};
  double last = 0;
  int reports = 0;
  const TPLIXFreqTable t = CountFrequencies(doc, {0}, {}, [&](double f) {
    last = f;
    ++reports;
  }, &stop).at(0);
  EXPECT_EQ(t.ValidTotal, 5000);
  EXPECT_EQ(last, 1.0);
  EXPECT_LE(reports, 102);
  stop = true;
  EXPECT_THROW(CountFrequencies(doc, {0}, {}, {}, &stop), EKUVStopped);
  EXPECT_THROW(CountFrequencies(doc, {3}, {}), EQOVException);
}
