/*
 * Tests for the case writers that turn fixed-width case lines into tab-delimited, comma-separated
 * or unchanged ASCII text. Most tests go through WriteThrough, which builds one writer over a
 * dictionary from MakeDict, feeds each line to WriteCase with CR LF added, closes it and returns
 * the file's bytes for an exact comparison. Other tests drive the writer directly: WriteBytes,
 * WriteText and BufferCount show when a full block reaches the temporary file. The rest cover
 * error messages that carry the path, the list separator taken from the locale, wide values that
 * replace their fields, and the widening of fixed ASCII columns.
 */
#include "export/KUVWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "export/ExportTestSupport.h"
#include "export/PLIXExportText.h"
#include "foundation/QOVClasses.h"

namespace {

// Selects which concrete writer WriteThrough builds.
enum class TKind { Tab, Csv, Ascii };

// Writes the lines (CR LF added) through a fresh writer and returns the file.
std::string WriteThrough(TKind kind, const TQOVSPSSVarList& dict, const std::vector<std::string>& lines,
                         bool header = false, char separator = ',') {
  // Every call writes to the same temporary name, so each call replaces the previous output;
  // ReplacesALongerExistingFile depends on that.
  const std::string path = ExportTemp("writer-out.txt");
  {
    // The writer lives only in this block, so it is closed and destroyed before the file is read
    // back.
    std::unique_ptr<TKUVWriter> w;
    if (kind == TKind::Ascii) {
      w = std::make_unique<TKUVWriterASCII>(path, dict);
    } else {
      std::unique_ptr<TKUVWriterDelimited> d;
      if (kind == TKind::Tab)
        d = std::make_unique<TKUVWriterTabDelimited>(path, dict);
      else
        d = std::make_unique<TKUVWriterCommaSeparated>(path, dict, separator);
      // HeaderRow and the separator exist only on the delimited writers, so they are set through d
      // before the pointer moves into the base-typed w; for ASCII, header and separator are
      // ignored.
      d->HeaderRow = header;
      w = std::move(d);
    }
    // The dictionary widths decide where each line is cut into fields, so every test line is
    // exactly as long as the sum of the widths, plus the added CR LF.
    for (const std::string& l : lines) w->WriteCase(l + "\r\n");
    w->Close();
  }
  return ReadFile(path);
}

}  // namespace

TEST(DelimitedWriter, CutsTrimsQuotesAndJoinsFields) {
  // In these entries the third element true marks a string field, which the quoting cases confirm;
  // nums cuts "  1.5    " into A = "  1.5" and B = "    ", giving "1.5\t".
  auto nums = MakeDict({{"A", 5}, {"B", 4}});
  auto mixed = MakeDict({{"N", 4}, {"S", 8, true}});
  auto longString = MakeDict({{"N", 4}, {"S", 12, true}});
  struct Case {
    const char* what;
    TKind kind;
    const TQOVSPSSVarList* dict;
    std::vector<std::string> lines;
    const char* expected;
  } cases[] = {
      {"second value missing", TKind::Tab, nums.get(), {"  1.5    "}, "1.5\t\r\n"},
      {"first value missing", TKind::Tab, nums.get(), {"        2"}, "\t2\r\n"},
      {"both missing", TKind::Csv, nums.get(), {"         "}, ",\r\n"},
      {"string loses outer blanks", TKind::Tab, mixed.get(), {"   7  ab c  "}, "7\tab c\r\n"},
      {"control bytes trimmed", TKind::Tab, mixed.get(), {"  7\t\x01x\x1f     "}, "7\tx\r\n"},
      {"quote doubled and enclosed", TKind::Csv, mixed.get(), {"   1a\"b\"    "}, "1,\"a\"\"b\"\"\"\r\n"},
      {"separator inside a string is quoted", TKind::Csv, mixed.get(), {"   1a,b     "}, "1,\"a,b\"\r\n"},
      {"line break inside a string is quoted", TKind::Csv, mixed.get(), {"   1a\nb     "}, "1,\"a\nb\"\r\n"},
      {"plain string bare", TKind::Csv, mixed.get(), {"   1a b     "}, "1,a b\r\n"},
      {"tab inside a tab-delimited string", TKind::Tab, mixed.get(), {"   1a\tb     "}, "1\t\"a\tb\"\r\n"},
      {"quote alone stays bare in tab text", TKind::Tab, mixed.get(), {"   1a\"b     "}, "1\ta\"b\r\n"},
      // A reader takes a leading double quote for an opening one.
      {"leading quote in tab text is quoted", TKind::Tab, mixed.get(), {"   1\"ab    "}, "1\t\"\"\"ab\"\r\n"},
      {"leading quote of a long string", TKind::Tab, longString.get(),
       {"   1  \"ab        "}, "1\t\"\"\"ab\"\r\n"},
      {"numbers never quoted", TKind::Csv, nums.get(), {"****\"   1"}, "****\",1\r\n"},
      {"bytes above 127 are no blanks", TKind::Tab, mixed.get(), {"   1\xC3\xA9t\xC3\xA9   ", "   2\xff \xa1     "},
       "1\t\xC3\xA9t\xC3\xA9\r\n2\t\xff \xa1\r\n"},
  };
  // A fresh writer per case; for "quote doubled and enclosed", S holds a"b" after trimming, each
  // quote doubles and the quote forces enclosing: "a""b""".
  for (const Case& c : cases) {
    EXPECT_EQ(WriteThrough(c.kind, *c.dict, c.lines), c.expected) << c.what;
  }
}

