// Exporting a part of a file: chosen variables in their order, chosen cases in
// theirs, and variable descriptions of exactly what was written.

#include "export/PLIXExportPart.h"

#include <gtest/gtest.h>

#include "export/ExportTestSupport.h"
#include "export/PLIXExport.h"
#include "foundation/QOVLang.h"
#include "spss/PLIXData.h"

namespace {

// Builds the fixture that every test here reads: ID F5.0, NAME A10 and W F6.1, with case i holding
// ID i+1, NAME "n" followed by i+1, and W (i % 4) + 0.5.
SavBuilder Numbered(int count, int compression) {
  SavBuilder b;
  b.compression = compression;
  b.vars = {{"ID", 0, 0, 5}, {"NAME", 10}, {"W", 0, 1, 6}};
  // W cycles 0.5, 1.5, 2.5, 3.5, so IDs 4, 8 and 12 share W 3.5. The sort test below relies on
  // these ties.
  for (int i = 0; i < count; ++i)
    b.cases.push_back({Num(i + 1), Str("n" + std::to_string(i + 1)), Num((i % 4) + 0.5)});
  return b;
}

// Only the file name and the header row are set. The format stays at its default, which is
// tab-separated.
TPLIXExportSettings Tab(const std::string& name) {
  TPLIXExportSettings s;
  s.DataFileName = ExportTemp(name);
  s.DataHeaderRow = false;
  return s;
}

}  // namespace

TEST(ExportPart, VariablesInTheOrderChosenWithTheirSyntax) {
  const std::string sav = Numbered(3, 1).WriteTemp("partvars");
  TPLIXData doc(sav);
  TPLIXExportSettings s = Tab("partvars.asc");
  s.DataFormat = 2;
  s.ExportVars = true;
  s.VarsFormat = 1;
  s.VarsFileName = ExportTemp("partvars.sps");
  // The list is taken in the order written, so NAME comes before ID although the dictionary holds
  // them the other way round.
  s.Part.Variables = ParseVariableList("name, id", doc.Dictionary());
  DoExport(s, doc, sav, {});
  // Each fixed line is NAME padded to 10 columns, then ID right-aligned in 5. For example, "n1"
  // plus 8 blanks plus "    1" gives 15 characters.
  EXPECT_EQ(ReadFile(s.DataFileName), "n1            1\r\nn2            2\r\nn3            3\r\n");
  const std::string syntax = ReadFile(s.VarsFileName);
  // The syntax lays out the part's columns from 1 in the chosen order, and the unchosen W does not
  // appear at all.
  EXPECT_NE(syntax.find("/NAME 1-10 (A)\r\n ID 11-15\r\n."), std::string::npos) << syntax;
  EXPECT_EQ(syntax.find(" W "), std::string::npos) << syntax;
}

// Any order of cases, gathered through windows of every size (one case, a
// few, the whole order) over each kind of compression, writes the cases in
// that order, with the values their fields cannot hold (every tenth ID is
// too wide for its F5.0 field).
TEST(ExportPart, CasesInAnyOrderThroughWindowsOfAnySize) {
  const int count = 200;
  for (int compression : {0, 1, 2}) {
    SavBuilder b = Numbered(count, compression);
    // Cases 0, 10, 20 and so on get IDs of seven digits, such as 1000001, which cannot fit F5.0.
    for (int i = 0; i < count; i += 10) b.cases[static_cast<std::size_t>(i)][0] = Num(1000000 + i + 1);
    const std::string sav = b.WriteTemp("partorder" + std::to_string(compression));
    TPLIXData doc(sav);
    TPLIXCaseOrder order;
    // i runs over 0, 3, …, 198, which gives 67 entries. Since 37 and 200 share no factor, the
    // indices are distinct. For example, i=3 gives 111 and i=6 gives 22. The other 133 cases are
    // never read.
    for (int i = 0; i < count; i += 3) order.push_back((i * 37) % count);  // scattered, some left out
    std::string expected;
    // An index divisible by 10 is one of the widened cases. Index 0, for example, expects 1000001.
    for (std::int64_t c : order) expected += std::to_string(c % 10 == 0 ? 1000000 + c + 1 : c + 1) + "\r\n";
    // The window sizes are one case, a few cases, one short of the whole order, exactly the order,
    // and far more than the order.
    for (std::size_t windowCases : {std::size_t(1), std::size_t(7), order.size() - 1, order.size(), std::size_t(1000)}) {
      TPLIXExportPart part;
      part.Variables = {0};
      part.Cases = std::make_shared<const TPLIXCaseOrder>(order);
      auto whole = CopyOf(doc.Dictionary());
      auto partDictionary = PartDictionary(*whole, part.Variables);
      TKUVReaderSPSS reader;
      reader.SetDictionary(whole.get());
      reader.SetSource(&doc.Source());
      std::string got;
      std::vector<double> progress;
      const std::int64_t n = ReadPart(
          part, reader, *whole, *partDictionary,
          [&](std::string_view line, std::span<const TKUVWideValue> wide) {
            // Drops the CRLF and the blanks of the right-aligned field. A value too wide for its
            // field also arrives in the wide span, and its full text replaces the field.
            std::string_view field = line.substr(0, line.size() - 2);
            while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
            if (!wide.empty()) field = wide.front().Text;
            got += std::string(field) + "\r\n";
          },
          [&](double f) { progress.push_back(f); },
          windowCases * (static_cast<std::size_t>(partDictionary->RecordWidth()) + 2));  // lines of the part's fields
      EXPECT_EQ(n, static_cast<std::int64_t>(order.size()));
      EXPECT_EQ(got, expected) << "compression " << compression << ", window " << windowCases;
      ASSERT_FALSE(progress.empty());
      EXPECT_LE(progress.back(), 1.0);
    }
  }
}

