// The dictionary's description writers: the simple list and SPSS syntax.

#include <gtest/gtest.h>

#include <filesystem>

#include "export/ExportTestSupport.h"
#include "spss/QOVSPSS.h"

namespace {

// Stores each value as raw bits and the count as a byte. With range set, the first two values are
// the range ends and a third is a lone value: {1, 5, 9} on a one-decimal field gives "1.0 thru
// 5.0, 9.0" in MissingValues below.
void SetMissing(TQOVSPSSVar& v, std::vector<double> values, bool range = false) {
  v.MissingCount = static_cast<std::uint8_t>(values.size());
  v.MissingRange = range;
  for (std::size_t i = 0; i < values.size(); ++i) v.MissingValues[i] = DoubleToRaw(values[i]);
}

// The label comes from the variable's own factory and goes into its editable list. StringValue is
// filled only for string variables; numeric labels leave it empty and rely on the raw value.
void AddLabel(TQOVSPSSVar& v, TSPSSRawValue value, std::string label, std::string stringValue = {}) {
  auto l = v.CreateValueLabel();
  l->Value = value;
  l->Label = std::move(label);
  l->StringValue = std::move(stringValue);
  v.EditValueLabels().Add(std::move(l));
}

// Writes the syntax to a temporary file and returns its text. The data file is named from the
// syntax name with ext, so "survey.sps" with ".dat" names survey.dat. The flags select the
// optional sections after DATA LIST: 2 gives VARIABLE LABELS, 4 VALUE LABELS and 8 MISSING VALUES,
// so the default 14 (2+4+8) gives all three. An empty TQOVSyntaxData gives a fixed-column DATA
// LIST.
std::string Syntax(const TQOVSPSSVarList& dict, const std::string& name = "survey.sps", int flags = 14,
                   const std::string& ext = ".dat", const TQOVSyntaxData& data = {}) {
  const std::string path = ExportTemp(name);
  dict.WriteSyntaxParts(path, ext, flags, data);
  return ReadFile(path);
}

// Every complete syntax expectation starts with these bytes, the byte-order mark.
const std::string kBom = "\xEF\xBB\xBF";

}  // namespace

// The dictionary's display properties and formats reach the syntax where they
// differ from those DATA LIST gives: levels, roles, widths, alignments, and
// print and write formats apart where they differ.
TEST(SyntaxWriter, DisplayPropertiesAndBothFormats) {
  // Each spec gives name, width, whether it is a string, decimals and, when present, label.
  auto dict = MakeDict({{"ID", 4, false}, {"INCOME", 10, false, 2}, {"NOTE", 40, true}, {"W", 8, false, 3}});
  TQOVSPSSVar& id = *dict->Items(0);
  TQOVSPSSVar& income = *dict->Items(1);
  TQOVSPSSVar& note = *dict->Items(2);
  TQOVSPSSVar& w = *dict->Items(3);
  id.Measure = kMeasureNominal;
  income.Measure = kMeasureScale;
  note.Measure = kMeasureNominal;
  income.Role = kRoleTarget;
  note.Role = kRoleNone;
  w.Role = kRoleTarget;
  note.DisplayWidth = 20;
  id.Alignment = 2;
  // The commas chain three assignments into one statement.
  income.PrintType = kFormatDOLLAR, income.PrintWidth = 12, income.PrintDecimals = 2;
  income.WriteType = kFormatF, income.WriteWidth = 10, income.WriteDecimals = 2;
  w.PrintType = kFormatF, w.PrintWidth = 10, w.PrintDecimals = 3;
  w.WriteType = kFormatF, w.WriteWidth = 8, w.WriteDecimals = 3;
  // Flags 0 still yields these sections, because display properties do not depend on the flags.
  const std::string text = Syntax(*dict, "props.sps", 0);
  // ID has equal print and write formats, so plain FORMATS covers it. INCOME and W differ, so each
  // gets PRINT and WRITE FORMATS instead. NOTE is a string and gets no format.
  const std::string want =
      "FORMATS ID (F4.0)\r\n.\r\n"
      "PRINT FORMATS INCOME (DOLLAR12.2)\r\n W (F10.3)\r\n.\r\n"
      "WRITE FORMATS INCOME (F10.2)\r\n W (F8.3)\r\n.\r\n"
      "VARIABLE LEVEL\r\n ID NOTE (NOMINAL)\r\n /INCOME (SCALE)\r\n.\r\n"
      "VARIABLE ROLE\r\n /TARGET INCOME W\r\n /NONE NOTE\r\n.\r\n"
      "VARIABLE WIDTH\r\n NOTE (20)\r\n.\r\n"
      "VARIABLE ALIGNMENT\r\n ID (CENTER)\r\n.\r\n";
  // A search rather than equality, because the DATA LIST before these sections is not checked
  // here.
  EXPECT_NE(text.find(want), std::string::npos) << text;
}