// AGE, CITY and W take 3 + 6 + 4 columns; the second line stops after CITY's columns, so W comes
// out empty.
TEST(DelimitedWriter, SemicolonSeparatorAndHeaderRow) {
  auto dict = MakeDict({{"AGE", 3}, {"CITY", 6, true}, {"W", 4}});
  // Names are never quoted; the header comes with the first case.
  EXPECT_EQ(WriteThrough(TKind::Csv, *dict, {" 42Oslo  1.25", "  7a;b     "}, true, ';'),
            "AGE;CITY;W\r\n42;Oslo;1.25\r\n7;\"a;b\";\r\n");
  // With no case written, the header is never written either.
  EXPECT_EQ(WriteThrough(TKind::Tab, *dict, {}, true), "");
  // Without HeaderRow the first line is the first case.
  EXPECT_EQ(WriteThrough(TKind::Tab, *dict, {" 42Oslo  1.25"}, false), "42\tOslo\t1.25\r\n");
}

TEST(DelimitedWriter, EmptyDictionaryGivesEmptyLines) {
  TQOVSPSSVarList empty;
  // An empty dictionary gives an empty header line and an empty line per case: three CR LF for two
  // cases.
  EXPECT_EQ(WriteThrough(TKind::Tab, empty, {"", ""}, true), "\r\n\r\n\r\n");
  EXPECT_EQ(WriteThrough(TKind::Ascii, empty, {"", ""}), "\r\n\r\n");
}

TEST(AsciiWriter, WritesCaseLinesUnchanged) {
  auto dict = MakeDict({{"N", 4}, {"S", 5, true}});
  const std::string out = WriteThrough(TKind::Ascii, *dict, {"  12 ab  ", "    x\"y, "});
  EXPECT_EQ(out, "  12 ab  \r\n    x\"y, \r\n");
}

TEST(DelimitedWriter, FullBufferIsHeldUntilTheNextWrite) {
  TQOVSPSSVarList empty;
  const std::string path = ExportTemp("blocks.txt");
  TKUVWriterTabDelimited w(path, empty);
  // The blocks go to the temporary file until Close puts it in place.
  const std::string& written = w.Output().TempName();
  const std::string block(TKUVWriter::BufferSize, 'x');
  // BufferSize - 1 bytes plus "y" fill the buffer exactly, and filling it alone does not write it
  // out.
  w.WriteBytes(block.data(), block.size() - 1);
  w.WriteText("y");
  EXPECT_EQ(w.BufferCount(), TKUVWriter::BufferSize);
  EXPECT_EQ(std::filesystem::file_size(written), 0u);
  // The next write first sends the full block, leaving only "z" buffered.
  w.WriteText("z");
  EXPECT_EQ(w.BufferCount(), 1);
  EXPECT_EQ(std::filesystem::file_size(written), static_cast<std::uintmax_t>(TKUVWriter::BufferSize));
  // A write larger than two blocks goes out as whole blocks; the rest waits.
  const std::string big(2 * TKUVWriter::BufferSize + 10, 'b');
  // 1 buffered byte plus 2 * BufferSize + 10 new ones: two whole blocks go out (file from
  // BufferSize to 3 * BufferSize) and 11 bytes stay.
  w.WriteText(big);
  EXPECT_EQ(std::filesystem::file_size(written), static_cast<std::uintmax_t>(3 * TKUVWriter::BufferSize));
  EXPECT_EQ(w.BufferCount(), 11);
  w.Close();
  // block.substr(1) is the BufferSize - 1 bytes written first, so the file holds every byte once
  // and in order.
  EXPECT_EQ(ReadFile(path), block.substr(1) + "yz" + big);
}

