/*
 * Checks how EQOVException builds its message, the file-error variant that adds a file name and
 * byte offset in front, and CompareVersions. Messages start as raw texts with language sections
 * and %s markers, and they are resolved in the language current when the exception is built.
 */
#include "foundation/QOVKernel.h"

#include <gtest/gtest.h>

#include "foundation/QOVLang.h"

namespace {

// Arguments fill the markers from the last one backwards, and extra markers at the front all take
// the first argument, so "%s-%s-%s" with a, b gives a-a-b. Inserted text is not scanned again for
// markers.
TEST(QOVException, MarkersFilledBackwards) {
  LangManager().SetLanguage("enu");
  struct Case {
    const char* raw;
    TDynStringArr args;
    const char* message;
  } cases[] = {
      {"%s-%s-%s", {"a", "b"}, "a-a-b"},  // surplus markers at the front get the first argument
      {"%s", {"a", "b"}, "b"},             // the last marker gets the last argument
      {"x %s y", {}, "x %s y"},            // no arguments: markers stay
      {"%s|%s", {"1", "%s"}, "1|%s"},      // inserted text is not scanned again
      {"%%s", {"sx"}, "%sx"},              // nor does a "%" pair with an inserted "s"
      {"%s", {""}, ""},
      {"", {"a"}, ""},
      {"<PLK>Błąd: %s<ENU>Error: %s", {"7"}, "Error: 7"},
      {"<PLK>a\\nb<ENU>line\\nbreak %s", {"x"}, "line\r\nbreak x"},
  };
  for (const Case& c : cases) {
    EQOVException e(c.raw, c.args);
    EXPECT_EQ(e.Message(), c.message) << c.raw;
    EXPECT_STREQ(e.what(), c.message);
    // RawMessage returns the text as given, with markers and language tags untouched.
    EXPECT_EQ(e.RawMessage(), c.raw);
  }
}

TEST(QOVException, KeepsTheLanguageCurrentWhenRaised) {
  LangManager().SetLanguage("plk");
  EQOVException e("<PLK>Brak dostępu.<ENU>Access denied.");
  LangManager().SetLanguage("enu");
  // Message was fixed when the exception was built in Polish, while BuildMessage resolves again in
  // English, the language now current.
  EXPECT_EQ(e.Message(), "Brak dostępu.");
  EXPECT_EQ(e.BuildMessage(), "Access denied.");
}

TEST(QOVFileError, NamesTheFileAndTheByteBeforeTheText) {
  struct Case {
    const char* language;
    const char* file;
    std::int64_t offset;
    const char* raw;
    TDynStringArr args;
    const char* message;
  } cases[] = {
      {"enu", "a.sav", 176, "<PLK>Zły rekord.<ENU>A bad record.", {}, "a.sav, byte 176: A bad record."},
      {"plk", "a.sav", 176, "<PLK>Zły rekord.<ENU>A bad record.", {}, "a.sav, bajt 176: Zły rekord."},
      {"enu", "a.sav", -1, "<PLK>Brak (%s).<ENU>Missing (%s).", {"x"}, "a.sav: Missing (x)."},
      {"enu", "", 8, "<PLK>Uszkodzony.<ENU>Damaged.", {}, "byte 8: Damaged."},
      {"enu", "", -1, "<PLK>Uszkodzony.<ENU>Damaged.", {}, "Damaged."},
      {"enu", "100%s.sav", 0, "%s", {"%s"}, "100%s.sav, byte 0: %s"},  // names and arguments as they are
  };
  for (const Case& c : cases) {
    LangManager().SetLanguage(c.language);
    // The prefix is "file, byte N: " in the current language; an offset of -1 drops the byte part,
    // and an empty name drops the file part with its comma.
    EQOVFileError e(c.file, c.raw, c.args, c.offset);
    EXPECT_EQ(e.Message(), c.message) << c.raw;
    EXPECT_STREQ(e.what(), c.message);
    EXPECT_EQ(e.FileName(), c.file);
    EXPECT_EQ(e.Offset(), c.offset);
    const EQOVException& root = e;
    // Through the base class, RawMessage still gives only the raw text, without the file prefix.
    EXPECT_EQ(root.RawMessage(), c.raw);
  }
  LangManager().SetLanguage("enu");
}

TEST(CompareVersions, PartsCompareAsNumbers) {
  struct Case {
    const char* a;
    const char* b;
    int result;
  } cases[] = {
      {"5.00", "5.00 DEV", 0},  {"5.00 DEV 03", "5.1", 1}, {"5.2", "5.10", 8}, {"5.10", "5.2", -8},
      {"1.2.3.4", "1.2.3.5", 1}, {"1.2.3.4.9", "1.2.3.4.1", 0},  // only four parts count
      {"x.1", "0.1", 0},          {"", "0.0.0.0", 0},             {"2", "1.9", -1},
  };
  // The result is b's part minus a's part at the first part that differs: "5.2" against "5.10"
  // gives 10 - 2 = 8, and "2" against "1.9" gives 1 - 2 = -1. A part reads its leading digits, or
  // 0 when it has none, so "00 DEV 03" and "x" are both 0. Missing parts count as 0.
  for (const Case& c : cases) EXPECT_EQ(CompareVersions(c.a, c.b), c.result) << c.a << " vs " << c.b;
}

}  // namespace
