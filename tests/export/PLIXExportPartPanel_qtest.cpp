// The export dialog's part choices: which cases and variables, the chooser
// with its check boxes, when OK is possible, the texts in both languages, and
// the files an export of a part writes.

#include <QApplication>
#include <QTest>
#include <QTimer>

#include "dataview/DataViewTestSupport.h"
#include "export/PLIXExportDialog.h"
#include "export/PLIXExportPartPanel.h"
#include "shell/ShellTestSupport.h"

namespace {

using TDialog = std::unique_ptr<TPLIXExportDialog, TFreeForm>;

// Runs the chooser from the panel; `tick` acts on it as the user would, then OK.
void Choose(TPLIXExportPartPanel& panel, std::function<void(TPLIXVariableChooser&)> tick) {
  // The zero timer runs once the chooser's modal loop has started inside ChooseButtonClick, so
  // tick acts on the open dialog.
  QTimer::singleShot(0, [tick] {
    auto* chooser = dynamic_cast<TPLIXVariableChooser*>(QApplication::activeModalWidget());
    // If no chooser is modal, the callback does nothing.
    if (!chooser) return;
    tick(*chooser);
    // Triggering OK closes the chooser and keeps its ticks, so ChooseButtonClick returns with the
    // choice applied.
    chooser->AcceptAction->trigger();
  });
  panel.ChooseButtonClick();
}

std::string ReadText(const std::string& path) {
  const auto bytes = ReadFileBytes(path);
  return {bytes.begin(), bytes.end()};
}

}  // namespace

class TPLIXExportPartPanelTest : public QObject {
  Q_OBJECT

private slots:
  void WithoutChoicesOnlyTheWholeFile() {
    TShellTestScope scope;
    TDialog dialog(CreateForm<TPLIXExportDialog>());
    TPLIXExportPartPanel& panel = *dialog->PartPanel;
    // Without SetChoices there are no shown cases and no selection, so only the whole file can be
    // exported.
    QVERIFY(panel.CasesAllRadioButton->isChecked());
    QVERIFY(!panel.CasesShownRadioButton->isEnabled());
    QVERIFY(!panel.VarsSelectedRadioButton->isEnabled());
    QVERIFY(!panel.VarsChosenRadioButton->isEnabled());
    QVERIFY(panel.Part().Whole());
  }

  void ShownCasesAndSelectedVariables() {
    TShellTestScope scope;
    TTempDir dir;
    TPLIXData doc(Write(dir, "part.sav", Fixture(10)));
    TDialog dialog(CreateForm<TPLIXExportDialog>());
    TPLIXExportPartPanel& panel = *dialog->PartPanel;
    // Three shown cases out of the 10 in the fixture, which the radio text reports as "3 of 10".
    auto shown = std::make_shared<const TPLIXCaseOrder>(TPLIXCaseOrder{7, 2, 5});
    // Selected variables {2, 0} in selection order, the shown order, and the total case count.
    panel.SetChoices(&doc.Dictionary(), {2, 0}, shown, 10);
    QVERIFY(panel.CasesShownRadioButton->isEnabled());
    QVERIFY2(panel.CasesShownRadioButton->text().contains("3 of 10"), qPrintable(panel.CasesShownRadioButton->text()));
    QCOMPARE(panel.VarsSelectedRadioButton->text(), QString("selected (2)"));
    panel.CasesShownRadioButton->setChecked(true);
    panel.VarsSelectedRadioButton->setChecked(true);
    const TPLIXExportPart part = panel.Part();
    // The part holds the same shared order object, not a copy; the pointers are compared.
    QVERIFY(part.Cases == shown);
    QCOMPARE(part.Variables, (std::vector<int>{0, 2}));  // dictionary order
  }

