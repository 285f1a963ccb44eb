/*
 * Tests the dialog wrappers without showing windows. init installs a TScriptedSeam through
 * TQOVScopedDialogSeam, so OpenFileDialog, SaveFileDialog and ShowMessageBox record their request
 * and return a scripted answer. ApplyFileDialogRequest and ApplyMessageRequest then turn a
 * recorded request into a real QFileDialog or QMessageBox whose settings can be read back. The
 * last-used folder is shared state: init clears it and several tests read it through LastDir. One
 * test drops the seam and answers a real box with a timer.
 */
#include "foundation/QOVDialogs.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <filesystem>

#include "foundation/FoundationTestSupport.h"
#include "foundation/QOVLang.h"
#include "foundation/QOVRegistry.h"

namespace {

// Answers every dialog from a script and keeps what was asked.
struct TScriptedSeam : TQOVDialogSeam {
  // Keeps the request for later checks. A default-constructed FileAnswer works as a cancel, which
  // is why calls that set no answer return false.
  TQOVFileDialogAnswer RunFileDialog(const TQOVFileDialogRequest& request) override {
    FileRequests.push_back(request);
    return FileAnswer;
  }
  QMessageBox::StandardButton RunMessageBox(const TQOVMessageRequest& request) override {
    MessageRequests.push_back(request);
    return Button;
  }
  TQOVFileDialogAnswer FileAnswer;
  QMessageBox::StandardButton Button = QMessageBox::NoButton;
  std::vector<TQOVFileDialogRequest> FileRequests;
  std::vector<TQOVMessageRequest> MessageRequests;
};

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

class QOVDialogsTest : public QObject {
  Q_OBJECT

  TScriptedSeam* Seam = nullptr;
  // Must be reset before Seam is deleted, because the scoped seam refers to it.
  std::unique_ptr<TQOVScopedDialogSeam> Use;
  std::unique_ptr<TTempDir> Dir;

private slots:
  // Each test gets a new folder, a new seam and an empty last folder, so no state carries over
  // from an earlier test.
  void init() {
    Dir = std::make_unique<TTempDir>();
    Seam = new TScriptedSeam;
    Use = std::make_unique<TQOVScopedDialogSeam>(*Seam);
    SetLastDir("");
  }
  // Restores the previous seam first, then frees the one it pointed to.
  void cleanup() {
    Use.reset();
    delete Seam;
    Dir.reset();
  }

  // The filter alternates description|mask. "*.*" becomes "*" and ';' between masks becomes a
  // space. A description without parentheses gets its masks appended, a final description without
  // a mask is dropped, and an empty filter gives no entries.
  void filtersBecomeQtNameFilters_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("qt");
    QTest::newRow("pairs") << "Text (*.txt)|*.txt|All files (*.*)|*.*" << QStringList{"Text (*.txt)", "All files (*)"};
    QTest::newRow("several masks") << "Data (*.sav;*.por)|*.sav;*.por" << QStringList{"Data (*.sav *.por)"};
    QTest::newRow("bare description") << "Odd|*.x" << QStringList{"Odd (*.x)"};
    QTest::newRow("half a pair") << "Text (*.txt)|*.txt|Lost" << QStringList{"Text (*.txt)"};
    QTest::newRow("empty") << "" << QStringList{};
  }
  void filtersBecomeQtNameFilters() {
    QFETCH(QString, filter);
    QFETCH(QStringList, qt);
    QCOMPARE(QtNameFilters(filter.toStdString()), qt);
  }

