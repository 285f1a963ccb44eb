/*
 * Keeps a sorted list of registered languages, the current and previous language, and resolves
 * texts tagged per language into one of them. The process-wide manager is made on the first call
 * to LangManager. That call registers the languages and picks one from the locale through
 * SystemLanguageCode and MatchLanguage, and every call applies a -lang: option from the saved
 * command line. FinalizeLangManager frees the manager, so the next call starts again.
 */
#include "foundation/QOVLang.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "foundation/QOVClasses.h"
#include "foundation/QOVStrings.h"

namespace {

std::unique_ptr<TQOVLangManager> gManager;
std::vector<std::string> gParams;

}  // namespace

TQOVLangManager::TQOVLangManager() = default;

void TQOVLangManager::AddLanguage(std::string_view code) {
  std::string c = AsciiLower(code);
  // Languages_ stays lowercase, sorted and free of duplicates, which the binary search in
  // IsRegistered relies on.
  auto it = std::lower_bound(Languages_.begin(), Languages_.end(), c);
  if (it != Languages_.end() && *it == c) return;
  Languages_.insert(it, c);
}

bool TQOVLangManager::IsRegistered(std::string_view code) const {
  std::string c = AsciiLower(code);
  return std::binary_search(Languages_.begin(), Languages_.end(), c);
}

void TQOVLangManager::RegisterLanguages() {
  AddLanguage("plk");
  AddLanguage("enu");
}

void TQOVLangManager::SetLanguage(std::string_view code) {
  // Setting the current language again leaves PrevLanguage_ as it was, so the repeated -lang:
  // handling in LangManager does not overwrite it.
  if (AsciiLower(code) == Language_) return;
  PrevLanguage_ = Language_;
  Language_ = MatchLanguage(code);
}

void TQOVLangManager::DoTranslated(std::string& text) {
  if (OnTranslated) OnTranslated(Language_, text);
}

void TQOVLangManager::TranslateTo(std::string_view text, std::string_view language, bool usePrevious,
                                  std::string& result) {
  result.clear();
  // With fewer than two languages and no '<' there is nothing to choose, so the text is copied
  // unchanged.
  if (Languages_.size() < 2 && text.find('<') == std::string_view::npos) {
    result.assign(text);
    DoTranslated(result);
    return;
  }
  // With usePrevious the language argument is ignored. When the target is empty, only the common
  // parts survive.
  const std::string target = usePrevious ? PrevLanguage_ : AsciiLower(language);
  std::string section;  // empty: common to all languages
  result.reserve(text.size());
  std::size_t pos = 0;
  // Text before any tag or after "<*>" goes to every language. A registered tag, in any letter
  // case, selects its section, and any other '<' stays as a character. For "A<PLK>b<ENU>c<*>d"
  // with target "enu" the result is "Acd".
  while (pos < text.size()) {
    if (text[pos] == '<') {
      std::size_t close = text.find('>', pos + 1);
      if (close != std::string_view::npos) {
        std::string code = AsciiLower(text.substr(pos + 1, close - pos - 1));
        if (IsRegistered(code)) {
          section = code;
          pos = close + 1;
          continue;
        }
      }
      if (text.substr(pos, 3) == "<*>") {
        section.clear();
        pos += 3;
        continue;
      }
    }
    if (section.empty() || section == target) result.push_back(text[pos]);
    ++pos;
  }
  DoTranslated(result);
}

void TQOVLangManager::TranslateCurrent(std::string_view text, bool usePrevious, std::string& result) {
  TranslateTo(text, Language_, usePrevious, result);
}

std::string TQOVLangManager::MatchLanguage(std::string_view code) const {
  if (Languages_.empty()) return {};
  std::string c = AsciiLower(code);
  if (IsRegistered(c)) return c;
  // Without an exact match, the last letter is dropped and the first registered code with that
  // prefix is taken. "enx" gives "enu", while "pax" finds none and falls to the first code, as
  // does an empty code.
  if (!c.empty()) c.pop_back();
  if (IsRegistered(c)) return c;
  for (const std::string& lang : Languages_)
    if (lang.compare(0, c.size(), c) == 0) return lang;
  return Languages_.front();
}