// The example of nine lines, mended so that it runs when the file is run
// directly (batch mode: a line at column 1 starts a command) and gives the
// display formats; its texts are UTF-8 behind a byte-order mark.
TEST(SyntaxWriter, TheExampleRunsInBothSyntaxModes) {
  auto dict = MakeDict({{"AGE", 3, false, 0, "Age"}, {"CITY", 20, true}});
  // 99 becomes AGE's single discrete missing value.
  SetMissing(*dict->Items(0), {99});
  const std::string path = ExportTemp("survey.sps");
  dict->WriteSyntax(path, ".dat");
  EXPECT_EQ(ReadFile(path),
            kBom + "DATA LIST FILE='" + ExportTemp("survey.dat") +
                "' /AGE 1-3\r\n"
                " CITY 4-23 (A)\r\n"
                ".\r\n"
                "FORMATS AGE (F3.0)\r\n"
                ".\r\n"
                "VARIABLE LABELS\r\n"
                " AGE 'Age'\r\n"
                ".\r\n"
                "MISSING VALUES\r\n"
                " AGE (99)\r\n"
                ".\r\n");
}

// Columns never imply decimals: a value too wide for its field is written
// without them, and a reader must not divide it back. Decimals and dates are
// display formats instead.
TEST(SyntaxWriter, DataListColumnsAndTypes) {
  // CODE is a string, so its decimals of 4 produce no numeric format.
  auto dict = MakeDict({{"ONE", 1}, {"MONEY", 8, false, 2}, {"CODE", 3, true, 4}, {"N", 5}, {"WHEN", 12}});
  dict->Items(4)->PrintType = 23;  // ADATE10
  dict->Items(4)->PrintWidth = 10;
  // Columns run on from each other: ONE takes column 1 (written without a dash), MONEY's 8 bytes
  // take 2-9, CODE 10-12, N 13-17 and WHEN 18-29. Only FORMATS carries MONEY's decimals and WHEN's
  // date format.
  EXPECT_EQ(Syntax(*dict, "cols.sps", 0),
            kBom + "DATA LIST FILE='" + ExportTemp("cols.dat") +
                "' /ONE 1\r\n"
                " MONEY 2-9\r\n"
                " CODE 10-12 (A)\r\n"
                " N 13-17\r\n"
                " WHEN 18-29\r\n"
                ".\r\n"
                "FORMATS ONE (F1.0)\r\n"
                " MONEY (F8.2)\r\n"
                " N (F5.0)\r\n"
                " WHEN (ADATE10)\r\n"
                ".\r\n");
}

