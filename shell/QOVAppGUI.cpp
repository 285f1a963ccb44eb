/*
 * The application's main window: a menu bar over a column of panes around a client area, with the
 * program, view and help actions, a status bar and a toolbar, and the start and end of the
 * program's GUI work. FormCreate runs the start-up steps in a fixed order, beginning with the
 * single-instance check, whose Delivered answer ends the program before any pane or setting
 * exists. FirstIdle then shows the splash, reports settings trouble, offers the changes topic and
 * opens the files named on the command line. FormDestroy and SaveStateNow write the settings, but
 * only when they were readable at load. The free status and progress functions reach the main
 * window's status bar through globals that SetMainStatusbar registers; they do nothing when that
 * window is gone or is no longer the main form.
 */
#include "shell/QOVAppGUI.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QStatusTipEvent>
#include <QUrl>


#include "foundation/QOVDialogs.h"
#include "foundation/QOVFiles.h"
#include "foundation/QOVKernel.h"
#include "foundation/QOVLang.h"
#include "foundation/QOVRegistry.h"
#include "foundation/QOVShell.h"
#include "foundation/QOVStrings.h"
#include "foundation/QOVToolkitLang.h"
#include "shell/QOVApp.h"
#include "shell/QOVAppSettings.h"
#include "shell/QOVHelp.h"
#include "shell/QOVLogo.h"
#include "shell/QOVRecents.h"
#include "shell/QOVStatusbar.h"
#include "shell/QOVToolbar.h"

// ---- TQOVAppGUIForm ----

TQOVAppGUIForm::TQOVAppGUIForm(QWidget* parent) : TQOVWindowForm(parent) {
  setObjectName("AppGUIForm");
  // The first such form becomes the main form; later ones leave it as it is. The destructor gives
  // the role up again.
  if (!MainForm()) SetMainForm(this);
  resize(862, 612);

  menuBar()->setObjectName("MainMenu");
  ClientPanel_ = new QWidget(this);
  ClientPanel_->setObjectName("ClientPanel");
  // One column: top panes are inserted at its head (DockTop), the client area stretches with
  // factor 1, and bottom panes are appended after it (DockBottom).
  ClientLayout_ = new QVBoxLayout(ClientPanel_);
  ClientLayout_->setContentsMargins(0, 0, 0, 0);
  ClientLayout_->setSpacing(0);
  ClientArea_ = new QWidget(ClientPanel_);
  ClientArea_->setObjectName("ClientArea");
  ClientArea_->setBackgroundRole(QPalette::Dark);
  ClientArea_->setAutoFillBackground(true);
  ClientLayout_->addWidget(ClientArea_, 1);
  setCentralWidget(ClientPanel_);

  ProgramExitAction = NewAction("ProgramExitAction", "Program");
  ProgramExitAction->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
  StatusbarToggleAction = NewAction("StatusbarToggleAction", "Views");
  StatusbarToggleAction->setCheckable(true);
  StatusbarToggleAction->setChecked(true);
  ToolbarToggleAction = NewAction("ToolbarToggleAction", "Views");
  ToolbarToggleAction->setCheckable(true);
  ToolbarToggleAction->setChecked(true);
  HelpContentsAction = NewAction("HelpContentsAction", "Help");
  HelpContentsAction->setShortcut(QKeySequence(Qt::Key_F1));
  HelpIndexAction = NewAction("HelpIndexAction", "Help");
  HelpSearchAction = NewAction("HelpSearchAction", "Help");
  HelpFavoriteAction = NewAction("HelpFavoriteAction", "Help");
  HelpGlossaryAction = NewAction("HelpGlossaryAction", "Help");
  HelpShortcutsAction = NewAction("HelpShortcutsAction", "Help");
  HelpToolButtonsAction = NewAction("HelpToolButtonsAction", "Help");
  HelpChangesAction = NewAction("HelpChangesAction", "Help");
  HelpCompanyhttpAction = NewAction("HelpCompanyhttpAction", "Help");
  HelpSystemhttpAction = NewAction("HelpSystemhttpAction", "Help");
  HelpProducthttpAction = NewAction("HelpProducthttpAction", "Help");
  HelpSupportmailtoAction = NewAction("HelpSupportmailtoAction", "Help");
  HelpAboutAction = NewAction("HelpAboutAction", "Help");
  // In the list and the menu, but this system has no search, favourites or
  // tool button topics to offer.
  HelpSearchAction->setVisible(false);
  HelpFavoriteAction->setVisible(false);
  HelpToolButtonsAction->setVisible(false);

  connect(ProgramExitAction, &QAction::triggered, this, [this] { close(); });
  // The pane's visibility is flipped from its real state, and the check mark is then set from the
  // result rather than from Qt's own toggle of the checkable action.
  connect(StatusbarToggleAction, &QAction::triggered, this, [this] {
    if (!StatusbarPane) return;
    StatusbarPane->setVisible(StatusbarPane->isHidden());
    StatusbarToggleAction->setChecked(!StatusbarPane->isHidden());
  });
  connect(ToolbarToggleAction, &QAction::triggered, this, [this] {
    if (!ToolbarPane) return;
    ToolbarPane->setVisible(ToolbarPane->isHidden());
    ToolbarToggleAction->setChecked(!ToolbarPane->isHidden());
  });
  connect(HelpContentsAction, &QAction::triggered, this, [this] { ShowHelpContents(); });
  connect(HelpIndexAction, &QAction::triggered, this, [] { HelpShowContext(3); });
  connect(HelpSearchAction, &QAction::triggered, this, [] { HelpContents(); });
  connect(HelpGlossaryAction, &QAction::triggered, this, [] { HelpJump("Glossary"); });
  connect(HelpShortcutsAction, &QAction::triggered, this, [] { HelpJump("Shortcuts"); });
  connect(HelpToolButtonsAction, &QAction::triggered, this, [] { HelpJump("ToolButtons"); });
  connect(HelpChangesAction, &QAction::triggered, this, [this] { ShowChanges(); });
  // ProductInfo gives the addresses without a scheme, so one is put in front here; SetupWebAction
  // hides the item when the address is empty.
  connect(HelpCompanyhttpAction, &QAction::triggered, this,
          [this] { OpenAddress("http://" + ProductInfo(aiCompanyWeb)); });
  connect(HelpSystemhttpAction, &QAction::triggered, this,
          [this] { OpenAddress("http://" + ProductInfo(aiSystemWeb)); });
  connect(HelpProducthttpAction, &QAction::triggered, this,
          [this] { OpenAddress("http://" + ProductInfo(aiProductWeb)); });
  connect(HelpSupportmailtoAction, &QAction::triggered, this,
          [this] { OpenAddress("mailto:" + ProductInfo(aiSupportMail)); });
  connect(HelpAboutAction, &QAction::triggered, this, [this] { ShowAbout(); });

  // Installed on the whole application, because menus are windows of their own and their Hide
  // events would not reach this form otherwise. The destructor removes it again.
  qApp->installEventFilter(this);
  // The hint or the ready text is brought up to date whenever the event loop is
  // about to wait: the application's idle moment.
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread()))
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { ShowHintInStatus(); });
}

