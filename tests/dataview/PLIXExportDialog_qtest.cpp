// The export dialog: name proposals, the save dialogs, when OK is possible, the
// overwrite question, and an export run from a data window.

#include <QApplication>
#include <QFile>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>

#include "dataview/DataViewTestSupport.h"
#include "export/PLIXExportDialog.h"
#include "shell/PLIXMain.h"
#include "shell/QOVStatusbar.h"
#include "shell/ShellTestSupport.h"

namespace {

using TDialog = std::unique_ptr<TPLIXExportDialog, TFreeForm>;

// The settings as the data window hands them over for a file named base.sav.
TPLIXExportSettings SettingsFor(const std::string& sav) {
  TPLIXExportSettings s;
  s.DataFileName = sav;
  s.VarsFileName = sav;
  return s;
}

TDialog OpenDialog(TPLIXExportSettings& settings) {
  TDialog dialog(CreateForm<TPLIXExportDialog>());
  dialog->LoadSettings(settings);
  return dialog;
}

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

void Touch(const std::string& path) { WriteFileBytes(path, {'x'}); }

// The names the export dialog of the next File > Export of the window shows
// (data|variables); `change` then acts as the user would, and OK ends it.
std::string NamesOfTheNextDialog(TPLIXChildDataForm& form, std::function<void(TPLIXExportDialog*)> change = {}) {
  std::string names;
  // FileExportActionExecute shows the dialog modally and returns only once it has closed, so the
  // inspection is queued with a zero timer and runs inside the dialog's own event loop.
  QTimer::singleShot(0, [&] {
    // The dialog that is open at that moment is the modal widget; if none of that type is open,
    // nothing is read and the names stay empty, so the caller's comparison fails.
    auto* d = dynamic_cast<TPLIXExportDialog*>(QApplication::activeModalWidget());
    if (!d) return;
    // Both names are joined with "|" so that one QCOMPARE checks the data proposal and the
    // variables proposal together.
    names = Text(d->DataNameEdit) + "|" + Text(d->VarsNameEdit);
    // Without a change the dialog is cancelled, so the call only reads the proposals and nothing
    // is exported.
    if (!change) {
      d->CancelAction->trigger();
      return;
    }
    change(d);
    d->AcceptAction->trigger();
  });
  form.FileExportActionExecute();
  return names;
}

// Typed into the line edit as the user types: over what was there.
void TypeInto(QLineEdit* edit, const std::string& text) {
  // Selecting all first makes the typed keys replace the text; keyClicks alone appends, as the "x"
  // and "2" cases below rely on.
  edit->selectAll();
  // Each character arrives as a key event, so the dialog sees typing rather than a single
  // programmatic setText.
  QTest::keyClicks(edit, QString::fromStdString(text));
}

}  // namespace

// Each slot opens its own TShellTestScope; its Seam records every message and file dialog request
// and supplies their answers through Answers and FileAnswer, which the tests read to see what was
// asked.
class TPLIXExportDialogTest : public QObject {
  Q_OBJECT

private slots:
  // The defaults are tab-delimited data with a header row, variables off with their controls
  // disabled, and OK available. The space in "wave 1" checks that a folder with a blank is carried
  // into both proposals.
  void InitialSettingsProposeNamesBesideTheFile() {
    TShellTestScope scope;
    TPLIXExportSettings settings = SettingsFor("/data/wave 1/data.sav");
    TDialog d = OpenDialog(settings);
    QCOMPARE(Text(d->DataNameEdit), "/data/wave 1/data.tab");
    QCOMPARE(Text(d->VarsNameEdit), "/data/wave 1/data.var");
    QVERIFY(d->DataFormatTabRadioButton->isChecked());
    QVERIFY(d->DataHeaderRowCheckBox->isChecked() && d->DataHeaderRowCheckBox->isEnabled());
    QVERIFY(!d->VarsCheckBox->isChecked());
    QVERIFY(!d->VarsNameEdit->isEnabled() && !d->VarsFormatSyntaxRadioButton->isEnabled());
    QVERIFY(d->AcceptAction->isEnabled());
  }

  // A format click swaps only the extension while the name is still the proposal. ASCII also ticks
  // the variables box and disables the header row. Once "x" is typed, "/d/data.csvx" is the user's
  // name and ASCII no longer renames it or re-ticks the box unticked by hand.
  void FormatsChangeTheProposalUntilTheUserEditsTheName() {
    TShellTestScope scope;
    TPLIXExportSettings settings = SettingsFor("/d/data.sav");
    TDialog d = OpenDialog(settings);
    d->DataFormatASCIIRadioButton->click();
    QCOMPARE(Text(d->DataNameEdit), "/d/data.asc");
    QVERIFY(d->VarsCheckBox->isChecked());
    QVERIFY(!d->DataHeaderRowCheckBox->isEnabled());
    d->DataFormatCSVRadioButton->click();
    QCOMPARE(Text(d->DataNameEdit), "/d/data.csv");
    d->VarsFormatSyntaxRadioButton->click();
    QCOMPARE(Text(d->VarsNameEdit), "/d/data.sps");

    d->VarsCheckBox->setChecked(false);
    // keyClicks without a selection appends, so the name becomes "/d/data.csvx".
    QTest::keyClicks(d->DataNameEdit, "x");
    d->DataFormatASCIIRadioButton->click();
    QCOMPARE(Text(d->DataNameEdit), "/d/data.csvx");
    QVERIFY(!d->VarsCheckBox->isChecked());
  }