  // remove holds option bits taken out of the defaults. Removing ofOverwritePrompt|ofCreatePrompt
  // switches off overwrite confirmation.
  void saveDialogOptions_data() {
    QTest::addColumn<unsigned>("remove");
    QTest::addColumn<bool>("confirm");
    QTest::newRow("defaults") << 0u << true;
    QTest::newRow("as the export dialog asks") << unsigned(ofOverwritePrompt | ofCreatePrompt) << false;
  }
  void saveDialogOptions() {
    QFETCH(unsigned, remove);
    QFETCH(bool, confirm);
    std::string name;
    // The scripted answer is a cancel, so the call returns false; only the recorded request
    // matters here.
    QVERIFY(!SaveFileDialog("Save", "Text (*.txt)|*.txt", "txt", "out.txt", &name, nullptr, 0, remove));
    QCOMPARE(Seam->FileRequests.back().ConfirmOverwrite, confirm);

    QFileDialog dialog;
    ApplyFileDialogRequest(dialog, Seam->FileRequests.back());
    QCOMPARE(dialog.acceptMode(), QFileDialog::AcceptSave);
    QCOMPARE(dialog.testOption(QFileDialog::DontConfirmOverwrite), !confirm);
    QCOMPARE(dialog.defaultSuffix(), QString("txt"));
    QCOMPARE(dialog.windowTitle(), QString("Save"));
  }

  // No extra bits give AnyFile, ofFileMustExist gives ExistingFile, and adding ofAllowMultiSelect
  // gives ExistingFiles.
  void openDialogModes_data() {
    QTest::addColumn<unsigned>("add");
    QTest::addColumn<int>("mode");
    QTest::newRow("any name") << 0u << int(QFileDialog::AnyFile);
    QTest::newRow("must exist") << unsigned(ofFileMustExist) << int(QFileDialog::ExistingFile);
    QTest::newRow("several") << unsigned(ofAllowMultiSelect | ofFileMustExist) << int(QFileDialog::ExistingFiles);
  }
  void openDialogModes() {
    QFETCH(unsigned, add);
    QFETCH(int, mode);
    OpenFileDialog("Open", "SPSS (*.sav)|*.sav|All (*.*)|*.*", "", "", nullptr, nullptr, nullptr, add);
    QFileDialog dialog;
    ApplyFileDialogRequest(dialog, Seam->FileRequests.back());
    QCOMPARE(int(dialog.fileMode()), mode);
    QCOMPARE(dialog.acceptMode(), QFileDialog::AcceptOpen);
    QCOMPARE(dialog.nameFilters(), QStringList({"SPSS (*.sav)", "All (*)"}));
  }

  // With multi-select the chosen names fill files, and name stays untouched. The answer's filter
  // index 1 is returned as 2, and LastDir becomes the folder of the chosen files.
  void multiSelectFillsTheListOnly() {
    const std::string a = *Dir / "a.sav", b = *Dir / "b.sav";
    Seam->FileAnswer = {true, {Q(a), Q(b)}, 1};
    std::string name = "untouched";
    std::vector<std::string> files{"stale"};
    int filterIndex = 1;
    QVERIFY(OpenFileDialog("Open", "SPSS (*.sav)|*.sav|All (*.*)|*.*", "sav", "", &name, &files, &filterIndex,
                           ofAllowMultiSelect));
    QCOMPARE(name, std::string("untouched"));
    QCOMPARE(files, (std::vector<std::string>{a, b}));
    QCOMPARE(filterIndex, 2);
    QCOMPARE(LastDir(), Dir->Path);
  }

  // Cancel keeps name and filterIndex but empties files. The request carries 1 for the caller's 2,
  // one less than the caller's number, and the last folder is unchanged.
  void cancelChangesNothingButTheList() {
    SetLastDir(Dir->Path);
    Seam->FileAnswer = {};
    std::string name = "kept";
    std::vector<std::string> files{"stale"};
    int filterIndex = 2;
    QVERIFY(!OpenFileDialog("Open", "A (*.a)|*.a|B (*.b)|*.b", "", "", &name, &files, &filterIndex));
    QCOMPARE(name, std::string("kept"));
    QVERIFY(files.empty());
    QCOMPARE(filterIndex, 2);
    QCOMPARE(Seam->FileRequests.back().FilterIndex, 1);
    QCOMPARE(LastDir(), Dir->Path);
  }

