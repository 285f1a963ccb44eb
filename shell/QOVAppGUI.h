#pragma once
// The main window: program-wide commands, the Help menu, its settings, the single
// instance, the panes, opening files from every source, and the status and
// progress calls that the whole program reports through.

#include <QAction>
#include <QColor>
#include <QMenu>
#include <QObject>
#include <QStringList>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <string>

#include "foundation/QOVRegistry.h"
#include "shell/QOVAppInstances.h"
#include "shell/QOVWindow.h"

class TQOVLogoForm;
class TQOVRecents_Handler;
class TQOVStatusbarPane;
class TQOVToolbar_Frame;

class TQOVAppGUIForm : public TQOVWindowForm {
public:
  explicit TQOVAppGUIForm(QWidget* parent = nullptr);
  ~TQOVAppGUIForm() override;

  // ---- Form steps ----
  void FormCreate() override;
  void FormDestroy() override;
  void SetTexts() override;
  void FirstIdle() override;
  void Retranslate() override;
  void SaveStateNow() override;

  // ---- Steps a descendant may change ----
  virtual bool AcceptsDroppedFiles() const;
  virtual void OpenDocument(const std::string& fileName);
  // Opens through OpenDocument; stop comes back true when the rest of a batch is to be skipped.
  virtual void RequestOpenDocument(const std::string& fileName, bool& stop);
  virtual void RecentItemClick(QAction* item);
  virtual void ShowAbout();
  virtual void OfferChanges();
  virtual void ShowChanges();
  virtual bool HasChanges() const;
  virtual void ShowHelpContents();
  virtual void SelectHelpFile();
  virtual void CloseHelp();
  virtual bool HasHelp() const;
  virtual void BuildHelpMenu();
  virtual void ShowHintInStatus();
  virtual void ApplyLanguage(const std::string& code);
  virtual int CheckLanguages();
  virtual TQOVLogoForm* CreateLogoForm(bool splash);
  virtual void FreeLogoForm();
  virtual void HideLogoForm();
  virtual void ShowSplash();
  virtual bool SplashEnabled() const;
  virtual void FirstRunHook();
  virtual bool OpensCommandLineFiles() const;
  virtual void OpenCommandLineFiles();
  virtual void FreeRecents();
  virtual void CreateRecents();
  virtual void LoadSettings(IQOVRegistry& registry);
  virtual void SaveSettings(IQOVRegistry& registry);
  virtual std::shared_ptr<IQOVRegistry> CreateSettingsStore();
  virtual std::string SettingsKey() const;
  virtual std::string LegacySettingsKey() const;
  virtual void LoadAllSettings();
  virtual bool UsesSettings() const;
  virtual void SaveAllSettings();
  virtual TQOVStatusbarPane* CreateStatusbarPane();
  virtual std::string ReadyText() const;
  virtual void PlaceStatusbarPane();
  virtual TQOVToolbar_Frame* CreateToolbarPane();
  virtual void PlaceToolbarPane();
  virtual void CreatePanes();
  virtual void ChangeLanguage(const std::string& code);
  virtual bool IsLanguageAvailable(const std::string& code) const;
  virtual void RecentFileClosed(const std::string& fileName);
  virtual void RecentFileOpened(const std::string& fileName);
  // Whether a later start is handed over to this one.
  virtual bool UsesSingleInstance() const;
  // The program file; the help files are looked for beside it.
  virtual std::string ProgramPath() const;
  // Whether the window can be resized (then its size and maximized state are kept).
  virtual bool IsResizable() const;
  // Parameters received from a later start.
  virtual void AppInstancesCmdLineReceived(const QStringList& params);

  void UpdateLinksSeparator();
  // Tells the user that the settings could not be read, when they could not.
  void ReportSettingsAccess();

  // ---- Docking: top panes under the menu, the client area, bottom panes ----
  void DockTop(QWidget* pane);
  void DockBottom(QWidget* pane);
  QWidget* ClientArea() const { return ClientArea_; }
  // Puts a widget in place of the client area (the old one is deleted).
  void SetClientArea(QWidget* area);

  // ---- State ----
  QMenu* HelpMenu = nullptr;
  QAction* LinksSeparator = nullptr;
  Qt::WindowState PendingWindowState = Qt::WindowNoState;
  bool IsFirstRun = false;
  // Whether the load pass could read the settings file. When it could not, the
  // window runs with the defaults, tells the user at the first idle moment and
  // does not save at its end: the file may hold settings it never saw.
  TQOVSettingsAccess SettingsAccess = TQOVSettingsAccess::Readable;
  std::string LastOfferedVersion;
  TQOVLogoForm* LogoForm = nullptr;
  std::unique_ptr<TQOVRecents_Handler> Recents;
  TQOVStatusbarPane* StatusbarPane = nullptr;
  TQOVToolbar_Frame* ToolbarPane = nullptr;
  TQOVAppInstances* AppInstances = nullptr;

  // ---- Actions ----
  QAction* ProgramExitAction = nullptr;
  QAction* StatusbarToggleAction = nullptr;
  QAction* ToolbarToggleAction = nullptr;
  QAction* HelpContentsAction = nullptr;
  QAction* HelpIndexAction = nullptr;
  QAction* HelpSearchAction = nullptr;
  QAction* HelpFavoriteAction = nullptr;
  QAction* HelpGlossaryAction = nullptr;
  QAction* HelpShortcutsAction = nullptr;
  QAction* HelpToolButtonsAction = nullptr;
  QAction* HelpChangesAction = nullptr;
  QAction* HelpCompanyhttpAction = nullptr;
  QAction* HelpSystemhttpAction = nullptr;
  QAction* HelpProducthttpAction = nullptr;
  QAction* HelpSupportmailtoAction = nullptr;
  QAction* HelpAboutAction = nullptr;

protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void setVisible(bool visible) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

  // The hint the pointer rests on now (menu item, button); empty when none.
  QString CurrentHint;

private:
  QAction* NewAction(const char* name, const char* category);
  void OpenAddress(const std::string& address);
  QWidget* ClientPanel_ = nullptr;
  QVBoxLayout* ClientLayout_ = nullptr;
  QWidget* ClientArea_ = nullptr;
  int TopPanes_ = 0;
  bool Shown_ = false;
};

// Sets up a web command: visible only with both an address and a name.
void SetupWebAction(QAction* action, int addressKind, int nameKind);

// ---- Status and progress, on the main window's status bar; no-ops without one ----
void StatusShowText(const std::string& text, const QColor& color, bool hold, bool weak);
void StatusShowReady();
void ProgressBegin(const std::string& text, int minimum, int maximum);
void ProgressSetRange(int minimum, int maximum);
void ProgressSetPosition(int position);
void ProgressEnd();
// Paints the status bar at once (long operations that keep the loop waiting).
void StatusRepaintNow();
// The main window registers its status bar and ready text for the calls above.
void SetMainStatusbar(QWidget* owner, TQOVStatusbarPane* pane, std::function<std::string()> readyText);
