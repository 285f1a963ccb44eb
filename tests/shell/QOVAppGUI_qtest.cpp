// The main window: settings of a first and a later run, the changes offer across
// versions, the language switch, help files, dropped files, the status and
// progress calls, and the single instance with a real second process.

#include <QApplication>
#include <QDataStream>
#include <QDropEvent>
#include <QFile>
#include <QLocalSocket>
#include <QMenuBar>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QtEndian>

#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <optional>

#include "foundation/QOVRegistry.h"
#include "shell/PLIXMain.h"
#include "shell/PLIXPrefs.h"
#include "shell/PLIXToolbar.h"
#include "shell/QOVLogo.h"
#include "shell/QOVRecents.h"
#include "shell/QOVStatusbar.h"
#include "shell/ShellTestSupport.h"

namespace {

// The product window with the file opening recorded instead of done.
class TTestMainForm : public TPLIXMainForm {
public:
  // Every file name the form asked to open, in order, in place of actually opening it.
  std::vector<std::string> Requested;
  std::string StopAt;  // a name whose request stops the batch
  int ChangesShown = 0;
  std::string Program;  // the program file the help is looked for beside

  // Records the name and sets stop once StopAt is reached, so a batch such as a drop can be
  // checked to end there.
  void RequestOpenDocument(const std::string& fileName, bool& stop) override {
    Requested.push_back(fileName);
    stop = fileName == StopAt;
  }
  void ShowChanges() override { ++ChangesShown; }
  // An empty Program falls back to the form's own answer; a test sets it so the help files are
  // looked for in a temporary folder.
  std::string ProgramPath() const override { return Program.empty() ? TPLIXMainForm::ProgramPath() : Program; }
  void Drop(QDropEvent* event) { dropEvent(event); }
};

// Frees the form on scope exit, which is also when the form writes its settings, so a test closes
// a block before reading them.
struct TFormGuard {
  TTestMainForm* Form;
  ~TFormGuard() { FreeForm(Form); }
};

// Returns "<no group>" or "<no value>" so a missing setting fails a comparison visibly instead of
// looking empty.
std::string ReadSetting(const std::string& group, const std::string& name) {
  TQOVRegistry registry;
  if (!registry.OpenKey(kSettingsKey, group, false)) return "<no group>";
  TQOVKeyCloser closer(registry);
  return registry.ReadString(name, "<no value>");
}

// -1 marks a missing group or value; the real values checked here are 0, 1 or positive.
int ReadIntSetting(const std::string& group, const std::string& name) {
  TQOVRegistry registry;
  if (!registry.OpenKey(kSettingsKey, group, false)) return -1;
  TQOVKeyCloser closer(registry);
  return registry.ReadInteger(name, -1);
}

void WriteSetting(const std::string& group, const std::string& name, const std::string& value) {
  TQOVRegistry registry;
  QVERIFY(registry.OpenKey(kSettingsKey, group, true));
  TQOVKeyCloser closer(registry);
  registry.WriteString(name, value);
}

// True only for exactly kMenuCaptionBlanks trailing blanks: the second test rejects one blank too
// many.
bool EndsInTenBlanks(const QString& text) {
  return text.endsWith(QString(kMenuCaptionBlanks, ' ')) && !text.endsWith(QString(kMenuCaptionBlanks + 1, ' '));
}

}  // namespace

class TQOVAppGUITest : public QObject {
  Q_OBJECT

private slots:
  void FirstRunOpensMaximizedAndStoresEveryGroup();
  void LaterRunRestoresPlacementAndHiddenBars();
  void LegacySettingsAreMovedOnce();
  void ChangesOfferAcrossVersions_data();
  void ChangesOfferAcrossVersions();
  void LanguageSwitchRetranslatesEveryOpenForm();
  void PreferencesDialogSwitchesLanguage();
  void HelpFileFollowsTheLanguage_data();
  void HelpFileFollowsTheLanguage();
  void MissingHelpFileIsReported();
  void HelpPagesHoldEveryTopic();
  void DroppedFilesStopAtTheStopFlag();
  void CommandLineFilesSkipLanguageOption();
  void OpenDocumentReportsMissingAndForeignFiles();
  void StatusAndProgressCalls();
  void AboutBoxClosesOnAnyKeyAndClearsReference();
  void StaleSocketDoesNotBlockStart();
  void SecondProcessHandsOverItsFiles();
  void SettingsLockedByAnotherProcessAreNeitherUsedNorOverwritten();
  void SocketFolderAndEntryChecks_data();
  void SocketFolderAndEntryChecks();
  void SocketFolderFollowsTheRuntimeFolderRules_data();
  void SocketFolderFollowsTheRuntimeFolderRules();
  void InDoubtASecondProcessRunsOnItsOwn();
  void ASocketOfAnotherUserIsLeftAlone();
  void UnsoundMessagesAreDroppedAndTheWindowAnswers_data();
  void UnsoundMessagesAreDroppedAndTheWindowAnswers();
  void AMessageInSmallPiecesArrivesWhole();
  void AMessageThatStopsHalfwayIsDroppedInTime();
};

void TQOVAppGUITest::FirstRunOpensMaximizedAndStoresEveryGroup() {
  TShellTestScope scope;
  auto* form = CreateForm<TTestMainForm>();
  {
    TFormGuard guard{form};
    QVERIFY(form->IsFirstRun);
    QCOMPARE(form->PendingWindowState, Qt::WindowMaximized);
    form->show();
    QVERIFY(form->windowState() & Qt::WindowMaximized);
  }
  // The guard's scope has ended, so the form is freed and these are the values its first run
  // stored.
  QCOMPARE(ReadSetting("Language", "Current"), std::string("enu"));
  QCOMPARE(ReadSetting("Help", "Version"), std::string("5.00"));
  QVERIFY(ReadIntSetting("MainWindow", "Width") > 0);
  QCOMPARE(ReadIntSetting("MainWindow", "Maximized"), 1);
  QCOMPARE(ReadIntSetting("Views", "Statusbar"), 1);
  QCOMPARE(ReadIntSetting("Views", "Toolbar"), 1);
  QCOMPARE(ReadIntSetting("Recents", "Count"), 0);
}