TEST(ExportPart, FilterAndSortFromTheRequest) {
  const std::string sav = Numbered(12, 1).WriteTemp("partrequest");
  TPLIXData doc(sav);
  TPLIXPartRequest request;
  request.Variables = "ID,W";
  request.Where = "W > 1 and ID <> 2";
  request.Sort = "W:desc,ID:desc";
  TPLIXExportSettings s = Tab("partrequest.tab");
  // The request holds a comma list of names, a Where expression, and sort keys, each optionally
  // followed by :desc.
  s.Part = MakeExportPart(doc, request);
  DoExport(s, doc, sav, {});
  // W is 3.5 for IDs 4, 8, 12; 2.5 for 3, 7, 11; 1.5 for 2, 6, 10 (2 left out).
  EXPECT_EQ(ReadFile(s.DataFileName),
            "12\t3.5\r\n8\t3.5\r\n4\t3.5\r\n11\t2.5\r\n7\t2.5\r\n3\t2.5\r\n10\t1.5\r\n6\t1.5\r\n");
}

TEST(ExportPart, AFilterThatSelectsNothingWritesAHeaderOnly) {
  const std::string sav = Numbered(5, 1).WriteTemp("partnone");
  TPLIXData doc(sav);
  TPLIXPartRequest request;
  request.Where = "ID > 100";
  TPLIXExportSettings s = Tab("partnone.tab");
  s.DataHeaderRow = true;
  s.Part = MakeExportPart(doc, request);
  DoExport(s, doc, sav, {});
  // With no variables requested, the header lists all three, even though no case passes the
  // filter.
  EXPECT_EQ(ReadFile(s.DataFileName), "ID\tNAME\tW\r\n");
}

// The part's dictionary keeps the weight where its variable goes with it.
TEST(ExportPart, PartDictionaryLaysOutAndKeepsTheWeight) {
  SavBuilder b = Numbered(1, 1);
  // Inserting LONG A20 first shifts ID, NAME and W to indices 1 to 3. The next line gives each
  // case the matching string value.
  b.vars.insert(b.vars.begin(), SavVar("LONG", 20));
  for (SavCase& c : b.cases) c.insert(c.begin(), Str("x"));
  TPLIXData doc(b.WriteTemp("partweight"));
  TQOVSPSSVarList& dict = doc.Dictionary();
  dict.WeightIndex = 7;  // LONG takes segments 1-3, ID 4, NAME 5-6, W 7
  ASSERT_EQ(dict.WeightVariableIndex(), 3);
  // The part holds W, then ID, laid out from column 1 with no gap. Because W goes with the part,
  // the weight becomes the part's variable 0.
  auto part = PartDictionary(dict, {3, 1});
  ASSERT_EQ(part->Count(), 2u);
  EXPECT_EQ(part->Items(0)->Position, 1);
  EXPECT_EQ(part->Items(1)->Position, 1 + part->Items(0)->Width);
  EXPECT_EQ(part->WeightVariableIndex(), 0);
  // A part without the weight variable has no weight, which is reported as -1.
  EXPECT_EQ(PartDictionary(dict, {1, 2})->WeightVariableIndex(), -1);
}

TEST(ParseVariableList, NamesAnyCaseInOrderAndErrors) {
  TPLIXData doc(Numbered(1, 1).WriteTemp("partlist"));
  LangManager().SetLanguage("ENU");
  // Names match in any case, blanks around them are ignored, and the indices come back in the
  // order listed.
  EXPECT_EQ(ParseVariableList("w,Name , ID", doc.Dictionary()), (std::vector<int>{2, 1, 0}));
  try {
    ParseVariableList("ID,AGE", doc.Dictionary());
    FAIL();
  } catch (const EPLIXUnknownVariable& e) {
    EXPECT_EQ(e.Name(), "AGE");
  }
  // The same name twice, in different case, is refused. So is an empty name after a trailing
  // comma.
  EXPECT_THROW(ParseVariableList("ID,id", doc.Dictionary()), EPLIXRequestError);
  EXPECT_THROW(ParseVariableList("ID,", doc.Dictionary()), EPLIXRequestError);
}