TQOVAppGUIForm::~TQOVAppGUIForm() {
  if (qApp) qApp->removeEventFilter(this);
  // Cuts the logo form's pointer back into this object, so that the logo form cannot write into it
  // once it is freed.
  if (LogoForm) LogoForm->OwnerRef = nullptr;
  if (MainForm() == this) SetMainForm(nullptr);
}

QAction* TQOVAppGUIForm::NewAction(const char* name, const char* category) {
  auto* action = new QAction(this);
  action->setObjectName(name);
  // The category goes into a dynamic property. Each action is parented to the form and freed with
  // it.
  action->setProperty("category", category);
  // Shortcuts work while the action is on no visible menu.
  addAction(action);
  return action;
}

void TQOVAppGUIForm::OpenAddress(const std::string& address) { ShellOpen(this, address); }

// ---- Creation and destruction ----

void TQOVAppGUIForm::FormCreate() {
  // Comes before everything else, so that a start whose files are handed to a running instance
  // ends without making panes or reading settings.
  if (UsesSingleInstance()) {
    AppInstances = new TQOVAppInstances(this);
    // Names are handed over in full, also of files that do not exist: the running
    // instance may work in another folder, and reports a missing file by its full name.
    QStringList params;
    for (const QString& p : ParamStrings())
      params << (IsLanguageOption(p) ? p : QFileInfo(p).absoluteFilePath());
    switch (AppInstances->HandOver(params)) {
      case TQOVAppInstances::THandOver::Delivered:
        // Unwinds start-up with exit code 0: the running instance has the parameters now.
        throw TQOVProgramEnd{0};
      case TQOVAppInstances::THandOver::NoInstance:
        // No other instance answered, so this one becomes the listener for later starts. Alone
        // goes on without listening.
        AppInstances->OnCmdLineReceived = [this](const QStringList& received) {
          AppInstancesCmdLineReceived(received);
        };
        AppInstances->Listen();
        break;
      case TQOVAppInstances::THandOver::Alone:
        break;
    }
  }
  CreateRecents();
  CheckLanguages();
  CreatePanes();
  PlaceStatusbarPane();
  LoadAllSettings();
  ApplyToolkitLanguage(LangManager().Language());
  TQOVWindowForm::FormCreate();
  setWindowIcon(QApplication::windowIcon());
  SelectHelpFile();
  BuildHelpMenu();
  setAcceptDrops(AcceptsDroppedFiles());
  // IsFirstRun may have been cleared by LoadAllSettings when the settings could not be read, so
  // the hook runs only after a readable load.
  if (IsFirstRun) FirstRunHook();
}

