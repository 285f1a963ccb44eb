/*
 * Checks the language manager: picking the section of a tagged text for a language, turning \n
 * into line breaks, matching language codes, remembering the previous language, the translation
 * hook, the -lang: option and the system locale as sources of the language, and filling markers in
 * every section. Each test begins and ends with a restarted manager, so language choices and
 * command lines do not carry over from one test to the next.
 */
#include "foundation/QOVLang.h"

#include <gtest/gtest.h>

#include "foundation/FoundationTestSupport.h"

namespace {

// A fresh manager for every test, started with the given command line.
class LangTest : public ::testing::Test {
protected:
  // Finalizing and then setting the command line makes the next LangManager call start over with
  // these parameters; by default there are none.
  void Restart(std::vector<std::string> params = {}) {
    FinalizeLangManager();
    SetLangCommandLine(std::move(params));
  }
  void SetUp() override { Restart(); }
  void TearDown() override { Restart(); }

  // Setting LC_ALL to C.UTF-8 makes the locale choose English wherever a test sets no other
  // language.
  TScopedEnv LcAll_{"LC_ALL", "C.UTF-8"};
};

// Resolves the text for one named language, whatever language is current.
std::string In(const char* language, std::string_view text) {
  std::string result;
  LangManager().TranslateTo(text, language, false, result);
  return result;
}

TEST_F(LangTest, Resolution) {
  struct Case {
    const char* text;
    const char* polish;
    const char* english;
  } cases[] = {
      {"<PLK>Plik nie został znaleziony.<ENU>File not found.", "Plik nie został znaleziony.", "File not found."},
      {"Common <PLK>pl<ENU>en<*> tail", "Common pl tail", "Common en tail"},
      {"<plk>mała<Enu>mixed", "mała", "mixed"},           // tags in any case
      {"<PLK>x<DEU>y<ENU>z", "x<DEU>y", "z"},              // an unregistered tag is text
      {"<b>bold</b> a < b", "<b>bold</b> a < b", "<b>bold</b> a < b"},
      {"<PLK>tylko polski", "tylko polski", ""},           // no English, no common part
      {"<ENU>x <PLK>y <* >z", "y <* >z", "x "},            // "<*>" must be exact
      {"<PLK>a<ENU>b<", "a", "b<"},                         // "<" without a later ">"
      {"no tags at all", "no tags at all", "no tags at all"},
      {"<>", "<>", "<>"},
  };
  // Tags are registered codes in any case, and <*> returns to text shared by all languages;
  // anything else in angle brackets, an unregistered code included, stays as text of the section
  // it sits in. A language with no section gets only the shared parts, so the English of
  // "<PLK>tylko polski" is empty.
  for (const Case& c : cases) {
    EXPECT_EQ(In("plk", c.text), c.polish) << c.text;
    EXPECT_EQ(In("ENU", c.text), c.english) << c.text;
  }
}

TEST_F(LangTest, TranslateTurnsBackslashNIntoLineBreaks) {
  LangManager().SetLanguage("enu");
  const char* text = "<PLK>Plik już istnieje:%s.\\n\\nNadpisać?<ENU>File already exists:%s.\\n\\nOverwrite?";
  // "\\n" in the source is a backslash followed by n, which Translate turns into "\r\n"; when a
  // second argument is given, that text is used instead, while "\\t" and a trailing backslash stay
  // as they are.
  EXPECT_EQ(Translate(text), "File already exists:%s.\r\n\r\nOverwrite?");
  EXPECT_EQ(LangManager().Translate("a\\nb\\tc\\", "<br>"), "a<br>b\\tc\\");
  LangManager().SetLanguage("plk");
  EXPECT_EQ(Translate(text), "Plik już istnieje:%s.\r\n\r\nNadpisać?");
}

TEST_F(LangTest, MatchLanguage) {
  struct Case {
    const char* code;
    const char* match;
  } cases[] = {{"PLK", "plk"}, {"enu", "enu"}, {"ENG", "enu"}, {"ENA", "enu"}, {"DEU", "enu"}, {"", "enu"},
               {"p", "enu"},   {"pl", "plk"},  {"en", "enu"},  {"plx", "plk"}, {"xyz", "enu"}};
  // A registered code matches in any case; otherwise its first two letters pick a language, so
  // "ENG", "en" and "plx" match. A single letter, an empty code or an unknown code falls back to
  // enu.
  for (const Case& c : cases) EXPECT_EQ(LangManager().MatchLanguage(c.code), c.match) << c.code;
}

TEST_F(LangTest, SetLanguageKeepsThePreviousOne) {
  TQOVLangManager& m = LangManager();
  m.SetLanguage("enu");
  m.SetLanguage("plk");
  EXPECT_EQ(m.Language(), "plk");
  EXPECT_EQ(m.PrevLanguage(), "enu");
  // Setting the current code again, differing only in case, is no change, so the previous language
  // stays enu.
  m.SetLanguage("PLK");  // the current one in capitals: nothing changes
  EXPECT_EQ(m.PrevLanguage(), "enu");
  std::string previous;
  // True asks for the previous language's section, so this yields the English text.
  m.TranslateCurrent("<PLK>pl<ENU>en", true, previous);
  EXPECT_EQ(previous, "en");
  // An unregistered code is first matched to enu, and that counts as a change, which makes plk the
  // previous language.
  m.SetLanguage("deu");  // never current: matched to a registered code
  EXPECT_EQ(m.Language(), "enu");
  EXPECT_EQ(m.PrevLanguage(), "plk");
}

TEST_F(LangTest, OnTranslatedMayRewriteTheResult) {
  TQOVLangManager& m = LangManager();
  m.SetLanguage("plk");
  // The hook gets the current language and may replace the text it is given.
  m.OnTranslated = [](const std::string& language, std::string& text) { text = language + ":" + text; };
  EXPECT_EQ(m.Translate("<PLK>tak<ENU>yes"), "plk:tak");
  // Even when resolving for enu, the hook is passed plk, the current language.
  EXPECT_EQ(In("enu", "plain"), "plk:plain");
}

TEST_F(LangTest, CommandLineOption) {
  struct Case {
    std::vector<std::string> params;
    const char* language;
  } cases[] = {
      {{"-lang:plk"}, "plk"},
      {{"-lang:ENU"}, "enu"},  // capitals: ignored, the locale (C) chose English
      {{"-lang:plk", "-lang:enu"}, "enu"},
      {{"-lang:plk", "-lang:deu"}, "plk"},
      {{"file.sav", "-lang:plk", "-lang:"}, "plk"},
  };
  // The last usable -lang: option wins; an option with capitals, with an unregistered code or with
  // nothing after the colon is skipped, and so are plain parameters.
  for (const Case& c : cases) {
    Restart(c.params);
    EXPECT_EQ(LangManager().Language(), c.language) << c.params.back();
  }
  // The option holds for the whole run, over later choices.
  Restart({"-lang:plk"});
  LangManager().SetLanguage("enu");
  EXPECT_EQ(LangManager().Language(), "plk");
}

TEST_F(LangTest, SystemLanguageFromTheLocale) {
  struct Case {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* code;
    const char* language;
  } cases[] = {
      {"pl_PL.UTF-8", "en_US", "en_US", "plk", "plk"},
      {"", "pl_PL", "en_US", "plk", "plk"},  // an empty LC_ALL does not count
      {nullptr, "en_GB.UTF-8", "pl_PL", "enu", "enu"},
      {nullptr, nullptr, "de_DE@euro", "deu", "enu"},
      {nullptr, nullptr, "pa_IN.UTF-8", "pax", "enu"},  // not Polish for sharing a first letter
      {nullptr, nullptr, "fil_PH", "fil", "enu"},
      {nullptr, nullptr, "C.UTF-8", "", "enu"},
      {nullptr, nullptr, nullptr, "", "enu"},
  };
  for (const Case& c : cases) {
    // A null pointer means the variable is unset, not set to an empty value.
    auto opt = [](const char* v) { return v ? std::optional<std::string>(v) : std::nullopt; };
    TScopedEnv all("LC_ALL", opt(c.lcAll)), messages("LC_MESSAGES", opt(c.lcMessages)), lang("LANG", opt(c.lang));
    // LC_ALL is read first, then LC_MESSAGES, then LANG, and unset or empty ones are skipped; the
    // code comes from the locale's language, and "C" gives none. The manager then matches that
    // code, so deu, pax and fil all end up as enu.
    EXPECT_EQ(SystemLanguageCode(), c.code);
    Restart();
    EXPECT_EQ(LangManager().Language(), c.language);
  }
}

TEST_F(LangTest, LanguagesAndTheirNames) {
  const auto& languages = LangManager().Languages();
  // Two languages are registered, listed as enu then plk; each display name is written in that
  // language itself, and an unknown code gives an empty name.
  ASSERT_EQ(languages.size(), 2u);
  EXPECT_EQ(languages[0], "enu");
  EXPECT_EQ(languages[1], "plk");
  EXPECT_TRUE(LangManager().IsRegistered("PLK"));
  EXPECT_EQ(LanguageDisplayName("PLK"), "polski");
  EXPECT_EQ(LanguageDisplayName("enu"), "English");
  EXPECT_EQ(LanguageDisplayName("xyz"), "");
}

}  // namespace