  // The variables file keeps the data file's folder and stem, with its own
  // extension, until the user names it: then it stays as named.
  void TheVariablesNameFollowsTheDataNameUntilEdited() {
    TShellTestScope scope;
    TPLIXExportSettings settings = SettingsFor("/d/data.sav");
    TDialog d = OpenDialog(settings);
    // The variables part is switched on by hand here, since tab data leaves it unticked.
    d->VarsCheckBox->setChecked(true);
    d->VarsFormatSyntaxRadioButton->click();
    QCOMPARE(Text(d->VarsNameEdit), "/d/data.sps");
    // "/out/wave 1.csv" gives folder "/out" and stem "wave 1", so the variables name becomes
    // "/out/wave 1.sps".
    TypeInto(d->DataNameEdit, "/out/wave 1.csv");
    QCOMPARE(Text(d->VarsNameEdit), "/out/wave 1.sps");
    // A data name with no extension still gives a folder and a stem: "/out/plain" becomes
    // "/out/plain.sps".
    TypeInto(d->DataNameEdit, "/out/plain");
    QCOMPARE(Text(d->VarsNameEdit), "/out/plain.sps");
    // The save dialog is answered as accepted with "/chosen/cases.tab" on filter 0. A name chosen
    // there is followed just like a typed one.
    scope.Seam.FileAnswer = {true, {"/chosen/cases.tab"}, 0};
    d->DataNameButton->click();
    QCOMPARE(Text(d->VarsNameEdit), "/chosen/cases.sps");
    // Going from syntax to simple descriptions swaps only the variables extension, from .sps to
    // .var.
    d->VarsFormatSimpleRadioButton->click();
    QCOMPARE(Text(d->VarsNameEdit), "/chosen/cases.var");
    d->DataFormatASCIIRadioButton->click();  // a format does not override the name chosen
    QCOMPARE(Text(d->DataNameEdit), "/chosen/cases.tab");

    // After "2" is appended, the variables name is the user's own. Neither a new data name nor a
    // format changes it, so it stays "/chosen/cases.var2".
    QTest::keyClicks(d->VarsNameEdit, "2");
    TypeInto(d->DataNameEdit, "/elsewhere/x.asc");
    d->VarsFormatSyntaxRadioButton->click();
    QCOMPARE(Text(d->VarsNameEdit), "/chosen/cases.var2");
  }

  // After an export that failed, the next dialog shows the names as typed,
  // not names beside the file again; a variables name that followed the data
  // name goes on following it.
  void TheTypedNamesStayAfterAFailedExport() {
    TShellTestScope scope;
    TTempDir dir;
    const std::string sav = Write(dir, "typed.sav", Fixture(3));
    TDataWindow form = OpenDataWindow(sav);
    // Export is only possible once the window has loaded, so the test waits for the action to
    // become enabled.
    QTRY_VERIFY(form->FileExportAction->isEnabled());
    // A folder that does not exist makes the data file impossible to write, so this export fails
    // with one message naming out.dat.
    const std::string missing = dir / "no such folder/out.dat";
    // The names are read before the change runs, so the first dialog of the window still proposes
    // typed.tab and typed.var beside the file.
    const std::string proposed = NamesOfTheNextDialog(*form, [&](TPLIXExportDialog* d) {
      d->DataFormatCSVRadioButton->click();
      d->VarsCheckBox->setChecked(true);
      d->VarsFormatSyntaxRadioButton->click();
      TypeInto(d->DataNameEdit, missing);
    });
    QCOMPARE(proposed, (dir / "typed.tab") + "|" + (dir / "typed.var"));
    // The only message comes from the failed export; no overwrite question was asked.
    QCOMPARE(scope.Seam.Messages.size(), std::size_t(1));  // the export failed
    QVERIFY(scope.Seam.Messages[0].Text.contains("out.dat"));

    // The second dialog starts from the failed run: CSV and syntax are still checked. Typing
    // out.dat in the test folder lets this export succeed.
    const std::string again = NamesOfTheNextDialog(*form, [&](TPLIXExportDialog* d) {
      QVERIFY(d->DataFormatCSVRadioButton->isChecked() && d->VarsFormatSyntaxRadioButton->isChecked());
      TypeInto(d->DataNameEdit, dir / "out.dat");
    });
    // The variables name followed the typed data name, so it went into "no such folder" as
    // out.sps. It then followed again to dir/out.sps, which the existence checks below confirm.
    QCOMPARE(again, missing + "|" + (dir / "no such folder/out.sps"));
    // Still one message: the second export succeeded.
    QCOMPARE(scope.Seam.Messages.size(), std::size_t(1));
    QVERIFY(QFile::exists(QString::fromStdString(dir / "out.dat")));
    QVERIFY(QFile::exists(QString::fromStdString(dir / "out.sps")));
    // Kept after a success too; a variables name typed stays as typed.
    QCOMPARE(NamesOfTheNextDialog(*form), (dir / "out.dat") + "|" + (dir / "out.sps"));
    // out.dat exists from the previous export, so the overwrite question comes and Yes lets the
    // export go ahead.
    scope.Seam.Answers = {QMessageBox::Yes};  // out.dat is there
    NamesOfTheNextDialog(*form, [&](TPLIXExportDialog* d) { TypeInto(d->VarsNameEdit, dir / "syntax.sps"); });
    QCOMPARE(NamesOfTheNextDialog(*form), (dir / "out.dat") + "|" + (dir / "syntax.sps"));
    // The remembered choices outlive the window. Clearing them keeps later tests from starting in
    // this test's folder.
    RememberedExportChoices() = {};
  }