// Goes through SaveAllSettings, so nothing is written when the settings were not readable at load.
void TQOVAppGUIForm::SaveStateNow() {
  // The window may be half gone with the display; what the settings need is
  // held in plain fields and the geometry Qt remembers.
  SaveAllSettings();
}

void TQOVAppGUIForm::FormDestroy() {
  // A failed save is caught, so the recents, the logo form and the base class are still freed.
  try {
    SaveAllSettings();
  } catch (const std::exception& e) {
    // The window goes all the same; the user learns that this run's settings are lost.
    ErrorBox("<PLK>Nie można zapisać ustawień:\n%s<ENU>The settings cannot be saved:\n%s", {e.what()});
  }
  FreeRecents();
  FreeLogoForm();
  TQOVWindowForm::FormDestroy();
}

void TQOVAppGUIForm::setVisible(bool visible) {
  // Only the first showing applies a pending maximized state; Shown_ keeps later showings from
  // applying it again.
  if (visible && !Shown_) {
    Shown_ = true;
    if (PendingWindowState == Qt::WindowMaximized) setWindowState(windowState() | Qt::WindowMaximized);
  }
  TQOVWindowForm::setVisible(visible);
}

bool TQOVAppGUIForm::eventFilter(QObject* watched, QEvent* event) {
  // A closing menu takes its item's hint along; Qt sends no empty hint for it.
  if (event->type() == QEvent::Hide && !CurrentHint.isEmpty() && qobject_cast<QMenu*>(watched)) {
    CurrentHint.clear();
    ShowHintInStatus();
  }
  return TQOVWindowForm::eventFilter(watched, event);
}

bool TQOVAppGUIForm::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::Leave:
      // The pointer left the window: no hint of it stays behind.
      if (!CurrentHint.isEmpty() && !QApplication::activePopupWidget()) {
        CurrentHint.clear();
        ShowHintInStatus();
      }
      break;
    case QEvent::StatusTip:
      CurrentHint = static_cast<QStatusTipEvent*>(event)->tip();
      ShowHintInStatus();
      // Handled here, and the base class never sees it, so the hint goes only to this form's
      // status pane.
      return true;
    case QEvent::WindowActivate:
      // Activation of the main window takes away a splash or about box that is still shown.
      HideLogoForm();
      break;
    default:
      break;
  }
  return TQOVWindowForm::event(event);
}

// ---- Texts ----

void SetupWebAction(QAction* action, int addressKind, int nameKind) {
  // The kinds arrive as ints and are cast back. The item is hidden when either the address or the
  // name is empty. In the menu text every '&' in the name is doubled, so a name "A&B" shows as
  // "A&B on the internet..." and makes no mnemonic; the hint uses the name as it is.
  const std::string address = ProductInfo(static_cast<TQOVAppInfoKind>(addressKind));
  const std::string name = ReplaceLineBreaks(ProductInfo(static_cast<TQOVAppInfoKind>(nameKind)));
  action->setVisible(!address.empty() && !name.empty());
  SetActionTexts(action,
                 FillMarkers(ResolveText("<PLK>%s w internecie...<ENU>%s on the internet..."), {DoubleChar(name, '&')}),
                 FillMarkers(ResolveText("<PLK>Otwiera domyślną przeglądarkę internetową na stronach: %s<ENU>Opens the "
                                        "default internet browser on %s pages"),
                            {name}));
}

