// Finding a text among the values: the cell's text as the grid shows it (or
// the value), letter case folded for any alphabet, and the walk from a cell
// to the next match in file order and in a view order, both ways, wrapping,
// across block edges, stopped from another thread.

#include "spss/PLIXFind.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <thread>

#include "foundation/QOVStrings.h"
#include "spss/PLIXData.h"
#include "spss/QOVSPSSNumbers.h"
#include "support/Csv.h"
#include "support/SavBuilder.h"

namespace {

// 1 Jan 2000 in SPSS's seconds since 14 Oct 1582.
constexpr double kYear2000 = 13166064000.0;

// ID F8.0, SEX F1.0 labelled, INCOME COMMA10.2, BORN ADATE10, CITY A20.
SavBuilder Survey(int count, int compression = 1) {
  SavBuilder b;
  b.compression = compression;
  b.vars = {{"ID", 0, 0, 8}, {"SEX", 0, 0, 1}, {"INCOME", 0, 2, 10}, {"BORN", 0, 0, 10}, {"CITY", 20}};
  b.vars[2].formatType = kFormatCOMMA;
  b.vars[3].formatType = kFormatADATE;
  b.labels = {{{{1, "Male"}, {2, "Female"}}, {2}}};
  const char* cities[] = {"Warszawa", "Kraków", "ŁÓDŹ", "Gdańsk", ""};
  for (int i = 0; i < count; ++i)
    b.cases.push_back({Num(i + 1), i % 11 == 0 ? Sys() : Num(1 + i % 2), Num(1000 + i * 0.5),
                       Num(kYear2000 + 86400.0 * i), Str(cities[i % 5])});
  return b;
}

TPLIXFindHit Find(TPLIXData& doc, TPLIXFindOptions options, std::int64_t row, int variable, bool backward = false,
                  const TPLIXCaseOrder* order = nullptr, std::size_t block = 4096) {
  TPLIXFind find(doc.Dictionary(), doc.Source(), std::move(options));
  find.Indexed = doc.Reader();
  find.Order = order;
  find.BlockCases = block;
  return find.Next(row, variable, backward);
}

TPLIXFindOptions Text(std::string text) {
  TPLIXFindOptions o;
  o.Text = std::move(text);
  return o;
}

}  // namespace