  // A window's first export starts in the folder exported to last, from any
  // window and after a restart; beside the file when that folder is gone.
  void TheFirstDialogOfAWindowStartsInTheFolderExportedToLast() {
    TShellTestScope scope;
    TTempDir dir;
    std::filesystem::create_directories(dir / "src");
    std::filesystem::create_directories(dir / "out");
    const std::string first = Write(dir, "src/first.sav", Fixture(2)), second = Write(dir, "src/second.sav", Fixture(2));
    {
      std::unique_ptr<TPLIXMainForm, TFreeForm> main(CreateForm<TPLIXMainForm>());
      main->show();
      TPLIXChildDataForm* form = OpenIn(*main, first);
      QVERIFY(form);
      // Nothing is remembered yet, so the proposal is beside first.sav in src. Accepting with
      // out/cases.tab then records the out folder.
      QCOMPARE(NamesOfTheNextDialog(*form, [&](TPLIXExportDialog* d) { TypeInto(d->DataNameEdit, dir / "out/cases.tab"); }),
               (dir / "src/first.tab") + "|" + (dir / "src/first.var"));
      QVERIFY(QFile::exists(QString::fromStdString(dir / "out/cases.tab")));
      TPLIXChildDataForm* other = OpenIn(*main, second);
      QVERIFY(other);
      // A different window proposes its own stem, second, in the remembered out folder; it does
      // not reuse the name cases.
      QCOMPARE(NamesOfTheNextDialog(*other), (dir / "out/second.tab") + "|" + (dir / "out/second.var"));
    }
    // With the in-memory choices cleared, the new main forms in the loop still propose the out
    // folder while it exists. Once it is removed they fall back to src.
    RememberedExportChoices() = {};
    // The first pass keeps out; the second removes it before building the main form.
    for (const bool gone : {false, true}) {
      if (gone) std::filesystem::remove_all(dir / "out");
      std::unique_ptr<TPLIXMainForm, TFreeForm> main(CreateForm<TPLIXMainForm>());
      main->show();
      TPLIXChildDataForm* form = OpenIn(*main, second);
      QVERIFY(form);
      const std::string folder = gone ? dir / "src" : dir / "out";
      QCOMPARE(NamesOfTheNextDialog(*form), (folder + "/second.tab") + "|" + (folder + "/second.var"));
    }
    RememberedExportChoices() = {};
  }

  // Dates as text and text as UTF-8 belong to delimited text; fixed ASCII keeps the case line.
  void DatesAsTextAndUtf8AreOfferedForDelimitedTextAndKept() {
    TShellTestScope scope;
    TTempDir dir;
    TPLIXExportSettings settings = SettingsFor(dir / "data.sav");
    // Only DatesAsText is set. TextAsUtf8 keeps its default, which the dialog shows unchecked.
    settings.DatesAsText = true;
    {
      TDialog d = OpenDialog(settings);
      QVERIFY(d->DataDatesAsTextCheckBox->isChecked());
      QVERIFY(!d->DataTextAsUtf8CheckBox->isChecked());
      QVERIFY(d->DataDatesAsTextCheckBox->isEnabled() && d->DataTextAsUtf8CheckBox->isEnabled());
      // Fixed ASCII disables both boxes, and switching to CSV enables them again.
      d->DataFormatASCIIRadioButton->click();
      QVERIFY(!d->DataDatesAsTextCheckBox->isEnabled() && !d->DataTextAsUtf8CheckBox->isEnabled());
      d->DataFormatCSVRadioButton->click();
      QVERIFY(d->DataDatesAsTextCheckBox->isEnabled() && d->DataTextAsUtf8CheckBox->isEnabled());
      d->DataDatesAsTextCheckBox->setChecked(false);
      d->DataTextAsUtf8CheckBox->setChecked(true);
      // Cancel changes nothing.
      d->CancelAction->trigger();
      // Both settings are as they were before the dialog, although the boxes were changed.
      QVERIFY(settings.DatesAsText && !settings.TextAsUtf8);
    }
    TDialog d = OpenDialog(settings);
    d->DataDatesAsTextCheckBox->setChecked(false);
    d->DataTextAsUtf8CheckBox->setChecked(true);
    // Only Accept writes the boxes back into the settings object passed to LoadSettings.
    d->AcceptAction->trigger();
    QVERIFY(!settings.DatesAsText && settings.TextAsUtf8);
    // The next dialog of the window starts from them.
    TDialog again = OpenDialog(settings);
    QVERIFY(!again->DataDatesAsTextCheckBox->isChecked() && again->DataTextAsUtf8CheckBox->isChecked());
    // Retranslate relabels the open dialog in the language just set.
    LangManager().SetLanguage("plk");
    again->Retranslate();
    QCOMPARE(again->DataDatesAsTextCheckBox->text(), QString::fromUtf8("Daty jako te&kst"));
    QCOMPARE(again->DataTextAsUtf8CheckBox->text(), QString::fromUtf8("Tekst w &UTF-8"));
  }

