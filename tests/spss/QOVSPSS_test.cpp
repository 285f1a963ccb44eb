/*
 * Tests the SPSS dictionary model and its number formatting. TQOVSPSSVar turns doubles into
 * print-format text, missing-value text and value-label text. TQOVSPSSVarList loads a .sav
 * dictionary from a file or byte source and finds variables by name. Most reader tests build a
 * small file with SavBuilder, write it to a temporary path and check the loaded fields, while the
 * damage tests read cut or patched bytes from memory under a fixed name. The formatting tests hold
 * the fast fixed-point writers against FormatValue and FormatNumber on many generated values, so
 * the paths cannot drift apart.
 */
#include "spss/QOVSPSS.h"
#include "spss/QOVSPSSNumbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include "foundation/QOVLang.h"
#include "spss/KUVByteSource.h"
#include "spss/QOVSPSSFormat.h"
#include "support/SavBuilder.h"

namespace {

// Builds a bare numeric variable named "X" with only width and decimals set, the two fields the
// formatting cases vary; every other field keeps its default.
std::unique_ptr<TQOVSPSSVar> NumVar(int width, int decimals) {
  auto v = std::make_unique<TQOVSPSSVar>();
  v->Name = "X";
  v->Width = width;
  v->Decimals = decimals;
  return v;
}

}  // namespace

// Each case is a value, an F width.decimals format and the text expected. The later rows test
// values too wide for the field: -12345678 needs nine characters in F8.0 and so prints as
// "-1.235E7", 10 in F1.0 gives "*", and 44579000.25 in F8.2 drops its decimals to "44579000".
// Values that round to zero, and -0.0, print with no minus sign.
TEST(FormatValue, FixedPointAndFitting) {
  struct Case {
    double x;
    int width, decimals;
    const char* text;
  } cases[] = {
      {0.5, 8, 2, ".50"},         {-0.5, 8, 2, "-.50"},       {123456.789, 8, 2, "123456.8"},
      {1234.5, 8, 2, "1234.50"},  {0.125, 8, 2, ".13"},       {2.5, 8, 0, "3"},
      {-2.5, 8, 0, "-3"},         {0.145, 8, 2, ".15"},  // the decimal text rounds, as in SPSS and PSPP       {1.005, 8, 2, "1.00"},
      {0, 8, 0, "0"},             {0, 8, 2, ".00"},           {-0.001, 8, 2, ".00"},
      {10, 1, 0, "*"},            {7, 1, 0, "7"},             {99, 2, 0, "99"},
      {1e20, 40, 0, "1.00000000000000000E+020"},              {123456789012345678.0, 30, 0, "123456789012345680"},
      {0.1, 20, 17, ".10000000000000001"},                    {1.5, 8, 3, "1.500"},
      // Too wide: the text that fits and reads back closest, exact where one is.
      {-1234567, 8, 0, "-1234567"}, {-12345678, 8, 0, "-1.235E7"}, {3674000000.0, 8, 2, "3.674E+9"},
      {3674034567.0, 8, 2, "3.674E+9"}, {44579000, 8, 2, "44579000"}, {44579000.25, 8, 2, "44579000"},
      {1e10, 4, 0, "1E10"}, {1e10, 3, 0, "***"}, {-100, 3, 0, "***"}, {1.5e-7, 8, 9, "1.500E-7"},
      {999.995, 8, 2, "1000.00"},
      {3.14159, 8, 4, "3.1416"},  {-0.0, 8, 0, "0"},
  };
  for (const Case& c : cases) {
    auto pv = NumVar(c.width, c.decimals);
    TQOVSPSSVar& v = *pv;
    // The failure message repeats the value and format so a failing row can be found in the table.
    EXPECT_EQ(v.FormatValue(c.x), c.text) << c.x << " F" << c.width << "." << c.decimals;
  }
}

