// The dictionary's description writers: the simple list and SPSS syntax.

#include <gtest/gtest.h>

#include <filesystem>

#include "export/ExportTestSupport.h"
#include "spss/QOVSPSS.h"

namespace {

void SetMissing(TQOVSPSSVar& v, std::vector<double> values, bool range = false) {
  v.MissingCount = static_cast<std::uint8_t>(values.size());
  v.MissingRange = range;
  for (std::size_t i = 0; i < values.size(); ++i) v.MissingValues[i] = DoubleToRaw(values[i]);
}

void AddLabel(TQOVSPSSVar& v, TSPSSRawValue value, std::string label, std::string stringValue = {}) {
  auto l = v.CreateValueLabel();
  l->Value = value;
  l->Label = std::move(label);
  l->StringValue = std::move(stringValue);
  v.ValueLabels->Add(std::move(l));
}

std::string Syntax(const TQOVSPSSVarList& dict, const std::string& name = "survey.sps", int flags = 14,
                   const std::string& ext = ".dat") {
  const std::string path = ExportTemp(name);
  dict.WriteSyntaxParts(path, ext, flags);
  return ReadFile(path);
}

}  // namespace

TEST(SyntaxWriter, TheNineLineExample) {
  auto dict = MakeDict({{"AGE", 3, false, 0, "Age"}, {"CITY", 20, true}});
  SetMissing(*dict->Items(0), {99});
  const std::string path = ExportTemp("survey.sps");
  dict->WriteSyntax(path, ".dat");
  EXPECT_EQ(ReadFile(path),
            "DATA LIST FILE='" + ExportTemp("survey.dat") +
                "' /AGE 1-3\r\n"
                "CITY 4-23 (A)\r\n"
                ".\r\n"
                "VARIABLE LABELS\r\n"
                " AGE 'Age'\r\n"
                ".\r\n"
                "MISSING VALUES\r\n"
                " AGE (99)\r\n"
                ".\r\n");
}

TEST(SyntaxWriter, DataListColumnsAndTypes) {
  auto dict = MakeDict({{"ONE", 1}, {"MONEY", 8, false, 2}, {"CODE", 3, true, 4}, {"N", 5}});
  EXPECT_EQ(Syntax(*dict, "cols.sps", 0),
            "DATA LIST FILE='" + ExportTemp("cols.dat") +
                "' /ONE 1\r\n"
                "MONEY 2-9 (2)\r\n"
                "CODE 10-12 (A)\r\n"
                "N 13-17\r\n"
                ".\r\n");
}

TEST(SyntaxWriter, RecordLengthOf1000UsesAFileHandle) {
  struct Case {
    int lastWidth;  // the first variable is 9 wide
    const char* syntaxName;
    std::string expectedStart;
  } cases[] = {
      {990, "short.sps", "DATA LIST FILE='" + ExportTemp("short.dat") + "' /A 1-9\r\n"},
      {991, "my.long.sps",
       "FILE HANDLE my /name='" + ExportTemp("my.long.dat") + "' /lrecl=1000.\r\nDATA LIST FILE=my /A 1-9\r\n"},
      // A file name that is no valid handle would stop the syntax.
      {991, "1st data-set.sps",
       "FILE HANDLE H1st_data_set /name='" + ExportTemp("1st data-set.dat") +
           "' /lrecl=1000.\r\nDATA LIST FILE=H1st_data_set /A 1-9\r\n"},
  };
  for (const Case& c : cases) {
    auto dict = MakeDict({{"A", 9}, {"B", c.lastWidth, true}});
    const std::string text = Syntax(*dict, c.syntaxName, 0);
    EXPECT_EQ(text.substr(0, c.expectedStart.size()), c.expectedStart) << text;
  }
}