void TQOVAppGUIForm::SetTexts() {
  // The base texts come first; the title is then built from the product name with its line breaks
  // replaced, a space and the version.
  TQOVWindowForm::SetTexts();
  const std::string product = ReplaceLineBreaks(ProductInfo(aiProductName));
  setWindowTitle(QString::fromStdString(product + " " + ProductInfo(aiProductVersion)));
  // The application's title is not given to Qt as display name: Qt would append
  // it to every window caption ("... — QOV Tabulix"), and the caption is ours alone.

  SetActionTexts(ProgramExitAction, "<PLK>Konie&c<ENU>E&xit", "<PLK>Zakończ pracę z programem<ENU>Exit program");
  // HelpMenu is null until BuildHelpMenu has run, so a call before that sets only the actions.
  if (HelpMenu) {
    HelpMenu->setTitle(QText("<PLK>Pomo&c<ENU>&Help"));
    HelpMenu->menuAction()->setStatusTip(
        QText("<PLK>Jeżeli masz problemy z programem lub chcesz się dowiedzieć czegoś więcej...<ENU>If you have "
              "problems with this program or you would like to know a bit more..."));
  }
  SetActionTexts(HelpAboutAction, "<PLK>&O programie...<ENU>&About...",
                 "<PLK>Garść informacji o tym fantastycznym programie<ENU>Some information about this fantastic "
                 "program");
  SetActionTexts(HelpChangesAction, "<PLK>Z&miany...<ENU>C&hanges...",
                 "<PLK>Lista zmian względem poprzednich wersji<ENU>A list of changes from the previous versions");
  SetActionTexts(HelpContentsAction, "<PLK>Z&awartość...<ENU>&Contents...",
                 "<PLK>Spis treści systemu pomocy<ENU>Contents of this help system");
  SetActionTexts(HelpFavoriteAction, "<PLK>&Ulubione...<ENU>&Favorite...",
                 "<PLK>Wyświetla ulubione tematy pomocy<ENU>Displays favorite help topics");
  SetActionTexts(HelpGlossaryAction, "<PLK>&Glosariusz...<ENU>&Glossary...",
                 "<PLK>Lista terminów wraz z definicjami z zakresu badań rynku<ENU>A list of research and survey "
                 "specific terms with definitions");
  SetActionTexts(HelpIndexAction, "<PLK>&Indeks...<ENU>&Index...",
                 "<PLK>Indeks systemu pomocy<ENU>Index of this help system");
  SetActionTexts(HelpSearchAction, "<PLK>Z&najdź...<ENU>S&earch...",
                 "<PLK>Znajdź dany temat lub zestaw słów w systemie pomocy<ENU>Find the given topic or a "
                 "combination of words in this help system");
  SetActionTexts(HelpShortcutsAction, "<PLK>&Skróty klawiszowe...<ENU>&Shortcuts...",
                 "<PLK>Opisuje skróty klawiszowe uruchamiające często wykonywane operacje<ENU>Describes available "
                 "shortcuts of frequent operations");
  SetActionTexts(HelpToolButtonsAction, "<PLK>&Przyciski narzędziowe...<ENU>&Tool buttons...",
                 "<PLK>Opisuje funkcjonalność przycisków paska narzędziowego aplikacji<ENU>Describes the "
                 "functionality of the application's tool buttons");
  // The item's visibility follows HasChanges each time the texts are set.
  HelpChangesAction->setVisible(HasChanges());

  SetupWebAction(HelpCompanyhttpAction, aiCompanyWeb, aiCompanyName);
  SetupWebAction(HelpSystemhttpAction, aiSystemWeb, aiSystemName);
  SetupWebAction(HelpProducthttpAction, aiProductWeb, aiProductName);
  HelpSupportmailtoAction->setVisible(!ProductInfo(aiSupportMail).empty());
  SetActionTexts(HelpSupportmailtoAction, "<PLK>Wyślij e-mail do pomocy technicznej...<ENU>Mail product support...",
                 "<PLK>Otwiera domyślny program pocztowy aby wysłać list do pomocy technicznej<ENU>Opens the default "
                 "mailing program to send a message to product support");
  // Must follow the four link items above: the separator's visibility is worked out from theirs.
  UpdateLinksSeparator();

  SetActionTexts(StatusbarToggleAction, "<PLK>Pasek &stanu<ENU>&Status bar",
                 "<PLK>Pokazuje i chowa pasek stanu<ENU>Shows and hides the status bar");
  SetActionTexts(ToolbarToggleAction, "<PLK>Pasek &narzędzi<ENU>&Toolbar",
                 "<PLK>Pokazuje i chowa pasek narzędzi<ENU>Shows and hides the toolbar");
}

void TQOVAppGUIForm::UpdateLinksSeparator() {
  // Null before BuildHelpMenu. The separator shows when at least one of the four link items is
  // visible, and otherwise About would sit under a bare line.
  if (!LinksSeparator) return;
  LinksSeparator->setVisible(HelpCompanyhttpAction->isVisible() || HelpSystemhttpAction->isVisible() ||
                             HelpProducthttpAction->isVisible() || HelpSupportmailtoAction->isVisible());
}

void TQOVAppGUIForm::BuildHelpMenu() {
  HelpMenu = new QMenu(this);
  HelpMenu->setObjectName("HelpMenu");
  HelpMenu->setTitle(QText("<PLK>Pomo&c<ENU>&Help"));
  HelpMenu->menuAction()->setStatusTip(
      QText("<PLK>Jeżeli masz problemy z programem lub chcesz się dowiedzieć czegoś więcej...<ENU>If you have "
            "problems with this program or you would like to know a bit more..."));
  menuBar()->addMenu(HelpMenu);
  // The help topic items are added only when there is help. The link items and About are always
  // added, and the hidden ones are handled through their visibility.
  if (HasHelp()) {
    for (QAction* a : {HelpContentsAction, HelpIndexAction, HelpSearchAction, HelpFavoriteAction})
      AddActionItem(HelpMenu, a);
    AddSeparatorItem(HelpMenu);
    for (QAction* a : {HelpGlossaryAction, HelpShortcutsAction, HelpToolButtonsAction, HelpChangesAction})
      AddActionItem(HelpMenu, a);
    AddSeparatorItem(HelpMenu);
  }
  for (QAction* a : {HelpCompanyhttpAction, HelpSystemhttpAction, HelpProducthttpAction, HelpSupportmailtoAction})
    AddActionItem(HelpMenu, a);
  // This separator sits between the link items and About; UpdateLinksSeparator hides it when no
  // link is visible.
  LinksSeparator = AddSeparatorItem(HelpMenu);
  AddActionItem(HelpMenu, HelpAboutAction);
  UpdateLinksSeparator();
  WidenMenuCaptions(HelpMenu);
}