// FormatValueTo reports through its flag whether the shown text reads back as the same number, and
// FullValueText gives the value with all its decimals whatever the width.
TEST(FormatValue, SaysWhetherTheTextIsExactAndGivesTheValueInFull) {
  struct Case {
    double x;
    int width, decimals;
    bool exact;
    const char* full;
  } cases[] = {
      {0.5, 8, 2, true, ".50"},
      {44579000, 8, 2, true, "44579000.00"},        // decimals dropped, same number
      {44579000.25, 8, 2, false, "44579000.25"},
      {3674000000.0, 8, 2, true, "3674000000.00"},  // 3.674E+9 is exact
      {3674034567.0, 8, 2, false, "3674034567.00"},
      {-100, 3, 0, false, "-100"},
      {13500864000.0, 10, 0, false, "13500864000"},
  };
  for (const Case& c : cases) {
    auto v = NumVar(c.width, c.decimals);
    char buf[128];
    // Starts the flag at the opposite of the expected answer, so the check fails unless
    // FormatValueTo actually writes it.
    bool exact = !c.exact;
    v->FormatValueTo(c.x, buf, &exact);
    EXPECT_EQ(exact, c.exact) << c.x << " F" << c.width << "." << c.decimals;
    EXPECT_EQ(v->FullValueText(c.x), c.full);
  }
}

// As data LOWEST and HIGHEST are numbers like any other; only missing-value
// ranges of the syntax name them.
TEST(FormatValue, LowestHighestAreNumbersAsData) {
  // Width 4 holds neither extreme, so both print as stars, yet the full text still reads back to
  // the exact HighestValue through CellNumber.
  auto pv = NumVar(4, 0);
  TQOVSPSSVar& v = *pv;
  EXPECT_EQ(v.FormatValue(LowestValue), "****");
  EXPECT_EQ(v.FormatValue(HighestValue), "****");
  EXPECT_EQ(CellNumber(v.FullValueText(HighestValue)), HighestValue);
  // With room to print, a range whose low end is LowestValue or whose high end is HighestValue is
  // written with the keywords; the third slot stays unused since MissingCount is 2.
  v.Width = 8;
  v.MissingCount = 2;
  v.MissingRange = true;
  v.MissingValues = {DoubleToRaw(LowestValue), DoubleToRaw(0), {}};
  EXPECT_EQ(v.MissingText(), "LOWEST thru 0");
  v.MissingValues = {DoubleToRaw(5), DoubleToRaw(HighestValue), {}};
  EXPECT_EQ(v.MissingText(), "5 thru HIGHEST");
}

TEST(FormatValue, ExactPathAgreesWithFastPathOnManyValues) {
  // Values of the form k/1000 hit ties at 2 decimals; the case line's fast
  // path must round them as the print formats do (the engine's text, which
  // its own tests hold against PSPP: 0.015 is .02, 19.825 is 19.82).
  auto pv = NumVar(20, 2);
  TQOVSPSSVar& v = *pv;
  // k runs by 7 from -20000 to 20000, so x covers -20 to 20 in thousandths, about 5700 values
  // compared with the engine's F20.2 text.
  for (int k = -20000; k <= 20000; k += 7) {
    const double x = k / 1000.0;
    EXPECT_EQ(v.FormatValue(x), FormatNumber({kFormatF, 20, 2}, x, TNumberFit::AsFormat)) << x;
  }
}

