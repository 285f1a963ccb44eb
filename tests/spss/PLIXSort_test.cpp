// The order of cases by sort keys, as PSPP's SORT CASES gives it.

#include "spss/PLIXSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/QOVLang.h"
#include "spss/PLIXData.h"
#include "support/SavBuilder.h"

namespace {

using Cases = std::vector<std::int64_t>;

// What sorting n cases by S (6 bytes) and X (8) holds.
constexpr std::int64_t SortNeed(std::int64_t n) { return n * (24 + 6 + 8); }

Cases Order(TPLIXData& doc, const std::string& keys, const std::string& where = {}, TPLIXCollation collation = {},
            std::size_t blockCases = 3) {
  TPLIXSort sort(doc.Dictionary(), ParseSortKeys(keys, doc.Dictionary()));
  sort.Collation = std::move(collation);
  std::unique_ptr<TPLIXCondition> condition;
  if (!where.empty()) condition = std::make_unique<TPLIXCondition>(where, doc.Dictionary());
  TPLIXCaseScan scan(doc.Dictionary(), doc.Source(), OrderVariables(condition.get(), &sort));
  scan.BlockCases = blockCases;
  return OrderCases(scan, doc.CaseCount(), condition.get(), &sort);
}

// X with system-missing, user-missing -1, ties, negative zero and huge values;
// D a date (seconds); S strings with a leading blank and bytes above 0x7F.
SavBuilder Mixed() {
  SavBuilder b;
  b.vars = {{"X", 0, 1, 8, "", {-1}}, {"S", 6}, {"D", 0, 0, 11}};
  b.vars[2].formatType = 20;  // DATE
  b.cases = {
      {Num(3), Str("b"), Num(13000000000.0)},     // 0
      {Sys(), Str(" z"), Num(12000000000.0)},      // 1
      {Num(-1), Str("ą"), Sys()},                  // 2
      {Num(3), Str("B"), Num(13000000000.0)},      // 3
      {Num(-1e300), Str("a"), Num(12500000000.0)},  // 4
      {Num(2.5), Str("b"), Num(11000000000.0)},    // 5
      {Sys(), Str("a"), Num(14000000000.0)},       // 6
      {Num(3), Str(""), Num(12000000000.0)},       // 7
  };
  return b;
}

class SortTest : public ::testing::Test {
protected:
  void SetUp() override {
    LangManager().SetLanguage("ENU");
    Doc_ = std::make_unique<TPLIXData>(Mixed().WriteTemp("sortmixed"));
  }
  std::unique_ptr<TPLIXData> Doc_;
};

}  // namespace

TEST_F(SortTest, NumbersWithSystemMissingLowestAndTiesInFileOrder) {
  EXPECT_EQ(Order(*Doc_, "X"), (Cases{1, 6, 4, 2, 5, 0, 3, 7}));
  // Descending turns the values round, not the ties.
  EXPECT_EQ(Order(*Doc_, "x:desc"), (Cases{0, 3, 7, 5, 2, 4, 1, 6}));
}

TEST_F(SortTest, StringsByBytes) {
  // Blank-padded bytes: "" (all blanks) first, " z" next, upper case before
  // lower case, UTF-8 ą (0xC4 0x85) last.
  EXPECT_EQ(Order(*Doc_, "S"), (Cases{7, 1, 3, 4, 6, 0, 5, 2}));
}

TEST_F(SortTest, SeveralKeysAndDates) {
  EXPECT_EQ(Order(*Doc_, "S:desc, X"), (Cases{2, 5, 0, 6, 4, 3, 1, 7}));
  EXPECT_EQ(Order(*Doc_, "D,X:d"), (Cases{2, 5, 7, 1, 4, 0, 3, 6}));
}

TEST_F(SortTest, FilterThenSort) { EXPECT_EQ(Order(*Doc_, "X:desc", "S <> 'b'"), (Cases{3, 7, 2, 4, 1, 6})); }

// The caller's collation replaces bytes (the grid uses the user's locale).
TEST_F(SortTest, CollationHook) {
  auto caseBlind = [](std::string_view a, std::string_view b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
      const int x = std::tolower(static_cast<unsigned char>(a[i])), y = std::tolower(static_cast<unsigned char>(b[i]));
      if (x != y) return x < y ? -1 : 1;
    }
    return 0;
  };
  EXPECT_EQ(Order(*Doc_, "S", {}, caseBlind), (Cases{7, 1, 4, 6, 0, 3, 5, 2}));
}

// A file whose header gives no count of cases: the limit holds as the cases
// are read, and a sort within it gives the same order.
TEST_F(SortTest, MemoryLimitHoldsWithoutACaseCount) {
  SavBuilder b = Mixed();
  b.headerCaseCount = -1;
  TPLIXData doc(TKUVByteSource::FromBytes(b.Build()));
  for (const std::int64_t limit : {SortNeed(3) - 1, SortNeed(8)}) {
    TPLIXSort sort(doc.Dictionary(), ParseSortKeys("S,X", doc.Dictionary()));
    sort.MemoryLimit = limit;
    TPLIXCaseScan scan(doc.Dictionary(), doc.Source(), OrderVariables(nullptr, &sort));
    scan.BlockCases = 3;
    if (limit < SortNeed(8)) {
      try {
        OrderCases(scan, -1, nullptr, &sort);
        FAIL();
      } catch (const EQOVException& e) {
        EXPECT_NE(std::string(e.what()).find("after 3 cases"), std::string::npos) << e.what();
      }
      EXPECT_EQ(scan.CasesRead(), 3);
    } else {
      EXPECT_EQ(OrderCases(scan, -1, nullptr, &sort), Order(*Doc_, "S,X"));
    }
  }
}

