// Qt's own texts in the program's language: the file dialog, a line edit's
// context menu and a menu Qt fills once, switched with the language.

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <memory>

#include "foundation/QOVDialogs.h"
#include "foundation/QOVToolkitLang.h"

namespace {

// Back to Qt's English whatever a test left.
struct TEnglishAfter {
  ~TEnglishAfter() { ApplyToolkitLanguage("enu"); }
};

QString LabelText(const QFileDialog& dialog, const char* name) {
  const auto* label = dialog.findChild<QLabel*>(name);
  return label ? label->text() : QString("<no %1>").arg(name);
}

QString CancelText(const QFileDialog& dialog) {
  const auto* box = dialog.findChild<QDialogButtonBox*>("buttonBox");
  const QPushButton* cancel = box ? box->button(QDialogButtonBox::Cancel) : nullptr;
  return cancel ? cancel->text() : QString("<no cancel>");
}

// A file dialog as the program sets one up.
void SetUp(QFileDialog& dialog) {
  TQOVFileDialogRequest request;
  request.Kind = TQOVFileDialogRequest::TKind::Open;
  request.Title = "Open";
  request.NameFilters = {"SPSS data (*.sav)", "All files (*)"};
  ApplyFileDialogRequest(dialog, request);
}

}  // namespace

class TQOVToolkitLangTest : public QObject {
  Q_OBJECT

private slots:
  void TheFileDialogSpeaksTheProgramsLanguage_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("lookIn");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("fileType");
    QTest::addColumn<QString>("cancel");
    QTest::newRow("polish") << "plk" << "Szukaj w:" << "Nazwa &pliku:" << "Pliki rodzaju:" << "Anuluj";
    QTest::newRow("english") << "enu" << "Look in:" << "File &name:" << "Files of type:" << "Cancel";
    // A language without a catalogue of ours: Qt's English, not the last one.
    QTest::newRow("german") << "deu" << "Look in:" << "File &name:" << "Files of type:" << "Cancel";
  }

  void TheFileDialogSpeaksTheProgramsLanguage() {
    QFETCH(QString, code);
    TEnglishAfter english;
    QVERIFY2(ApplyToolkitLanguage("plk"), qPrintable(ToolkitTranslationsPath()));
    QVERIFY(ApplyToolkitLanguage(code.toStdString()));
    QFileDialog dialog;
    SetUp(dialog);
    // Qt's own widgets, never the desktop's dialog, which would not follow the program.
    QVERIFY(dialog.testOption(QFileDialog::DontUseNativeDialog));
    QTEST(LabelText(dialog, "lookInLabel"), "lookIn");
    QTEST(LabelText(dialog, "fileNameLabel"), "fileName");
    QTEST(LabelText(dialog, "fileTypeLabel"), "fileType");
    QTEST(CancelText(dialog), "cancel");
  }

  void ADialogOnShowChangesWithTheLanguage() {
    TEnglishAfter english;
    QVERIFY(ApplyToolkitLanguage("plk"));
    QFileDialog dialog;
    SetUp(dialog);
    dialog.show();
    QCOMPARE(LabelText(dialog, "lookInLabel"), QString("Szukaj w:"));
    QVERIFY(ApplyToolkitLanguage("enu"));
    QCOMPARE(ToolkitLanguage(), QString());
    QTRY_COMPARE(LabelText(dialog, "lookInLabel"), QString("Look in:"));
    QVERIFY(ApplyToolkitLanguage("plk"));
    QCOMPARE(ToolkitLanguage(), QString("pl"));
    QTRY_COMPARE(LabelText(dialog, "lookInLabel"), QString("Szukaj w:"));
  }

  void ALineEditsMenuSpeaksTheLanguage() {
    TEnglishAfter english;
    QLineEdit edit;
    for (const auto& [code, undo] : {std::pair{"plk", "&Cofnij"}, std::pair{"enu", "&Undo"}}) {
      QVERIFY(ApplyToolkitLanguage(code));
      std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
      QVERIFY(!menu->actions().isEmpty());
      QCOMPARE(menu->actions().first()->text().section('\t', 0, 0), QString(undo));
    }
  }

  void AMenuQtFilledOnceIsSaidAgain() {
    TEnglishAfter english;
    QVERIFY(ApplyToolkitLanguage("plk"));
    QMdiSubWindow sub;
    QMenu* menu = sub.systemMenu();
    QAction* ours = menu->addAction("Tabulix");  // not one of Qt's: left as it is
    KeepToolkitTexts(menu, "QMdiSubWindow", {"&Restore", "&Close"});
    QCOMPARE(menu->actions().first()->text(), QString("&Przywróć"));
    QVERIFY(ApplyToolkitLanguage("enu"));
    RetranslateToolkitMenu(menu);
    QCOMPARE(menu->actions().first()->text(), QString("&Restore"));
    QCOMPARE(ours->text(), QString("Tabulix"));
    // "&Move" was not named: Qt's text of the day it was made stays.
    bool moveKept = false;
    for (QAction* a : menu->actions()) moveKept = moveKept || a->text() == "Prze&nieś";
    QVERIFY(moveKept);
    QVERIFY(ApplyToolkitLanguage("plk"));
    RetranslateToolkitMenu(menu);
    QCOMPARE(menu->actions().first()->text(), QString("&Przywróć"));
  }
};

QTEST_MAIN(TQOVToolkitLangTest)
#include "QOVToolkitLang_qtest.moc"