// Missing values print in the variable's own format, so narrowing the width turns values that no
// longer fit into stars: in F1.0, 10 and 99 become "*" while 1 still prints.
TEST(MissingText, RangesDiscreteAndFit) {
  auto pv = NumVar(2, 0);
  TQOVSPSSVar& v = *pv;
  v.MissingCount = 3;
  // With MissingRange set, the first two values form the range, and the third, when MissingCount
  // is 3, is listed after it.
  v.MissingRange = true;
  v.MissingValues = {DoubleToRaw(1), DoubleToRaw(10), DoubleToRaw(99)};
  EXPECT_EQ(v.MissingText(), "1 thru 10, 99");
  v.Width = 1;
  EXPECT_EQ(v.MissingText(), "1 thru *, *");
  v.MissingCount = 2;
  v.MissingValues = {DoubleToRaw(10), DoubleToRaw(20), {}};
  EXPECT_EQ(v.MissingText(), "* thru *");
  v.Width = 8;
  // Without a range all three values are discrete, and IsMissing matches only those: 2 is missing,
  // 3 is not.
  v.MissingRange = false;
  v.MissingCount = 3;
  v.MissingValues = {DoubleToRaw(1), DoubleToRaw(2), DoubleToRaw(9)};
  EXPECT_EQ(v.MissingText(), "1, 2, 9");
  EXPECT_TRUE(v.IsMissing(2));
  EXPECT_FALSE(v.IsMissing(3));
  // A count of zero gives empty text whatever MissingValues still holds.
  v.MissingCount = 0;
  EXPECT_EQ(v.MissingText(), "");

  // String missing values are put in single quotes, and an apostrophe inside one is doubled, as
  // "don't" becomes 'don''t'.
  TQOVSPSSVar s;
  s.IsString = true;
  s.Width = 8;
  s.MissingCount = 2;
  s.MissingValues = {TextToRaw("N/A"), TextToRaw("don't"), {}};
  EXPECT_EQ(s.MissingText(), "'N/A', 'don''t'");
}

// Pairs of string width and slot count. Up to 255 a width takes ceil(width / 8) slots, and longer
// widths count as 255-byte segments laid end to end: 600 = 255 + 255 + 90 gives 32 + 32 + 12 = 76,
// and 256 = 255 + 1 gives 32 + 1 = 33.
TEST(Dictionary, SegmentsForWidth) {
  const std::pair<int, int> cases[] = {{1, 1}, {8, 1}, {9, 2}, {255, 32}, {256, 33}, {300, 38}, {504, 64}, {600, 76}};
  for (auto [w, s] : cases) EXPECT_EQ(SegmentsForWidth(w), s) << w;
}

// Each of the three variables gets one value label naming it; CaseCount is set so the copy can be
// checked to carry it.
TEST(Dictionary, CopyIsIndependentAndFindByNameWraps) {
  TQOVSPSSVarList list;
  for (const char* n : {"AGE", "SEX", "INCOME"}) {
    auto v = list.CreateVariable();
    v->SetName(n);
    auto lab = v->CreateValueLabel();
    lab->Label = std::string("label of ") + n;
    v->EditValueLabels().Add(std::move(lab));
    list.Add(std::move(v));
  }
  list.CaseCount = 12;
  // CreateFrom returns a base-class pointer, so the test casts it back to reach the list's own
  // fields.
  auto copy = list.CreateFrom();
  auto* c = dynamic_cast<TQOVSPSSVarList*>(copy.get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->CaseCount, 12);
  ASSERT_EQ(c->Count(), 3u);
  // The copy holds its own variable objects, not the same pointers.
  EXPECT_NE(c->Items(0), list.Items(0));
  EXPECT_EQ(c->Items(2)->ValueLabels->Items(0)->Label, "label of INCOME");
  // The value labels are shared until one side changes them.
  EXPECT_EQ(c->Items(0)->ValueLabels.get(), list.Items(0)->ValueLabels.get());
  c->Items(0)->EditValueLabels().Items(0)->Label = "changed";
  EXPECT_EQ(c->Items(0)->ValueLabels->Items(0)->Label, "changed");
  EXPECT_EQ(list.Items(0)->ValueLabels->Items(0)->Label, "label of AGE");

  // FindByName ignores case and leaves SearchCursor on the index it found, here 2; the next search
  // for index 0 still succeeds from that cursor.
  EXPECT_EQ(list.FindByName("income"), list.Items(2));
  EXPECT_EQ(list.SearchCursor, 2);
  EXPECT_EQ(list.FindByName("age"), list.Items(0));  // wraps around
  EXPECT_EQ(list.FindByName("nope"), nullptr);
}