TEST(FindFoldCase, LettersOfAnyAlphabetAndBytesThatAreNotText) {
  const std::pair<std::string, std::string> rows[] = {
      {"ŁÓDŹ", "łódź"},          {"Zażółć GĘŚLĄ jaźń", "zażółć gęślą jaźń"},
      {"ÄÖÜ Straße", "äöü straße"}, {"ΣΟΦΙΑ", "σοφια"},
      {"МОСКВА", "москва"},        {"ABC-123 xyz", "abc-123 xyz"},
      {"\xFF" "A\xC3", "\xFF" "a\xC3"},  // not UTF-8: kept as it is
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(FoldCaseUtf8(in), out) << in;
}

// One cell at a time: what each option makes of the same values.
TEST(Find, CellTextsByTheOptions) {
  TPLIXData doc(Survey(12).WriteTemp("findcells"));
  doc.Scan(nullptr);
  struct TRow {
    const char* Name;
    TPLIXFindOptions Options;
    std::int64_t Case;
    int Variable;
  };
  auto opts = [](std::string text, int variable, bool whole, bool matchCase, bool shown, bool labels) {
    TPLIXFindOptions o;
    o.Text = std::move(text);
    o.Variable = variable;
    o.WholeCell = whole;
    o.MatchCase = matchCase;
    o.ShownText = shown;
    o.Labels = labels;
    return o;
  };
  const TRow rows[] = {
      {"shown number with separators", opts("1,002.50", -1, true, false, true, false), 5, 2},
      {"value of the same number", opts("1002.5", -1, true, false, false, false), 5, 2},
      {"separators are no value", opts("1,002.50", -1, false, false, false, false), -1, -1},
      {"date as shown", opts("01/04/2000", -1, true, false, true, false), 3, 3},
      {"date as value is still a date", opts("01/04/2000", -1, true, false, false, false), 3, 3},
      {"label when labels shown", opts("female", -1, true, false, true, true), 1, 1},
      {"no label without labels", opts("female", -1, false, false, true, false), -1, -1},
      {"labels on: code not shown", opts("2", 1, true, false, true, true), -1, -1},
      {"labels off: code", opts("2", 1, true, false, true, false), 1, 1},
      {"folded Polish letters", opts("łódź", -1, true, false, true, false), 2, 4},
      {"match case refuses", opts("łódź", -1, true, true, true, false), -1, -1},
      {"match case accepts", opts("ŁÓDŹ", -1, true, true, true, false), 2, 4},
      {"part of a text", opts("ańs", -1, false, false, true, false), 3, 4},
      {"whole cell refuses a part", opts("ańs", -1, true, false, true, false), -1, -1},
      {"blank around the text typed", opts(" gdańsk ", -1, true, false, true, false), 3, 4},
      {"empty whole cell finds system-missing", opts("", 1, true, false, true, false), 0, 1},
      {"empty whole cell finds an empty string", opts("", 4, true, false, true, false), 4, 4},
      {"empty part finds nothing", opts("", -1, false, false, true, false), -1, -1},
      {"one variable only", opts("1", 0, true, false, true, false), 0, 0},
      {"letters never in a number", opts("kr", -1, false, false, true, false), 1, 4},
  };
  for (const TRow& r : rows) {
    const TPLIXFindHit hit = Find(doc, r.Options, 0, -1);
    EXPECT_EQ(hit.Found, r.Case >= 0) << r.Name;
    if (r.Case >= 0) {
      EXPECT_EQ(hit.Case, r.Case) << r.Name;
      EXPECT_EQ(hit.Variable, r.Variable) << r.Name;
    }
  }
}

// A file in Windows-1250: its bytes are found by the UTF-8 the user types.
TEST(Find, TextsOfTheFilesEncoding) {
  SavBuilder b;
  b.encoding = "WINDOWS-1250";
  b.characterCode = 1250;
  b.vars = {{"CITY", 8}};
  b.cases = {{Str("Krak\xF3w")}, {Str("\xA3\xD3" "D\x8F")}};
  TPLIXData doc(b.WriteTemp("find1250"));
  doc.Scan(nullptr);
  const TPLIXFindHit hit = Find(doc, Text("łódź"), 0, -1);
  ASSERT_TRUE(hit.Found);
  EXPECT_EQ(hit.Case, 1);
  EXPECT_TRUE(Find(doc, Text("ków"), 1, -1).Found);
}

// The walk against a plain one over every cell's match, in file order and in
// view orders, forward and backward, from starts at block edges, with blocks
// that split the file unevenly and a hit in the last block only.
TEST(Find, WalkAgreesWithEveryCellLookedAt) {
  const int count = 1000;
  TPLIXData doc(Survey(count, 2).WriteTemp("findwalk"));
  doc.Scan(nullptr);
  const int vars = doc.VariableCount();
  // "99" is in IDs 99, 199, 990..999 (variable 0), in incomes such as 1,049.50, and nowhere else.
  for (const std::string& needle : {std::string("99"), std::string("1000"), std::string("łÓdŹ")}) {
    TPLIXFindOptions options = Text(needle);
    // Every cell's match, by the cell matcher itself.
    std::vector<std::vector<bool>> match(count, std::vector<bool>(static_cast<std::size_t>(vars)));
    {
      TPLIXFind cells(doc.Dictionary(), doc.Source(), options);
      TPLIXCaseScan scan(doc.Dictionary(), doc.Source(), cells.Variables());
      scan.OnBlock = [&](const TPLIXCaseBlock& block) {
        for (std::size_t r = 0; r < block.Count; ++r)
          for (int c = 0; c < vars; ++c)
            match[static_cast<std::size_t>(block.First) + r][static_cast<std::size_t>(c)] =
                block.IsString(static_cast<std::size_t>(c)) ? cells.MatchesString(static_cast<std::size_t>(c), block.Text(static_cast<std::size_t>(c), r))
                                                            : cells.MatchesNumber(static_cast<std::size_t>(c), block.Number(static_cast<std::size_t>(c), r));
      };
      scan.Run();
    }
    TPLIXCaseOrder identity(count);
    std::iota(identity.begin(), identity.end(), 0);
    TPLIXCaseOrder shuffled;  // every third case, in a mixed order
    for (int k = 0; k < count; k += 3) shuffled.push_back(k);
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    const TPLIXCaseOrder* const orders[] = {nullptr, &identity, &shuffled};
    for (const TPLIXCaseOrder* order : orders) {
      const std::int64_t rows = order ? static_cast<std::int64_t>(order->size()) : count;
      auto caseOf = [&](std::int64_t row) { return order ? (*order)[static_cast<std::size_t>(row)] : row; };
      // The plain walk: cell after cell in reading order, once round.
      auto expect = [&](std::int64_t row, int variable, bool backward) {
        std::int64_t r = row;
        int v = variable;
        bool wrapped = false;
        const int cells = static_cast<int>(rows * vars) + vars + 1;
        for (int step = 0; step < cells; ++step) {
          v += backward ? -1 : 1;
          if (v >= vars || v < 0) {
            r += backward ? -1 : 1;
            v = backward ? vars - 1 : 0;
            if (r >= rows || r < 0) {
              r = backward ? rows - 1 : 0;
              wrapped = true;
            }
          }
          if (match[static_cast<std::size_t>(caseOf(r))][static_cast<std::size_t>(v)]) return TPLIXFindHit{true, r, caseOf(r), v, wrapped};
        }
        return TPLIXFindHit{};
      };
      const std::int64_t starts[] = {0, 63, 64, 127, rows / 2, rows - 2, rows - 1};
      for (std::int64_t start : starts)
        for (int variable : {0, 2, vars - 1})
          for (bool backward : {false, true}) {
            const TPLIXFindHit want = expect(start, variable, backward);
            const TPLIXFindHit got = Find(doc, options, start, variable, backward, order, 64);
            const std::string where = needle + (order ? order == &identity ? " identity" : " shuffled" : " file") + " from " +
                                      std::to_string(start) + "/" + std::to_string(variable) + (backward ? " back" : "");
            ASSERT_EQ(got.Found, want.Found) << where;
            if (!want.Found) continue;
            EXPECT_EQ(got.Row, want.Row) << where;
            EXPECT_EQ(got.Case, want.Case) << where;
            EXPECT_EQ(got.Variable, want.Variable) << where;
            EXPECT_EQ(got.Wrapped, want.Wrapped) << where;
          }
    }
  }
}

// The only match is in the last, short block; from it, the next is itself
// after a wrap; a text nowhere is not found, also backward.
TEST(Find, LastBlockWrapAndNotFound) {
  const int count = 10000;  // blocks of 4096: the last holds 1808 cases
  TPLIXData doc(Survey(count).WriteTemp("findlast"));
  doc.Scan(nullptr);
  TPLIXFindOptions id = Text("9999");
  id.Variable = 0;
  id.WholeCell = true;
  TPLIXFindHit hit = Find(doc, id, 0, 0);
  ASSERT_TRUE(hit.Found);
  EXPECT_EQ(hit.Case, 9998);
  EXPECT_FALSE(hit.Wrapped);
  hit = Find(doc, id, 9998, 0);
  ASSERT_TRUE(hit.Found);
  EXPECT_EQ(hit.Case, 9998);
  EXPECT_TRUE(hit.Wrapped);
  hit = Find(doc, id, 5, 0, true);
  ASSERT_TRUE(hit.Found);
  EXPECT_EQ(hit.Case, 9998);
  EXPECT_TRUE(hit.Wrapped);
  for (bool backward : {false, true}) EXPECT_FALSE(Find(doc, Text("Poznań"), 4000, 2, backward).Found);
}

// A hit just after the start reads one block, not the file.
TEST(Find, AHitNearTheStartReadsLittle) {
  TPLIXData doc(Survey(20000).WriteTemp("findnear"));
  doc.Scan(nullptr);
  TPLIXFind find(doc.Dictionary(), doc.Source(), Text("Kraków"));
  find.Indexed = doc.Reader();
  find.BlockCases = 256;
  const TPLIXFindHit hit = find.Next(10000, 4);
  ASSERT_TRUE(hit.Found);
  EXPECT_EQ(hit.Case, 10001);
  EXPECT_LE(find.CasesRead(), 256);
}

// Without the document's index a search makes its own; a stop from another
// thread ends a search with EKUVStopped, and the object stays stopped.
TEST(Find, OwnIndexAndStop) {
  TPLIXData doc(Survey(30000).WriteTemp("findstop"));
  TPLIXFind own(doc.Dictionary(), doc.Source(), Text("29990"));
  const TPLIXFindHit hit = own.Next(0, -1);
  ASSERT_TRUE(hit.Found);
  EXPECT_EQ(hit.Case, 29989);

  TPLIXFind find(doc.Dictionary(), doc.Source(), Text("nowhere"));
  find.BlockCases = 64;
  std::atomic<int> progress{0};
  find.OnProgress = [&](double) {
    if (++progress == 3) {
      std::thread stopper([&find] { find.Stop(); });
      stopper.join();
    }
  };
  EXPECT_THROW(find.Next(0, -1), EKUVStopped);
  EXPECT_THROW(find.Next(0, -1), EKUVStopped);
}

// A column of numbers is skipped, without formatting its values, when the
// text has a character that no number's text in its format holds: the texts
// of every such format hold only the characters that test allows (Z, whose
// last digit carries the sign as a letter, is not one of them).
TEST(Find, NumberTextsHoldOnlyNumberCharacters) {
  const int types[] = {kFormatF, kFormatCOMMA, kFormatDOT, kFormatDOLLAR, kFormatPCT, kFormatE, kFormatN};
  const double values[] = {0, -0.5, 1e15, -1234567.891, 1e-300, 1e300, -1e300, 99.995, 0.001, 123456789012.0, 7, LowestValue, HighestValue};
  for (int type : types)
    for (int width : {1, 3, 8, 12, 40})
      for (int decimals : {0, 2, 16})
        for (double x : values) {
          if (decimals >= width) continue;
          for (TNumberFit fit : {TNumberFit::Whole, TNumberFit::AsFormat}) {
            const std::string text = FormatNumber({type, width, decimals}, x, fit);
            EXPECT_EQ(text.find_first_not_of("0123456789.,-+Ee$% *"), std::string::npos)
                << type << " " << width << "." << decimals << " " << x << ": " << text;
          }
          char shortest[32];
          const std::string plain(shortest, ShortestNumberTo(x, shortest));
          EXPECT_EQ(plain.find_first_not_of("0123456789.-+E"), std::string::npos) << plain;
        }
}

// A text of digits skips the values with too few digits for it without
// making their text: the answers are those of the texts themselves, for
// values that fit their width, that round up a digit, and that do not fit.
TEST(Find, DigitsSkipValuesAsTheTextsWould) {
  SavBuilder b;
  b.vars = {{"F0", 0, 0, 8}, {"F2", 0, 2, 8}, {"C", 0, 2, 10}, {"D", 0, 2, 12}, {"P", 0, 1, 6}, {"DT", 0, 2, 9}, {"N", 0, 0, 3}};
  const int types[] = {kFormatF, kFormatF, kFormatCOMMA, kFormatDOLLAR, kFormatPCT, kFormatDOT, kFormatF};
  for (std::size_t i = 0; i < b.vars.size(); ++i) b.vars[i].formatType = types[i];
  b.cases = {{Num(0), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0)}};
  TPLIXData doc(b.WriteTemp("finddigits"));
  std::vector<double> values = {0, 0.5, -0.5, 9.995, 99.995, 999.5, 9999.5, 99999.5, 999999.995, -1234.5, 1e7, 12345678,
                                123456789, 1234567890123.0, 0.004, 5000000, -99999999, 1e-300};
  std::mt19937 random(3);
  for (int i = 0; i < 300; ++i)
    values.push_back(std::ldexp(std::uniform_real_distribution<double>(-1, 1)(random), std::uniform_int_distribution<int>(-8, 40)(random)));
  for (const char* needle : {"1", "12", "123", "1234", "99", "00", "000", "5000000", "123456789", "99999999"})
    for (bool whole : {false, true}) {
      TPLIXFindOptions options = Text(needle);
      options.WholeCell = whole;
      TPLIXFind find(doc.Dictionary(), doc.Source(), options);
      for (std::size_t c = 0; c < b.vars.size(); ++c)
        for (double x : values) {
          const std::string text = ShownNumber(*doc.Dictionary()[c], x);
          const bool want = whole ? text == needle : text.find(needle) != std::string::npos;
          EXPECT_EQ(find.MatchesNumber(c, x), want) << needle << " in " << text << " (" << x << ", column " << c << ")";
        }
    }
}