TEST(SyntaxWriter, ApostrophesAreDoubledInLabelsAndPaths) {
  const std::string dir = ExportTemp("it's here");
  std::filesystem::create_directories(dir);
  auto dict = MakeDict({{"NAME", 6, true, 0, "O'Brien's"}, {"X", 2}});
  AddLabel(*dict->Items(0), TextToRaw("d'Or"), "gold 'or'", "d'Or");
  AddLabel(*dict->Items(1), DoubleToRaw(1), "it's one");
  const std::string path = dir + "/q.sps";
  dict->WriteSyntax(path, ".asc");
  EXPECT_EQ(ReadFile(path),
            "DATA LIST FILE='" + ExportTemp("it''s here") +
                "/q.asc' /NAME 1-6 (A)\r\n"
                "X 7-8\r\n"
                ".\r\n"
                "VARIABLE LABELS\r\n"
                " NAME 'O''Brien''s'\r\n"
                ".\r\n"
                "VALUE LABELS\r\n"
                " /NAME\r\n"
                "  'd''Or' 'gold ''or'''\r\n"
                " /X\r\n"
                "  1 'it''s one'\r\n"
                ".\r\n");
}

TEST(SyntaxWriter, MissingValuesOfEveryKind) {
  auto dict = MakeDict({{"D", 2}, {"R", 3, false, 1}, {"L", 8}, {"S", 4, true}, {"W", 1}, {"NONE", 2}});
  SetMissing(*dict->Items(0), {1, 2, 9});
  SetMissing(*dict->Items(1), {1, 5, 9}, true);
  SetMissing(*dict->Items(2), {LowestValue, 0}, true);
  dict->Items(3)->MissingCount = 2;
  dict->Items(3)->MissingValues[0] = TextToRaw("NA");
  dict->Items(3)->MissingValues[1] = TextToRaw("x'y");
  // Values wider than the field would print as asterisks, which no syntax reads.
  SetMissing(*dict->Items(4), {1, 10}, true);
  EXPECT_EQ(Syntax(*dict, "miss.sps", 8).substr(Syntax(*dict, "miss.sps", 0).size()),
            "MISSING VALUES\r\n"
            " D (1, 2, 9)\r\n"
            " /R (1.0 thru 5.0, 9.0)\r\n"
            " /L (LOWEST thru 0)\r\n"
            " /S ('NA', 'x''y')\r\n"
            " /W (1 thru 10)\r\n"
            ".\r\n");
}

TEST(SyntaxWriter, EmptySectionsLeaveNothing) {
  auto dict = MakeDict({{"A", 2}});
  const std::string dataList = "DATA LIST FILE='" + ExportTemp("empty.dat") + "' /A 1-2\r\n.\r\n";
  EXPECT_EQ(Syntax(*dict, "empty.sps"), dataList);
  // Only the flagged sections follow DATA LIST.
  dict->Items(0)->Label = "Label";
  SetMissing(*dict->Items(0), {9});
  EXPECT_EQ(Syntax(*dict, "empty.sps", 8), dataList + "MISSING VALUES\r\n A (9)\r\n.\r\n");
}

TEST(SyntaxWriter, ValueLabelsTooWideForTheFieldStayReadable) {
  auto dict = MakeDict({{"A", 2}, {"B", 8, false, 2}});
  AddLabel(*dict->Items(0), DoubleToRaw(12345), "big");
  AddLabel(*dict->Items(0), DoubleToRaw(7), "seven");
  AddLabel(*dict->Items(1), DoubleToRaw(0.5), "half");
  const std::string text = Syntax(*dict, "vl.sps", 4);
  EXPECT_NE(text.find("VALUE LABELS\r\n /A\r\n  12345 'big'\r\n  7 'seven'\r\n /B\r\n  .50 'half'\r\n.\r\n"),
            std::string::npos)
      << text;
}

TEST(DescriptionWriter, OneLinePerVariable) {
  auto dict = MakeDict({{"AGE", 3}, {"CITY", 20, true}, {"LONGTEXT", 1000, true}});
  const std::string path = ExportTemp("vars.txt");
  dict->WriteDescriptions(path);
  EXPECT_EQ(ReadFile(path), "AGE 3\r\nCITY 20\r\nLONGTEXT 1000\r\n");
  TQOVSPSSVarList empty;
  empty.WriteDescriptions(path);
  EXPECT_EQ(ReadFile(path), "");
}

TEST(DescriptionWriter, UnwritableFileNamesItself) {
  auto dict = MakeDict({{"AGE", 3}});
  const std::string path = ExportTemp("missing-folder/vars.sps");
  for (int form = 0; form < 2; ++form) {
    try {
      if (form == 0) dict->WriteDescriptions(path); else dict->WriteSyntax(path, ".dat");
      ADD_FAILURE() << "wrote into a missing folder";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
  }
}
