/*
 * Checks the default seeded generator. A seed reads back as it was set, equal seeds repeat their
 * draws, and GetSeed after drawing gives the current state to resume from. RandomInt stays within
 * 0 to range - 1 and RandomFloat within [0, 1), and the global DefaultRandGen is of the default
 * type. One helper builds the seed whose next state is the largest, to check the top of both
 * ranges.
 */
#include "foundation/QOVRand.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <set>
#include <vector>

namespace {

// The seeds include zero, negatives and both ends of int, so reading back is checked across the
// whole range.
const int kSeeds[] = {0, 1, -1, 42, 123456789, INT_MIN, INT_MAX};

// The seed whose next state is the largest the generator has: its greatest draw.
int SeedBeforeLargestState() {
  const std::uint32_t a = 134775813u;
  std::uint32_t inverse = a;  // Newton's steps double the correct low bits each time.
  // For odd a, a times a is 1 modulo 8, so the start is right in its low 3 bits; each step doubles
  // that, to 6, 12, 24 and then 48, so five steps cover all 32 bits of the inverse modulo 2^32.
  for (int i = 0; i < 5; ++i) inverse *= 2u - a * inverse;
  // Multiplying by the inverse gives the seed whose product with a is 0xFFFFFFFE modulo 2^32; the
  // test below relies on one draw taking it to 0xFFFFFFFF.
  return static_cast<int>((0xFFFFFFFFu - 1u) * inverse);
}

TEST(QOVRand, SeedIsReadBackAsSet) {
  TQOVRandGenDefault gen;
  for (int seed : kSeeds) {
    gen.SetSeed(seed);
    EXPECT_EQ(gen.GetSeed(), seed);
  }
}

TEST(QOVRand, SameSeedGivesTheSameSequence) {
  for (int seed : kSeeds) {
    TQOVRandGenDefault gen, other;
    const auto run = [seed](TQOVRandGen& g) {
      g.SetSeed(seed);
      std::vector<double> drawn;
      for (int i = 0; i < 50; ++i) {
        drawn.push_back(g.RandomInt(1000));
        drawn.push_back(g.RandomFloat());
      }
      return drawn;
    };
    const std::vector<double> first = run(gen);
    EXPECT_EQ(run(gen), first) << seed;    // the same generator again
    EXPECT_EQ(run(other), first) << seed;  // and another one
  }
}

TEST(QOVRand, ReadBackSeedContinuesFromThere) {
  TQOVRandGenDefault gen;
  gen.SetSeed(2010);
  for (int i = 0; i < 7; ++i) gen.RandomInt(10);
  const int middle = gen.GetSeed();
  // GetSeed after drawing returns the moved state, and setting that state again repeats the draws
  // that followed it.
  EXPECT_NE(middle, 2010);  // drawing moves the seed on
  std::vector<int> rest;
  for (int i = 0; i < 20; ++i) rest.push_back(gen.RandomInt(1 << 20));
  gen.SetSeed(middle);
  for (int expected : rest) EXPECT_EQ(gen.RandomInt(1 << 20), expected);
}

TEST(QOVRand, DifferentSeedsGiveDifferentSequences) {
  TQOVRandGenDefault a, b;
  a.SetSeed(1);
  b.SetSeed(2);
  int same = 0;
  // Each equal pair adds one; with ranges of 2^30, more than a couple of matches in 100 would mean
  // the seed barely matters.
  for (int i = 0; i < 100; ++i) same += a.RandomInt(1 << 30) == b.RandomInt(1 << 30);
  EXPECT_LT(same, 3);
}

TEST(QOVRand, RandomIntStaysInRangeAndReachesEveryValue) {
  struct Case {
    int range;
    int draws;
    bool everyValue;  // small ranges: every value turns up; the largest: nearly no repeats
  } cases[] = {
      {1, 200, true}, {2, 400, true}, {7, 2000, true}, {10, 2000, true}, {1000, 20000, true}, {INT_MAX, 20000, false},
  };
  for (const Case& c : cases) {
    TQOVRandGenDefault gen;
    gen.SetSeed(99);
    std::set<int> seen;
    for (int i = 0; i < c.draws; ++i) {
      const int v = gen.RandomInt(c.range);
      ASSERT_GE(v, 0) << c.range;
      ASSERT_LT(v, c.range) << c.range;
      seen.insert(v);
    }
    // Ranges up to 1000 must hit every value, and INT_MAX must give more than 18000 distinct
    // values in 20000 draws.
    if (c.everyValue) EXPECT_EQ(static_cast<int>(seen.size()), c.range);
    else EXPECT_GT(static_cast<int>(seen.size()), c.draws * 9 / 10) << c.range;
  }
}

TEST(QOVRand, EmptyOrNegativeRangeGivesZero) {
  TQOVRandGenDefault gen;
  gen.SetSeed(5);
  // Zero, negative and INT_MIN ranges return 0 rather than a value outside the range.
  for (int range : {0, -1, INT_MIN}) EXPECT_EQ(gen.RandomInt(range), 0) << range;
}

TEST(QOVRand, LargestDrawStaysBelowTheTop) {
  TQOVRandGenDefault gen;
  const int seed = SeedBeforeLargestState();
  gen.SetSeed(seed);
  const double f = gen.RandomFloat();
  // -1 is the int reading of the state 0xFFFFFFFF.
  EXPECT_EQ(gen.GetSeed(), -1);  // the state is 0xFFFFFFFF
  EXPECT_LT(f, 1.0);
  EXPECT_GT(f, 0.999999999);
  for (int range : {1, 2, 3, 1000, INT_MAX}) {
    gen.SetSeed(seed);
    // From the largest state, every range yields its top value, range - 1, and never range itself.
    EXPECT_EQ(gen.RandomInt(range), range - 1) << range;
  }
}

TEST(QOVRand, FloatsFillTheUnitInterval) {
  TQOVRandGenDefault gen;
  gen.SetSeed(7);
  int below = 0, buckets[10] = {};
  for (int i = 0; i < 10000; ++i) {
    const double f = gen.RandomFloat();
    ASSERT_GE(f, 0.0);
    ASSERT_LT(f, 1.0);
    below += f < 0.5;
    ++buckets[static_cast<int>(f * 10)];
  }
  // 10000 draws give about 1000 per tenth of the interval; each tenth must get more than 800, and
  // the lower half must get 5000 within 300.
  for (int n : buckets) EXPECT_GT(n, 800);
  EXPECT_NEAR(below, 5000, 300);
}

TEST(QOVRand, RandomizeSeedsFromTheClock) {
  TQOVRandGenDefault gen;
  gen.SetSeed(0);
  gen.Randomize();
  const int first = gen.GetSeed();
  // Randomize must move the seed away from the 0 set just before; the seed it picks then replays
  // like any other.
  EXPECT_NE(first, 0);
  const int draw = gen.RandomInt(1 << 30);
  gen.SetSeed(first);
  EXPECT_EQ(gen.RandomInt(1 << 30), draw);  // a clock seed is a seed like any other
}

TEST(QOVRand, ProgramHasOneDefaultGenerator) {
  ASSERT_NE(DefaultRandGen, nullptr);
  EXPECT_NE(dynamic_cast<TQOVRandGenDefault*>(DefaultRandGen), nullptr);
  const int saved = DefaultRandGen->GetSeed();
  DefaultRandGen->SetSeed(314);
  EXPECT_EQ(DefaultRandGen->GetSeed(), 314);
  // The global seed is put back, so other tests that share the generator see no change.
  DefaultRandGen->SetSeed(saved);
}

}  // namespace