// Names keep the file's spelling; finding one ignores the case of letters,
// of the encoding's own letters too.
TEST(Dictionary, NamesKeepTheirSpellingAndAreFoundInAnyCase) {
  struct TCase {
    const char* Encoding;
    const char* Name;
    const char* Sought;
    bool Found;
  } cases[] = {
      {"UTF-8", "zażółć", "ZAŻÓŁĆ", true},
      {"UTF-8", "RespondentAge", "respondentage", true},
      {"WINDOWS-1250", "\xBF\xF3\xB3w", "\xAF\xD3\xA3W", true},  // żółw, ŻÓŁW in Windows-1250
      {"UTF-8", "ab\xC3", "AB\xC3", true},                          // a cut UTF-8 sequence
      {"UTF-8", "age", "age2", false},
  };
  // Each case uses a fresh list whose Encoding decides how letters fold. The stored Name must
  // equal the given bytes, and only the lookup ignores case. The cut-sequence case checks that a
  // dangling lead byte at the end does not stop the letters before it from matching.
  for (const TCase& c : cases) {
    TQOVSPSSVarList list;
    list.Encoding = c.Encoding;
    auto v = list.CreateVariable();
    v->SetName(c.Name);
    EXPECT_EQ(v->Name, c.Name);
    list.Add(std::move(v));
    EXPECT_EQ(list.FindByName(c.Sought) != nullptr, c.Found) << c.Name << " / " << c.Sought;
  }
}

// The cases show which formats print decimals: F, N, DOLLAR, E, CCA and DATETIME keep them even at
// 0, while A, ADATE and DATE print the width only.
TEST(Dictionary, FormatTexts) {
  struct TCase {
    int Type, Width, Decimals;
    const char* Text;
  } cases[] = {
      {kFormatF, 10, 3, "F10.3"},   {kFormatF, 8, 0, "F8.0"},       {kFormatA, 300, 0, "A300"},
      {kFormatADATE, 10, 0, "ADATE10"}, {kFormatDOLLAR, 12, 2, "DOLLAR12.2"}, {kFormatDATETIME, 20, 0, "DATETIME20.0"},
      {kFormatDATE, 11, 0, "DATE11"}, {kFormatN, 6, 0, "N6.0"},       {kFormatE, 12, 4, "E12.4"},
      {kFormatCCA, 9, 2, "CCA9.2"},
  };
  for (const TCase& c : cases) EXPECT_EQ(FormatSpecText(c.Type, c.Width, c.Decimals), c.Text);
}