// Real files: a cell's text as PSPP shows it in its print format (strings,
// numbers, dates, times) is found whole in its column, at the first case
// where PSPP shows that text.
TEST(Find, CorpusCellsAsPsppShowsThem) {
  const std::string corpus = TABULIX_CORPUS_DIR;
  int checked = 0;
  for (const char* rel : {"public/Roche__pyreadstat/sample.sav", "public/Roche__pyreadstat/sample.zsav",
                          "public/Roche__pyreadstat/sample_large.sav", "public/Roche__pyreadstat/sample_missing.sav",
                          "public/Roche__pyreadstat/simple_alltypes.sav"}) {
    const std::string ref = corpus + "/refs/" + rel + ".pspp-fmt.csv";
    const auto rows = ParseCsv(ReadTextFile(ref));
    ASSERT_GT(rows.size(), 1u) << ref;
    TPLIXData doc(corpus + "/" + rel);
    doc.Scan(nullptr);
    ASSERT_EQ(rows[0].size(), static_cast<std::size_t>(doc.VariableCount())) << rel;
    auto text = [&rows](std::size_t r, std::size_t c) { return std::string(TrimControl(rows[r][c])); };
    for (std::size_t c = 0; c < rows[0].size(); ++c)
      for (std::size_t r : {std::size_t(1), rows.size() / 2, rows.size() - 1}) {
        const std::string needle = text(r, c);
        if (needle.empty()) continue;
        std::size_t first = 1;
        while (text(first, c) != needle) ++first;
        TPLIXFindOptions options = Text(needle);
        options.WholeCell = true;
        options.MatchCase = true;
        options.Variable = static_cast<int>(c);
        const TPLIXFindHit hit = Find(doc, options, 0, -1);
        ASSERT_TRUE(hit.Found) << rel << " " << rows[0][c] << ": " << needle;
        EXPECT_EQ(hit.Case, static_cast<std::int64_t>(first - 1)) << rel << " " << rows[0][c] << ": " << needle;
        ++checked;
      }
  }
  EXPECT_GT(checked, 50);
}