  // A workbook has its names row, dates, full numbers and UTF-8 always: those
  // choices are off for it, and its own two (labels row, labels instead of
  // codes) are on for it alone and kept.
  void TheWorkbookOffersItsOwnChoicesAndKeepsThem() {
    TShellTestScope scope;
    TTempDir dir;
    TPLIXExportSettings settings = SettingsFor(dir / "data.sav");
    TDialog d = OpenDialog(settings);
    // With the default tab format, the two boxes that belong to the workbook are disabled.
    QVERIFY(!d->DataLabelsRowCheckBox->isEnabled() && !d->DataValueLabelsCheckBox->isEnabled());
    d->VarsCheckBox->setChecked(true);
    // Syntax is chosen first so the workbook click can be seen to move the variables format back
    // to simple.
    d->VarsFormatSyntaxRadioButton->click();
    d->DataFormatXlsxRadioButton->click();
    // Syntax describes text data: simple descriptions go with a workbook.
    QVERIFY(d->VarsFormatSimpleRadioButton->isChecked() && !d->VarsFormatSyntaxRadioButton->isEnabled());
    d->VarsCheckBox->setChecked(false);
    QCOMPARE(Text(d->DataNameEdit), dir / "data.xlsx");
    // Each box named here must be disabled for a workbook. QVERIFY2 prints the object name, so a
    // failing entry can be identified.
    for (QCheckBox* box : {d->DataHeaderRowCheckBox, d->DataDatesAsTextCheckBox, d->DataTextAsUtf8CheckBox,
                           d->DataValuesAsShownCheckBox, d->DataNumbersInFullCheckBox})
      QVERIFY2(!box->isEnabled(), qPrintable(box->objectName()));
    QVERIFY(d->DataLabelsRowCheckBox->isEnabled() && d->DataValueLabelsCheckBox->isEnabled());
    // Unlike the ASCII click in FormatsChangeTheProposalUntilTheUserEditsTheName, choosing the
    // workbook does not tick the variables box again.
    QVERIFY(!d->VarsCheckBox->isChecked());  // unlike fixed ASCII, a workbook needs no syntax to be read
    d->DataLabelsRowCheckBox->setChecked(true);
    d->DataValueLabelsCheckBox->setChecked(true);
    d->AcceptAction->trigger();
    // The workbook is stored as 3. Tab is stored as 0 and CSV as 1, as
    // ExistingFilesAreNamedInOneQuestion shows.
    QCOMPARE(settings.DataFormat, 3);
    QVERIFY(settings.LabelsRow && settings.ValueLabels);
    QCOMPARE(settings.DataFileName, dir / "data.xlsx");
    TDialog again = OpenDialog(settings);
    QVERIFY(again->DataFormatXlsxRadioButton->isChecked());
    QVERIFY(again->DataLabelsRowCheckBox->isChecked() && again->DataValueLabelsCheckBox->isChecked());
    QCOMPARE(again->DataFormatXlsxRadioButton->text(), QString("Excel &workbook (.xlsx)"));
    LangManager().SetLanguage("plk");
    again->Retranslate();
    QCOMPARE(again->DataFormatXlsxRadioButton->text(), QString::fromUtf8("Sk&oroszyt Excela (.xlsx)"));
    QCOMPARE(again->DataLabelsRowCheckBox->text(), QString::fromUtf8("Wiersz &etykiet"));
    QCOMPARE(again->DataValueLabelsCheckBox->text(), QString::fromUtf8("Etykiety za&miast kodów"));
    // The language is set back to "enu" so the English texts checked elsewhere still match.
    LangManager().SetLanguage("enu");
  }

  // The save dialog's filter in use chooses the format; all files keeps it.
  void TheSaveDialogsFilterChoosesTheFormat() {
    TShellTestScope scope;
    TPLIXExportSettings settings = SettingsFor("/d/data.sav");
    TDialog d = OpenDialog(settings);
    // Each case answers the save dialog with a filter index and names the format button that must
    // end up checked.
    const struct {
      int FilterIndex;  // 0-based, as the dialog answers
      QRadioButton* Expected;
    } cases[] = {{1, d->DataFormatCSVRadioButton}, {4, d->DataFormatCSVRadioButton},
                 {2, d->DataFormatASCIIRadioButton}, {3, d->DataFormatXlsxRadioButton},
                 {0, d->DataFormatTabRadioButton}};
    // The cases run in order on one dialog: 1 gives CSV; 4, the last of five filters, keeps CSV; 2
    // gives ASCII; 3 gives the workbook; 0 gives tab.
    for (const auto& c : cases) {
      scope.Seam.FileAnswer = {true, {"/out/chosen.txt"}, c.FilterIndex};
      d->DataNameButton->click();
      QVERIFY(c.Expected->isChecked());
      // The chosen name is taken as it is: ".txt" is not changed to the extension of the format
      // the filter selected.
      QCOMPARE(Text(d->DataNameEdit), "/out/chosen.txt");
    }
    // The last request is the one answered with filter 0. It was made while the workbook was
    // checked, so the dialog opened on filter 3.
    const TQOVFileDialogRequest& asked = scope.Seam.FileDialogs.back();
    QCOMPARE(asked.Kind, TQOVFileDialogRequest::TKind::Save);
    QCOMPARE(asked.FilterIndex, 3);  // the workbook was checked
    QCOMPARE(asked.NameFilters.size(), 5);
    QVERIFY(!asked.ConfirmOverwrite);  // the dialog asks once, on OK

    // For the variables file, filter 1 selects syntax, and the chosen name is kept as given.
    scope.Seam.FileAnswer = {true, {"/out/vars.sps"}, 1};
    d->VarsCheckBox->setChecked(true);
    d->VarsNameButton->click();
    QVERIFY(d->VarsFormatSyntaxRadioButton->isChecked());
    QCOMPARE(Text(d->VarsNameEdit), "/out/vars.sps");
  }