  // The chooser starts from the selection, lists every variable with its
  // label in dictionary order, and an empty choice disables OK.
  void ChooserTicksAndAnEmptyChoiceBlocksOk() {
    TShellTestScope scope;
    TTempDir dir;
    TPLIXData doc(Write(dir, "choose.sav", Fixture(2)));
    TPLIXExportSettings settings;
    settings.DataFileName = dir / "choose.tab";
    TDialog dialog(CreateForm<TPLIXExportDialog>());
    TPLIXExportPartPanel& panel = *dialog->PartPanel;
    // nullptr leaves no shown order; the chooser starts from selection {1}.
    panel.SetChoices(&doc.Dictionary(), {1}, nullptr, 2);
    dialog->LoadSettings(settings);
    QStringList listed;
    std::vector<int> startedWith;
    Choose(panel, [&](TPLIXVariableChooser& chooser) {
      for (int i = 0; i < chooser.VariablesListWidget->count(); ++i)
        listed << chooser.VariablesListWidget->item(i)->text();
      startedWith = chooser.Checked();
      // Ticking CODE, index 2, makes the choice {1, 2}.
      chooser.VariablesListWidget->item(2)->setCheckState(Qt::Checked);
    });
    // A variable without a label, CODE here, is listed by name alone.
    QCOMPARE(listed, (QStringList{QString("NUM  \u2014  A number"), QString("NAME  \u2014  Who"), QString("CODE")}));
    QCOMPARE(startedWith, std::vector<int>{1});
    QCOMPARE(panel.Chosen, (std::vector<int>{1, 2}));
    // Accepting a choice also switches the panel to chosen variables.
    QVERIFY(panel.VarsChosenRadioButton->isChecked());
    QCOMPARE(panel.VarsChosenRadioButton->text(), QString("chosen (2)"));
    QVERIFY(dialog->AcceptAction->isEnabled());
    // None clears every tick, and an empty choice disables OK.
    Choose(panel, [](TPLIXVariableChooser& chooser) { chooser.NoneButton->click(); });
    QVERIFY(panel.Chosen.empty());
    QVERIFY(!dialog->AcceptAction->isEnabled());
    // Switching to all variables no longer uses the empty choice, so OK comes back.
    panel.VarsAllRadioButton->setChecked(true);
    QVERIFY(dialog->AcceptAction->isEnabled());
  }

  void TextsInPolish() {
    TShellTestScope scope;
    LangManager().SetLanguage("plk");
    TTempDir dir;
    TPLIXData doc(Write(dir, "pl.sav", Fixture(4)));
    TDialog dialog(CreateForm<TPLIXExportDialog>());
    TPLIXExportPartPanel& panel = *dialog->PartPanel;
    panel.SetChoices(&doc.Dictionary(), {0}, std::make_shared<const TPLIXCaseOrder>(TPLIXCaseOrder{1}), 4);
    QCOMPARE(panel.CasesLabel->text(), QString("Przypadki:"));
    QVERIFY(panel.CasesShownRadioButton->text().contains("1 z 4"));
    QCOMPARE(panel.VarsSelectedRadioButton->text(), QString("zaznaczone (1)"));
    // The language goes back to English so that later tests compare English texts.
    LangManager().SetLanguage("enu");
  }

  // OK stores the part in the settings; the export writes those cases in that
  // order and syntax that reads exactly those columns.
  void AcceptedPartIsWhatTheFilesHold() {
    TShellTestScope scope;
    TTempDir dir;
    const std::string sav = Write(dir, "files.sav", Fixture(6));
    TPLIXData doc(sav);
    TPLIXExportSettings settings;
    settings.DataFileName = dir / "files.asc";
    settings.VarsFileName = dir / "files.sps";
    TDialog dialog(CreateForm<TPLIXExportDialog>());
    // Selection {1, 0} and shown cases 4 then 0, out of 6.
    dialog->PartPanel->SetChoices(&doc.Dictionary(), {1, 0}, std::make_shared<const TPLIXCaseOrder>(TPLIXCaseOrder{4, 0}), 6);
    dialog->LoadSettings(settings, true);
    dialog->DataFormatASCIIRadioButton->setChecked(true);
    dialog->VarsCheckBox->setChecked(true);
    dialog->VarsFormatSyntaxRadioButton->setChecked(true);
    dialog->PartPanel->CasesShownRadioButton->setChecked(true);
    dialog->PartPanel->VarsSelectedRadioButton->setChecked(true);
    // OK writes the part into settings, which the checks below read.
    dialog->AcceptAction->trigger();
    QVERIFY(settings.Part.Cases);
    QCOMPARE(settings.Part.Variables, (std::vector<int>{0, 1}));
    DoExport(settings, doc, sav, {});
    // Fixed ASCII rows for cases 4 and 0, in the shown order: NUM right-aligned in 8 columns, then
    // NAME in 10.
    QCOMPARE(ReadText(settings.DataFileName), std::string("       5n4        \r\n       1n0        \r\n"));
    const std::string syntax = ReadText(settings.VarsFileName);
    // The syntax reads NUM from columns 1-8 and NAME from 9-18, matching the data rows.
    QVERIFY2(syntax.find("/NUM 1-8\r\n NAME 9-18 (A)\r\n.") != std::string::npos, syntax.c_str());
    QVERIFY2(syntax.find("CODE") == std::string::npos, syntax.c_str());
  }
};

// Runs every private slot of the class as a test; the moc include is needed because the Q_OBJECT
// class is declared in this file.
QTEST_MAIN(TPLIXExportPartPanelTest)
#include "PLIXExportPartPanel_qtest.moc"