TEST_F(LangTest, MarkersFilledInEachLanguageStayResolvableLater) {
  struct Case {
    const char* text;
    std::vector<std::string> args;
    const char* polish;
    const char* english;
  } cases[] = {
      // Each section gets its own arguments, in its own order of markers.
      {"<PLK>Nagłówek: %s, plik: %s.<ENU>Header %s, file %s.", {"5", "3"}, "Nagłówek: 5, plik: 3.", "Header 5, file 3."},
      {"Common %s <PLK>pl %s<ENU>en %s<*> tail", {"a", "b"}, "Common a pl b tail", "Common a en b tail"},
      {"<PLK>bez znaczników<ENU>no markers", {}, "bez znaczników", "no markers"},
      {"<PLK>tylko polski %s", {"1"}, "tylko polski 1", ""},
      {"<PLK>a < b: %s<ENU>a < b: %s", {"7"}, "a < b: 7", "a < b: 7"},
  };
  for (const Case& c : cases) {
    LangManager().SetLanguage("plk");
    // Each section is filled from the first argument, in its own order of markers. Shared text
    // before a section and the section itself fill as one sequence, so "Common %s <PLK>pl %s" uses
    // a and then b. The tags stay in place, so the result still resolves to either language later.
    const std::string kept = FillMarkersInEachLanguage(c.text, c.args);
    EXPECT_EQ(In("plk", kept), c.polish) << c.text;
    EXPECT_EQ(In("enu", kept), c.english) << c.text;
    // Made while Polish was current, it still says English when English is.
    LangManager().SetLanguage("enu");
    EXPECT_EQ(Translate(kept), c.english) << c.text;
  }
}