TEST_F(SortTest, BlockSizesGiveTheSameOrder) {
  const Cases expected = Order(*Doc_, "D,S", {}, {}, 1);
  for (std::size_t block : {2u, 7u, 8u, 9u, 4096u}) EXPECT_EQ(Order(*Doc_, "D,S", {}, {}, block), expected) << block;
}

TEST_F(SortTest, MemoryLimitRefusesBeforeReading) {
  TPLIXSort sort(Doc_->Dictionary(), ParseSortKeys("S,X", Doc_->Dictionary()));
  // 8 cases: order, places, buffer and result (24 bytes), S (6) and X (8).
  EXPECT_EQ(sort.MemoryNeeded(8), 8 * (24 + 6 + 8));
  sort.MemoryLimit = 8 * (24 + 6 + 8) - 1;
  TPLIXCaseScan scan(Doc_->Dictionary(), Doc_->Source(), OrderVariables(nullptr, &sort));
  bool read = false;
  try {
    scan.OnBlock = [&](const TPLIXCaseBlock&) { read = true; };
    OrderCases(scan, Doc_->CaseCount(), nullptr, &sort);
    FAIL();
  } catch (const EQOVException& e) {
    EXPECT_NE(std::string(e.what()).find("not started"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(read);
  EXPECT_EQ(scan.CasesRead(), 0);
}

TEST(ParseSortKeys, NamesDirectionsAndErrors) {
  SavBuilder b;
  b.vars = {{"AGE", 0}, {"NAME", 8}};
  b.cases = {{Num(1), Str("a")}};
  TPLIXData doc(b.WriteTemp("sortkeys"));
  LangManager().SetLanguage("ENU");
  const auto keys = ParseSortKeys("age:DESC, name ,Age:asc", doc.Dictionary());
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0].Variable, 0);
  EXPECT_TRUE(keys[0].Descending);
  EXPECT_EQ(keys[1].Variable, 1);
  EXPECT_FALSE(keys[1].Descending);
  EXPECT_FALSE(keys[2].Descending);
  auto error = [&](const std::string& text) {
    try {
      ParseSortKeys(text, doc.Dictionary());
    } catch (const EQOVException& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  EXPECT_NE(error("AGE,WEIGHT").find("\"WEIGHT\""), std::string::npos);
  EXPECT_NE(error("AGE:up").find("\"up\""), std::string::npos);
  EXPECT_NE(error("AGE,,NAME").find("missing"), std::string::npos);
}

// Strings in a one-byte encoding sort by their bytes there, as PSPP sorts them.
TEST(SortEncoding, Windows1250Bytes) {
  SavBuilder b;
  b.encoding = "WINDOWS-1250";
  b.vars = {{"S", 4}};
  b.cases = {{Str("\xA3")}, {Str("Z")}, {Str("\xB9")}, {Str("a")}};  // Ł, Z, ą, a
  TPLIXData doc(b.WriteTemp("sort1250"));
  EXPECT_EQ(Order(doc, "S"), (Cases{1, 3, 0, 2}));
}

// Numbers sort by their digits: against a comparison sort of the same keys,
// with every digit of the doubles differing somewhere (fractions, negatives,
// huge and tiny values), 0 and -0 tying, system-missing lowest, on one key
// and two, ascending and descending, each tie in file order.
TEST(SortNumbers, DigitsOrderAsComparisons) {
  const std::vector<double> values = {0.0, -0.0, 1.5, -1.5, 3, -3, 1e300, -1e300, 1e-300, -1e-300, 0.1, 2.0 / 3,
                                      65536, -65537, 4.9e-324, 123456789.25};
  SavBuilder b;
  b.vars = {{"X", 0, 2, 12}, {"Y", 0}};
  std::vector<double> x, y;
  for (int i = 0; i < 600; ++i) {
    const bool missing = i % 37 == 5;
    x.push_back(missing ? -std::numeric_limits<double>::max() : values[(i * 7) % values.size()]);
    y.push_back(i % 3);
    b.cases.push_back({missing ? Sys() : Num(x.back()), Num(y.back())});
  }
  TPLIXData doc(b.WriteTemp("sortdigits"));
  auto expected = [&](bool xDown, bool byY) {
    Cases order(x.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::int64_t>(i);
    std::stable_sort(order.begin(), order.end(), [&](std::int64_t a, std::int64_t c) {
      const double xa = x[static_cast<std::size_t>(a)], xc = x[static_cast<std::size_t>(c)];
      if (xa != xc) return xDown ? xa > xc : xa < xc;
      return byY && y[static_cast<std::size_t>(a)] > y[static_cast<std::size_t>(c)];
    });
    return order;
  };
  EXPECT_EQ(Order(doc, "X", {}, {}, 64), expected(false, false));
  EXPECT_EQ(Order(doc, "X:d", {}, {}, 64), expected(true, false));
  EXPECT_EQ(Order(doc, "X,Y:d", {}, {}, 64), expected(false, true));
  EXPECT_EQ(Order(doc, "X:d,Y:d", {}, {}, 64), expected(true, true));
}