TEST(DelimitedWriter, CasesLongerThanTheBufferStayWholeAndInOrder) {
  auto dict = MakeDict({{"S", 20000, true}, {"N", 3}});
  std::vector<std::string> lines, expected;
  for (int i = 0; i < 5; ++i) {
    std::string s(20000, static_cast<char>('a' + i));
    s[0] = s[19999] = '"';  // quoting doubles them: the line grows past the field
    lines.push_back(s + "  " + std::to_string(i));
    // The leading quote doubles and an opening quote goes before it, giving three; the same
    // happens at the end. N, "  i", trims to i.
    expected.push_back("\"\"\"" + s.substr(1, 19998) + "\"\"\"," + std::to_string(i) + "\r\n");
  }
  std::string all;
  for (auto& e : expected) all += e;
  EXPECT_EQ(WriteThrough(TKind::Csv, *dict, lines), all);
  // Lines that end exactly on the block boundary and just after it.
  for (int width : {16382 - 2, 16382 - 1, 16382, 16383}) {
    auto d = MakeDict({{"S", width, true}});
    std::string v(static_cast<std::size_t>(width), 'q');
    std::string want;
    for (int k = 0; k < 3; ++k) want += v + "\r\n";
    // Single string fields of plain 'q' need no trimming or quoting, so the file must hold each
    // value unchanged.
    EXPECT_EQ(WriteThrough(TKind::Tab, *d, {v, v, v}), want) << width;
  }
}

TEST(Writer, ReplacesALongerExistingFile) {
  auto dict = MakeDict({{"N", 2}});
  for (TKind kind : {TKind::Tab, TKind::Ascii}) {
    WriteFile(ExportTemp("writer-out.txt"), std::string(5000, '#'));
    // The 5000-byte file must leave no tail; tab text trims " 1" to "1", while ASCII keeps the
    // line as it is.
    EXPECT_EQ(WriteThrough(kind, *dict, {" 1"}), kind == TKind::Tab ? "1\r\n" : " 1\r\n");
  }
}

TEST(Writer, FailuresNameTheFile) {
  auto dict = MakeDict({{"N", 2}});
  const std::string missingDir = ExportTemp("no-such-folder/out.tab");
  try {
    // Opening in a missing folder already throws from the constructor, with the path in the
    // message.
    TKUVWriterTabDelimited w(missingDir, *dict);
    ADD_FAILURE() << "created a file in a missing folder";
  } catch (const EKUVWriteError& e) {
    EXPECT_NE(std::string(e.what()).find(missingDir), std::string::npos) << e.what();
  }
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  for (bool delimited : {true, false}) {
    std::unique_ptr<TKUVWriter> w;
    if (delimited)
      w = std::make_unique<TKUVWriterTabDelimited>("/dev/full", *dict);
    else
      w = std::make_unique<TKUVWriterASCII>("/dev/full", *dict);
    // Both hold the case in their block until Close.
    try {
      // Writes to /dev/full fail, but the case stays buffered, so the error comes from Close.
      w->WriteCase(" 1\r\n");
      w->Close();
      ADD_FAILURE() << "a full disk went unnoticed";
    } catch (const EKUVWriteError& e) {
      EXPECT_NE(std::string(e.what()).find("/dev/full"), std::string::npos) << e.what();
    }
  }
  // The destructor's own flush swallows the error: it runs when something failed already.
  auto w = std::make_unique<TKUVWriterTabDelimited>("/dev/full", *dict);
  w->WriteCase(" 1\r\n");
  // The case is still buffered, so the destructor's flush hits the full device.
  EXPECT_NO_THROW(w.reset());
}

TEST(ListSeparator, FollowsTheDecimalPointOfTheUserLocale) {
  const char* oldAll = std::getenv("LC_ALL");
  const std::string saved = oldAll ? oldAll : "";
  ::setenv("LC_ALL", "C", 1);
  // In the C locale the decimal point is '.', so the list separator is ','.
  EXPECT_EQ(LocaleListSeparator(), ',');
  auto dict = MakeDict({{"N", 2}});
  TKUVWriterCommaSeparated csv(ExportTemp("sep.csv"), *dict);
  EXPECT_EQ(csv.Separator, ',');

  // A decimal-comma locale built for the test, found through LOCPATH.
  const std::string locDir = ExportTemp("locales");
  std::filesystem::create_directories(locDir);
  const std::string build = "localedef -i de_DE -f UTF-8 " + locDir + "/de_DE.UTF-8 >/dev/null 2>&1";
  // A failed localedef still counts if an earlier run left the compiled LC_NUMERIC in place.
  const bool built = std::system(build.c_str()) == 0 || std::filesystem::exists(locDir + "/de_DE.UTF-8/LC_NUMERIC");
  if (built) {
    ::setenv("LOCPATH", locDir.c_str(), 1);
    ::setenv("LC_ALL", "de_DE.UTF-8", 1);
    // The decimal comma of de_DE makes ';' the separator.
    EXPECT_EQ(LocaleListSeparator(), ';');
    TKUVWriterCommaSeparated german(ExportTemp("sep.csv"), *dict);
    EXPECT_EQ(german.Separator, ';');
    ::unsetenv("LOCPATH");
  }
  // The environment is restored before any skip, so later tests see the old LC_ALL.
  if (oldAll) ::setenv("LC_ALL", saved.c_str(), 1); else ::unsetenv("LC_ALL");
  if (!built) GTEST_SKIP() << "no decimal-comma locale could be built";
}