  // The extension is added only when the chosen name has none; a leading dot in defaultExt is
  // optional, and an empty one adds nothing.
  void defaultExtension_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("defaultExt");
    QTest::addColumn<QString>("result");
    QTest::newRow("added") << "out" << "txt" << "out.txt";
    QTest::newRow("with its dot") << "out" << ".csv" << "out.csv";
    QTest::newRow("none passed") << "out" << "" << "out";
    QTest::newRow("name has one") << "out.dat" << "txt" << "out.dat";
  }
  void defaultExtension() {
    QFETCH(QString, chosen);
    QFETCH(QString, defaultExt);
    QFETCH(QString, result);
    // With "x.d" as the folder, "out" still counts as having no extension, so only the last path
    // component is examined.
    const std::string folder = *Dir / "x.d";  // a dot in the folder is no extension
    std::filesystem::create_directory(folder);
    Seam->FileAnswer = {true, {Q(folder) + "/" + chosen}, 0};
    std::string name;
    QVERIFY(SaveFileDialog("Save", "", defaultExt.toStdString(), "", &name));
    QCOMPARE(Q(name), Q(folder) + "/" + result);
  }

  void theNextDialogStartsInTheLastFolderAlsoInALaterRun() {
    // Set for this test only and pointing inside the temporary folder, which is removed
    // afterwards.
    TScopedEnv config("XDG_CONFIG_HOME", *Dir / "config");
    const std::string out = *Dir / "out";
    std::filesystem::create_directory(out);
    Seam->FileAnswer = {true, {Q(out + "/result.txt")}, 0};
    std::string name;
    QVERIFY(SaveFileDialog("Save", "", "", "", &name));
    const std::string mainKey = "Software\\Maker\\Tabulix\\";
    SaveLastDir(*CreateRegistry(), mainKey);

    // Clearing the folder stands for a new run, so only LoadLastDir can bring it back.
    SetLastDir("");  // a later run
    LoadLastDir(*CreateRegistry(), mainKey);
    OpenFileDialog("Open", "", "", "");
    QCOMPARE(Seam->FileRequests.back().Directory, Q(out));

    // Once the remembered folder no longer exists, the request's Directory is left empty.
    std::filesystem::remove_all(out);  // gone: the platform's default folder
    OpenFileDialog("Open", "", "", "");
    QVERIFY(Seam->FileRequests.back().Directory.isEmpty());
  }

  // A folder in the proposed name wins over the last folder "/". Only the base name goes into
  // FileName.
  void anInitialNameWithAFolderStartsThere() {
    SetLastDir("/");
    OpenFileDialog("Open", "", "", *Dir / "proposed.tab");
    QCOMPARE(Seam->FileRequests.back().Directory, Q(Dir->Path));
    QCOMPARE(Seam->FileRequests.back().FileName, QString("proposed.tab"));
  }

  // An existing folder is kept as is. A file that does not exist yet gives its parent folder. A
  // path whose parent is missing leaves the last folder unchanged.
  void rememberFolder() {
    const std::string sub = *Dir / "sub";
    std::filesystem::create_directory(sub);
    RememberFolder(sub);
    QCOMPARE(LastDir(), sub);
    RememberFolder(*Dir / "file-not-yet-written.txt");
    QCOMPARE(LastDir(), Dir->Path);
    RememberFolder(*Dir / "missing/file.txt");
    QCOMPARE(LastDir(), Dir->Path);
  }

  void messageBoxesGoThroughTheSeam() {
    Seam->Button = QMessageBox::No;
    QCOMPARE(ShowMessageBox(nullptr, "Tabulix", "Overwrite?", QMessageBox::Question,
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes),
             QMessageBox::No);
    QCOMPARE(Seam->MessageRequests.size(), size_t(1));
    const TQOVMessageRequest& r = Seam->MessageRequests.back();
    QCOMPARE(r.Caption, QString("Tabulix"));
    QCOMPARE(r.Text, QString("Overwrite?"));

    QMessageBox box;
    ApplyMessageRequest(box, r);
    QCOMPARE(box.windowTitle(), QString("Tabulix"));
    QCOMPARE(box.text(), QString("Overwrite?"));
    QCOMPARE(box.icon(), QMessageBox::Question);
    QCOMPARE(box.standardButtons(), QMessageBox::Yes | QMessageBox::No);
    // The default button passed as Yes must come back as the box's Yes push button.
    QCOMPARE(box.defaultButton(), qobject_cast<QPushButton*>(box.button(QMessageBox::Yes)));
  }

  // The expected texts follow the standard buttons' bit order, which is also the order of the loop
  // below: Retry comes before Close, and Close before Help.
  void messageButtonsSpeakTheProgramsLanguage_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<QStringList>("texts");  // in Qt's order of the standard buttons
    const int yesNoCancel = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    QTest::newRow("plk yes no cancel") << "plk" << yesNoCancel << QStringList{"&Tak", "&Nie", "Anuluj"};
    QTest::newRow("plk yes no") << "plk" << int(QMessageBox::Yes | QMessageBox::No) << QStringList{"&Tak", "&Nie"};
    QTest::newRow("plk ok") << "plk" << int(QMessageBox::Ok) << QStringList{"OK"};
    QTest::newRow("plk others") << "plk" << int(QMessageBox::Close | QMessageBox::Retry | QMessageBox::Help)
                                << QStringList{"&Ponów", "&Zamknij", "Pomo&c"};
    QTest::newRow("enu yes no cancel") << "enu" << yesNoCancel << QStringList{"&Yes", "&No", "Cancel"};
    QTest::newRow("enu ok") << "enu" << int(QMessageBox::Ok) << QStringList{"OK"};
  }
  void messageButtonsSpeakTheProgramsLanguage() {
    QFETCH(QString, language);
    QFETCH(int, buttons);
    QFETCH(QStringList, texts);
    // The language is set back to "enu" before QCOMPARE, because a failed QCOMPARE returns at once
    // and would leave the language set for later tests.
    LangManager().SetLanguage(language.toStdString());
    QMessageBox box;
    ApplyMessageRequest(box, {nullptr, "Tabulix", "?", QMessageBox::Question,
                              QMessageBox::StandardButtons(buttons), QMessageBox::NoButton});
    QStringList shown;
    // Steps through every standard-button bit from FirstButton to LastButton, one shift at a time.
    for (int b = QMessageBox::FirstButton; b <= QMessageBox::LastButton; b <<= 1)
      if (QAbstractButton* button = box.button(QMessageBox::StandardButton(b))) shown << button->text();
    LangManager().SetLanguage("enu");
    QCOMPARE(shown, texts);
  }

  // Polls every 10 ms for the modal message box, records its button texts and clicks "&Nie". If
  // that button is missing it rejects the box, so the blocking ShowMessageBox call still returns.
  void aRealPolishQuestionAnswersByItsPolishButtons() {
    // The seam that shows real boxes, as the program does.
    SetDialogSeam(nullptr);
    LangManager().SetLanguage("plk");
    QStringList shown;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&shown, &poll] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      poll.stop();
      for (QAbstractButton* button : box->buttons()) shown << button->text();
      for (QAbstractButton* button : box->buttons())
        if (button->text() == "&Nie") button->click();
      if (box->isVisible()) box->reject();  // no such button: end the box, the answer tells
    });
    poll.start(10);
    const QMessageBox::StandardButton answer =
        ShowMessageBox(nullptr, "Potwierdź", "Zapisać?", QMessageBox::Question,
                       QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    // Language and scripted seam are restored before any compare can return early.
    LangManager().SetLanguage("enu");
    SetDialogSeam(Seam);
    // Sorting makes the check independent of the order in which box->buttons() lists the buttons.
    shown.sort();
    QCOMPARE(shown, (QStringList{"&Nie", "&Tak", "Anuluj"}));
    QCOMPARE(answer, QMessageBox::No);
  }

  // An inner scoped seam replaces the current one and puts the outer one back when it leaves
  // scope.
  void seamsNestAndRestore() {
    TScriptedSeam inner;
    {
      TQOVScopedDialogSeam use(inner);
      QCOMPARE(&DialogSeam(), static_cast<TQOVDialogSeam*>(&inner));
    }
    QCOMPARE(&DialogSeam(), static_cast<TQOVDialogSeam*>(Seam));
  }
};

QTEST_MAIN(QOVDialogsTest)
#include "QOVDialogs_qtest.moc"
