#pragma once
// Multi-language texts: "<PLK>polski<ENU>English" resolved at the point of use.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/QOVStrings.h"

class TQOVLangManager {
public:
  using TTranslatedEvent = std::function<void(const std::string& language, std::string& text)>;

  TQOVLangManager();
  virtual ~TQOVLangManager() = default;

  virtual void RegisterLanguages();
  virtual void SetLanguage(std::string_view code);
  virtual void DoTranslated(std::string& text);
  virtual void TranslateTo(std::string_view text, std::string_view language, bool usePrevious,
                           std::string& result);
  virtual void TranslateCurrent(std::string_view text, bool usePrevious, std::string& result);
  virtual std::string MatchLanguage(std::string_view code) const;
  virtual void SelectSystemLanguage();

  // Resolves to the current language; backslash-n becomes lineBreak (CR LF when empty).
  std::string Translate(std::string_view text, std::string_view lineBreak = {});

  // Registered codes, sorted ("enu", "plk").
  const std::vector<std::string>& Languages() const { return Languages_; }
  bool IsRegistered(std::string_view code) const;
  const std::string& Language() const { return Language_; }
  const std::string& PrevLanguage() const { return PrevLanguage_; }

  TTranslatedEvent OnTranslated;

protected:
  void AddLanguage(std::string_view code);

private:
  std::vector<std::string> Languages_;
  std::string Language_;
  std::string PrevLanguage_;
};

// The one manager of the process; applies a -lang: command-line option on every call.
TQOVLangManager& LangManager();

// The command-line parameters (without the program name) that LangManager scans.
void SetLangCommandLine(std::vector<std::string> params);

// The three-letter code of the process locale (LC_ALL, LC_MESSAGES, LANG):
// "plk" for Polish, "enu" for English, "deu" for German and so on; a language
// without a known code gets its two letters and "x" ("pax" for Punjabi); empty
// for the C locale.
std::string SystemLanguageCode();

// The language's own name ("polski", "English"); empty for an unknown code.
std::string LanguageDisplayName(std::string_view code);

// Resolves a multi-language text in the current language.
inline std::string Translate(std::string_view text) { return LangManager().Translate(text); }
// The same with its "%s" markers filled from args afterwards (FillMarkers), so
// that an argument is shown as it is.
inline std::string Translate(std::string_view text, const std::vector<std::string>& args) {
  return FillMarkers(Translate(text), args);
}

// The text with its "%s" markers filled in each language's section: again a
// multi-language text, for texts kept to be shown later (a reader's warnings),
// resolved then in whatever language is current. The arguments go in as they
// are (numbers, names): one holding a language tag or a backslash-n would be
// read as such when the text is shown.
std::string FillMarkersInEachLanguage(std::string_view text, const std::vector<std::string>& args = {});

// Frees the manager (unit shutdown; also lets tests start from scratch).
void FinalizeLangManager();