  void OkNeedsACheckedPartWithAName() {
    TShellTestScope scope;
    TPLIXExportSettings settings = SettingsFor("/d/data.sav");
    TDialog d = OpenDialog(settings);
    // Each case sets both parts and their names, and says whether OK must be enabled.
    const struct {
      bool Data;
      const char* DataName;
      bool Vars;
      const char* VarsName;
      // OK needs at least one checked part with a non-blank name, where blanks and tabs count as
      // empty. Case three has a checked, empty data name, yet OK is on because the checked
      // variables part is named.
      bool Enabled;
    } cases[] = {{false, "/d/a.tab", false, "/d/a.var", false},
                 {true, "   ", false, "/d/a.var", false},
                 {true, "", true, "/d/a.var", true},
                 {false, "/d/a.tab", true, " \t", false},
                 {true, "/d/a.tab", false, "", true}};
    // All cases run on one dialog; each sets all four controls, so nothing carries over from the
    // previous case.
    for (const auto& c : cases) {
      d->DataCheckBox->setChecked(c.Data);
      d->DataNameEdit->setText(c.DataName);
      d->VarsCheckBox->setChecked(c.Vars);
      d->VarsNameEdit->setText(c.VarsName);
      QCOMPARE(d->AcceptAction->isEnabled(), c.Enabled);
    }
  }

  void ExistingFilesAreNamedInOneQuestion() {
    TShellTestScope scope;
    TTempDir dir;
    TPLIXExportSettings settings = SettingsFor(dir / "data.sav");
    TDialog d = OpenDialog(settings);
    d->VarsCheckBox->setChecked(true);
    // Both proposed files now exist, so OK has two files to ask about.
    Touch(dir / "data.tab");
    Touch(dir / "data.var");
    // The blanks around the path are dropped: the question and the stored DataFileName both show
    // the bare path.
    d->DataNameEdit->setText(QString::fromStdString("  " + (dir / "data.tab") + " "));
    d->DataFormatCSVRadioButton->click();

    // No leaves the dialog unaccepted and writes nothing back: the format stays 0 and ExportVars
    // stays false.
    scope.Seam.Answers = {QMessageBox::No};
    d->AcceptAction->trigger();
    QCOMPARE(scope.Seam.Messages.size(), std::size_t(1));
    // One question names both files, data first, each quoted on its own line.
    const QString expected = QString::fromStdString("Files already exist:\n\"" + (dir / "data.tab") + "\"\n\"" +
                                                    (dir / "data.var") + "\".\n\nOverwrite?");
    QCOMPARE(scope.Seam.Messages[0].Text, expected);
    QCOMPARE(d->result(), int(QDialog::Rejected));
    QCOMPARE(settings.DataFormat, std::uint8_t(0));
    QVERIFY(!settings.ExportVars);

    // Yes on the same dialog accepts it, and only then are the choices stored: CSV as 1, plus the
    // variables name as proposed.
    scope.Seam.Answers = {QMessageBox::Yes};
    d->AcceptAction->trigger();
    QCOMPARE(d->result(), int(QDialog::Accepted));
    QCOMPARE(settings.DataFileName, dir / "data.tab");
    QCOMPARE(settings.DataFormat, std::uint8_t(1));
    QVERIFY(settings.ExportVars);
    QCOMPARE(settings.VarsFileName, dir / "data.var");
  }

  // "./same.tab" and "same.tab" are one file, whether or not it exists yet.
  void OneFileForDataAndVariablesIsRefused() {
    TShellTestScope scope;
    TTempDir dir;
    TPLIXExportSettings settings = SettingsFor(dir / "data.sav");
    TDialog d = OpenDialog(settings);
    d->VarsCheckBox->setChecked(true);
    d->DataNameEdit->setText(QString::fromStdString(dir / "same.tab"));
    // "/./same.tab" and "/same.tab" are the same file. Neither exists yet, so they have to be
    // found equal without a file on disk to compare.
    d->VarsNameEdit->setText(QString::fromStdString(dir.Path + "/./same.tab"));
    d->AcceptAction->trigger();
    QCOMPARE(scope.Seam.Messages.size(), std::size_t(1));
    QVERIFY(scope.Seam.Messages[0].Text.contains("cannot both be written"));
    QVERIFY(d->result() != int(QDialog::Accepted));
    // The refusal comes before anything is written back, so ExportVars stays false.
    QVERIFY(!settings.ExportVars);
  }

  // Nothing the export replaces is lost: the variables file gets its backup too.
  void TheVariablesFileIsBackedUpToo() {
    TShellTestScope scope;
    TTempDir dir;
    TDataWindow form = OpenDataWindow(Write(dir, "keep.sav", Fixture(3)));
    QTRY_VERIFY(form->Loaded());
    // The old variables file holds "old", which must survive the export.
    WriteFileBytes(dir / "keep.var", {'o', 'l', 'd'});
    TPLIXExportSettings settings = SettingsFor(dir / "keep.sav");
    settings.DataFileName = dir / "keep.tab";
    settings.ExportVars = true;
    settings.VarsFileName = dir / "keep.var";
    // DoExport takes the settings directly, with no dialog and so no overwrite question; the test
    // expects no message at all.
    form->DoExport(settings);
    QCOMPARE(scope.Seam.Messages.size(), std::size_t(0));
    // The backup takes the file's name with a tilde before its extension, "keep.~var", like
    // "survey.~csv" further down.
    const std::vector<std::uint8_t> backup = ReadFileBytes(dir / "keep.~var");
    QCOMPARE(std::string(backup.begin(), backup.end()), "old");
  }