// Values too wide for their field come with the case in full: delimited
// writers put them in place of the field, fixed ASCII keeps its columns.
TEST(Writers, ValuesInFullReplaceTheirFields) {
  // A, S and B take 8 + 3 + 4 columns: "3.674E+9", "abc", "1E10".
  auto dict = MakeDict({{"A", 8, false, 2}, {"S", 3, true}, {"B", 4}});
  const std::string line = "3.674E+9abc1E10\r\n";
  // Each wide value names a field by its dictionary index (0 is A, 2 is B) and carries that
  // value's full text.
  const std::vector<TKUVWideValue> wide = {{0, "3674034567.00"}, {2, "12345678901"}};
  struct Case {
    TKind kind;
    const char* expected;
  } cases[] = {
      {TKind::Tab, "3674034567.00\tabc\t12345678901\r\n"},
      {TKind::Csv, "3674034567.00,abc,12345678901\r\n"},
      {TKind::Ascii, "3.674E+9abc1E10\r\n"},
  };
  for (const Case& c : cases) {
    const std::string path = ExportTemp("wide.out");
    {
      std::unique_ptr<TKUVWriter> w;
      if (c.kind == TKind::Tab) w = std::make_unique<TKUVWriterTabDelimited>(path, *dict);
      else if (c.kind == TKind::Csv) w = std::make_unique<TKUVWriterCommaSeparated>(path, *dict, ',');
      else w = std::make_unique<TKUVWriterASCII>(path, *dict);
      // Delimited writers take wide values from the start; ASCII takes them only after Widen.
      EXPECT_EQ(w->WritesWideValues(), c.kind != TKind::Ascii);
      w->WriteCase(line, wide);
      w->Close();
    }
    EXPECT_EQ(ReadFile(path), c.expected);
  }
}


// Fixed ASCII measures the values its fields cannot hold, and once widened
// writes every field right-aligned in its column and those values whole.
TEST(FixedWriter, WidensColumnsForValuesTheirFieldsCannotHold) {
  // A, S and B take 3 + 4 + 8 columns, 15 in all.
  auto dict = MakeDict({{"A", 3}, {"S", 4, true}, {"B", 8}});
  const std::vector<TKUVWideValue> wide = {{0, "-100"}, {2, "3674034567.00"}};
  const std::string fits = "  5ab      1.50\r\n", overflows = "***ab  ********\r\n";
  const std::string path = ExportTemp("fixed-widened.dat");
  {
    TKUVWriterASCII measure(path, *dict);
    measure.WriteCase(fits);
    measure.WriteCase(overflows, wide);
    measure.WriteCase(overflows, std::span(wide).first(1));
    // Per field, the longest wide text seen across the calls: "-100" is 4, S has none (0),
    // "3674034567.00" is 13.
    EXPECT_EQ(measure.WidestValues(), (std::vector<int>{4, 0, 13}));
    EXPECT_FALSE(measure.WritesWideValues());
    measure.Close();
  }
  EXPECT_EQ(ReadFile(path), fits + overflows + overflows) << "before widening the lines stay as they are";
  {
    TKUVWriterASCII widened(path, *dict);
    // Each column ends up as wide as the larger of its width and this value: A 3 to 4, S stays 4,
    // B 8 to 13.
    widened.Widen({4, 0, 13});
    EXPECT_TRUE(widened.WritesWideValues());
    widened.WriteCase(fits);
    widened.WriteCase(overflows, wide);
    // Only B has a wide value here, so A's "***" is padded right-aligned to " ***".
    widened.WriteCase(overflows, std::span(wide).last(1));
    widened.Close();
  }
  EXPECT_EQ(ReadFile(path), "   5ab           1.50\r\n"
                            "-100ab  3674034567.00\r\n"
                            " ***ab  3674034567.00\r\n");
  auto layout = CopyOf(*dict);
  WidenColumns(*layout, {4, 0, 13});
  std::vector<std::pair<int, int>> columns;
  for (std::size_t i = 0; i < layout->Count(); ++i) columns.emplace_back(layout->Items(i)->Position, layout->Items(i)->Width);
  // Positions follow one another from 1: A at 1, S at 1 + 4 = 5, B at 5 + 4 = 9.
  EXPECT_EQ(columns, (std::vector<std::pair<int, int>>{{1, 4}, {5, 4}, {9, 13}}));
}
