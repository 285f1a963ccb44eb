#pragma once
// Qt's own texts in the program's language: the file dialogs, the line edits'
// context menu, the child windows' system menu. Qt says them through its
// translation catalogue ("qtbase") of the language, which is switched here
// whenever the program's language changes. The program's own texts never go
// through Qt's catalogues and stay as the program sets them.

#include <QString>

#include <initializer_list>
#include <string_view>

class QMenu;

// The locale of a language code as Qt's catalogues name it: "plk" gives "pl",
// "enu" gives "en"; empty for a code without one.
QString ToolkitLocaleName(std::string_view code);

// The folder Qt's catalogues are read from (Debian: qt6-translations-l10n).
QString ToolkitTranslationsPath();

// Puts Qt's catalogue of the language in force, in place of the one before; for
// English Qt's built-in texts serve. Widgets that are on show are told by Qt and
// change their texts. False when the language has a catalogue that cannot be
// read: Qt's texts are then English.
bool ApplyToolkitLanguage(std::string_view code);

// The locale whose catalogue is in force; empty for Qt's built-in English.
QString ToolkitLanguage();

// A menu that Qt fills itself once, in the language of that moment (the system
// menu of a child window): each item whose text is one of sources in the
// context, as Qt says it now, keeps its source, so that RetranslateToolkitMenu
// can say it again after a change of language. Other items are left alone.
void KeepToolkitTexts(QMenu* menu, const char* context, std::initializer_list<const char*> sources);
void RetranslateToolkitMenu(QMenu* menu);