  void CancelLeavesTheSettingsAlone() {
    TShellTestScope scope;
    TPLIXExportSettings settings = SettingsFor("/d/data.sav");
    TDialog d = OpenDialog(settings);
    d->DataFormatASCIIRadioButton->click();
    d->VarsFormatSyntaxRadioButton->click();
    d->DataNameEdit->setText("/elsewhere.asc");
    d->CancelAction->trigger();
    QCOMPARE(d->result(), int(QDialog::Rejected));
    // Format 0 is tab for data and simple descriptions for variables. Both stay, as does the .sav
    // path in DataFileName, despite the edits.
    QCOMPARE(settings.DataFormat, std::uint8_t(0));
    QCOMPARE(settings.VarsFormat, std::uint8_t(0));
    QVERIFY(!settings.ExportVars);
    QCOMPARE(settings.DataFileName, "/d/data.sav");
  }

  void TheWindowsExportCommandWritesBesideTheFileAndKeepsTheChoices() {
    TShellTestScope scope;
    TTempDir dir;
    const std::string sav = Write(dir, "survey.sav", Fixture(3));
    TDataWindow form = OpenDataWindow(sav);
    QTRY_VERIFY(form->FileExportAction->isEnabled());

    // The dialog is modal: it is answered from the event loop it runs.
    auto acceptWith = [](std::function<void(TPLIXExportDialog*)> change) {
      QTimer::singleShot(0, [change] {
        auto* dialog = dynamic_cast<TPLIXExportDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        change(dialog);
        dialog->AcceptAction->trigger();
      });
    };
    acceptWith([](TPLIXExportDialog* d) { d->DataFormatCSVRadioButton->click(); });
    form->FileExportAction->trigger();
    std::vector<std::uint8_t> written = ReadFileBytes(dir / "survey.csv");
    // The first 14 bytes are the comma-separated names row ending in a carriage return: 3+1+4+1+4
    // characters plus "\r".
    QCOMPARE(std::string(written.begin(), written.end()).substr(0, 14), "NUM,NAME,CODE\r");

    // The window keeps the format; the overwrite question is answered Yes.
    scope.Seam.Answers = {QMessageBox::Yes};
    acceptWith([](TPLIXExportDialog* d) { QVERIFY(d->DataFormatCSVRadioButton->isChecked()); });
    form->FileExportAction->trigger();
    QCOMPARE(scope.Seam.Messages.size(), std::size_t(1));
    QVERIFY(QFile::exists(QString::fromStdString(dir / "survey.~csv")));

    // A workbook from the same window: a zip beside the file.
    acceptWith([](TPLIXExportDialog* d) { d->DataFormatXlsxRadioButton->click(); });
    form->FileExportAction->trigger();
    written = ReadFileBytes(dir / "survey.xlsx");
    QVERIFY(written.size() > 1000);
    // A workbook is a zip archive, so it starts with "PK". The size check rules out a nearly empty
    // file.
    QCOMPARE(std::string(written.begin(), written.begin() + 2), "PK");
  }

  // The syntax reads the data file the same export wrote, whatever the two
  // files are called and wherever they are: a name rebuilt from the syntax
  // file's would send SPSS to a file that does not exist.
  void TheSyntaxNamesTheDataFileWritten_data() {
    QTest::addColumn<QString>("format");  // the data format's button
    QTest::addColumn<QString>("data");    // both relative to the test's folder
    QTest::addColumn<QString>("syntax");
    // Each row moves the syntax file away from the data file in a different way: stem, folder,
    // extension, all three, or a quote in the path.
    QTest::newRow("stem differs") << "csv" << "exp/sample.csv" << "exp/sample_csv.sps";
    QTest::newRow("folder differs") << "tab" << "cases/wave1.tab" << "syntax/wave1.sps";
    QTest::newRow("extension differs") << "ascii" << "exp/sample.txt" << "exp/sample.sps";
    QTest::newRow("all differ") << "csv" << "a/b/data.dat" << "c/read me.sps";
    QTest::newRow("an apostrophe") << "ascii" << "it's/x.asc" << "y.sps";
  }

  void TheSyntaxNamesTheDataFileWritten() {
    QFETCH(QString, format);
    QFETCH(QString, data);
    QFETCH(QString, syntax);
    TShellTestScope scope;
    TTempDir dir;
    // Both paths sit under the test folder, and their folders are made first so that each export
    // can succeed.
    const std::string dataPath = dir / data.toStdString(), syntaxPath = dir / syntax.toStdString();
    std::filesystem::create_directories(std::filesystem::path(dataPath).parent_path());
    std::filesystem::create_directories(std::filesystem::path(syntaxPath).parent_path());
    TDataWindow form = OpenDataWindow(Write(dir, "sample.sav", Fixture(3)));
    QTRY_VERIFY(form->FileExportAction->isEnabled());
    QTimer::singleShot(0, [&] {
      auto* d = dynamic_cast<TPLIXExportDialog*>(QApplication::activeModalWidget());
      QVERIFY(d);
      (format == "csv" ? d->DataFormatCSVRadioButton
                       : format == "tab" ? d->DataFormatTabRadioButton : d->DataFormatASCIIRadioButton)
          ->click();
      d->VarsCheckBox->setChecked(true);
      d->VarsFormatSyntaxRadioButton->click();
      // The names are set after the format clicks, so no format change can alter them before OK.
      d->DataNameEdit->setText(QString::fromStdString(dataPath));
      d->VarsNameEdit->setText(QString::fromStdString(syntaxPath));
      d->AcceptAction->trigger();
    });
    form->FileExportAction->trigger();
    QVERIFY(scope.Seam.Messages.empty());
    QVERIFY(QFile::exists(QString::fromStdString(dataPath)));
    const std::vector<std::uint8_t> bytes = ReadFileBytes(syntaxPath);
    const std::string text(bytes.begin(), bytes.end());
    // The expected FILE= value is the full data path in single quotes, with each apostrophe
    // doubled. "it's/x.asc" appears as "it''s/x.asc" after the folder.
    std::string quoted = "'";
    for (char c : dataPath) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    // On failure, the whole syntax text is printed.
    QVERIFY2(text.find("FILE=" + quoted + "'") != std::string::npos, text.c_str());
  }