void TQOVAppGUIForm::Retranslate() {
  // Qt's own texts first: the forms' texts below may show some of them.
  ApplyToolkitLanguage(LangManager().Language());
  TQOVWindowForm::Retranslate();
  // The help file depends on the language, so the open help window is closed and the file is
  // chosen again.
  CloseHelp();
  SelectHelpFile();
  if (StatusbarPane) StatusbarPane->Retranslate();
  if (ToolbarPane) ToolbarPane->Retranslate();
}

void TQOVAppGUIForm::ChangeLanguage(const std::string& code) {
  // The same language, by exact comparison, or one not in the list (compared ignoring ASCII case)
  // changes nothing and triggers no retranslation.
  if (code == LangManager().Language() || !IsLanguageAvailable(code)) return;
  LangManager().SetLanguage(code);
  Retranslate();
}

bool TQOVAppGUIForm::IsLanguageAvailable(const std::string& code) const {
  for (const std::string& lang : LangManager().Languages())
    if (SameTextAscii(lang, code)) return true;
  return false;
}

void TQOVAppGUIForm::ApplyLanguage(const std::string& code) {
  // Unlike ChangeLanguage, the code goes through MatchLanguage and nothing is retranslated.
  LangManager().SetLanguage(LangManager().MatchLanguage(code));
}

int TQOVAppGUIForm::CheckLanguages() {
  const int count = static_cast<int>(LangManager().Languages().size());
  // Without any language file the program cannot show its texts: the error box is shown and
  // start-up ends with exit code 6.
  if (count == 0) {
    ErrorBox("<PLK>Błąd aplikacji w obsłudze języków (brak plików językowych).<ENU>Error in application language "
             "support (no language files found).");
    throw TQOVProgramEnd{6};
  }
  return count;
}

// ---- Help ----

bool TQOVAppGUIForm::HasHelp() const { return true; }
bool TQOVAppGUIForm::HasChanges() const { return true; }
void TQOVAppGUIForm::ShowChanges() { HelpJump("Changes"); }

void TQOVAppGUIForm::ShowHelpContents() {
  // A form-specific keyword wins over the general contents.
  if (!HelpKeyword.empty()) HelpJump(HelpKeyword);
  else HelpContents();
}

void TQOVAppGUIForm::CloseHelp() {
  if (HasHelp()) CloseHelpWindow();
}

std::string TQOVAppGUIForm::ProgramPath() const { return QCoreApplication::applicationFilePath().toStdString(); }

void TQOVAppGUIForm::SelectHelpFile() {
  if (!HasHelp()) return;
  const QFileInfo program(QString::fromStdString(ProgramPath()));
  const QDir dir = program.absoluteDir();
  const QString base = program.completeBaseName();
  // Beside the program (the build puts it there); in an installed tree under share/.
  const QStringList folders = {dir.absolutePath(), dir.absoluteFilePath("../share/tabulix/help")};
  const QString language = QString::fromStdString(LangManager().Language());
  // Search order: the language-specific name in both folders, then the plain name in both. For a
  // program "app" the first candidate is "app_<language>.html" beside it.
  for (const QString& name : {QString("%1_%2.html").arg(base, language), base + ".html"})
    for (const QString& folder : folders) {
      const QString candidate = QDir::cleanPath(QDir(folder).absoluteFilePath(name));
      if (QFileInfo(candidate).isFile()) {
        SetApplicationHelpFile(candidate.toStdString());
        return;
      }
    }
  // Nothing found: the plain name beside the program is set all the same, even though it does not
  // exist.
  SetApplicationHelpFile(dir.absoluteFilePath(base + ".html").toStdString());
}

// ---- About box and splash ----

TQOVLogoForm* TQOVAppGUIForm::CreateLogoForm(bool splash) {
  // A splash is requested only when SplashEnabled says so, and here it never does; the about box
  // is always made.
  if (splash && !SplashEnabled()) return nullptr;
  return CreateForm<TQOVLogoBlueForm>(this, splash);
}

void TQOVAppGUIForm::ShowAbout() {
  LogoForm = CreateLogoForm(false);
  if (!LogoForm) return;
  // Lets the logo form clear this field itself when it goes.
  LogoForm->OwnerRef = &LogoForm;
  LogoForm->setWindowFlag(Qt::WindowStaysOnTopHint, false);
  struct TFree {
    TQOVAppGUIForm* Self;
    ~TFree() { Self->FreeLogoForm(); }
  } guard{this};
  LogoForm->exec();
}

void TQOVAppGUIForm::ShowSplash() {
  // An about box already on show keeps its place.
  if (LogoForm) return;
  LogoForm = CreateLogoForm(true);
  if (!LogoForm) return;
  LogoForm->OwnerRef = &LogoForm;
  LogoForm->show();
  // Paints at once rather than waiting for the event loop, so the splash is seen during the first
  // idle work.
  LogoForm->repaint();
}