// The builder writes two numeric variables and a 20-byte string, with long names for the numeric
// ones.
TEST(DictionaryReader, LayoutLabelsAndLongNames) {
  SavBuilder b;
  b.vars = {{"AGE", 0, 0, 8, "Age of respondent", {99}}, {"CITY", 20}, {"INC", 0, 2, 8}};
  b.longNames = {{"AGE", "AgeOfRespondent"}, {"INC", "Income"}};
  b.labels.push_back({{{1, "One"}, {2, "Two"}}, {5}});  // record 5 = INC (AGE, CITY x3, INC)
  b.cases = {{Num(30), Str("Paris"), Num(12.25)}};
  std::string path = b.WriteTemp("layout");

  TQOVSPSSVarList d;
  d.LoadFromFile(path);
  ASSERT_EQ(d.Count(), 3u);
  EXPECT_EQ(d[0]->Name, "AgeOfRespondent");
  EXPECT_EQ(d[0]->ShortName, "AGE");
  EXPECT_EQ(d[0]->Label, "Age of respondent");
  EXPECT_EQ(d[0]->MissingCount, 1);
  EXPECT_EQ(d[2]->Name, "Income");
  EXPECT_EQ(d.FindByName("INCOME"), d[2]);
  EXPECT_EQ(d[1]->Name, "CITY");
  EXPECT_TRUE(d[1]->IsString);
  EXPECT_EQ(d[1]->Measure, kMeasureNominal);
  EXPECT_EQ(d[0]->Measure, kMeasureScale);
  EXPECT_EQ(d[0]->Role, kRoleInput);  // the file gives none
  EXPECT_EQ(d[2]->Alignment, 1);
  // Position counts bytes from 1 across the case: AGE takes 8 bytes at 1, CITY 20 at 9 and INC 8
  // at 29, so the record ends at 36.
  EXPECT_EQ(d[0]->Position, 1);
  EXPECT_EQ(d[1]->Position, 9);
  EXPECT_EQ(d[2]->Position, 29);
  EXPECT_EQ(d.RecordWidth(), 36);
  // The label record named slot 5, and the reader maps it to INC because CITY's 20 bytes take
  // three 8-byte slots after AGE's one.
  ASSERT_EQ(d[2]->ValueLabels->Count(), 2u);
  EXPECT_EQ(d[2]->ValueLabels->Items(1)->Label, "Two");
  EXPECT_EQ(d[2]->ValueLabelText(2), "Two");
  // A value without a label falls back to the variable name and the value in its print format,
  // here 3 in F8.2.
  EXPECT_EQ(d[2]->ValueLabelText(3), "Income [3.00]");
  EXPECT_EQ(d.Encoding, "UTF-8");
  EXPECT_EQ(d.CaseCount, 1);
  // Data begins only after the 176-byte header and the dictionary records that follow it.
  EXPECT_GT(d.DataStart, 176);
}

// A 600-byte string is stored as several segment variables. The reader folds them into one
// variable of width 600, so the next variable comes third and starts at byte 1 + 8 + 600.
TEST(DictionaryReader, VeryLongStringAbsorbsItsSegments) {
  SavBuilder b;
  b.vars = {{"ID", 0}, {"TEXT", 600}, {"AFTER", 0}};
  b.cases = {{Num(1), Str(std::string(600, 'x')), Num(2)}};
  TQOVSPSSVarList d;
  d.LoadFromFile(b.WriteTemp("vls600"));
  ASSERT_EQ(d.Count(), 3u);
  EXPECT_EQ(d[1]->Width, 600);
  EXPECT_EQ(d[2]->Name, "AFTER");
  EXPECT_EQ(d[2]->Position, 1 + 8 + 600);
  // NominalCaseSize still counts the slots on disk: 1 for ID, 76 for the 600-byte string and 1 for
  // AFTER.
  EXPECT_EQ(d.NominalCaseSize, 1 + 76 + 1);
}