void TQOVAppGUITest::LaterRunRestoresPlacementAndHiddenBars() {
  TShellTestScope scope;
  // Creating and freeing a form once leaves stored settings, so the next form counts as a later
  // run.
  FreeForm(CreateForm<TTestMainForm>());  // the first run

  auto* second = CreateForm<TTestMainForm>();
  {
    TFormGuard guard{second};
    QVERIFY(!second->IsFirstRun);
    second->show();
    // Leaving the maximized state before setting the geometry makes the stored placement a normal
    // one, read back below as Maximized 0 and a 640x480 size.
    second->showNormal();
    second->setGeometry(40, 50, 640, 480);
    // Hides the status bar through its action, so both the pane and the action's check mark must
    // follow.
    second->StatusbarToggleAction->trigger();
    QVERIFY(second->StatusbarPane->isHidden());
    QVERIFY(!second->StatusbarToggleAction->isChecked());
  }
  QCOMPARE(ReadIntSetting("MainWindow", "Maximized"), 0);

  auto* third = CreateForm<TTestMainForm>();
  TFormGuard guard{third};
  QVERIFY(!third->IsFirstRun);
  QCOMPARE(third->PendingWindowState, Qt::WindowNoState);
  QCOMPARE(third->size(), QSize(640, 480));
  QVERIFY(third->StatusbarPane->isHidden());
  QVERIFY(!third->ToolbarPane->isHidden());
}

// Settings stored under an older key path are taken over at start: the old top-level key is
// deleted and the language appears under kSettingsKey.
void TQOVAppGUITest::LegacySettingsAreMovedOnce() {
  TShellTestScope scope;
  const std::string legacy = "Software\\Varnholt\\QOV Tabulix\\";
  {
    TQOVRegistry registry;
    QVERIFY(registry.OpenKey(legacy, "Language", true));
    registry.WriteString("Current", "plk");
    registry.CloseKey();
  }
  auto* form = CreateForm<TTestMainForm>();
  TFormGuard guard{form};
  QVERIFY(!form->IsFirstRun);
  QCOMPARE(LangManager().Language(), std::string("plk"));
  TQOVRegistry registry;
  QVERIFY(!registry.KeyExists("Software\\Varnholt\\"));
  QVERIFY(registry.KeyExists(kSettingsKey + "Language"));
  // Puts the shared language manager back, so later tests start in English.
  LangManager().SetLanguage("enu");
}

// The offer appears only when a version is stored and it is older than 5.00; "6.1" counts as newer
// and stays stored, so a newer stored value is never lowered.
void TQOVAppGUITest::ChangesOfferAcrossVersions_data() {
  QTest::addColumn<QString>("stored");  // empty: a first run
  QTest::addColumn<int>("answer");
  QTest::addColumn<bool>("offered");
  QTest::addColumn<int>("shown");
  QTest::addColumn<QString>("storedAfter");
  QTest::newRow("first run") << "" << int(QMessageBox::Yes) << false << 0 << "5.00";
  QTest::newRow("older, answered No") << "4.10" << int(QMessageBox::No) << true << 0 << "5.00";
  QTest::newRow("older, answered Yes") << "4.10" << int(QMessageBox::Yes) << true << 1 << "5.00";
  QTest::newRow("same version") << "5.00" << int(QMessageBox::Yes) << false << 0 << "5.00";
  QTest::newRow("newer stored") << "6.1" << int(QMessageBox::Yes) << false << 0 << "6.1";
}

void TQOVAppGUITest::ChangesOfferAcrossVersions() {
  QFETCH(QString, stored);
  QFETCH(int, answer);
  QFETCH(bool, offered);
  QFETCH(int, shown);
  QFETCH(QString, storedAfter);
  TShellTestScope scope;
  if (!stored.isEmpty()) {
    // With a stored language the start counts as a later run, unlike the empty "stored" row.
    WriteSetting("Language", "Current", "enu");
    WriteSetting("Help", "Version", stored.toStdString());
  }
  // The seam answers the first message box with this button instead of showing it.
  scope.Seam.Answers.push_back(static_cast<QMessageBox::StandardButton>(answer));
  auto* form = CreateForm<TTestMainForm>();
  {
    TFormGuard guard{form};
    // The offer is made at the first idle moment, so the test waits for that to pass before
    // looking at messages.
    QTRY_VERIFY(!form->FirstIdlePending());
    // The offer is recognised by its text naming the "Changes" topic in quotes, not by its
    // position alone.
    const bool asked = !scope.Seam.Messages.empty() && scope.Seam.Messages[0].Text.contains("\"Changes\"");
    QCOMPARE(asked, offered);
    if (asked) {
      QCOMPARE(scope.Seam.Messages[0].Caption, QString("Confirm"));
      QCOMPARE(scope.Seam.Messages[0].Buttons, QMessageBox::Yes | QMessageBox::No);
    }
    QCOMPARE(form->ChangesShown, shown);
  }
  QCOMPARE(QString::fromStdString(ReadSetting("Help", "Version")), storedAfter);
}