void TQOVAppGUIForm::FreeLogoForm() {
  if (!LogoForm) return;
  // The field and the back pointer are cleared before FreeForm, so whatever freeing sets off finds
  // LogoForm already null and cannot write through OwnerRef.
  TQOVLogoForm* form = LogoForm;
  LogoForm = nullptr;
  form->OwnerRef = nullptr;
  FreeForm(form);
}

void TQOVAppGUIForm::HideLogoForm() {
  if (LogoForm) LogoForm->hide();
}

bool TQOVAppGUIForm::SplashEnabled() const { return false; }
void TQOVAppGUIForm::FirstRunHook() {}

// ---- First idle: changes offer, command-line files ----

void TQOVAppGUIForm::FirstIdle() {
  // The base work first; then the splash, the settings report, the changes offer and finally the
  // command-line files, so that any open errors come after the messages.
  TQOVWindowForm::FirstIdle();
  ShowSplash();
  ReportSettingsAccess();
  OfferChanges();
  OpenCommandLineFiles();
}

void TQOVAppGUIForm::OfferChanges() {
  // Skipped on a first run, without help or a changes topic, or when no earlier version was
  // recorded.
  if (IsFirstRun || !HasHelp() || !HasChanges() || LastOfferedVersion.empty()) return;
  // The offer is made only when CompareVersions of the recorded version against the current short
  // version gives a positive result.
  if (CompareVersions(LastOfferedVersion, ProductInfo(aiProductVersionShort)) <= 0) return;
  if (ConfirmYesNo("<PLK>Otworzyłeś(aś) tę wersję aplikacji po raz pierwszy.\\nCzy chcesz teraz przejść do tematu "
                   "\"Zmiany\" w pliku pomocy\\naby zobaczyć co zostało dodane lub zmienione w programie?<ENU>You "
                   "have opened this version of the application for the first time.\\nWould you like to go now to "
                   "the \"Changes\" topic in the help file\\nto see what has been added or changed in the "
                   "program?") == QMessageBox::Yes)
    ShowChanges();
}

bool TQOVAppGUIForm::OpensCommandLineFiles() const { return true; }

void TQOVAppGUIForm::OpenCommandLineFiles() {
  if (!OpensCommandLineFiles()) return;
  for (const QString& param : ParamStrings()) {
    // The language option has been applied already; it names no file.
    if (IsLanguageOption(param)) continue;
    bool stop = false;
    // Relative names are made absolute against the current folder. Setting stop ends the loop; the
    // base RequestOpenDocument never sets it.
    RequestOpenDocument(QFileInfo(param).absoluteFilePath().toStdString(), stop);
    if (stop) break;
  }
}

void TQOVAppGUIForm::AppInstancesCmdLineReceived(const QStringList& params) {
  // The window is restored and brought forward before anything opens, so that dialogs about the
  // files appear over it.
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
  for (const QString& param : params) {
    // A name that is no file is reported by the open operation, as for a first start.
    if (IsLanguageOption(param)) continue;
    bool stop = false;
    // Taken as received: the sender made each name absolute in its FormCreate.
    RequestOpenDocument(param.toStdString(), stop);
    if (stop) break;
  }
}

bool TQOVAppGUIForm::UsesSingleInstance() const { return true; }

// ---- Opening files ----

bool TQOVAppGUIForm::AcceptsDroppedFiles() const { return false; }
void TQOVAppGUIForm::OpenDocument(const std::string&) {}

void TQOVAppGUIForm::RequestOpenDocument(const std::string& fileName, bool& stop) {
  // The base answer never stops the loop, and OpenDocument here opens nothing; derived forms
  // replace them.
  stop = false;
  OpenDocument(fileName);
}

void TQOVAppGUIForm::RecentItemClick(QAction* item) {
  const std::string name = TQOVRecents_Handler::EntryFileName(item);
  // An item without a file name does nothing. stop is ignored, since only one file is opened.
  if (name.empty()) return;
  bool stop = false;
  RequestOpenDocument(name, stop);
}

void TQOVAppGUIForm::dragEnterEvent(QDragEnterEvent* event) {
  // The drag is accepted as soon as one URL is a local file, and otherwise left unaccepted so no
  // drop follows.
  if (!AcceptsDroppedFiles() || !event->mimeData()->hasUrls()) return;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) {
      event->acceptProposedAction();
      return;
    }
}

void TQOVAppGUIForm::dropEvent(QDropEvent* event) {
  if (!AcceptsDroppedFiles()) return;
  const QList<QUrl> urls = event->mimeData()->urls();
  event->acceptProposedAction();
  for (const QUrl& url : urls) {
    // Non-local URLs in a mixed drop are skipped, not reported.
    if (!url.isLocalFile()) continue;
    bool stop = false;
    RequestOpenDocument(url.toLocalFile().toStdString(), stop);
    if (stop) break;
  }
}

