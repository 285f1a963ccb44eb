// The condition language: what it reads, where it says it cannot, and which
// cases it selects, missing values counted as SPSS counts them.

#include "spss/PLIXCondition.h"

#include <gtest/gtest.h>

#include <cmath>

#include "foundation/QOVLang.h"
#include "spss/PLIXData.h"
#include "spss/PLIXSort.h"
#include "support/SavBuilder.h"

namespace {

// AGE with user-missing 99 and system-missing cases, SEX 1/2, CITY a string.
SavBuilder People() {
  SavBuilder b;
  b.vars = {{"AGE", 0, 0, 3, "", {99}}, {"SEX", 0, 0, 1}, {"CITY", 12}, {"Income", 0, 2, 10}};
  b.longNames = {{"INCOME", "Income"}};
  b.cases = {
      {Num(25), Num(1), Str("Kraków"), Num(1000.25)},   // 0
      {Num(61), Num(2), Str("Warszawa"), Num(2500.5)},  // 1
      {Num(99), Num(2), Str("Gdańsk"), Sys()},          // 2  age user-missing
      {Sys(), Num(1), Str(""), Num(0)},                 // 3  age system-missing, city blank
      {Num(60), Num(2), Str("warszawa"), Num(-5)},      // 4
      {Num(70), Num(1), Str("Łódź"), Num(1000.255)},    // 5
  };
  return b;
}

class ConditionTest : public ::testing::Test {
protected:
  void SetUp() override {
    LangManager().SetLanguage("ENU");
    Path_ = People().WriteTemp("condition");
    Doc_ = std::make_unique<TPLIXData>(Path_);
  }
  // Case numbers the condition selects.
  std::vector<std::int64_t> Select(const std::string& text) {
    TPLIXCondition where(text, Doc_->Dictionary());
    TPLIXCaseScan scan(Doc_->Dictionary(), Doc_->Source(), OrderVariables(&where, nullptr));
    scan.BlockCases = 4;  // the last block is short
    return OrderCases(scan, Doc_->CaseCount(), &where, nullptr);
  }
  // The position an error reports, 0 when the text reads.
  std::size_t ErrorAt(const std::string& text) {
    try {
      TPLIXCondition where(text, Doc_->Dictionary());
    } catch (const EPLIXConditionError& e) {
      return e.Position();
    }
    return 0;
  }
  std::string Path_;
  std::unique_ptr<TPLIXData> Doc_;
};

using Cases = std::vector<std::int64_t>;

struct TSelectCase {
  const char* Text;
  Cases Expected;
};

}  // namespace

// Each row: a condition and the cases it selects. Missing ages (2: user-missing
// 99, 3: system-missing) make a comparison unknown, and unknown never selects.
TEST_F(ConditionTest, SelectsWhatSpssSelects) {
  const TSelectCase table[] = {
      {"AGE >= 60", {1, 4, 5}},
      {"age >= 60 and sex = 2", {1, 4}},
      {"AGE < 60", {0}},
      {"not AGE >= 60", {0}},                 // not unknown stays unknown
      {"AGE >= 60 or SEX = 1", {0, 1, 3, 4, 5}},  // unknown or true is true
      {"AGE >= 60 and SEX = 1", {5}},
      {"not (AGE > 0 and SEX = 9)", {0, 1, 2, 3, 4, 5}},  // unknown and false is false
      {"missing(AGE)", {2, 3}},
      {"not missing(age)", {0, 1, 4, 5}},
      {"AGE = 99", {}},  // a user-missing value is missing, also when asked for
      {"AGE <> 25", {1, 4, 5}},
      {"AGE ~= 25", {1, 4, 5}},
      {"AGE != 25", {1, 4, 5}},
      {"AGE ≠ 25", {1, 4, 5}},
      {"AGE≥61", {1, 5}},
      {"AGE ≤ 25", {0}},
      {"AGE GE 60 AND SEX EQ 2", {1, 4}},
      {"AGE ge 60 & sex eq 1 | AGE lt 30", {0, 5}},
      {"~(AGE > 30)", {0}},
      {"CITY = 'Kraków'", {0}},
      {"CITY = \"Kraków   \"", {0}},  // blanks that pad do not count
      {"CITY = ''", {3}},
      {"CITY contains \"arsz\"", {1, 4}},
      {"CITY contains 'ó'", {0, 5}},
      {"CITY > 'W'", {1, 4, 5}},  // bytes: lower case and Ł (0xC5) after W
      {"CITY < 'G'", {3}},
      {"INCOME > 1000.25", {1, 5}},  // the exact double, not its 2 decimals
      {"Income = 1000.255", {5}},
      {"INCOME < 0", {4}},
      {"INCOME >= -5.0e0", {0, 1, 3, 4, 5}},
      {"missing(income)", {2}},
      {"60 <= AGE", {1, 4, 5}},
  };
  for (const TSelectCase& row : table) {
    Cases expected = row.Expected;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Select(row.Text), expected) << row.Text;
  }
}