void TQOVAppGUITest::LanguageSwitchRetranslatesEveryOpenForm() {
  TShellTestScope scope;
  auto* form = CreateForm<TTestMainForm>();
  TFormGuard guard{form};
  auto* toolbar = dynamic_cast<TPLIXToolbarPane*>(form->ToolbarPane);
  QVERIFY(toolbar);

  struct TExpect {
    const char* Code;
    const char* File;
    const char* Help;
    const char* About;
    const char* Recent;
    const char* Open;
    const char* Ready;
    const char* CompanyWeb;  // the maker's name in the language, too
  };
  const TExpect cases[] = {
      {"plk", "&Plik", "Pomo&c", "&O programie...", "Ostatni&e", "Otwórz plik", "Gotów",
       "Twórcy Tabulixa w internecie..."},
      {"enu", "&File", "&Help", "&About...", "&Recent", "Open file", "Ready", "Tabulix developers on the internet..."},
  };
  for (const TExpect& c : cases) {
    // Each language is applied to the already open form, so every check below tests retranslation,
    // not a fresh build.
    form->ChangeLanguage(c.Code);
    QCOMPARE(LangManager().Language(), std::string(c.Code));
    QCOMPARE(form->FileMenu->title(), QString(c.File));
    QCOMPARE(form->HelpMenu->title(), QString(c.Help));
    // Menu items carry kMenuCaptionBlanks trailing blanks after their translated text.
    QCOMPARE(form->HelpAboutAction->text(), QString(c.About) + QString(kMenuCaptionBlanks, ' '));
    QCOMPARE(form->FileRecentsMenu->menuAction()->text(), QString(c.Recent) + QString(kMenuCaptionBlanks, ' '));
    QCOMPARE(toolbar->FileOpenToolButton->toolTip(), QString::fromUtf8(c.Open));
    // Asks the form for its idle status text, which is the language's ready word.
    form->ShowHintInStatus();
    QCOMPARE(form->StatusbarPane->StatusText(), std::string(c.Ready));
    QVERIFY(form->windowTitle().startsWith("QOV Tabulix 5.00"));
    QCOMPARE(form->HelpCompanyhttpAction->text(), QString(c.CompanyWeb) + QString(kMenuCaptionBlanks, ' '));
    // The settings stay where they were, whatever the language calls the maker.
    QCOMPARE(form->SettingsKey(), kSettingsKey);

    // Every drop-down item of every menu ends in exactly ten blanks, the bar's captions in none.
    form->FileMenuClick();
    // findChildren reaches every menu, submenus included; separators are skipped because they have
    // no text.
    for (QMenu* menu : form->findChildren<QMenu*>())
      for (QAction* item : menu->actions())
        if (!item->isSeparator()) QVERIFY2(EndsInTenBlanks(item->text()), qPrintable(item->text()));
    for (QAction* title : form->menuBar()->actions()) QVERIFY(!title->text().endsWith(' '));
  }
}

void TQOVAppGUITest::PreferencesDialogSwitchesLanguage() {
  TShellTestScope scope;
  auto* form = CreateForm<TTestMainForm>();
  TFormGuard guard{form};
  QString pageTitle;
  QString selectedAtStart;
  bool listHasFocus = false;
  // The dialog is modal: it is answered from inside its own event loop, and
  // closed in any case so that a failure cannot leave the test waiting.
  QTimer::singleShot(0, form, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    auto* dialog = dynamic_cast<TQOVPrefsDialogForm*>(modal);
    auto* page = dialog ? dynamic_cast<TQOVPrefsLangPane*>(dialog->MasterPane->ActiveDetail()) : nullptr;
    // The dialog is closed whatever it is, so that a wrong page lets the trigger below return and
    // the test fail.
    if (!page) {
      if (modal) modal->close();
      return;
    }
    pageTitle = QString::fromStdString(page->Title());
    // The keyboard reaches the language list at once.
    listHasFocus = dialog->focusWidget() == page->AppLangsListBox;
    // The item's UserRole data holds the language code, so "enu" shows the current language is
    // preselected.
    selectedAtStart = page->AppLangsListBox->currentItem()->data(Qt::UserRole).toString();
    const auto polish = page->AppLangsListBox->findItems("polski", Qt::MatchExactly);
    // The choice is made only when exactly one item reads "polski"; otherwise nothing changes and
    // the checks below fail.
    if (polish.size() == 1) page->AppLangsListBox->setCurrentItem(polish[0]);
    dialog->AcceptAction->trigger();
  });
  // Returns only after the single shot above has accepted or closed the dialog.
  form->EditPrefsAction->trigger();
  QCOMPARE(pageTitle, QString("Languages"));
  QVERIFY(listHasFocus);
  QCOMPARE(selectedAtStart, QString("enu"));
  QCOMPARE(ChosenLanguage(), std::string("plk"));
  QCOMPARE(LangManager().Language(), std::string("plk"));
  QCOMPARE(form->EditMenu->title(), QString("&Edycja"));
  LangManager().SetLanguage("enu");
}

// The help file is chosen as tabulix_<code>.html when present and tabulix.html otherwise; with no
// file at all the generic name is still chosen.
void TQOVAppGUITest::HelpFileFollowsTheLanguage_data() {
  QTest::addColumn<QStringList>("files");
  QTest::addColumn<QString>("language");
  QTest::addColumn<QString>("chosen");
  const QStringList both = {"tabulix_plk.html", "tabulix_enu.html", "tabulix.html"};
  QTest::newRow("polish file") << both << "plk" << "tabulix_plk.html";
  QTest::newRow("english file") << both << "enu" << "tabulix_enu.html";
  QTest::newRow("no english file") << QStringList{"tabulix_plk.html", "tabulix.html"} << "enu" << "tabulix.html";
  QTest::newRow("no file at all") << QStringList{} << "plk" << "tabulix.html";
}

