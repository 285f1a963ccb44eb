/*
 * Switches the toolkit's own qtbase translations to match the program's language codes, and lets
 * menu items that the toolkit built be translated again. ApplyToolkitLanguage replaces the single
 * translator held in gTranslator and gLocale. KeepToolkitTexts tags matching menu actions with
 * their source text and context. RetranslateToolkitMenu reads those tags after a switch, so
 * KeepToolkitTexts must run on a menu before any language change.
 */
#include "foundation/QOVToolkitLang.h"

#include <QAction>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QMenu>
#include <QPointer>
#include <QTranslator>

#include <memory>

namespace {

// Owned by the application object, which may go first (tests make several).
QPointer<QTranslator> gTranslator;
QString gLocale;

constexpr const char* kSourceProperty = "qovToolkitSource";
constexpr const char* kContextProperty = "qovToolkitContext";

}  // namespace

QString ToolkitLocaleName(std::string_view code) {
  if (code == "plk") return "pl";
  if (code == "enu") return "en";
  return {};
}

QString ToolkitTranslationsPath() { return QLibraryInfo::path(QLibraryInfo::TranslationsPath); }

// The QPointer becomes null when the application deletes the translator, so a locale that no
// longer applies is not reported.
QString ToolkitLanguage() { return gTranslator ? gLocale : QString(); }

bool ApplyToolkitLanguage(std::string_view code) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return false;
  QString locale = ToolkitLocaleName(code);
  // English is the toolkit's built-in text, so it needs no translator and counts as the empty
  // locale.
  if (locale == "en") locale.clear();
  if (locale == ToolkitLanguage()) return true;
  if (gTranslator) {
    QCoreApplication::removeTranslator(gTranslator);
    delete gTranslator.data();
  }
  gLocale.clear();
  if (locale.isEmpty()) return true;
  auto translator = std::make_unique<QTranslator>(app);
  if (!translator->load("qtbase_" + locale, ToolkitTranslationsPath())) return false;
  QCoreApplication::installTranslator(translator.get());
  gTranslator = translator.release();
  gLocale = locale;
  return true;
}

void KeepToolkitTexts(QMenu* menu, const char* context, std::initializer_list<const char*> sources) {
  if (!menu) return;
  for (QAction* item : menu->actions()) {
    if (item->isSeparator()) continue;
    for (const char* source : sources)
      if (item->text() == QCoreApplication::translate(context, source)) {
        item->setProperty(kSourceProperty, QByteArray(source));
        item->setProperty(kContextProperty, QByteArray(context));
        break;
      }
  }
}

void RetranslateToolkitMenu(QMenu* menu) {
  if (!menu) return;
  for (QAction* item : menu->actions()) {
    const QByteArray source = item->property(kSourceProperty).toByteArray();
    const QByteArray context = item->property(kContextProperty).toByteArray();
    if (!source.isEmpty()) item->setText(QCoreApplication::translate(context.constData(), source.constData()));
  }
}