// ---- Recent files ----

void TQOVAppGUIForm::CreateRecents() { Recents = std::make_unique<TQOVRecents_Handler>(); }
void TQOVAppGUIForm::FreeRecents() { Recents.reset(); }

void TQOVAppGUIForm::RecentFileClosed(const std::string& fileName) {
  // Recents is null after FreeRecents, and calls after that are ignored.
  if (Recents) Recents->FileClosed(0, fileName);
}

void TQOVAppGUIForm::RecentFileOpened(const std::string& fileName) {
  if (Recents) Recents->FileOpened(0, fileName);
}

// ---- Settings ----

bool TQOVAppGUIForm::UsesSettings() const { return true; }
bool TQOVAppGUIForm::IsResizable() const { return true; }

// ---- Settings (the groups themselves: QOVAppSettings) ----

std::shared_ptr<IQOVRegistry> TQOVAppGUIForm::CreateSettingsStore() { return std::make_shared<TQOVRegistry>(); }

std::string TQOVAppGUIForm::SettingsKey() const {
  // Built from the product's answers, for example company "C" and product "P" give
  // "Software\C\P\"; so the application object must still exist while the form is freed.
  return "Software\\" + ProductInfo(aiCompanyName) + "\\" + ProductInfo(aiProductName) + "\\";
}

std::string TQOVAppGUIForm::LegacySettingsKey() const {
  // A fixed company part in place of the aiCompanyName answer; LoadAllSettings moves whatever is
  // under it to SettingsKey before reading.
  return "Software\\Varnholt\\" + ProductInfo(aiProductName) + "\\";
}

void TQOVAppGUIForm::LoadAllSettings() {
  if (!UsesSettings()) return;
  std::shared_ptr<IQOVRegistry> store = CreateSettingsStore();
  // The move comes before LoadSettings, so that settings kept under the legacy key are read from
  // the new key in the same run.
  MoveLegacySettings(*store, LegacySettingsKey(), SettingsKey());
  LoadSettings(*store);
  // Recorded for SaveAllSettings and ReportSettingsAccess, which both skip or warn unless it is
  // Readable.
  SettingsAccess = store->Access();
  // Settings that could not be read tell nothing about an earlier run.
  if (SettingsAccess != TQOVSettingsAccess::Readable) IsFirstRun = false;
}

void TQOVAppGUIForm::SaveAllSettings() {
  // What this run would save grew from defaults: written over the file, it would
  // replace the user's settings (the recent files, the window's place) wholesale.
  if (!UsesSettings() || SettingsAccess != TQOVSettingsAccess::Readable) return;
  // A fresh store for each save; LoadAllSettings kept none.
  std::shared_ptr<IQOVRegistry> store = CreateSettingsStore();
  SaveSettings(*store);
}

void TQOVAppGUIForm::ReportSettingsAccess() {
  // Silent when the settings could be read. A locked file and any other failure get different
  // reasons, and both are followed by the same consequence line.
  if (SettingsAccess == TQOVSettingsAccess::Readable) return;
  const std::string why =
      SettingsAccess == TQOVSettingsAccess::Locked
          ? ResolveText("<PLK>Ustawienia są zajęte przez inny proces (plik %s jest zablokowany).<ENU>The settings "
                        "are in use by another process (the file %s is locked).")
          : ResolveText("<PLK>Nie można odczytać ustawień z pliku %s.<ENU>The settings cannot be read from the "
                        "file %s.");
  const std::string consequence =
      ResolveText("<PLK>Program pracuje z ustawieniami domyślnymi i nie zapisze ustawień przy zakończeniu pracy."
                  "<ENU>The program runs with the default settings and does not save its settings when it ends.");
  MsgBox(FillMarkers(why, {SettingsFileName()}) + "\n" + consequence, ResolveText("<PLK>Ustawienia<ENU>Settings"),
         QMessageBox::Warning, QMessageBox::Ok);
}

void TQOVAppGUIForm::LoadSettings(IQOVRegistry& registry) { LoadMainWindowSettings(*this, registry); }
void TQOVAppGUIForm::SaveSettings(IQOVRegistry& registry) { SaveMainWindowSettings(*this, registry); }

// ---- Panes ----

void TQOVAppGUIForm::DockTop(QWidget* pane) {
  // TopPanes_ counts the panes docked at the top, so each new one goes below the earlier ones and
  // above the client area: the first at index 0, the second at 1.
  ClientLayout_->insertWidget(TopPanes_++, pane);
  // Panes take no focus, so the keyboard stays in the client area.
  pane->setFocusPolicy(Qt::NoFocus);
}

void TQOVAppGUIForm::DockBottom(QWidget* pane) {
  // Appended after the client area; with the status bar placed after CreatePanes, it ends up last.
  ClientLayout_->addWidget(pane);
  pane->setFocusPolicy(Qt::NoFocus);
}