void TQOVAppGUITest::HelpFileFollowsTheLanguage() {
  QFETCH(QStringList, files);
  QFETCH(QString, language);
  QFETCH(QString, chosen);
  TShellTestScope scope;
  TTempDir bin;
  for (const QString& f : files) WriteTextFile(bin / f.toStdString(), "<html></html>");
  auto* form = CreateForm<TTestMainForm>();
  TFormGuard guard{form};
  // Help files are looked for beside the program file, here in the temporary folder filled above.
  form->Program = bin / "tabulix";
  form->ChangeLanguage(language.toStdString());
  form->SelectHelpFile();
  // The chosen file is a full path inside that folder.
  QCOMPARE(QString::fromStdString(ApplicationHelpFile()), QString::fromStdString(bin / chosen.toStdString()));
  LangManager().SetLanguage("enu");
}

// With an empty folder the generic help path is chosen, and opening a help topic reports that path
// in a single warning.
void TQOVAppGUITest::MissingHelpFileIsReported() {
  TShellTestScope scope;
  TTempDir bin;
  auto* form = CreateForm<TTestMainForm>();
  TFormGuard guard{form};
  form->Program = bin / "tabulix";
  form->SelectHelpFile();
  form->HelpGlossaryAction->trigger();
  QCOMPARE(scope.Seam.Messages.size(), std::size_t(1));
  QCOMPARE(scope.Seam.Messages[0].Caption, QString("Error"));
  QCOMPARE(scope.Seam.Messages[0].Icon, QMessageBox::Warning);
  QVERIFY(scope.Seam.Messages[0].Text.contains(QString::fromStdString(bin / "tabulix.html")));
}

// Reads the shipped help pages from the source tree and checks that each topic the program links
// to exists as an id in both languages.
void TQOVAppGUITest::HelpPagesHoldEveryTopic() {
  for (const char* language : {"enu", "plk"}) {
    const std::string page = ReadTextFile(std::string(TABULIX_SOURCE_DIR) + "/help/tabulix_" + language + ".html");
    QVERIFY2(!page.empty(), language);
    for (const char* topic :
         {"Changes", "Glossary", "Shortcuts", "ToolButtons", "WindowList", "Export", "Prefs", "PrefsLang", "context-3"})
      QVERIFY2(page.find("id=\"" + std::string(topic) + "\"") != std::string::npos, topic);
  }
}

// Of three dropped files only the first two are requested: the stop flag set for b.sav ends the
// batch before c.sav.
void TQOVAppGUITest::DroppedFilesStopAtTheStopFlag() {
  TShellTestScope scope;
  auto* form = CreateForm<TTestMainForm>();
  TFormGuard guard{form};
  form->StopAt = "/data/b.sav";
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile("/data/a.sav"), QUrl::fromLocalFile("/data/b.sav"),
                QUrl::fromLocalFile("/data/c.sav")});
  // The drop is delivered straight to the handler, so no drag is needed.
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QVERIFY(form->acceptDrops());
  form->Drop(&drop);
  QCOMPARE(form->Requested, (std::vector<std::string>{"/data/a.sav", "/data/b.sav"}));
}

void TQOVAppGUITest::CommandLineFilesSkipLanguageOption() {
  TShellTestScope scope;
  // The "-lang:" option is not treated as a file, and a relative name is made absolute against the
  // current folder.
  SetParamStrings({"-lang:enu", "/data/x.sav", "y.sav"});
  auto* form = CreateForm<TTestMainForm>();
  TFormGuard guard{form};
  QTRY_VERIFY(!form->FirstIdlePending());
  QCOMPARE(form->Requested, (std::vector<std::string>{"/data/x.sav", QDir::current().absoluteFilePath("y.sav").toStdString()}));
  // Clears the parameters again, so later forms see no command-line files.
  SetParamStrings({});
}

// Uses the real form, which opens files for real, so missing and unreadable files raise the form's
// own messages.
void TQOVAppGUITest::OpenDocumentReportsMissingAndForeignFiles() {
  TShellTestScope scope;
  TTempDir dir;
  WriteTextFile(dir / "text.sav", "this is not SPSS data\n");
  auto* form = CreateForm<TPLIXMainForm>();
  struct TGuard {
    TPLIXMainForm* F;
    ~TGuard() { FreeForm(F); }
  } guard{form};
  const struct {
    std::string File;
    const char* Ending;
  } cases[] = {{dir / "missing.sav", "doesn't exist."}, {dir / "text.sav", "is not an SPSS data file."}};
  // The message list is cleared per case so each file must produce exactly one message of its own.
  for (const auto& c : cases) {
    scope.Seam.Messages.clear();
    form->OpenDocument(c.File);
    QCOMPARE(scope.Seam.Messages.size(), std::size_t(1));
    QCOMPARE(scope.Seam.Messages[0].Text,
             QString("File\n\"%1\"\n%2").arg(QString::fromStdString(c.File), c.Ending));
  }
  // Neither failed file is added to the recent files list.
  QCOMPARE(form->Recents->Files.Count(), std::size_t(0));
}

void TQOVAppGUITest::StatusAndProgressCalls() {
  TShellTestScope scope;
  // Without a main window every call does nothing.
  SetMainForm(nullptr);
  ProgressBegin("Reading data...", 0, 100);
  ProgressSetPosition(50);
  ProgressEnd();
  StatusShowReady();

  auto* form = CreateForm<TTestMainForm>();
  TFormGuard guard{form};
  // Registers the form so the free status and progress functions reach its status bar.
  SetMainForm(form);
  form->show();
  form->resize(900, 600);
  TQOVStatusbarPane* pane = form->StatusbarPane;
  ProgressBegin("Reading data...", 0, 100);
  QCOMPARE(pane->StatusText(), std::string("Reading data..."));
  QVERIFY(pane->ProgressVisible());
  ProgressSetPosition(40);
  QCOMPARE(pane->ProgressPosition(), 40);
  // The held text stands against the idle-time ready text...
  form->ShowHintInStatus();
  // While an operation runs, its text is held and the idle ready text does not overwrite it.
  QCOMPARE(pane->StatusText(), std::string("Reading data..."));
  // ...but the end of the operation shows the ready text at once.
  ProgressEnd();
  QVERIFY(!pane->ProgressVisible());
  QCOMPARE(pane->StatusText(), std::string("Ready"));
}