// Attributes (7/17, 7/18) with the role among them, multiple-response sets
// (7/7, 7/19) naming variables by long or short names, and the 64-bit case
// count (7/16) where the header gives none.
TEST(DictionaryReader, AttributesRolesSetsAndTheLongCaseCount) {
  SavBuilder b;
  b.vars = {{"Q1", 0}, {"Q2", 0}, {"NOTE", 12}};
  b.longNames = {{"Q1", "likesTea"}, {"Q2", "likesCoffee"}};
  b.cases = {{Num(1), Num(0), Str("x")}, {Num(0), Num(1), Str("y")}};
  // A header count of -1 leaves the case count unknown, so the reader must take it from record 16.
  b.headerCaseCount = -1;
  // Two 64-bit integers which, read little-endian, are 1 and 2; the case count read back is the
  // second.
  std::string count(16, '\0');
  count[0] = 1;
  count[8] = 2;
  b.extensions = {
      {17, "Owner('Alice'\n)Tags('a'\n'b'\n)"},
      {18, "likesTea:$@Role('1'\n)Source('Q/1 (wave 2)'\n)/likesCoffee:$@Role('5'\n)/NOTE:$@Role('9'\n)"},
      {7, "$drinks=D1 1 13 Drinks I like Q1 likesCoffee\n$both=C 0  likesTea Q2\n"},
      {19, "$e=E 11 1 1 0  likesTea likesCoffee\n"},
      {16, count},
  };
  TQOVSPSSVarList d;
  d.LoadFromFile(b.WriteTemp("attributes"));
  ASSERT_EQ(d.Count(), 3u);
  EXPECT_EQ(d.HeaderCaseCount, 2);
  const TSPSSAttributes file = {{"Owner", {"Alice"}}, {"Tags", {"a", "b"}}};
  EXPECT_EQ(d.FileAttributes, file);
  // The $@Role attribute sets Role: code 1 reads as target and 5 as split.
  EXPECT_EQ(d[0]->Role, kRoleTarget);
  EXPECT_EQ(d[1]->Role, kRoleSplit);
  EXPECT_EQ(d[2]->Role, kRoleInput);  // an unknown code
  const TSPSSAttributes first = {{"Source", {"Q/1 (wave 2)"}}};
  EXPECT_EQ(d[0]->Attributes, first);
  // The role is not kept among the variable's attributes, so likesCoffee, which has nothing else,
  // ends with none.
  EXPECT_TRUE(d[1]->Attributes.empty());
  ASSERT_EQ(d.MultipleSets.size(), 3u);
  EXPECT_EQ(d.MultipleSets[0].Name, "$drinks");
  EXPECT_TRUE(d.MultipleSets[0].Dichotomies);
  EXPECT_EQ(d.MultipleSets[0].CountedValue, "1");
  EXPECT_EQ(d.MultipleSets[0].Label, "Drinks I like");
  EXPECT_EQ(d.MultipleSets[0].Variables, (std::vector<std::string>{"likesTea", "likesCoffee"}));
  EXPECT_FALSE(d.MultipleSets[1].Dichotomies);
  EXPECT_EQ(d.MultipleSets[1].Label, "");
  // The $both set lists Q2 by its short name, and the reader stores the long name instead.
  EXPECT_EQ(d.MultipleSets[1].Variables, (std::vector<std::string>{"likesTea", "likesCoffee"}));
  // The E-form set from record 19 is marked to take its labels from counted values and keeps its
  // counted value 1.
  EXPECT_TRUE(d.MultipleSets[2].LabelsFromCountedValues);
  EXPECT_EQ(d.MultipleSets[2].CountedValue, "1");
  EXPECT_EQ(d.MultipleSets[2].Variables.size(), 2u);
  // A copy keeps them.
  auto copy = d.CreateFrom();
  const auto& c = static_cast<const TQOVSPSSVarList&>(*copy);
  EXPECT_EQ(c.MultipleSets, d.MultipleSets);
  EXPECT_EQ(c.FileAttributes, d.FileAttributes);
  EXPECT_EQ(c.Items(0)->Role, kRoleTarget);
}

// A big-endian file must read the same: the missing value 9 and the label on 1.5 match only if
// every number was read in the file's byte order.
TEST(DictionaryReader, BigEndianFilesRead) {
  SavBuilder b;
  b.bigEndian = true;
  b.vars = {{"X", 0, 1, 8, "", {9}}};
  b.labels.push_back({{{1.5, "one and a half"}}, {1}});
  b.cases = {{Num(1.5)}};
  TQOVSPSSVarList d;
  d.LoadFromFile(b.WriteTemp("be"));
  EXPECT_TRUE(d.BigEndian);
  ASSERT_EQ(d.Count(), 1u);
  EXPECT_TRUE(d[0]->IsMissing(9));
  EXPECT_EQ(d[0]->ValueLabelText(1.5), "one and a half");
}