void TQOVAppGUIForm::SetClientArea(QWidget* area) {
  // Null or the current area is ignored. Otherwise the new area takes the old one's place with the
  // same stretch, and the old area is deleted, so no one may hold a pointer to it.
  if (!area || area == ClientArea_) return;
  const int index = ClientLayout_->indexOf(ClientArea_);
  ClientLayout_->insertWidget(index, area, 1);
  delete ClientArea_;
  ClientArea_ = area;
}

TQOVStatusbarPane* TQOVAppGUIForm::CreateStatusbarPane() { return CreateForm<TQOVStatusbarPane>(this); }

void TQOVAppGUIForm::PlaceStatusbarPane() {
  StatusbarPane = CreateStatusbarPane();
  // Registered even when the pane is null; MainStatusbar then gives null and the status calls do
  // nothing.
  if (MainForm() == this) SetMainStatusbar(this, StatusbarPane, [this] { return ReadyText(); });
  if (!StatusbarPane) return;
  DockBottom(StatusbarPane);
  StatusbarPane->setVisible(true);
}

TQOVToolbar_Frame* TQOVAppGUIForm::CreateToolbarPane() { return CreateForm<TQOVToolbar_Frame>(this); }

void TQOVAppGUIForm::PlaceToolbarPane() {
  ToolbarPane = CreateToolbarPane();
  if (!ToolbarPane) return;
  DockTop(ToolbarPane);
  ToolbarPane->setVisible(true);
}

void TQOVAppGUIForm::CreatePanes() { PlaceToolbarPane(); }

std::string TQOVAppGUIForm::ReadyText() const { return ResolveText("<PLK>Gotów<ENU>Ready"); }

void TQOVAppGUIForm::ShowHintInStatus() {
  if (!StatusbarPane) return;
  // A hint is shown plainly, and the ready text is shown with the weak flag set, unlike
  // StatusShowReady.
  if (!CurrentHint.isEmpty()) StatusbarPane->ShowStatus(CurrentHint.toStdString(), WindowTextColor(), false, false);
  else StatusbarPane->ShowStatus(ReadyText(), WindowTextColor(), false, true);
}

// ---- Status and progress ----

namespace {

// The main window's status bar and ready text, registered by the main window
// when it places its status bar; the calls need no knowledge of its class.
QPointer<TQOVStatusbarPane> gStatusbar;
// Compared with MainForm on each use, so a form that is no longer main no longer gets status
// texts.
QPointer<QWidget> gStatusOwner;
// May be empty; StatusShowReady then shows an empty text.
std::function<std::string()> gReadyText;

TQOVStatusbarPane* MainStatusbar() {
  // Null when the pane is gone (the QPointer clears itself) or when its owner is no longer the
  // main form.
  if (!gStatusbar || gStatusOwner != MainForm()) return nullptr;
  return gStatusbar.data();
}

}  // namespace

void SetMainStatusbar(QWidget* owner, TQOVStatusbarPane* pane, std::function<std::string()> readyText) {
  // Overwrites any earlier registration; only one status bar serves the whole program.
  gStatusOwner = owner;
  gStatusbar = pane;
  gReadyText = std::move(readyText);
}

void StatusShowText(const std::string& text, const QColor& color, bool hold, bool weak) {
  // Without a main status bar the text is dropped without a trace.
  if (TQOVStatusbarPane* pane = MainStatusbar()) pane->ShowStatus(text, color, hold, weak);
}

void StatusShowReady() {
  if (TQOVStatusbarPane* pane = MainStatusbar())
    pane->ShowStatus(gReadyText ? gReadyText() : std::string(), WindowTextColor(), false, false);
}

void ProgressBegin(const std::string& text, int minimum, int maximum) {
  // The text is shown with the hold flag set before the bar appears.
  StatusShowText(text, WindowTextColor(), true, false);
  ProgressSetRange(minimum, maximum);
}

void ProgressSetRange(int minimum, int maximum) {
  TQOVStatusbarPane* pane = MainStatusbar();
  if (!pane) return;
  pane->ProgressBar->setMinimum(minimum);
  pane->ProgressBar->setMaximum(maximum);
  // The bar starts at the minimum, so for a range of 0 to 100 it first shows 0.
  pane->ProgressBar->setValue(minimum);
  pane->ProgressBar->setVisible(true);
}

void ProgressSetPosition(int position) {
  if (TQOVStatusbarPane* pane = MainStatusbar()) pane->ProgressBar->setValue(position);
}

void ProgressEnd() {
  TQOVStatusbarPane* pane = MainStatusbar();
  if (!pane) return;
  // Hides the bar and puts the ready text back.
  pane->ProgressBar->setVisible(false);
  StatusShowReady();
}

void StatusRepaintNow() {
  // Paints at once, for long work that keeps the event loop from running.
  if (TQOVStatusbarPane* pane = MainStatusbar()) pane->repaint();
}