// A display format a reader would refuse is made valid, keeping its type.
TEST(SyntaxWriter, DisplayFormatsAreValid) {
  // type, width and decimals are the requested print format, fieldWidth and fieldDecimals the
  // column's, and format the text expected after repair. Examples: F1.2 widens to F3.2 to hold two
  // decimals; width 80 is cut to F40.2; type 0 falls back to the field's F6.1.
  struct Case {
    int type, width, decimals, fieldWidth, fieldDecimals;
    const char* format;
  } cases[] = {
      {5, 8, 2, 8, 2, "F8.2"},       {5, 1, 2, 4, 2, "F3.2"},   {3, 9, 2, 9, 2, "COMMA9.2"},
      {4, 2, 2, 8, 2, "DOLLAR4.2"},  {17, 3, 0, 8, 0, "E6.0"},  {20, 9, 0, 12, 0, "DATE9"},
      {23, 5, 0, 12, 0, "ADATE8"},   {22, 20, 0, 12, 0, "DATETIME20"}, {22, 17, 2, 15, 2, "DATETIME23.2"},
      {21, 8, 0, 12, 0, "TIME8"},    {25, 8, 3, 16, 3, "DTIME15.3"}, {41, 19, 2, 15, 2, "YMDHMS22.2"}, {23, 10, 2, 15, 2, "ADATE10"},
      {8, 8, 2, 8, 2, "F8.2"},       {0, 0, 0, 6, 1, "F6.1"},  {5, 80, 2, 80, 2, "F40.2"},
      {17, 7, 1, 8, 1, "E8.1"},     {40, 5, 2, 15, 2, "MTIME8.2"}, {21, 8, 2, 15, 2, "TIME11.2"},
  };
  // Collects a PSPP script that defines X and then applies every expected format in turn.
  std::string check = "DATA LIST LIST /X.\nBEGIN DATA\n1\nEND DATA.\n";
  for (const Case& c : cases) {
    auto dict = MakeDict({{"X", c.fieldWidth, false, c.fieldDecimals}});
    TQOVSPSSVar& v = *dict->Items(0);
    v.PrintType = c.type;
    v.PrintWidth = c.width;
    v.PrintDecimals = c.decimals;
    const std::string text = Syntax(*dict, "fmt.sps", 0);
    // The expected format must appear in parentheses and end with CRLF.
    EXPECT_NE(text.find(std::string("FORMATS X (") + c.format + ")\r\n"), std::string::npos) << c.format << "\n" << text;
    check += std::string("FORMATS X (") + c.format + ").\n";
  }
  // PSPP takes every one of them.
  if (!std::filesystem::exists("/usr/bin/pspp")) GTEST_SKIP() << "pspp is not installed";
  WriteFile(ExportTemp("formats.sps"), check);
  // Runs the script with text output. Success is exit code 0 and no "error" in that output.
  TCommandResult p = RunCommand("pspp -O format=txt " + ShellQuoted(ExportTemp("formats.sps")));
  EXPECT_EQ(p.ExitCode, 0) << p.Out;
  EXPECT_EQ(p.Out.find("error"), std::string::npos) << p.Out;
}

// Delimited data is read as the file is: separator, quotes, header row.
TEST(SyntaxWriter, DelimitedDataIsReadAsItIs) {
  auto dict = MakeDict({{"ID", 4}, {"CITY", 12, true}, {"SCORE", 8, false, 2}});
  dict->Encoding = "UTF-8";
  // The third member true skips a header row (FIRSTCASE=2). Numbers are read as F40.0 and narrowed
  // afterwards by FORMATS, while CITY is read as A12. Setting Encoding adds SET LOCALE and
  // /ENCODING.
  TQOVSyntaxData csv{1, ';', true};
  EXPECT_EQ(Syntax(*dict, "d.sps", 0, ".csv", csv),
            kBom + "SET LOCALE='UTF-8'.\r\n"
                   "GET DATA /TYPE=TXT /FILE='" + ExportTemp("d.csv") + "' /ENCODING='UTF-8'\r\n"
                   " /ARRANGEMENT=DELIMITED /DELCASE=LINE /FIRSTCASE=2\r\n"
                   " /DELIMITERS=\";\" /QUALIFIER='\"' /VARIABLES=ID F40.0\r\n"
                   " CITY A12\r\n"
                   " SCORE F40.0\r\n"
                   ".\r\n"
                   "FORMATS ID (F4.0)\r\n"
                   " SCORE (F8.2)\r\n"
                   ".\r\n");
  // The tab delimiter must appear as the escape \t inside double quotes. Without a header, reading
  // starts at case 1.
  TQOVSyntaxData tab{0, '\t', false};
  const std::string text = Syntax(*dict, "d.sps", 0, ".tab", tab);
  EXPECT_NE(text.find(" /ARRANGEMENT=DELIMITED /DELCASE=LINE /FIRSTCASE=1\r\n /DELIMITERS=\"\\t\" "), std::string::npos)
      << text;
}