void TQOVAppGUITest::AboutBoxClosesOnAnyKeyAndClearsReference() {
  TShellTestScope scope;
  auto* form = CreateForm<TTestMainForm>();
  TFormGuard guard{form};
  QTRY_VERIFY(!form->FirstIdlePending());
  QString version;
  bool finishShown = false;
  bool referenced = false;
  // The about box is modal, so it is inspected from a single shot that runs inside its event loop,
  // and closed by a plain key press.
  QTimer::singleShot(0, form, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* about = dynamic_cast<TQOVLogoBlueForm*>(modal)) {
      // The form keeps a reference to the open box, compared here against the box that is shown.
      referenced = form->LogoForm == about;
      version = about->ProductVersionAndDateLabel->text();
      finishShown = about->FinishButton->isVisibleTo(about);
    }
    if (modal) QTest::keyClick(modal, Qt::Key_Q);
  });
  form->HelpAboutAction->trigger();
  QVERIFY(referenced);
  QVERIFY(finishShown);
  QCOMPARE(version, QString("Version 5.00 TEST released 2010-06-21"));
  // Once the box has closed, the form's reference is cleared.
  QVERIFY(form->LogoForm == nullptr);
}

void TQOVAppGUITest::StaleSocketDoesNotBlockStart() {
  TShellTestScope scope;
  // What a crash leaves behind: the socket's name taken, nobody listening.
  WriteTextFile(TQOVAppInstances::ServerName().toStdString(), "");
  auto* form = CreateForm<TTestMainForm>();
  TFormGuard guard{form};
  QVERIFY(form->AppInstances->IsListening());
}

// Starts the real program as a second process sharing the runtime folder, so it finds this form's
// socket and hands over its files.
void TQOVAppGUITest::SecondProcessHandsOverItsFiles() {
  TShellTestScope scope;
  TTempDir work;
  TTempDir secondConfig;
  WriteTextFile(work / "data.sav", "x");
  auto* form = CreateForm<TTestMainForm>();
  TFormGuard guard{form};
  QVERIFY(form->AppInstances->IsListening());

  QProcess second;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(scope.Runtime.Path));
  // A config folder of its own, so that any settings the second start wrote would show up in a
  // separate place.
  env.insert("XDG_CONFIG_HOME", QString::fromStdString(secondConfig.Path));
  env.insert("XDG_DATA_HOME", QString::fromStdString(secondConfig.Path));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  second.setProcessEnvironment(env);
  second.setWorkingDirectory(QString::fromStdString(work.Path));
  QSignalSpy finished(&second, &QProcess::finished);
  // Relative to the second start's folder, as a user types it there.
  second.start(TABULIX_GUI_PATH, {"data.sav", "-lang:plk", "missing.sav"});
  QVERIFY(second.waitForStarted(10000));
  // The running instance answers from its event loop, which the wait keeps turning.
  QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 30000);
  QCOMPARE(second.exitStatus(), QProcess::NormalExit);
  QCOMPARE(second.exitCode(), 0);
  // A missing file is requested too, so that it is reported as at a first start.
  QCOMPARE(form->Requested, (std::vector<std::string>{work / "data.sav", work / "missing.sav"}));
  // The second start read and wrote no settings.
  QVERIFY(!QFile::exists(QString::fromStdString(secondConfig / "tabulix/settings.conf")));
}

// A lock held on the settings file makes the start use defaults, say so once, and save nothing
// when the form is freed.
void TQOVAppGUITest::SettingsLockedByAnotherProcessAreNeitherUsedNorOverwritten() {
  TShellTestScope scope;
  WriteSetting("Language", "Current", "enu");
  {
    TQOVRegistry registry;
    QVERIFY(registry.OpenKey(kSettingsKey, "Views", true));
    registry.WriteBool("Toolbar", false);
    QVERIFY(registry.OpenKey(kSettingsKey, "Recents", true));
    registry.WriteInteger("Count", 1);
    registry.WriteString("File0", "/data/survey.sav");
    registry.CloseKey();
  }
  const std::string file = scope.Config / "tabulix/settings.conf";
  const std::string before = ReadTextFile(file);
  {
    // Holds the lock file the way another running instance would.
    TLockHolder holder(file + ".lock");
    QVERIFY(holder.Held);
    // A start that waits for the lock for ever is ended by the alarm.
    ::alarm(120);
    auto* form = CreateForm<TTestMainForm>();
    {
      TFormGuard guard{form};
      QCOMPARE(form->SettingsAccess, TQOVSettingsAccess::Locked);
      // The stored setting hides the toolbar, so a visible toolbar proves the stored value was not
      // read.
      QVERIFY(!form->ToolbarPane->isHidden());  // the default, not the stored choice
      QVERIFY(!form->IsFirstRun);
      QTRY_VERIFY(!form->FirstIdlePending());
      QCOMPARE(scope.Seam.Messages.size(), std::size_t(1));
      const TQOVMessageRequest& told = scope.Seam.Messages[0];
      QCOMPARE(told.Caption, QString("Settings"));
      QCOMPARE(told.Icon, QMessageBox::Warning);
      QVERIFY2(told.Text.contains(QString::fromStdString(file) + " is locked") &&
                   told.Text.contains("does not save its settings"),
               qPrintable(told.Text));
      form->show();
      // Toggling a bar would normally be saved at exit; the unchanged file below proves nothing
      // was.
      form->ToolbarToggleAction->trigger();
    }
    ::alarm(0);
  }
  // The run saved nothing: the other process's settings are as they were.
  QCOMPARE(ReadTextFile(file), before);

  // With the lock free, the next start finds them.
  scope.Seam.Messages.clear();
  // With the lock released, the next start reads the file and the stored hidden toolbar takes
  // effect.
  auto* form = CreateForm<TTestMainForm>();
  TFormGuard guard{form};
  QCOMPARE(form->SettingsAccess, TQOVSettingsAccess::Readable);
  QVERIFY(form->ToolbarPane->isHidden());
  QTRY_VERIFY(!form->FirstIdlePending());
  QVERIFY(scope.Seam.Messages.empty());
}