// A long pass is searched on two threads, cut at a block's edge: a lone hit
// on either side of the cut, at either end or nowhere is found as one thread
// finds it, forward and backward, and across the wrap.
TEST(Find, TwoHalvesOfAPassMeetAtTheCut) {
  const int count = 1000;  // blocks of 10 from case 0: the later half starts at case 500
  TPLIXData doc(Survey(count, 1).WriteTemp("findhalves"));
  doc.Scan(nullptr);
  for (const int k : {0, 499, 500, 509, 999, -1}) {
    TPLIXFindOptions id = Text(std::to_string(k + 1));
    id.Variable = 0;
    id.WholeCell = true;
    for (bool backward : {false, true})
      for (std::int64_t start : {std::int64_t(0), std::int64_t(999), std::int64_t(250), std::int64_t(750)}) {
        const TPLIXFindHit one = Find(doc, id, start, -1, backward, nullptr, 100000);
        const TPLIXFindHit two = Find(doc, id, start, -1, backward, nullptr, 10);
        const std::string where = std::to_string(k) + " from " + std::to_string(start) + (backward ? " back" : "");
        ASSERT_EQ(two.Found, k >= 0) << where;
        EXPECT_EQ(two.Found, one.Found) << where;
        EXPECT_EQ(two.Case, one.Case) << where;
        EXPECT_EQ(two.Wrapped, one.Wrapped) << where;
      }
  }
}

// In a view order the matching cases are marked on two threads; a stop
// while they are being marked reaches both and the search ends with
// EKUVStopped.
TEST(Find, StopWhileMarkingAViewOrder) {
  TPLIXData doc(Survey(30000).WriteTemp("findmarkstop"));
  doc.Scan(nullptr);
  TPLIXCaseOrder order(30000);
  std::iota(order.begin(), order.end(), 0);
  TPLIXFind find(doc.Dictionary(), doc.Source(), Text("nowhere"));
  find.Indexed = doc.Reader();
  find.Order = &order;
  find.BlockCases = 64;
  std::atomic<int> progress{0};
  find.OnProgress = [&](double) {
    if (++progress == 3) find.Stop();
  };
  EXPECT_THROW(find.Next(0, -1), EKUVStopped);
  EXPECT_LT(find.CasesRead(), 30000);
}