// The data keeps the file's bytes; the syntax says their encoding and gives
// names and labels in UTF-8, string values the data holds by their bytes.
TEST(SyntaxWriter, TextsOfAnotherEncodingReachTheReaderIntact) {
  // The name and label hold bytes of the dictionary's encoding, not UTF-8.
  auto dict = MakeDict({{"CAF\xC9", 8, true, 0, "\x93quoted\x94 caf\xE9"}});
  dict->Encoding = "WINDOWS-1252";
  // A value with a non-ASCII byte is expected as a hex literal, X'E974E9'; an ASCII one like
  // "plain" stays a quoted string.
  AddLabel(*dict->Items(0), TextToRaw("\xE9t\xE9"), "summer \x96 \xE9t\xE9", "\xE9t\xE9");
  AddLabel(*dict->Items(0), TextToRaw("plain"), "plain", "plain");
  dict->Items(0)->MissingCount = 1;
  dict->Items(0)->MissingValues[0] = TextToRaw("\xE9");
  EXPECT_EQ(Syntax(*dict, "enc.sps", 14),
            kBom + "SET LOCALE='WINDOWS-1252'.\r\n"
                   "DATA LIST FILE='" + ExportTemp("enc.dat") + "' ENCODING='WINDOWS-1252' /CAF\xC3\x89 1-8 (A)\r\n"
                   ".\r\n"
                   "VARIABLE LABELS\r\n"
                   " CAF\xC3\x89 '\xE2\x80\x9Cquoted\xE2\x80\x9D caf\xC3\xA9'\r\n"
                   ".\r\n"
                   "VALUE LABELS\r\n"
                   " /CAF\xC3\x89\r\n"
                   "  X'E974E9' 'summer \xE2\x80\x93 \xC3\xA9t\xC3\xA9'\r\n"
                   "  'plain' 'plain'\r\n"
                   ".\r\n"
                   "MISSING VALUES\r\n"
                   " CAF\xC3\x89 (X'E9')\r\n"
                   ".\r\n");
}

// Names the syntax cannot declare (too long, reserved, a second time, not
// starting with a letter) get a name it can.
TEST(SyntaxWriter, EveryNameCanBeDeclared) {
  // Expected renames: the 65-letter name takes its ShortName; TO becomes V2, _X becomes V5 and
  // END. becomes V6, each by its 1-based position. "a" clashes with "A" and becomes a_1. A and OK
  // stay as they are.
  auto dict = MakeDict({{std::string(65, 'L'), 1}, {"TO", 1}, {"A", 1}, {"a", 1}, {"_X", 1}, {"END.", 1}, {"OK", 1}});
  dict->Items(0)->ShortName = "LLLLLLLL";
  const std::string text = Syntax(*dict, "names.sps", 0);
  // Every width is 1, so the columns run 1 to 7. The first name follows the slash, and each later
  // one starts with a space.
  EXPECT_NE(text.find("/LLLLLLLL 1\r\n V2 2\r\n A 3\r\n a_1 4\r\n V5 5\r\n V6 6\r\n OK 7\r\n"), std::string::npos)
      << text;
}

// A long label goes on in pieces joined by "+", never cut inside a character.
TEST(SyntaxWriter, LongLabelsAreContinued) {
  std::string label;
  // 150 two-byte characters make 300 bytes.
  for (int i = 0; i < 150; ++i) label += "\xC3\xA9";  // 300 bytes
  auto dict = MakeDict({{"X", 1, false, 0, label}});
  dict->Encoding = "UTF-8";
  const std::string text = Syntax(*dict, "long.sps", 2);
  // The expectation breaks after 200 bytes, an even offset, so no two-byte character is split.
  const std::string first(label.substr(0, 200)), rest(label.substr(200));
  // The continuation piece goes on the next line, indented two spaces, after a trailing "+".
  EXPECT_NE(text.find("VARIABLE LABELS\r\n X '" + first + "' +\r\n  '" + rest + "'\r\n.\r\n"), std::string::npos)
      << text;
}