namespace {

// Builds a stat with only the mode and owner filled, so the folder and entry checks can be tested
// without real files.
struct stat StatOf(mode_t mode, uid_t owner) {
  struct stat st {};
  st.st_mode = mode;
  st.st_uid = owner;
  return st;
}

// A uid that is not the test's own.
constexpr uid_t kOther = 65534;

// Where the socket goes without a runtime folder: "runtime-<user>" in the temporary folder.
std::string FallbackFolder(const TTempDir& temp) {
  // Falls back to the numeric uid when the user has no passwd entry.
  const passwd* pw = ::getpwuid(::geteuid());
  return temp / ("runtime-" + std::string(pw ? pw->pw_name : std::to_string(::geteuid())));
}

}  // namespace

// By these rows a private folder is a directory of the user with mode exactly 0700, while a user's
// entry is anything the user owns, except a socket that others may write to.
void TQOVAppGUITest::SocketFolderAndEntryChecks_data() {
  QTest::addColumn<uint>("mode");
  QTest::addColumn<bool>("own");
  QTest::addColumn<bool>("privateFolder");
  QTest::addColumn<bool>("usersEntry");
  const uint dir = S_IFDIR, sock = S_IFSOCK, file = S_IFREG, link = S_IFLNK;
  QTest::newRow("own folder 0700") << (dir | 0700) << true << true << true;
  QTest::newRow("own folder 0755: others may enter") << (dir | 0755) << true << false << true;
  QTest::newRow("own folder 0770: the group may write") << (dir | 0770) << true << false << true;
  QTest::newRow("own folder 1777") << (dir | 01777) << true << false << true;
  QTest::newRow("own folder 0500: the user may not write") << (dir | 0500) << true << false << true;
  QTest::newRow("another user's folder 0700") << (dir | 0700) << false << false << false;
  QTest::newRow("a link") << (link | 0777) << true << false << true;
  QTest::newRow("own socket 0700") << (sock | 0700) << true << false << true;
  QTest::newRow("own socket 0777: open to everyone") << (sock | 0777) << true << false << false;
  QTest::newRow("another user's socket 0700") << (sock | 0700) << false << false << false;
  QTest::newRow("own leftover file") << (file | 0644) << true << false << true;
  QTest::newRow("another user's file") << (file | 0600) << false << false << false;
}

void TQOVAppGUITest::SocketFolderAndEntryChecks() {
  QFETCH(uint, mode);
  QFETCH(bool, own);
  QFETCH(bool, privateFolder);
  QFETCH(bool, usersEntry);
  // The test's user is moved off kOther if it happens to run as that uid, so "own" and "another
  // user" always differ.
  const uid_t user = ::geteuid() == kOther ? kOther + 1 : ::geteuid();
  const struct stat st = StatOf(static_cast<mode_t>(mode), own ? user : kOther);
  QCOMPARE(TQOVAppInstances::IsPrivateFolder(st, user), privateFolder);
  QCOMPARE(TQOVAppInstances::IsUsersEntry(st, user), usersEntry);
}

// The runtime folder is used only when it is private; otherwise the fallback is used if it is
// private or can be made so; if neither holds, no folder is chosen.
void TQOVAppGUITest::SocketFolderFollowsTheRuntimeFolderRules_data() {
  QTest::addColumn<int>("runtimeMode");   // 0: XDG_RUNTIME_DIR unset
  QTest::addColumn<int>("fallbackMode");  // 0: "runtime-<user>" not there yet
  QTest::addColumn<QString>("expected");  // "runtime", "fallback" or "" (none: in doubt)
  QTest::newRow("runtime folder") << 0700 << 0 << "runtime";
  QTest::newRow("unset: the fallback is made") << 0 << 0 << "fallback";
  QTest::newRow("unset: the fallback exists") << 0 << 0700 << "fallback";
  QTest::newRow("runtime folder open to others: the fallback") << 0755 << 0 << "fallback";
  QTest::newRow("unset, fallback open to others") << 0 << 0777 << "";
  QTest::newRow("both open to others") << 0775 << 0755 << "";
}