// Label records give sets to the variables they list, each set appended to
// what a variable has; variables given the same labels share one list.
TEST(DictionaryReader, LabelSetsAreSharedAndAppended) {
  // Six numeric variables with default settings. The four label records give, in order: one/two to
  // A, B, C, A and F; three to B and C; uno to C and D; nine to E and D.
  SavBuilder b;
  for (const char* name : {"A", "B", "C", "D", "E", "F"}) b.vars.emplace_back(name);
  b.labels = {{{{1, "one"}, {2, "two"}}, {1, 2, 3, 1, 6}},  // A listed twice
              {{{3, "three"}}, {2, 3}},
              {{{1, "uno"}}, {3, 4}},
              {{{9, "nine"}}, {5, 4}}};
  TQOVSPSSVarList d;
  d.LoadFromFile(b.WriteTemp("labelsets"));
  ASSERT_EQ(d.Count(), 6u);
  // Tracing the appends, C gets one two, then three, then uno, and D gets uno then nine. A, listed
  // twice in the first record, gets that set only once.
  const char* const expected[] = {"one two", "one two three", "one two three uno", "uno nine", "nine", "one two"};
  for (std::size_t i = 0; i < d.Count(); ++i) {
    std::string labels;
    for (std::size_t k = 0; k < d[i]->ValueLabels->Count(); ++k)
      labels += (k ? " " : "") + d[i]->ValueLabels->Items(k)->Label;
    EXPECT_EQ(labels, expected[i]) << d[i]->Name;
  }
  EXPECT_EQ(d[2]->ValueLabelText(1), "one");  // the first label of a value wins
  // A and F never got another set, so they still share the first list. Variables whose sets
  // diverge hold separate lists: B and C differ by uno, and D and E differ by uno.
  EXPECT_EQ(d[0]->ValueLabels.get(), d[5]->ValueLabels.get());
  EXPECT_NE(d[1]->ValueLabels.get(), d[2]->ValueLabels.get());
  EXPECT_NE(d[3]->ValueLabels.get(), d[4]->ValueLabels.get());
}

// IsSpssFile accepts both $FL2 and $FL3 magic in either case, and rejects a magic cut short, other
// bytes and empty input.
TEST(DictionaryReader, MagicAndNoData) {
  const std::pair<std::string_view, bool> heads[] = {
      {"$fl2@(#) lower case magic", true}, {"$FL3@(#)", true}, {"PK\x03\x04 not spss", false}, {"$FL2@(#", false}, {"", false}};
  for (const auto& [head, spss] : heads)
    EXPECT_EQ(IsSpssFile(*TKUVByteSource::Borrow(head.data(), head.size())), spss) << head;

  SavBuilder b;
  b.vars = {{"X", 0}};
  // Without the terminating record the dictionary still loads, but DataStart is -1: there is no
  // data.
  b.terminate = false;
  TQOVSPSSVarList d;
  d.LoadFromFile(b.WriteTemp("noterm"));
  EXPECT_EQ(d.DataStart, -1);
}