// A is 9 wide: 9 + 990 = 999 keeps a plain FILE=, while 9 + 991 = 1000 needs a FILE HANDLE with
// lrecl=1000. The handle comes from the syntax name up to its first dot ("my"). A name starting
// with a digit gets an H prefix, and spaces and hyphens become underscores. The data file replaces
// only the last extension (my.long.dat).
TEST(SyntaxWriter, RecordLengthOf1000UsesAFileHandle) {
  struct Case {
    int lastWidth;  // the first variable is 9 wide
    const char* syntaxName;
    std::string expectedStart;
  } cases[] = {
      {990, "short.sps", kBom + "DATA LIST FILE='" + ExportTemp("short.dat") + "' /A 1-9\r\n"},
      {991, "my.long.sps",
       kBom + "FILE HANDLE my /name='" + ExportTemp("my.long.dat") + "' /lrecl=1000.\r\nDATA LIST FILE=my /A 1-9\r\n"},
      // A file name that is no valid handle would stop the syntax.
      {991, "1st data-set.sps",
       kBom + "FILE HANDLE H1st_data_set /name='" + ExportTemp("1st data-set.dat") +
           "' /lrecl=1000.\r\nDATA LIST FILE=H1st_data_set /A 1-9\r\n"},
  };
  for (const Case& c : cases) {
    auto dict = MakeDict({{"A", 9}, {"B", c.lastWidth, true}});
    const std::string text = Syntax(*dict, c.syntaxName, 0);
    // Only the beginning, up to the first DATA LIST line, is compared.
    EXPECT_EQ(text.substr(0, c.expectedStart.size()), c.expectedStart) << text;
  }
}