void TQOVAppGUITest::SocketFolderFollowsTheRuntimeFolderRules() {
  QFETCH(int, runtimeMode);
  QFETCH(int, fallbackMode);
  QFETCH(QString, expected);
  TShellTestScope scope;
  TTempDir temp;
  // TMPDIR points at a fresh folder, so the fallback folder sits there and does not touch the real
  // temporary folder.
  TScopedEnv tmpdir("TMPDIR", temp.Path);
  const std::string fallback = FallbackFolder(temp);
  if (fallbackMode) {
    // Made with 0700 and then given its mode by chmod, because mkdir's mode is reduced by the
    // umask and chmod's is not.
    QCOMPARE(::mkdir(fallback.c_str(), 0700), 0);
    ::chmod(fallback.c_str(), static_cast<mode_t>(fallbackMode));
  }
  std::optional<TScopedEnv> runtime;
  // A mode of 0 stands for an unset variable, emulated by removing it for the rest of the test.
  if (runtimeMode) ::chmod(scope.Runtime.Path.c_str(), static_cast<mode_t>(runtimeMode));
  else runtime.emplace("XDG_RUNTIME_DIR", std::nullopt);

  // Maps the row's word to the folder the program is expected to pick, or "" when it is in doubt.
  const std::string folder = expected == "runtime" ? scope.Runtime.Path : expected == "fallback" ? fallback : "";
  QCOMPARE(TQOVAppInstances::SocketFolder().toStdString(), folder);
  auto* form = CreateForm<TTestMainForm>();
  TFormGuard guard{form};
  // The form listens exactly when a folder was found.
  QCOMPARE(form->AppInstances->IsListening(), !folder.empty());
  if (folder.empty()) {
    // Nothing was made or taken anywhere.
    QVERIFY(!QFile::exists(QString::fromStdString(scope.Runtime / "tabulix-instance")));
    QVERIFY(!QFile::exists(QString::fromStdString(fallback + "/tabulix-instance")));
    return;
  }
  struct stat st {};
  QCOMPARE(::lstat(folder.c_str(), &st), 0);
  // Whichever folder was used ends with mode 0700, the fallback included when it had to be made.
  QCOMPARE(st.st_mode & 0777, 0700u);
  QCOMPARE(::lstat((folder + "/tabulix-instance").c_str(), &st), 0);
  QVERIFY(S_ISSOCK(st.st_mode));
  // The socket itself grants no rights to the group or others.
  QCOMPARE(st.st_mode & 0077, 0u);
}

namespace {

// A start of the real program in the test's folders, with one file to hand over.
void StartSecond(QProcess& second, const TShellTestScope& scope, const std::string& config, const std::string& file) {
  // The second start shares the runtime and temporary folders of this test, so it looks for the
  // socket in the same places.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(scope.Runtime.Path));
  env.insert("TMPDIR", qEnvironmentVariable("TMPDIR"));
  env.insert("XDG_CONFIG_HOME", QString::fromStdString(config));
  env.insert("XDG_DATA_HOME", QString::fromStdString(config));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  // Turns off the address sanitizer's leak check in the second process.
  env.insert("ASAN_OPTIONS", "detect_leaks=0");
  second.setProcessEnvironment(env);
  second.start(TABULIX_GUI_PATH, {QString::fromStdString(file)});
}

}  // namespace

// With neither folder private the first form does not listen and the second process does not hand
// over: it stays running and nothing reaches the first form.
void TQOVAppGUITest::InDoubtASecondProcessRunsOnItsOwn() {
  // The runtime folder and the fallback both open to others: neither start may
  // trust a socket there, so the second runs as an instance of its own.
  TShellTestScope scope;
  TTempDir temp, secondConfig;
  TScopedEnv tmpdir("TMPDIR", temp.Path);
  ::chmod(scope.Runtime.Path.c_str(), 0777);
  const std::string fallback = FallbackFolder(temp);
  QCOMPARE(::mkdir(fallback.c_str(), 0777), 0);
  ::chmod(fallback.c_str(), 0777);
  WriteTextFile(scope.Data / "data.sav", "x");
  auto* form = CreateForm<TTestMainForm>();
  TFormGuard guard{form};
  QVERIFY(!form->AppInstances->IsListening());

  QProcess second;
  StartSecond(second, scope, secondConfig.Path, scope.Data / "data.sav");
  QVERIFY(second.waitForStarted(10000));
  // Its window is up when it has written its desktop entry at start-up.
  QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QString::fromStdString(secondConfig / "applications/tabulix.desktop")), 30000);
  // Gives a hand-over, if one were wrongly made, time to arrive before Requested is checked.
  QTest::qWait(500);
  QCOMPARE(second.state(), QProcess::Running);
  QVERIFY(form->Requested.empty());
  QVERIFY(!QFile::exists(QString::fromStdString(fallback + "/tabulix-instance")));
  second.terminate();
  QVERIFY(second.waitForFinished(30000));
  // The second start says on standard error that it runs on its own.
  QVERIFY2(second.readAllStandardError().contains("this start runs on its own"), "no word of it on the terminal");
}

void TQOVAppGUITest::ASocketOfAnotherUserIsLeftAlone() {
  TShellTestScope scope;
  // Someone else's socket where ours belongs (only root can put it there, so the
  // test needs root's rights to set the scene).
  const std::string name = scope.Runtime / "tabulix-instance";
  // A real listening socket where the program's own belongs, so a connection attempt would be
  // visible.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr {};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", name.c_str());
  QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  QCOMPARE(::listen(fd, 4), 0);
  // lchown to another uid needs privileges; without them the scene cannot be set and the test is
  // skipped.
  if (::lchown(name.c_str(), kOther, kOther) != 0) {
    ::close(fd);
    QSKIP("the test cannot give the socket to another user");
  }
  auto* form = CreateForm<TTestMainForm>();
  TFormGuard guard{form};
  // Nothing was sent to it, and it was neither removed nor replaced.
  QVERIFY(!form->AppInstances->IsListening());
  pollfd pending{fd, POLLIN, 0};
  // poll returning 0 means no connection is waiting: the form never connected to the foreign
  // socket.
  QCOMPARE(::poll(&pending, 1, 0), 0);
  struct stat st {};
  QCOMPARE(::lstat(name.c_str(), &st), 0);
  // The entry still belongs to the other user, so it was neither removed nor replaced.
  QCOMPARE(st.st_uid, kOther);
  ::close(fd);
}

namespace {

// Prefixes a four-byte big-endian length; the length is passed separately so a test can announce a
// size the payload does not have.
QByteArray Sized(const QByteArray& payload, quint32 size) {
  QByteArray header(4, '\0');
  qToBigEndian(size, header.data());
  return header + payload;
}

// Serialises the names with QDataStream at the Qt 6.0 format, which writes a 32-bit count and then
// each string as a 32-bit byte length followed by UTF-16.
QByteArray ListOf(const QStringList& names) {
  QByteArray payload;
  QDataStream out(&payload, QIODevice::WriteOnly);
  out.setVersion(QDataStream::Qt_6_0);
  out << names;
  return payload;
}

}  // namespace