  void TheStatusBarSaysHowAnExportEnded() {
    TShellTestScope scope;
    TTempDir dir;
    std::unique_ptr<TPLIXMainForm, TFreeForm> main(CreateForm<TPLIXMainForm>());
    main->show();
    const std::string sav = Write(dir, "done.sav", Fixture(3));
    bool stop = false;
    // The stop flag is passed by reference as the call requires; the window it opens becomes the
    // active child.
    main->RequestOpenDocument(sav, stop);
    auto* form = dynamic_cast<TPLIXChildDataForm*>(main->ActiveChildForm());
    QVERIFY(form);
    QTRY_VERIFY(form->Loaded());
    TPLIXExportSettings good = SettingsFor(sav);
    good.DataFileName = dir / "done.tab";
    form->DoExport(good);
    QVERIFY(scope.Seam.Messages.empty());
    // A clean export leaves "Export finished." on the status bar and shows no message.
    QCOMPARE(QString::fromStdString(main->StatusbarPane->FullStatusText()), "Export finished.");
    TPLIXExportSettings bad = SettingsFor(sav);
    bad.DataFileName = dir / "no such folder/x.tab";
    // The missing folder makes the data file impossible to write, so the status bar reports the
    // failure.
    form->DoExport(bad);
    QCOMPARE(main->StatusbarPane->FullStatusText(), std::string("The export failed."));
  }