TEST(SyntaxWriter, ApostrophesAreDoubledInLabelsAndPaths) {
  // The apostrophe in the folder name tests quoting of the path.
  const std::string dir = ExportTemp("it's here");
  std::filesystem::create_directories(dir);
  auto dict = MakeDict({{"NAME", 6, true, 0, "O'Brien's"}, {"X", 2}});
  AddLabel(*dict->Items(0), TextToRaw("d'Or"), "gold 'or'", "d'Or");
  AddLabel(*dict->Items(1), DoubleToRaw(1), "it's one");
  const std::string path = dir + "/q.sps";
  // The data file is q.asc in the same folder as the syntax.
  dict->WriteSyntax(path, ".asc");
  // Each apostrophe is doubled: in the path, the variable label, string values and value labels.
  EXPECT_EQ(ReadFile(path),
            kBom + "DATA LIST FILE='" + ExportTemp("it''s here") +
                "/q.asc' /NAME 1-6 (A)\r\n"
                " X 7-8\r\n"
                ".\r\n"
                "FORMATS X (F2.0)\r\n"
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
  // LowestValue as the lower end is expected as the keyword LOWEST.
  SetMissing(*dict->Items(2), {LowestValue, 0}, true);
  dict->Items(3)->MissingCount = 2;
  dict->Items(3)->MissingValues[0] = TextToRaw("NA");
  dict->Items(3)->MissingValues[1] = TextToRaw("x'y");
  // Values wider than the field would print as asterisks, which no syntax
  // reads; values are given with all their decimals, as the data gives them.
  SetMissing(*dict->Items(4), {1, 10}, true);
  // Decimals is set after the value is stored. The value still prints as 12345678.25 although the
  // field is 2 wide.
  SetMissing(*dict->Items(5), {12345678.25});
  dict->Items(5)->Decimals = 2;
  // Removing the flag-0 output from the front of the flag-8 output leaves exactly the MISSING
  // VALUES section. This relies on the former being a prefix of the latter.
  EXPECT_EQ(Syntax(*dict, "miss.sps", 8).substr(Syntax(*dict, "miss.sps", 0).size()),
            "MISSING VALUES\r\n"
            " D (1, 2, 9)\r\n"
            " /R (1.0 thru 5.0, 9.0)\r\n"
            " /L (LOWEST thru 0)\r\n"
            " /S ('NA', 'x''y')\r\n"
            " /W (1 thru 10)\r\n"
            " /NONE (12345678.25)\r\n"
            ".\r\n");
}

TEST(SyntaxWriter, EmptySectionsLeaveNothing) {
  auto dict = MakeDict({{"A", 2}});
  const std::string dataList =
      kBom + "DATA LIST FILE='" + ExportTemp("empty.dat") + "' /A 1-2\r\n.\r\nFORMATS A (F2.0)\r\n.\r\n";
  // Default flags with no labels or missing values add no empty section headers.
  EXPECT_EQ(Syntax(*dict, "empty.sps"), dataList);
  // Only the flagged sections follow DATA LIST.
  dict->Items(0)->Label = "Label";
  SetMissing(*dict->Items(0), {9});
  // The label is set, but flag 8 leaves VARIABLE LABELS out.
  EXPECT_EQ(Syntax(*dict, "empty.sps", 8), dataList + "MISSING VALUES\r\n A (9)\r\n.\r\n");
}

TEST(SyntaxWriter, ValueLabelsTooWideForTheFieldStayReadable) {
  auto dict = MakeDict({{"A", 2}, {"B", 8, false, 2}});
  AddLabel(*dict->Items(0), DoubleToRaw(12345), "big");
  AddLabel(*dict->Items(0), DoubleToRaw(7), "seven");
  AddLabel(*dict->Items(1), DoubleToRaw(0.5), "half");
  const std::string text = Syntax(*dict, "vl.sps", 4);
  // 12345 is written in full despite A's width of 2. B's 0.5 takes B's two decimals without a
  // leading zero: ".50".
  EXPECT_NE(text.find("VALUE LABELS\r\n /A\r\n  12345 'big'\r\n  7 'seven'\r\n /B\r\n  .50 'half'\r\n.\r\n"),
            std::string::npos)
      << text;
}

// A set of labels shared by many variables is written once, after all their
// names; numbers written with other decimals, and strings, get their own.
TEST(SyntaxWriter, SharedValueLabelsAreWrittenOnce) {
  std::vector<TVarSpec> specs = {{"A", 8}, {"B", 8, false, 1}, {"C", 8}, {"S", 4, true}};
  for (int i = 10; i < 22; ++i) specs.push_back({"VARIABLE" + std::to_string(i), 8});
  auto dict = MakeDict(specs);
  AddLabel(*dict->Items(0), DoubleToRaw(1), "one");
  // Copying the shared pointer makes every variable use the very same list object; S's is replaced
  // just below.
  for (std::size_t i = 1; i < dict->Count(); ++i) dict->Items(i)->ValueLabels = dict->Items(0)->ValueLabels;
  dict->Items(3)->ValueLabels = std::make_shared<TQOVSPSSValList>();
  AddLabel(*dict->Items(3), TextToRaw("x"), "ex", "x");
  const std::string text = Syntax(*dict, "shared.sps", 4);
  // std::min keeps substr from throwing when the section is absent: substr(size) yields "" and the
  // test fails with a message instead.
  EXPECT_EQ(text.substr(std::min(text.find("VALUE LABELS"), text.size())),
            "VALUE LABELS\r\n"
            " /A C VARIABLE10 VARIABLE11 VARIABLE12 VARIABLE13 VARIABLE14 VARIABLE15\r\n"
            "   VARIABLE16 VARIABLE17 VARIABLE18 VARIABLE19 VARIABLE20 VARIABLE21\r\n"
            "  1 'one'\r\n"
            " /B\r\n"
            "  1.0 'one'\r\n"
            " /S\r\n"
            "  'x' 'ex'\r\n"
            ".\r\n");
}

TEST(DescriptionWriter, OneLinePerVariable) {
  auto dict = MakeDict({{"AGE", 3}, {"CITY", 20, true}, {"LONGTEXT", 1000, true}});
  const std::string path = ExportTemp("vars.txt");
  dict->WriteDescriptions(path);
  // Each line is the name, a space and the width, the same for numbers and strings.
  EXPECT_EQ(ReadFile(path), "AGE 3\r\nCITY 20\r\nLONGTEXT 1000\r\n");
  TQOVSPSSVarList empty;
  // A dictionary with no variables still writes the file, and leaves it empty.
  empty.WriteDescriptions(path);
  EXPECT_EQ(ReadFile(path), "");
}

TEST(DescriptionWriter, UnwritableFileNamesItself) {
  auto dict = MakeDict({{"AGE", 3}});
  const std::string path = ExportTemp("missing-folder/vars.sps");
  for (int form = 0; form < 2; ++form) {
    try {
      // Both writers must throw into a folder that does not exist; reaching the next line counts
      // as a failure.
      if (form == 0) dict->WriteDescriptions(path); else dict->WriteSyntax(path, ".dat");
      ADD_FAILURE() << "wrote into a missing folder";
    } catch (const std::exception& e) {
      // The exception message must contain the full path that failed.
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
  }
}