TEST(DictionaryReader, DamagedFilesGiveClearErrors) {
  SavBuilder b;
  b.vars = {{"AGE", 0, 0, 8, "Age"}, {"NAME", 12}};
  b.labels.push_back({{{1, "One"}}, {1}});
  b.cases = {{Num(1), Str("a")}};
  auto good = b.Build();
  const std::string path = "damaged.sav";  // read from memory under that name
  // Fixes the message language before any error text is built in the loop.
  LangManager().SetLanguage("enu");

  // Every truncation inside the dictionary fails with the file's name.
  TQOVSPSSVarList ref;
  // The whole file is read once to learn DataStart, which bounds the cuts below.
  ref.LoadFromSource(*TKUVByteSource::Borrow(good.data(), good.size(), path));
  // Every length from 0 up to 8 bytes short of DataStart is tried, each as a fresh load.
  for (std::size_t cut = 0; cut < static_cast<std::size_t>(ref.DataStart) - 8; ++cut) {
    TQOVSPSSVarList d;
    try {
      d.LoadFromSource(*TKUVByteSource::Borrow(good.data(), cut, path));
      // A cut right after a complete record leaves a dictionary without data.
      EXPECT_EQ(d.DataStart, -1) << cut;
    } catch (const ESPSSFileError& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << cut;
      EXPECT_EQ(e.FileName(), path) << cut;
      // The byte named, when one is, lies within what the file holds.
      EXPECT_LE(e.Offset(), static_cast<std::int64_t>(cut)) << cut << ": " << e.what();
    }
  }

  // Hostile counts must fail fast, not allocate.
  auto patch = [&](std::size_t off, std::int32_t value) {
    auto bad = good;
    std::memcpy(bad.data() + off, &value, 4);
    TQOVSPSSVarList d;
    EXPECT_THROW(d.LoadFromSource(*TKUVByteSource::FromBytes(bad, path)), ESPSSFileError) << off;
  };
  patch(176 + 8, 0x7FFFFFFF - 1);             // variable label length of AGE
  std::size_t labelRec = 0;
  // Scans in 4-byte steps after the header for a type 3 word followed by a count of 1; the only
  // value-label record here holds one label.
  for (std::size_t i = 176; i + 8 < good.size(); i += 4)
    if (good[i] == 3 && good[i + 1] == 0 && good[i + 4] == 1 && good[i + 5] == 0 && good[i + 6] == 0) { labelRec = i; break; }
  ASSERT_NE(labelRec, 0u);
  patch(labelRec + 4, 0x7FFFFFFF);           // number of value labels
}

TEST(FormatValue, FieldFastPathMatchesFormatValue) {
  // Whatever the fast writers accept, they must render as FormatValue does:
  // right-aligned in the field, or alone.
  std::uint64_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return seed >> 11;
  };
  int accepted = 0;
  for (int i = 0; i < 300000; ++i) {
    // Decimals run 0 to 9 or 0 to 4, widths 1 to 24 or 1 to 12, and x is a whole number up to a
    // million scaled down by a power of ten. Every 7th draw is a tie at 2 decimals in [-0.5, 0.5),
    // and every 11th is a value up to 1e11 with up to 9 decimals.
    const int decimals = static_cast<int>(next() % (i % 2 ? 5 : 10));
    const int width = 1 + static_cast<int>(next() % (i % 3 ? 12 : 24));
    double x = static_cast<double>(static_cast<std::int64_t>(next() % 2000000) - 1000000) / std::pow(10.0, static_cast<double>(next() % 6));
    if (i % 7 == 0) x = static_cast<double>(next() % 1000) / 1000.0 - 0.5;  // ties at 2 decimals
    if (i % 11 == 0) x = static_cast<double>(static_cast<std::int64_t>(next() % 200000000000) - 100000000000) / std::pow(10.0, static_cast<double>(next() % 10));
    auto v = NumVar(width, decimals);
    char field[32];
    char text[32];
    const int n = FormatFixedText(x, width, decimals, text);
    // The two fast writers must refuse the same inputs: when the field writer refuses, the text
    // writer must have returned 0 characters.
    if (!FormatFixedField(x, width, decimals, field)) {
      ASSERT_EQ(n, 0) << x << " F" << width << "." << decimals;
      continue;
    }
    ++accepted;
    std::string expect = v->FormatValue(x);
    // An accepted field is exactly width bytes: FormatValue's text padded on the left with blanks.
    ASSERT_EQ(std::string(field, static_cast<std::size_t>(width)),
              std::string(static_cast<std::size_t>(width) - expect.size(), ' ') + expect)
        << x << " F" << width << "." << decimals;
    ASSERT_EQ(std::string(text, static_cast<std::size_t>(n)), expect) << x << " F" << width << "." << decimals;
  }
  // Checks that the fast path accepts a real share of the draws rather than refusing almost all of
  // them.
  EXPECT_GT(accepted, 50000);
}