void TQOVLangManager::SelectSystemLanguage() { SetLanguage(MatchLanguage(SystemLanguageCode())); }

std::string TQOVLangManager::Translate(std::string_view text, std::string_view lineBreak) {
  std::string resolved;
  TranslateCurrent(text, false, resolved);
  return ReplaceText(resolved, "\\n", lineBreak.empty() ? std::string_view("\r\n") : lineBreak);
}

TQOVLangManager& LangManager() {
  if (!gManager) {
    gManager = std::make_unique<TQOVLangManager>();
    gManager->RegisterLanguages();
    gManager->SelectSystemLanguage();
  }
  // Only "-lang:enu" and "-lang:plk" take effect, applied in order so the last one wins. This runs
  // on every call, so a language set by other means is replaced again while such an option is
  // present.
  for (const std::string& p : gParams) {
    if (p.rfind("-lang:", 0) != 0) continue;
    if (p == "-lang:enu") gManager->SetLanguage("enu");
    else if (p == "-lang:plk") gManager->SetLanguage("plk");
  }
  return *gManager;
}

std::string FillMarkersInEachLanguage(std::string_view text, const std::vector<std::string>& args) {
  TQOVLangManager& manager = LangManager();
  std::string result;
  for (const std::string& code : manager.Languages()) {
    std::string section;
    manager.TranslateTo(text, code, false, section);
    // Each section is resolved in its own language before its markers are filled. The lowercase
    // tag in front is recognised again by TranslateTo, and common text is repeated in every
    // section.
    result += "<" + code + ">" + FillMarkers(section, args);
  }
  return result;
}

void SetLangCommandLine(std::vector<std::string> params) { gParams = std::move(params); }

void FinalizeLangManager() {
  DebugTrace("QOVLang.finalization...", 0);
  gManager.reset();
  gParams.clear();
}

namespace {

struct LangName {
  const char* iso2;
  const char* code3;
  const char* name;
};

// ISO 639-1 of the locale -> the three-letter code and the language's own name.
constexpr LangName kLanguages[] = {
    {"pl", "plk", "polski"},     {"en", "enu", "English"},    {"de", "deu", "Deutsch"},
    {"fr", "fra", "français"},   {"es", "esn", "español"},    {"it", "ita", "italiano"},
    {"cs", "csy", "čeština"},    {"sk", "sky", "slovenčina"}, {"ru", "rus", "русский"},
    {"uk", "ukr", "українська"}, {"nl", "nld", "Nederlands"}, {"pt", "ptb", "português"},
};

}  // namespace

std::string SystemLanguageCode() {
  const char* vars[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::string locale;
  for (const char* v : vars) {
    const char* val = std::getenv(v);
    if (val && *val) {
      locale = val;
      break;
    }
  }
  // The first non-empty of the three variables decides. "pl_PL.UTF-8" gives "pl" and then "plk",
  // and "de_DE@euro" gives "deu".
  if (locale.empty() || locale == "C" || locale == "POSIX" || locale.rfind("C.", 0) == 0) return {};
  std::string lang = AsciiLower(locale.substr(0, locale.find_first_of("_.@")));
  for (const LangName& l : kLanguages)
    if (lang == l.iso2) return l.code3;
  // Like the three-letter codes above: the two letters of the language and one for
  // the variant. Left at two letters, matching would drop one and take any code
  // with the same first letter (Punjabi "pa" would give Polish).
  if (lang.size() == 2) lang += 'x';
  return lang;
}

std::string LanguageDisplayName(std::string_view code) {
  std::string c = AsciiLower(code);
  for (const LangName& l : kLanguages)
    if (c == l.code3) return l.name;
  return {};
}