void TQOVAppGUITest::UnsoundMessagesAreDroppedAndTheWindowAnswers_data() {
  QTest::addColumn<QByteArray>("message");
  const QByteArray list = ListOf({"/data/a.sav"});
  QByteArray manyNames(8, '\0');
  qToBigEndian(quint32(0xFFFFFFFF), manyNames.data());  // four thousand million names in eight bytes
  // The header announces 512 MiB (512 << 20 bytes) while only 1 MiB follows; the size alone must
  // get the message rejected.
  QTest::newRow("larger than the bound") << Sized(QByteArray(1 << 20, 'a'), 512u << 20);
  QTest::newRow("just over the bound")
      << Sized(QByteArray(64, 'a'), static_cast<quint32>(TQOVAppInstances::kMaxMessage + 1));
  // Eight bytes cannot hold that many names; the count in the first four bytes is more than the
  // remaining bytes can carry.
  QTest::newRow("more names than the bytes hold") << Sized(manyNames, 8);
  // Four bytes of "tail" follow the announced end of the list.
  QTest::newRow("more than announced") << Sized(list + "tail", static_cast<quint32>(list.size()));
  QByteArray oddName(8, '\0');
  qToBigEndian(quint32(1), oddName.data());
  qToBigEndian(quint32(3), oddName.data() + 4);  // UTF-16 comes in pairs of bytes
  // Count 1 and length 3, followed by "abc": 4 + 4 + 3 = 11 bytes, matching the announced size.
  QTest::newRow("a name of an odd number of bytes") << Sized(oddName + "abc", 11);
}

void TQOVAppGUITest::UnsoundMessagesAreDroppedAndTheWindowAnswers() {
  QFETCH(QByteArray, message);
  TShellTestScope scope;
  auto* form = CreateForm<TTestMainForm>();
  TFormGuard guard{form};
  QVERIFY(form->AppInstances->IsListening());
  QLocalSocket client;
  client.connectToServer(TQOVAppInstances::ServerName());
  QVERIFY(client.waitForConnected(5000));
  client.write(message);
  // Dropped as soon as it shows what it is, long before the time a message has.
  QTRY_VERIFY_WITH_TIMEOUT(client.state() == QLocalSocket::UnconnectedState,
                           TQOVAppInstances::kReceiveTimeoutMs / 2);
  // "1" is the answer to an accepted hand-over, so its absence shows the message was refused.
  QVERIFY(!client.readAll().contains('1'));
  QVERIFY(form->Requested.empty());

  // A sound hand-over right after is taken.
  QLocalSocket next;
  next.connectToServer(TQOVAppInstances::ServerName());
  QVERIFY(next.waitForConnected(5000));
  const QByteArray list = ListOf({"/data/b.sav"});
  next.write(Sized(list, static_cast<quint32>(list.size())));
  QTRY_COMPARE(form->Requested, std::vector<std::string>{"/data/b.sav"});
}

// The pieces are 1, 4, 13, 40 bytes and so on (each three times the last plus one), starting at
// offsets 0, 1, 5, 18; the last piece is cut short by mid at the message's end.
void TQOVAppGUITest::AMessageInSmallPiecesArrivesWhole() {
  TShellTestScope scope;
  auto* form = CreateForm<TTestMainForm>();
  TFormGuard guard{form};
  QStringList names;
  for (int i = 0; i < 2000; ++i) names << QString("/data/survey %1.sav").arg(i);
  const QByteArray list = ListOf(names);
  const QByteArray message = Sized(list, static_cast<quint32>(list.size()));
  QLocalSocket client;
  client.connectToServer(TQOVAppInstances::ServerName());
  QVERIFY(client.waitForConnected(5000));
  // Pieces growing from one byte, each given time to arrive on its own.
  for (qsizetype at = 0, piece = 1; at < message.size(); at += piece, piece = piece * 3 + 1) {
    client.write(message.mid(at, piece));
    client.flush();
    QTest::qWait(5);
  }
  QTRY_COMPARE(form->Requested.size(), std::size_t(2000));
  QCOMPARE(form->Requested.front(), std::string("/data/survey 0.sav"));
  QCOMPARE(form->Requested.back(), std::string("/data/survey 1999.sav"));
  // After taking the whole list the form answers "1" on the same connection.
  QTRY_VERIFY(client.bytesAvailable() > 0);
  QCOMPARE(client.readAll(), QByteArray("1"));
}

// Ten bytes are the 4-byte header and 6 bytes of the list; the rest never comes, so the connection
// must be closed after the receive timeout, allowed up to three times that long here.
void TQOVAppGUITest::AMessageThatStopsHalfwayIsDroppedInTime() {
  TShellTestScope scope;
  auto* form = CreateForm<TTestMainForm>();
  TFormGuard guard{form};
  const QByteArray list = ListOf({"/data/a.sav"});
  QLocalSocket client;
  client.connectToServer(TQOVAppInstances::ServerName());
  QVERIFY(client.waitForConnected(5000));
  client.write(Sized(list, static_cast<quint32>(list.size())).left(10));
  QTRY_VERIFY_WITH_TIMEOUT(client.state() == QLocalSocket::UnconnectedState,
                           TQOVAppInstances::kReceiveTimeoutMs * 3);
  QVERIFY(form->Requested.empty());
}

// Builds the test's main function, which creates the QApplication the forms need.
QTEST_MAIN(TQOVAppGUITest)
#include "QOVAppGUI_qtest.moc"