TEST_F(ConditionTest, ComparesTwoVariables) {
  EXPECT_EQ(Select("SEX < AGE and AGE <= 60"), (Cases{0, 4}));
}

struct TErrorCase {
  const char* Text;
  std::size_t Position;
  const char* Reason;  // part of the English reason
};

// Positions count characters (ó and ≥ once each), from 1.
TEST_F(ConditionTest, ErrorsSayWhereAndWhy) {
  const TErrorCase table[] = {
      {"", 1, "empty"},
      {"AGE >", 6, "value is missing"},
      {"AGE >= 60 and", 14, "ends too early"},
      {"AGEX > 1", 1, "no variable \"AGEX\""},
      {"ó = 1 and AGEX > 1", 1, "no variable \"ó\""},
      {"CITY = 'Kraków' and NOPE = 1", 21, "no variable \"NOPE\""},
      {"CITY = 'abc", 8, "not closed"},
      {"(AGE > 1", 1, "closing parenthesis"},
      {"AGE > 1)", 8, "never opened"},
      {"AGE 60", 5, "comparison"},
      {"AGE", 4, "comparison"},
      {"CITY = 1", 8, "string cannot be compared"},
      {"AGE = 'x'", 7, "string cannot be compared"},
      {"AGE contains 'x'", 5, "strings only"},
      {"AGE > 1x", 7, "not a number"},
      {"AGE ≥ 1 and ; ", 13, "no meaning"},
      {"missing(1)", 9, "variable name"},
      {"AGE > 1 AGE", 9, "Unexpected \"AGE\""},
  };
  for (const TErrorCase& row : table) {
    try {
      TPLIXCondition where(row.Text, Doc_->Dictionary());
      ADD_FAILURE() << "read without error: " << row.Text;
    } catch (const EPLIXConditionError& e) {
      EXPECT_EQ(e.Position(), row.Position) << row.Text << ": " << e.what();
      EXPECT_NE(e.Reason().find(row.Reason), std::string::npos) << row.Text << ": " << e.Reason();
      EXPECT_NE(std::string(e.what()).find("position " + std::to_string(row.Position)), std::string::npos) << e.what();
    }
  }
}

TEST_F(ConditionTest, ErrorsInPolish) {
  LangManager().SetLanguage("PLK");
  try {
    TPLIXCondition where("AGE >", Doc_->Dictionary());
    FAIL();
  } catch (const EPLIXConditionError& e) {
    EXPECT_NE(std::string(e.what()).find("pozycji 6"), std::string::npos) << e.what();
  }
  LangManager().SetLanguage("ENU");
}

// A user-missing string is a valid value in comparisons (as in SPSS) and
// missing for missing().
TEST_F(ConditionTest, UserMissingStrings) {
  TQOVSPSSVar& city = *Doc_->Dictionary().FindByName("CITY");
  city.MissingCount = 1;
  city.MissingValues[0] = TextToRaw("");
  EXPECT_EQ(Select("missing(CITY)"), (Cases{3}));
  EXPECT_EQ(Select("CITY = ''"), (Cases{3}));
}

TEST(CompareStringValues, PadsTheShorterWithBlanks) {
  EXPECT_EQ(CompareStringValues("ab", "ab  "), 0);
  EXPECT_GT(CompareStringValues("ab", "ab\x01"), 0);  // the pad blank is above 0x01
  EXPECT_LT(CompareStringValues("ab", "abc"), 0);
  EXPECT_GT(CompareStringValues("b", "abc"), 0);
}

// Strings in the file's own encoding: the typed (UTF-8) value is converted
// once, and one that the encoding cannot hold is an error at its place.
TEST(ConditionEncoding, StringsAndNamesInWindows1250) {
  SavBuilder b;
  b.encoding = "WINDOWS-1250";
  b.vars = {{"MIASTO", 8}, {"N", 0}};
  b.cases = {{Str("\xA3\xF3\x64\x9F"), Num(1)}, {Str("Krak\xF3w"), Num(2)}};  // Łódź, Kraków
  const std::string path = b.WriteTemp("cond1250");
  TPLIXData doc(path);
  TPLIXCondition where("miasto = 'Łódź' or MIASTO contains 'ó'", doc.Dictionary());
  TPLIXCaseScan scan(doc.Dictionary(), doc.Source(), OrderVariables(&where, nullptr));
  EXPECT_EQ(OrderCases(scan, doc.CaseCount(), &where, nullptr), (Cases{0, 1}));
  try {
    TPLIXCondition bad("N = 1 or MIASTO = '日本'", doc.Dictionary());
    FAIL();
  } catch (const EPLIXConditionError& e) {
    EXPECT_EQ(e.Position(), 19u);
  }
}