  // A file cut inside its data shows the cases that are there and says so in
  // the window, on the status bar, and at the end of its export.
  void DamageIsSaidInTheWindowAndAtTheEndOfItsExport_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("announced");
    QTest::addColumn<QString>("ended");
    QTest::newRow("English") << "enu" << "The header announces 300 cases, but the file holds fewer (1"
                             << "Export finished with a warning: ";
    QTest::newRow("Polish") << "plk" << "Nagłówek zapowiada 300 przypadków, a plik zawiera mniej (1"
                            << "Eksport zakończony z ostrzeżeniem: ";
  }

  void DamageIsSaidInTheWindowAndAtTheEndOfItsExport() {
    QFETCH(QString, language);
    QFETCH(QString, announced);
    QFETCH(QString, ended);
    TShellTestScope scope;
    LangManager().SetLanguage(language.toStdString());
    TTempDir dir;
    // With compression off, each case takes a fixed 32 bytes. Cutting 150 × 32 = 4800 bytes from
    // the end leaves 150 of the 300 announced cases.
    SavBuilder b = Fixture(300);
    b.compression = 0;
    std::vector<std::uint8_t> bytes = b.Build();
    bytes.resize(bytes.size() - 150 * 32);  // 32 bytes a case: half the cases are gone
    WriteFileBytes(dir / "cut.sav", bytes);
    std::unique_ptr<TPLIXMainForm, TFreeForm> main(CreateForm<TPLIXMainForm>());
    main->show();
    bool stop = false;
    main->RequestOpenDocument(dir / "cut.sav", stop);
    auto* form = dynamic_cast<TPLIXChildDataForm*>(main->ActiveChildForm());
    QVERIFY(form);
    QTRY_VERIFY(form->Loaded());
    // The cases left are shown: 150 rows, not the header's 300.
    QTRY_COMPARE(form->DataModel->rowCount(), 150);
    QVERIFY(form->MessageLabel->isVisible());
    QVERIFY2(form->MessageLabel->text().startsWith(announced), qPrintable(form->MessageLabel->text()));
    QVERIFY2(QString::fromStdString(main->StatusbarPane->FullStatusText()).startsWith(announced),
             main->StatusbarPane->FullStatusText().c_str());
    // The damage is shown in the window and on the status bar; no message box is raised while the
    // file opens.
    QVERIFY(scope.Seam.Messages.empty());  // said, not asked

    TPLIXExportSettings s = SettingsFor(dir / "cut.sav");
    s.DataFileName = dir / "cut.tab";
    form->DoExport(s);
    const QString status = QString::fromStdString(main->StatusbarPane->FullStatusText());
    // At the end of the export the status starts with the warning text, followed by the same
    // damage message.
    QVERIFY2(status.startsWith(ended + announced), qPrintable(status));
    QCOMPARE(scope.Seam.Messages.size(), std::size_t(1));
    QCOMPARE(scope.Seam.Messages[0].Icon, QMessageBox::Warning);
    QVERIFY(scope.Seam.Messages[0].Text.contains(announced));
    const std::vector<std::uint8_t> written = ReadFileBytes(dir / "cut.tab");
    // 151 line ends: one for the names row and one for each of the 150 cases.
    QCOMPARE(std::count(written.begin(), written.end(), '\n'), 151);
    // The language goes back to English for the tests that follow.
    LangManager().SetLanguage("enu");
  }

  // A file changed on disk since the window indexed it is not exported: the
  // cases would be read where another file has other bytes, or none. The
  // window says why, and nothing is written.
  void AnExportOfAFileChangedOnDiskIsRefused_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("written over in place") << "overwritten";
    QTest::newRow("replaced by another file") << "replaced";
    QTest::newRow("deleted") << "deleted";
  }

  void AnExportOfAFileChangedOnDiskIsRefused() {
    QFETCH(QString, change);
    TShellTestScope scope;
    TTempDir dir;
    std::unique_ptr<TPLIXMainForm, TFreeForm> main(CreateForm<TPLIXMainForm>());
    main->show();
    const std::string sav = Write(dir, "open.sav", Fixture(40));
    TPLIXChildDataForm* form = OpenIn(*main, sav);
    QVERIFY(form && form->Loaded());
    QCOMPARE(form->DataModel->rowCount(), 40);
    // Three changes to the same path: the file written over with a 0-case fixture, another 40-case
    // file moved onto it, or the file removed.
    if (change == "overwritten") {
      WriteFileBytes(sav, Fixture(0).Build());
    } else if (change == "replaced") {
      // Even a file built from the same 40-case fixture counts as changed once it has taken the
      // place of the opened one.
      Write(dir, "new.sav", Fixture(40));
      std::filesystem::rename(dir / "new.sav", sav);
    } else {
      std::filesystem::remove(sav);
    }

    TPLIXExportSettings settings = SettingsFor(sav);
    settings.DataFileName = dir / "open.tab";
    // Syntax output is asked for as well, to check that neither file is written.
    settings.ExportVars = true;
    settings.VarsFormat = 1;
    settings.VarsFileName = dir / "open.sps";
    form->DoExport(settings);
    QCOMPARE(scope.Seam.Messages.size(), std::size_t(1));
    const QString said = scope.Seam.Messages[0].Text;
    // The message names the file and says it has changed on disk. The window's message label shows
    // the same text.
    QVERIFY2(said.contains("has changed on disk") && said.contains(QString::fromStdString(sav)), qPrintable(said));
    QVERIFY(form->MessageLabel->isVisible());
    QCOMPARE(form->MessageLabel->text(), said);
    QCOMPARE(main->StatusbarPane->FullStatusText(), std::string("The export failed."));
    QVERIFY(!QFile::exists(QString::fromStdString(settings.DataFileName)));
    QVERIFY(!QFile::exists(QString::fromStdString(settings.VarsFileName)));

    // The export command refuses at once: no names are asked for.
    bool dialogShown = false;
    // If a dialog did come up, it would be rejected after 500 ms so the test could go on and fail
    // on dialogShown. The timer is tied to form, so it does not fire once the form is gone.
    QTimer::singleShot(500, form, [&dialogShown] {
      if (auto* d = dynamic_cast<TPLIXExportDialog*>(QApplication::activeModalWidget())) {
        dialogShown = true;
        d->reject();
      }
    });
    form->FileExportAction->trigger();
    QVERIFY(!dialogShown);
    // The refusal shows the same text again as a second message, without a dialog.
    QCOMPARE(scope.Seam.Messages.size(), std::size_t(2));
    QCOMPARE(scope.Seam.Messages[1].Text, said);
  }

  void HelpOpensTheExportTopicOfBothHelpFiles() {
    TShellTestScope scope;
    std::unique_ptr<TPLIXExportDialog, TFreeForm> dialog(CreateForm<TPLIXExportDialog>());
    for (const char* file : {"/help/tabulix_enu.html", "/help/tabulix_plk.html"}) {
      QFile help(QString(TABULIX_SOURCE_DIR) + file);
      QVERIFY(help.open(QIODevice::ReadOnly));
      // HelpKeyword must appear as an element id in both help files, so Help finds the export
      // topic in either language.
      QVERIFY2(help.readAll().contains(("id=\"" + dialog->HelpKeyword + "\"").c_str()), file);
    }
  }

  void AFailedExportIsShownInAnErrorBox() {
    TShellTestScope scope;
    TTempDir dir;
    TDataWindow form = OpenDataWindow(Write(dir, "fail.sav", Fixture(3)));
    QTRY_VERIFY(form->Loaded());
    TPLIXExportSettings settings = SettingsFor(dir / "fail.sav");
    settings.DataFileName = dir / "no such folder/fail.tab";
    settings.ExportVars = true;
    settings.VarsFileName = dir / "fail.var";
    form->DoExport(settings);
    QCOMPARE(scope.Seam.Messages.size(), std::size_t(1));
    QCOMPARE(scope.Seam.Messages[0].Icon, QMessageBox::Warning);
    // The failure message names the data file that could not be written.
    QVERIFY(scope.Seam.Messages[0].Text.contains("fail.tab"));
    // With the data part failed, the variables file is not written either.
    QVERIFY(!QFile::exists(QString::fromStdString(dir / "fail.var")));
  }
};

// QTEST_MAIN creates the QApplication that the dialogs and activeModalWidget need and runs every
// private slot. The moc include is there because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TPLIXExportDialogTest)
#include "PLIXExportDialog_qtest.moc"