// Dates and times compared with quoted texts: ISO forms and each variable's
// own format, the literal on either side; a text that is no date fails where
// it stands, with an example in the variable's format.
TEST(ConditionDates, QuotedDatesAndTimes) {
  LangManager().SetLanguage("ENU");
  const double oct11 = 13821753600.0;  // 11 Oct 2020
  SavBuilder b;
  b.vars = {{"BD", 0, 0, 11}, {"AD", 0, 0, 10}, {"DT", 0, 0, 20}, {"TM", 0, 0, 8}};
  b.vars[0].formatType = kFormatDATE;
  b.vars[1].formatType = kFormatADATE;
  b.vars[2].formatType = kFormatDATETIME;
  b.vars[3].formatType = kFormatTIME;
  b.cases = {
      {Num(oct11), Num(oct11), Num(oct11 + 43200), Num(45000)},              // 0
      {Num(oct11 + 86400), Num(oct11 + 86400), Num(oct11 + 43201), Num(3600)},  // 1
      {Sys(), Sys(), Num(oct11), Num(-60)},                                    // 2
      {Num(oct11 - 86400), Num(oct11 - 86400), Sys(), Sys()},                  // 3
  };
  TPLIXData doc(TKUVByteSource::FromBytes(b.Build()));
  auto select = [&](const std::string& text) {
    TPLIXCondition where(text, doc.Dictionary());
    TPLIXCaseScan scan(doc.Dictionary(), doc.Source(), OrderVariables(&where, nullptr));
    return OrderCases(scan, doc.CaseCount(), &where, nullptr);
  };
  const struct {
    const char* Text;
    Cases Expected;
  } cases[] = {
      {"BD = \"2020-10-11\"", {0}},
      {"BD < '2020-10-11'", {3}},
      {"BD >= \"11-OCT-2020\"", {0, 1}},
      {"BD >= \"11-oct-20\"", {0, 1}},
      {"\"2020-10-12\" = BD", {1}},
      {"BD = \"2020-10-12\" or missing(BD)", {1, 2}},
      {"AD = \"10/12/2020\"", {1}},
      {"AD ~= \"2020-10-12\"", {0, 3}},
      {"DT > \"2020-10-11 12:00:00\"", {1}},
      {"DT = \"2020-10-11T12:00\"", {0}},
      {"DT <= \"2020-10-11\"", {2}},
      {"DT = \"11-OCT-2020 12:00:01\"", {1}},
      {"TM = \"12:30:00\"", {0}},
      {"TM < \"0:00\"", {2}},
      {"TM = \"-00:01:00\"", {2}},
  };
  for (const auto& c : cases) EXPECT_EQ(select(c.Text), c.Expected) << c.Text;

  const struct {
    const char* Text;
    std::size_t At;
  } errors[] = {{"BD = \"2020-02-30\"", 6}, {"BD < \"yesterday\"", 6}, {"TM = \"25:61\"", 6},
                {"AD = 1 and BD > \"31-APR-2020\"", 17}};
  for (const auto& e : errors) {
    try {
      TPLIXCondition where(e.Text, doc.Dictionary());
      ADD_FAILURE() << e.Text;
    } catch (const EPLIXConditionError& error) {
      EXPECT_EQ(error.Position(), e.At) << e.Text;
      if (std::string(e.Text).rfind("BD", 0) == 0) {
        EXPECT_NE(error.Reason().find("\"31-JAN-2020\""), std::string::npos) << error.Reason();
      }
    }
  }
  // Strings stay strings: a quoted text beside a string variable is no date.
  SavBuilder s;
  s.vars = {{"S", 10}};
  s.cases = {{Str("2020-10-11")}};
  TPLIXData strings(TKUVByteSource::FromBytes(s.Build()));
  TPLIXCondition where("S = \"2020-10-11\"", strings.Dictionary());
  TPLIXCaseScan scan(strings.Dictionary(), strings.Source(), OrderVariables(&where, nullptr));
  EXPECT_EQ(OrderCases(scan, strings.CaseCount(), &where, nullptr), Cases({0}));
}
