/*
 * Hosts the program's child windows in a QMdiArea and keeps them in WindowOrder, an order of its
 * own that the tabs pane, Cascade and Next/Previous follow, separate from Qt's creation and
 * activation orders. A child enters WindowOrder in ChildCreated and leaves it in ChildDestroyed or
 * ForgetChild; SubWindowActivated tracks the active child in ActiveChild_ and pairs FormDeactivate
 * with FormActivate. The frame's File proxies stand in for the active child's actions of the same
 * object name, linked in ChildActivated and unlinked in ChildDeactivated. The Window menu, the
 * window list dialog and the tabs pane rebuild from that state, and Closing_ stops all such
 * updates once teardown begins.
 */
#include "shell/QOVAppMDI.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStyle>
#include <QVBoxLayout>

#include "foundation/QOVRegistry.h"
#include "foundation/QOVToolkitLang.h"
#include "shell/QOVChildFile.h"
#include "shell/QOVRecents.h"
#include "shell/QOVStatusbar.h"

namespace {

// Null both for a null sub-window and for one whose widget is not a TQOVChildMDIForm, so callers
// need only one check.
TQOVChildMDIForm* ChildOf(QMdiSubWindow* sub) {
  return sub ? dynamic_cast<TQOVChildMDIForm*>(sub->widget()) : nullptr;
}

// Two names of one file: the same full path, or (on a file system that ignores
// letter case) names differing in case only that lead to the same file.
bool SameFileName(const std::string& a, const std::string& b) {
  // Relative names are resolved against the working folder first, so "a.txt" and its full path can
  // match; the comparison of the two full paths is left to SameRecentFile.
  const std::string fa = QFileInfo(QString::fromStdString(a)).absoluteFilePath().toStdString();
  const std::string fb = QFileInfo(QString::fromStdString(b)).absoluteFilePath().toStdString();
  return SameRecentFile(fa, fb);
}

}  // namespace

// ---- TQOVAppMDIForm ----

TQOVAppMDIForm::TQOVAppMDIForm(QWidget* parent) : TQOVAppGUIForm(parent) {
  setObjectName("AppMDIForm");
  // Made without a parent; SetClientArea puts it in place of the client area and deletes whatever
  // stood there before.
  MdiArea = new QMdiArea;
  MdiArea->setObjectName("MdiArea");
  // Windows pushed off the area by a smaller main window stay reachable.
  MdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  MdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  SetClientArea(MdiArea);
  connect(MdiArea, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* w) { SubWindowActivated(w); });

  // Frame actions belong to the main window, so their shortcuts work whichever child is active;
  // the "category" property groups them by menu.
  WindowArrangeAction = NewFrameAction("WindowArrangeAction", "Windows");
  WindowCascadeAction = NewFrameAction("WindowCascadeAction", "Windows");
  WindowListAction = NewFrameAction("WindowListAction", "Windows");
  WindowListAction->setShortcut(QKeySequence(Qt::ALT | Qt::Key_0));
  WindowNextAction = NewFrameAction("WindowNextAction", "Windows");
  WindowNextAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab));
  WindowPrevAction = NewFrameAction("WindowPrevAction", "Windows");
  WindowPrevAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab));
  // The keys themselves are taken by the event filter, in the window order, before
  // Qt's own switching (by recent use) sees them; the shortcuts only show in the menu.
  WindowNextAction->setShortcutContext(Qt::WidgetShortcut);
  WindowPrevAction->setShortcutContext(Qt::WidgetShortcut);
  WindowTileHorizAction = NewFrameAction("WindowTileHorizAction", "Windows");
  WindowTileVertAction = NewFrameAction("WindowTileVertAction", "Windows");
  FileNewAction = NewFrameAction("FileNewAction", "File");
  FileNewAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
  FileOpenAction = NewFrameAction("FileOpenAction", "File");
  FileOpenAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  FileImportAction = NewFrameAction("FileImportAction", "File");
  FileSaveAllAction = NewFrameAction("FileSaveAllAction", "File");
  FileCloseAllAction = NewFrameAction("FileCloseAllAction", "File");
  ToolbarMDIChildListToggleAction = NewFrameAction("ToolbarMDIChildListToggleAction", "Views");
  ToolbarMDIChildListToggleAction->setCheckable(true);
  ToolbarMDIChildListToggleAction->setChecked(true);

  // Proxies start disabled and are bound by object name to the active child's actions in
  // ChildActivated, so each name must match the child action it stands for.
  FileSaveAction = NewProxy("FileSaveAction");
  FileSaveAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  FileSaveAsAction = NewProxy("FileSaveAsAction");
  FileExportAction = NewProxy("FileExportAction");
  FilePageSetupAction = NewProxy("FilePageSetupAction");
  FilePrinterSetupAction = NewProxy("FilePrinterSetupAction");
  FilePrintPreviewAction = NewProxy("FilePrintPreviewAction");
  FilePrintAction = NewProxy("FilePrintAction");
  FilePrintAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
  FileCloseAction = NewProxy("FileCloseAction");
  // Ctrl+F4 belongs to this one action; ChildCreated clears the shortcuts of each sub-window's own
  // menu so the key is never ambiguous.
  FileCloseAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4));

  connect(WindowArrangeAction, &QAction::triggered, this, [this] { ArrangeIcons(); });
  connect(WindowCascadeAction, &QAction::triggered, this, [this] { CascadeChildren(); });
  connect(WindowListAction, &QAction::triggered, this, [this] { ShowWindowList(); });
  connect(WindowNextAction, &QAction::triggered, this, [this] { ActivateNextChild(); });
  connect(WindowPrevAction, &QAction::triggered, this, [this] { ActivatePreviousChild(); });
  connect(WindowTileHorizAction, &QAction::triggered, this, [this] { TileChildren(Qt::Horizontal); });
  connect(WindowTileVertAction, &QAction::triggered, this, [this] { TileChildren(Qt::Vertical); });
  connect(FileSaveAllAction, &QAction::triggered, this, [this] {
    // Mode 2 makes the list show modified file windows only (see Refresh); the guard frees the
    // dialog on every way out of exec.
    TQOVChildMDIListForm* list = CreateForm<TQOVChildMDIListForm>(this, 2);
    struct TFree {
      TQOVChildMDIListForm* Form;
      ~TFree() { FreeForm(Form); }
    } guard{list};
    list->exec();
  });
  connect(FileCloseAllAction, &QAction::triggered, this, [this] {
    // Mode 1 makes the list show file windows only, modified or not.
    TQOVChildMDIListForm* list = CreateForm<TQOVChildMDIListForm>(this, 1);
    struct TFree {
      TQOVChildMDIListForm* Form;
      ~TFree() { FreeForm(Form); }
    } guard{list};
    list->exec();
  });
  connect(ToolbarMDIChildListToggleAction, &QAction::triggered, this, [this] {
    // Does nothing when no tabs pane was created; the check mark follows the pane's real state
    // rather than the action's own toggling.
    if (!WindowTabsPane) return;
    WindowTabsPane->setVisible(WindowTabsPane->isHidden());
    ToolbarMDIChildListToggleAction->setChecked(!WindowTabsPane->isHidden());
    // Refreshed at once so a pane shown again is current before the next idle refresh.
    if (!WindowTabsPane->isHidden()) WindowTabsPane->RefreshTabs(this);
  });

  // Installed on the application, so it sees key presses and caption changes of every widget,
  // including the children inside the area; removed again in the destructor.
  qApp->installEventFilter(this);
  // The tabs follow the windows at every idle moment (a save under a new name too).
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread()))
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
      // aboutToBlock fires each time the loop is about to wait; RefreshTabs only changes tabs
      // whose data, text or tip differ, so an idle pass with nothing new changes nothing.
      if (WindowTabsPane && !Closing_) WindowTabsPane->RefreshTabs(this);
    });
}

TQOVAppMDIForm::~TQOVAppMDIForm() {
  // Set first so that SubWindowActivated, ForgetChild, the event filter and the idle refresh all
  // stand still while the children are deleted below.
  Closing_ = true;
  qApp->removeEventFilter(this);
  // No activation signals reach this half-destroyed window while its sub-windows go.
  MdiArea->disconnect(this);
  // The children go while this part of the window still exists.
  for (QMdiSubWindow* sub : MdiArea->subWindowList()) delete sub;
  WindowOrder.clear();
}

// Parented to the window and added to it, so the action's shortcut works while the main window has
// focus.
QAction* TQOVAppMDIForm::NewFrameAction(const char* name, const char* category) {
  auto* action = new QAction(this);
  action->setObjectName(name);
  action->setProperty("category", category);
  addAction(action);
  return action;
}

// The proxy is listed in ChildActionList for ChildActivated and ChildDeactivated to walk; its
// trigger goes through ExecuteProxy, which does nothing while no child action is linked.
QAction* TQOVAppMDIForm::NewProxy(const char* name) {
  QAction* proxy = NewFrameAction(name, "File");
  proxy->setEnabled(false);
  ChildActionList.append(proxy);
  connect(proxy, &QAction::triggered, this, [this, proxy] { ExecuteProxy(proxy); });
  return proxy;
}

// ---- Creation, texts, settings ----

void TQOVAppMDIForm::FormCreate() {
  // The Window menu is built after the base step because it reads HelpMenu and the pane pointers
  // as they stand then, to place itself before Help and to decide which toggles it holds.
  TQOVAppGUIForm::FormCreate();
  BuildWindowMenu();
}

void TQOVAppMDIForm::FormDestroy() {
  // Windows still open report their files closed before the settings are saved.
  const QList<TQOVChildMDIForm*> children = WindowOrder;
  for (TQOVChildMDIForm* child : children) child->ReleaseForm();
  Closing_ = true;
  TQOVAppGUIForm::FormDestroy();
}

void TQOVAppMDIForm::closeEvent(QCloseEvent* event) {
  // Every window is asked first; one that refuses keeps the program running.
  if (!CloseAllChildren()) {
    event->ignore();
    return;
  }
  TQOVAppGUIForm::closeEvent(event);
}

void TQOVAppMDIForm::FirstIdle() {
  // Starts from the state with no child: every proxy disabled and F1 given to Help contents.
  ChildDeactivated();
  // A child made before the first idle moment (a test, a fast start) is connected again.
  if (TQOVChildMDIForm* active = ActiveChildForm()) active->ConnectActions();
  TQOVAppGUIForm::FirstIdle();
  // An empty step a descendant may fill; it runs after everything the base class does at the first
  // idle moment.
  FirstIdleHook();
}

void TQOVAppMDIForm::FirstIdleHook() {}

void TQOVAppMDIForm::Retranslate() {
  TQOVAppGUIForm::Retranslate();
  for (TQOVChildMDIForm* child : ChildForms()) {
    // Each sub-window's own menu is a Qt one and gets its texts again here, alongside the child's
    // own.
    if (QMdiSubWindow* sub = child->SubWindow()) RetranslateToolkitMenu(sub->systemMenu());
    child->Retranslate();
  }
  if (WindowTabsPane) WindowTabsPane->Retranslate();
}

bool TQOVAppMDIForm::AcceptsDroppedFiles() const { return true; }

void TQOVAppMDIForm::SetTexts() {
  TQOVAppGUIForm::SetTexts();
  SetActionTexts(FileNewAction, "<PLK>&Nowy...<ENU>&New...",
                 "<PLK>Nowy plik|Utwórz nowy plik<ENU>New file|Create a new file");
  SetActionTexts(FileOpenAction, "<PLK>&Otwórz...<ENU>&Open...",
                 "<PLK>Otwórz plik|Otwórz istniejący plik<ENU>Open file|Open an existing file");
  SetActionTexts(FileImportAction, "<PLK>&Importuj...<ENU>I&mport...",
                 "<PLK>Importuj plik|Importuj plik z innych formatów<ENU>Import file|Import file from other formats");
  SetActionTexts(FileSaveAction, "<PLK>Zapi&sz<ENU>&Save",
                 "<PLK>Zapisz plik|Zapisz aktualny plik<ENU>Save file|Save the current file");
  SetActionTexts(FileSaveAsAction, "<PLK>Zapisz j&ako...<ENU>Save &as...",
                 "<PLK>Zapisz aktualny plik pod inną nazwą<ENU>Save the current file under a different name");
  SetActionTexts(FileSaveAllAction, "<PLK>Zapisz &wszystkie<ENU>Save a&ll",
                 "<PLK>Zapisz wszystkie otwarte pliki<ENU>Save all opened files");
  SetActionTexts(FileExportAction, "<PLK>E&ksportuj...<ENU>Expor&t...",
                 "<PLK>Eksportuj plik do innych formatów<ENU>Export file to other formats");
  SetActionTexts(FilePageSetupAction, "<PLK>&Ustawienia strony...<ENU>Page set&up...",
                 "<PLK>Ustawienia opcji drukowania<ENU>Setup print options");
  SetActionTexts(FilePrinterSetupAction, "<PLK>Ustawienia d&rukarki...<ENU>Pri&nter setup...",
                 "<PLK>Ustawienia opcji drukarki<ENU>Setup printer options");
  SetActionTexts(FilePrintPreviewAction, "<PLK>&Podgląd wydruku<ENU>Print pre&view",
                 "<PLK>Podgląd wydruku pliku|Podgląd aktualnego pliku przed wydrukiem<ENU>File print preview|Preview "
                 "the current file before printing");
  SetActionTexts(FilePrintAction, "<PLK>&Drukuj...<ENU>&Print...",
                 "<PLK>Drukuj plik|Drukuj aktualny plik<ENU>Print file|Print the current file");
  SetActionTexts(FileCloseAction, "<PLK>&Zamknij<ENU>&Close", "<PLK>Zamknij aktualny plik<ENU>Close the current file");
  SetActionTexts(FileCloseAllAction, "<PLK>Za&mknij wszystkie<ENU>Clos&e all",
                 "<PLK>Zamknij wszystkie otwarte pliki<ENU>Close all opened files");
  SetActionTexts(WindowCascadeAction, "<PLK>&Kaskada<ENU>&Cascade",
                 "<PLK>Kaskada otwartych okien<ENU>Cascades all open windows");
  SetActionTexts(WindowTileHorizAction, "<PLK>Ułóż p&oziomo<ENU>Tile &horizontally",
                 "<PLK>Rozmieszcza otwarte okna poziomo<ENU>Tiles all open windows horizontally");
  SetActionTexts(WindowTileVertAction, "<PLK>Ułóż p&ionowo<ENU>Tile &vertically",
                 "<PLK>Rozmieszcza otwarte okna pionowo<ENU>Tiles all open windows vertically");
  SetActionTexts(WindowArrangeAction, "<PLK>&Rozmieść ikony<ENU>&Arrange icons",
                 "<PLK>Układa ikony zminimalizowanych okien<ENU>Arranges icons of minimized windows");
  SetActionTexts(WindowPrevAction, "<PLK>&Poprzednie<ENU>&Previous",
                 "<PLK>Przechodzi do poprzedniego okna<ENU>Moves the focus to the previous window");
  SetActionTexts(WindowNextAction, "<PLK>Nas&tępne<ENU>&Next",
                 "<PLK>Przechodzi do następnego okna<ENU>Moves the focus to the next window");
  SetActionTexts(WindowListAction, "<PLK>&Lista...<ENU>&List...",
                 "<PLK>Pokazuje listę otwartych okien<ENU>Shows a list of open windows");
  SetActionTexts(ToolbarToggleAction, "<PLK>Pasek &narzędzi<ENU>Main &toolbar",
                 "<PLK>Pokazuje i chowa pasek narzędzi<ENU>Shows and hides the main toolbar");
  SetActionTexts(ToolbarMDIChildListToggleAction, "<PLK>P&asek z listą okien<ENU>Win&dow list toolbar",
                 "<PLK>Pokazuje pasek narzędziowy z zakładkami opisującymi otwarte okna<ENU>Shows a toolbar with open "
                 "windows as tabs");
  // WindowMenu is null until BuildWindowMenu has run, and BuildWindowMenu calls SetTexts again at
  // its end.
  if (WindowMenu) {
    if (UseViewMenu()) {
      WindowMenu->setTitle(QText("<PLK>Wido&k<ENU>&View"));
      WindowMenu->menuAction()->setStatusTip(
          QText("<PLK>Pokaż / ukryj elementy interfejsu<ENU>Hide / show interface elements"));
    } else {
      WindowMenu->setTitle(QText("<PLK>O&kno<ENU>&Window"));
      WindowMenu->menuAction()->setStatusTip(QText("<PLK>Funkcje obsługujące okna<ENU>Window handling functions"));
    }
  }
}

void TQOVAppMDIForm::LoadSettings(IQOVRegistry& registry) {
  TQOVAppGUIForm::LoadSettings(registry);
  bool visible = WindowTabsVisibleByDefault();
  if (registry.OpenKey(SettingsKey(), "Views", false)) {
    TQOVKeyCloser closer(registry);
    // A settings file without the value falls back to WindowTabsVisibleByDefault; TQOVKeyCloser
    // closes the key when the block ends.
    visible = registry.ReadBool("ToolbarMDIChildList", WindowTabsVisibleByDefault());
  } else {
    visible = true;
  }
  if (WindowTabsPane) WindowTabsPane->setVisible(visible);
  // The check mark is set even when there is no pane, so the action never shows a stale state.
  ToolbarMDIChildListToggleAction->setChecked(visible);
}

void TQOVAppMDIForm::SaveSettings(IQOVRegistry& registry) {
  TQOVAppGUIForm::SaveSettings(registry);
  // Opened with creation allowed; nothing is written when there is no tabs pane.
  if (WindowTabsPane && registry.OpenKey(SettingsKey(), "Views", true)) {
    TQOVKeyCloser closer(registry);
    registry.WriteBool("ToolbarMDIChildList", !WindowTabsPane->isHidden());
  }
}

// ---- Panes and the Window menu ----

void TQOVAppMDIForm::CreatePanes() {
  TQOVAppGUIForm::CreatePanes();
  // Placed after the base panes so that DockTop stacks it after them.
  PlaceWindowTabsPane();
}

TQOVToolbarMDIChildListPane* TQOVAppMDIForm::CreateWindowTabsPane() {
  // A descendant may return null to have no tabs pane; PlaceWindowTabsPane, the menu and the
  // settings all handle that.
  return CreateForm<TQOVToolbarMDIChildListPane>(this);
}

void TQOVAppMDIForm::PlaceWindowTabsPane() {
  WindowTabsPane = CreateWindowTabsPane();
  if (!WindowTabsPane) return;
  // Docked after the tool bar: right under it.
  DockTop(WindowTabsPane);
  WindowTabsPane->setVisible(true);
  WindowTabsPane->RefreshTabs(this);
}

bool TQOVAppMDIForm::WindowTabsVisibleByDefault() const { return true; }
bool TQOVAppMDIForm::UseViewMenu() const { return false; }

void TQOVAppMDIForm::BuildWindowMenu() {
  WindowMenu = new QMenu(this);
  WindowMenu->setObjectName(UseViewMenu() ? "ViewMenu" : "WindowMenu");
  connect(WindowMenu, &QMenu::aboutToShow, this, [this] { WindowMenuClick(); });
  // Inserted before Help so that Help stays the last menu; without a Help menu it goes at the end.
  if (HelpMenu) menuBar()->insertMenu(HelpMenu->menuAction(), WindowMenu);
  else menuBar()->addMenu(WindowMenu);
  // A View menu holds only the tool bar and status bar toggles; the arrange commands, the window
  // entries and the tabs toggle belong to the Window form alone.
  if (!UseViewMenu()) {
    for (QAction* a : {WindowCascadeAction, WindowTileHorizAction, WindowTileVertAction, WindowArrangeAction})
      AddActionItem(WindowMenu, a);
    AddSeparatorItem(WindowMenu);
    for (QAction* a : {WindowPrevAction, WindowNextAction, WindowListAction}) AddActionItem(WindowMenu, a);
  }
  if ((StatusbarPane || ToolbarPane || WindowTabsPane) && !UseViewMenu()) AddSeparatorItem(WindowMenu);
  if (ToolbarPane) AddActionItem(WindowMenu, ToolbarToggleAction);
  if (WindowTabsPane && !UseViewMenu()) AddActionItem(WindowMenu, ToolbarMDIChildListToggleAction);
  if (StatusbarPane) AddActionItem(WindowMenu, StatusbarToggleAction);
  // Gives the new menu its title and status tip, which SetTexts skipped while WindowMenu was still
  // null.
  SetTexts();
  WidenMenuCaptions(WindowMenu);
}

void TQOVAppMDIForm::WindowMenuClick() {
  // Recomputed each time the menu opens, since windows open, close and minimize and panes can be
  // hidden from elsewhere between openings.
  UpdateWindowActions();
  if (ToolbarPane) ToolbarToggleAction->setChecked(!ToolbarPane->isHidden());
  if (WindowTabsPane) ToolbarMDIChildListToggleAction->setChecked(!WindowTabsPane->isHidden());
  if (StatusbarPane) StatusbarToggleAction->setChecked(!StatusbarPane->isHidden());
  BuildWindowEntries();
}

void TQOVAppMDIForm::BuildWindowEntries() {
  for (QAction* entry : WindowEntries_) {
    // The old entries are deleted later rather than at once, as this runs from the menu's own
    // aboutToShow.
    WindowMenu->removeAction(entry);
    entry->deleteLater();
  }
  WindowEntries_.clear();
  const QList<TQOVChildMDIForm*> children = ChildForms();
  if (children.isEmpty() || UseViewMenu()) return;
  WindowEntries_ << WindowMenu->addSeparator();
  const QString hint = QText("<PLK>Przejdź do wskazywanego okna<ENU>Activate the indicated window");
  // The first nine windows; the rest are reached through the window list.
  for (int i = 0; i < children.size() && i < 9; ++i) {
    TQOVChildMDIForm* child = children[i];
    QAction* entry = WindowMenu->addAction(QString("&%1 %2").arg(i + 1).arg(QString(child->windowTitle()).replace('&', "&&")));
    entry->setCheckable(true);
    entry->setChecked(child == ActiveChildForm());
    entry->setStatusTip(hint);
    // The child may be gone by the time the entry is chosen; the guarded pointer then turns the
    // entry into a no-op.
    QPointer<TQOVChildMDIForm> target(child);
    connect(entry, &QAction::triggered, this, [this, target] {
      if (target) ActivateChild(target);
    });
    WindowEntries_ << entry;
  }
  if (children.size() > 9) {
    QAction* more = WindowMenu->addAction(QText("<PLK>&Więcej okien...<ENU>&More windows..."));
    more->setStatusTip(QText("<PLK>Pokazuje listę otwartych okien<ENU>Shows a list of open windows"));
    connect(more, &QAction::triggered, this, [this] { ShowWindowList(); });
    WindowEntries_ << more;
  }
}

void TQOVAppMDIForm::UpdateWindowActions() {
  int minimized = 0, visible = 0;
  // Example: one normal and two minimized windows enable Cascade, both Tiles, Arrange and List,
  // and leave Previous and Next off, which need two windows that are not minimized.
  for (QMdiSubWindow* sub : MdiArea->subWindowList()) (sub->isMinimized() ? minimized : visible)++;
  WindowCascadeAction->setEnabled(visible > 0);
  WindowTileHorizAction->setEnabled(visible > 0);
  WindowTileVertAction->setEnabled(visible > 0);
  WindowArrangeAction->setEnabled(minimized > 0);
  WindowPrevAction->setEnabled(visible > 1);
  WindowNextAction->setEnabled(visible > 1);
  WindowListAction->setEnabled(minimized + visible > 0);
  // Save all and Close all count file windows only, not any other kind of child.
  const bool files = CountChildWindows(true) > 0;
  FileSaveAllAction->setEnabled(files);
  FileCloseAllAction->setEnabled(files);
}

void TQOVAppMDIForm::ShowWindowList() { ShowModalDialog<TQOVChildMDIListForm>(this); }

// ---- Window arrangement ----

void TQOVAppMDIForm::CascadeChildren() {
  QList<QMdiSubWindow*> windows;
  // Follows WindowOrder, so the cascade matches the tabs; minimized children and children outside
  // a sub-window are left where they are.
  for (TQOVChildMDIForm* child : WindowOrder)
    if (QMdiSubWindow* sub = child->SubWindow(); sub && !sub->isMinimized()) windows << sub;
  if (windows.isEmpty()) return;
  const QRect area = MdiArea->viewport()->rect();
  // One step is the title bar's height plus 4 pixels, and never less than 20.
  const int step = qMax(20, MdiArea->style()->pixelMetric(QStyle::PM_TitleBarHeight) + 4);
  const int n = static_cast<int>(windows.size());
  // Each window keeps at least two thirds of the area; the steps start over when
  // the area has no room for more.
  const QSize size(qMax(area.width() * 2 / 3, area.width() - step * (n - 1)),
                   qMax(area.height() * 2 / 3, area.height() - step * (n - 1)));
  const int room = qMax(1, qMin((area.width() - size.width()) / step, (area.height() - size.height()) / step) + 1);
  for (int i = 0; i < n; ++i) {
    // A maximized window is restored first so that the geometry set next is what it shows.
    if (windows[i]->isMaximized()) windows[i]->showNormal();
    const int offset = (i % room) * step;
    windows[i]->setGeometry(QRect(QPoint(offset, offset), size));
    windows[i]->raise();
  }
  // The loop leaves the last window raised on top; activating the active child again brings it
  // back to the front.
  if (TQOVChildMDIForm* active = ActiveChildForm()) ActivateChild(active);
}

void TQOVAppMDIForm::TileChildren(Qt::Orientation orientation) {
  QList<QMdiSubWindow*> windows;
  // Unlike the cascade, tiling takes Qt's own list in creation order, not WindowOrder.
  for (QMdiSubWindow* sub : MdiArea->subWindowList())
    if (!sub->isMinimized()) windows << sub;
  if (windows.isEmpty()) return;
  const QRect area = MdiArea->viewport()->rect();
  const int n = static_cast<int>(windows.size());
  for (int i = 0; i < n; ++i) {
    if (windows[i]->isMaximized()) windows[i]->showNormal();
    // Horizontal tiles are strips one above the other; vertical ones stand side by side.
    if (orientation == Qt::Horizontal)
      windows[i]->setGeometry(0, area.height() * i / n, area.width(), area.height() * (i + 1) / n - area.height() * i / n);
    else
      windows[i]->setGeometry(area.width() * i / n, 0, area.width() * (i + 1) / n - area.width() * i / n, area.height());
  }
}

void TQOVAppMDIForm::ArrangeIcons() {
  const QRect area = MdiArea->viewport()->rect();
  // Icons fill rows from the bottom left; y is the bottom edge of the current row.
  int x = 0, y = area.height();
  for (QMdiSubWindow* sub : MdiArea->subWindowList()) {
    if (!sub->isMinimized()) continue;
    const QSize size = sub->size();
    // A new row starts above when the next icon would cross the right edge; the x > 0 test lets an
    // icon wider than the area still take a row alone. Example: with a width of 500 and icons 160
    // wide, three fit in a row and the fourth starts the row above.
    if (x > 0 && x + size.width() > area.width()) {
      x = 0;
      y -= size.height();
    }
    sub->move(x, y - size.height());
    x += size.width();
  }
}

// ---- Children ----

TQOVChildMDIForm* TQOVAppMDIForm::ActiveChildForm() const { return ActiveChild_.data(); }

QList<TQOVChildMDIForm*> TQOVAppMDIForm::ChildForms() const {
  QList<TQOVChildMDIForm*> result;
  // Creation order, limited to children in WindowOrder, so a window not yet registered or already
  // forgotten is left out; the menu and the list dialog show this order, the tabs show
  // WindowOrder.
  for (QMdiSubWindow* sub : MdiArea->subWindowList(QMdiArea::CreationOrder))
    if (TQOVChildMDIForm* child = ChildOf(sub); child && WindowOrder.contains(child)) result << child;
  return result;
}

void TQOVAppMDIForm::ActivateChild(TQOVChildMDIForm* window) {
  if (!window) return;
  QMdiSubWindow* sub = window->SubWindow();
  // A child without a sub-window is only shown; there is nothing in the area to activate.
  if (!sub) {
    window->show();
    return;
  }
  // Painting is held while a minimized window is restored and activated, so the steps in between
  // never show; TUnlock turns it on again on the way out.
  setUpdatesEnabled(false);
  struct TUnlock {
    QWidget* W;
    ~TUnlock() { W->setUpdatesEnabled(true); }
  } unlock{this};
  if (sub->isMinimized()) sub->showNormal();
  MdiArea->setActiveSubWindow(sub);
}

void TQOVAppMDIForm::ActivateNextChild() {
  if (WindowOrder.size() < 2) return;
  // indexOf gives -1 when the active child is not in the order, so Next then goes to the first
  // window and Previous to the last; both wrap at the ends.
  const qsizetype i = WindowOrder.indexOf(ActiveChildForm());
  ActivateChild(WindowOrder[i + 1 < WindowOrder.size() ? i + 1 : 0]);
}

void TQOVAppMDIForm::ActivatePreviousChild() {
  if (WindowOrder.size() < 2) return;
  const qsizetype i = WindowOrder.indexOf(ActiveChildForm());
  ActivateChild(WindowOrder[i > 0 ? i - 1 : WindowOrder.size() - 1]);
}

void TQOVAppMDIForm::MoveInWindowOrder(int from, int to) {
  // Positions are those of the tabs, which RefreshTabs keeps equal to WindowOrder positions;
  // anything out of range, or no move at all, is ignored.
  if (from < 0 || to < 0 || from >= WindowOrder.size() || to >= WindowOrder.size() || from == to) return;
  WindowOrder.move(from, to);
}

void TQOVAppMDIForm::ChildCreated(TQOVChildMDIForm* child) {
  // The new child goes right after the active one, so the tabs and Next show it beside the window
  // in use: with A, B, C and B active the order becomes A, B, new, C; with no active child it goes
  // to the end.
  const qsizetype active = WindowOrder.isEmpty() ? -1 : WindowOrder.indexOf(ActiveChildForm());
  if (active >= 0) WindowOrder.insert(active + 1, child);
  else WindowOrder.append(child);

  QMdiSubWindow* sub = child->SubWindow();
  // A child that already has a sub-window keeps it; otherwise one is made for it.
  if (!sub) sub = MdiArea->addSubWindow(child);
  // Closing the sub-window deletes it, and the child with it.
  sub->setAttribute(Qt::WA_DeleteOnClose);
  sub->setWindowIcon(windowIcon());
  // The frame's Close (Ctrl+F4) is the one command for it; the sub-window's own
  // menu would make the key ambiguous.
  if (QMenu* menu = sub->systemMenu()) {
    for (QAction* a : menu->actions()) a->setShortcut(QKeySequence());
    // Qt says the menu once, when it makes the sub-window; it follows later switches through us.
    KeepToolkitTexts(menu, "QMdiSubWindow",
                     {"&Restore", "&Move", "&Size", "Mi&nimize", "Ma&ximize", "Stay on &Top", "&Close"});
  }
  if (child->InitialState & Qt::WindowMaximized) {
    sub->showMaximized();
  } else {
    // A step down and right of the active window, as a cascade would put it.
    const QRect area = MdiArea->viewport()->rect();
    // A new window takes three quarters of the area, at least 200x150, and its place comes from
    // how many other windows there are: an area of 800x600 gives 600x450 and room for 7 positions
    // at a step of 24, so the fifth window lands at (96, 96) and the eighth back at (0, 0).
    const QSize size(qMax(200, area.width() * 3 / 4), qMax(150, area.height() * 3 / 4));
    const int step = qMax(20, MdiArea->style()->pixelMetric(QStyle::PM_TitleBarHeight) + 4);
    const int n = static_cast<int>(WindowOrder.size() - 1);
    const int room = qMax(1, qMin((area.width() - size.width()) / step, (area.height() - size.height()) / step) + 1);
    sub->setGeometry(QRect(QPoint((n % room) * step, (n % room) * step), size));
    sub->show();
  }
  MdiArea->setActiveSubWindow(sub);
  // Installed again so that this filter sees the keys before Qt's own window switching.
  qApp->removeEventFilter(this);
  qApp->installEventFilter(this);
  if (WindowTabsPane) WindowTabsPane->RefreshTabs(this);
}

void TQOVAppMDIForm::ChildDestroyed(TQOVChildMDIForm* child) {
  // Only a file window that has a name reports to the recent files; a new, unsaved one has nothing
  // to record.
  if (auto* file = dynamic_cast<TQOVChildFileForm*>(child); file && !file->IsNew()) RecentFileClosed(file->FileName());
  ForgetChild(child);
}

void TQOVAppMDIForm::ForgetChild(TQOVChildMDIForm* child) {
  WindowOrder.removeAll(child);
  // Clears the active child here, as no later activation signal may come for a child that is going
  // away.
  if (ActiveChild_ == child) ActiveChild_ = nullptr;
  if (WindowTabsPane && !Closing_) WindowTabsPane->RefreshTabs(this);
}

// Rises by one on every call and never goes back: the first call gives 1, and a closed window's
// number is not given out again.
int TQOVAppMDIForm::NextNewFileNumber() { return ++NewFileCounter; }

void TQOVAppMDIForm::SubWindowActivated(QMdiSubWindow* window) {
  if (Closing_) return;
  TQOVChildMDIForm* now = ChildOf(window);
  // The application losing the focus reports no window; the current one stays.
  if (!window && QApplication::activeWindow() != this) now = ChildOf(MdiArea->currentSubWindow());
  // A sub-window whose child is not in WindowOrder counts as no active child at all.
  if (now && !WindowOrder.contains(now)) now = nullptr;
  if (now == ActiveChild_) return;
  // The old child is always deactivated before the new one is activated, so the two calls pair up.
  if (TQOVChildMDIForm* old = ActiveChild_) old->FormDeactivate();
  ActiveChild_ = now;
  if (now) now->FormActivate();
  if (WindowTabsPane) WindowTabsPane->RefreshTabs(this);
}

void TQOVAppMDIForm::ChildActivated(const QList<QAction*>& childActions) {
  // F1 is taken off Help contents while a child's actions are linked and given back in
  // ChildDeactivated.
  HelpContentsAction->setShortcut(QKeySequence());
  for (QAction* proxy : ChildActionList) {
    QAction* partner = nullptr;
    // Partners are found by object name; a proxy whose name the child lacks is disabled.
    for (QAction* a : childActions)
      if (a->objectName() == proxy->objectName()) {
        partner = a;
        break;
      }
    if (partner) ConnectProxy(proxy, partner);
    else DisconnectProxy(proxy);
  }
}

void TQOVAppMDIForm::ChildDeactivated() {
  HelpContentsAction->setShortcut(QKeySequence(Qt::Key_F1));
  for (QAction* proxy : ChildActionList) DisconnectProxy(proxy);
}

void TQOVAppMDIForm::DisconnectProxy(QAction* proxy) {
  proxy->setEnabled(false);
  // Removes every connection from the linked child action to this proxy, so later changes of the
  // old child no longer reach it.
  if (QAction* link = ProxyLinks_.value(proxy)) link->disconnect(proxy);
  ProxyLinks_.remove(proxy);
}

void TQOVAppMDIForm::ConnectProxy(QAction* proxy, QAction* childAction) {
  // A proxy follows one child action at a time; the old link is cut before the new one is made,
  // and the state is copied at once rather than on the first change.
  if (QAction* old = ProxyLinks_.value(proxy)) old->disconnect(proxy);
  ProxyLinks_[proxy] = childAction;
  connect(childAction, &QAction::changed, proxy, [this, proxy] { CopyProxyState(proxy); });
  CopyProxyState(proxy);
}

// The stored pointer is guarded, so a child action that has been destroyed reads as null, and
// copying and executing then do nothing.
QAction* TQOVAppMDIForm::ProxyLink(QAction* proxy) const { return ProxyLinks_.value(proxy).data(); }

void TQOVAppMDIForm::CopyProxyState(QAction* proxy) {
  QAction* link = ProxyLink(proxy);
  if (!link) return;
  proxy->setVisible(link->isVisible());
  // A hidden child action leaves its proxy hidden and disabled; its checkable and checked state is
  // copied only while it is visible.
  if (!link->isVisible()) {
    proxy->setEnabled(false);
    return;
  }
  proxy->setEnabled(link->isEnabled());
  proxy->setCheckable(link->isCheckable());
  proxy->setChecked(link->isChecked());
}

void TQOVAppMDIForm::ExecuteProxy(QAction* sender) {
  if (QAction* link = ProxyLink(sender)) link->trigger();
}

TQOVChildFileForm* TQOVAppMDIForm::FindChildByFileName(const std::string& fileName) const {
  // Only file windows are compared, and the first one naming the same file wins.
  for (TQOVChildMDIForm* child : ChildForms())
    if (auto* file = dynamic_cast<TQOVChildFileForm*>(child); file && SameFileName(file->FileName(), fileName))
      return file;
  return nullptr;
}

void TQOVAppMDIForm::RequestOpenDocument(const std::string& fileName, bool& stop) {
  stop = false;
  TQOVChildFileForm* window = FindChildByFileName(fileName);
  if (!window) {
    OpenDocument(fileName);
    return;
  }
  const QMessageBox::StandardButton answer = ConfirmYesNoCancel(
      "<PLK>Wybrany plik jest już otwarty.\\nPrzejść do jego okna?<ENU>Selected file is already opened.\\nSwitch to "
      "its window?");
  // Yes goes to the open window, No neither opens the file again nor stops the batch, and Cancel
  // sets stop so the caller skips the remaining files.
  if (answer == QMessageBox::Yes) ActivateChild(window);
  else if (answer == QMessageBox::Cancel) stop = true;
}

bool TQOVAppMDIForm::CloseAllChildren() {
  // A copy, since each close takes a child out of WindowOrder; the contains test skips a window
  // that an earlier close already took away.
  const QList<TQOVChildMDIForm*> children = WindowOrder;
  for (TQOVChildMDIForm* child : children)
    if (WindowOrder.contains(child) && !child->CloseWindow()) return false;
  return true;
}

bool TQOVAppMDIForm::eventFilter(QObject* watched, QEvent* event) {
  // A child's new caption (a file named, saved under a new name) reaches its tab at once.
  if (event->type() == QEvent::WindowTitleChange && WindowTabsPane && !Closing_)
    if (auto* child = dynamic_cast<TQOVChildMDIForm*>(watched); child && WindowOrder.contains(child))
      WindowTabsPane->RefreshTabs(this);
  if (event->type() == QEvent::KeyPress && !Closing_) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
    const Qt::KeyboardModifiers mods = key->modifiers();
    // Ctrl+Tab and Ctrl+Shift+Tab, which Qt may deliver as Backtab, while Alt is not held; the key
    // is consumed so Qt's own switching by recent use never runs.
    if (tab && (mods & Qt::ControlModifier) && !(mods & Qt::AltModifier)) {
      auto* widget = qobject_cast<QWidget*>(watched);
      // Keys of this window while a child is active; dialogs keep theirs.
      if (widget && widget->window() == this && ActiveChildForm()) {
        if (mods & Qt::ShiftModifier || key->key() == Qt::Key_Backtab) ActivatePreviousChild();
        else ActivateNextChild();
        return true;
      }
    }
  }
  // Every other event goes on to the base filter.
  return TQOVAppGUIForm::eventFilter(watched, event);
}

// ---- Unit-level queries ----

int CountChildWindows(bool fileWindowsOnly) {
  TQOVAppMDIForm* frame = MDIFrame();
  // Without an MDI main window there are no children to count.
  if (!frame) return 0;
  int count = 0;
  for (TQOVChildMDIForm* child : frame->ChildForms())
    if (!fileWindowsOnly || dynamic_cast<TQOVChildFileForm*>(child)) ++count;
  return count;
}

bool IsModifiedFileWindow(const TQOVChildMDIForm* window) {
  // False for null and for any child that is not a file window.
  auto* file = dynamic_cast<const TQOVChildFileForm*>(window);
  return file && file->Modified();
}

int CountModifiedFileWindows() {
  TQOVAppMDIForm* frame = MDIFrame();
  if (!frame) return 0;
  int count = 0;
  for (TQOVChildMDIForm* child : frame->ChildForms())
    if (IsModifiedFileWindow(child)) ++count;
  return count;
}

// ---- TQOVChildMDIListForm ----

TQOVChildMDIListForm::TQOVChildMDIListForm(QWidget* owner, int mode) : TQOVDialogForm(owner), Mode(mode) {
  // Mode 0 lists every child, 1 file windows only and 2 modified file windows only, as Refresh
  // applies it.
  setObjectName("ChildMDIListForm");
  HelpKeyword = "WindowList";
  auto* mainLayout = static_cast<QVBoxLayout*>(MainPanel->layout());
  ListLabel = new QLabel(MainPanel);
  ListLabel->setObjectName("ListLabel");
  WindowsListView = new QTreeWidget(MainPanel);
  WindowsListView->setObjectName("WindowsListView");
  WindowsListView->setRootIsDecorated(false);
  WindowsListView->setColumnCount(2);
  WindowsListView->setSelectionMode(QAbstractItemView::SingleSelection);
  WindowsListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  WindowsListView->header()->setSectionsClickable(false);
  WindowsListView->header()->setStretchLastSection(false);
  // The name column takes all free width and the status column stays 100 pixels wide.
  WindowsListView->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  WindowsListView->header()->setSectionResizeMode(1, QHeaderView::Fixed);
  WindowsListView->header()->resizeSection(1, 100);
  ListLabel->setBuddy(WindowsListView);
  mainLayout->addWidget(ListLabel);
  mainLayout->addWidget(WindowsListView, 1);

  auto* buttonsPanel = new QFrame(MainPanel);
  buttonsPanel->setObjectName("WindowsButtonsPanel");
  auto* buttons = new QHBoxLayout(buttonsPanel);
  buttons->setContentsMargins(0, 6, 0, 0);
  const auto makeButton = [&](const char* name) {
    auto* b = new QPushButton(buttonsPanel);
    b->setObjectName(name);
    // No button becomes the default, so Enter does not press one just because it had focus.
    b->setAutoDefault(false);
    b->setMinimumSize(75, 25);
    buttons->addWidget(b);
    return b;
  };
  GotoButton = makeButton("GotoButton");
  ActivateButton = makeButton("ActivateButton");
  buttons->addSpacing(40);
  SaveButton = makeButton("SaveButton");
  SaveAllButton = makeButton("SaveAllButton");
  buttons->addSpacing(40);
  CloseButton = makeButton("CloseButton");
  CloseAllButton = makeButton("CloseAllButton");
  buttons->addStretch(1);
  // Both start disabled until UpdateButtons has seen the list.
  SaveButton->setEnabled(false);
  SaveAllButton->setEnabled(false);
  mainLayout->addWidget(buttonsPanel);

  connect(WindowsListView, &QTreeWidget::currentItemChanged, this, [this] {
    // Refresh clears and reselects the list, which fires this signal; the Refreshing_ guard stops
    // that from activating windows along the way.
    if (!Refreshing_) WindowsListViewChange();
  });
  connect(WindowsListView, &QTreeWidget::itemDoubleClicked, this, [this] { WindowsListViewDblClick(); });
  connect(GotoButton, &QPushButton::clicked, this, [this] { GotoButtonClick(); });
  connect(ActivateButton, &QPushButton::clicked, this, [this] { ActivateButtonClick(); });
  connect(SaveButton, &QPushButton::clicked, this, [this] { SaveButtonClick(); });
  connect(SaveAllButton, &QPushButton::clicked, this, [this] { SaveAllButtonClick(); });
  connect(CloseButton, &QPushButton::clicked, this, [this] { CloseButtonClick(); });
  connect(CloseAllButton, &QPushButton::clicked, this, [this] { CloseAllButtonClick(); });
}

void TQOVChildMDIListForm::SetTexts() {
  TQOVDialogForm::SetTexts();
  setWindowTitle(QText("<PLK>Lista okien<ENU>Window list"));
  ListLabel->setText(QText("<PLK>&Otwarte okna<ENU>&Opened windows"));
  WindowsListView->setHeaderLabels({QText("<PLK>Nazwa okna<ENU>Window name"), QText("<PLK>Status<ENU>Status")});
  GotoButton->setText(QText("<PLK>&Przejdź do<ENU>&Go to"));
  ActivateButton->setText(QText("<PLK>&Aktywuj<ENU>&Activate"));
  SaveButton->setText(QText("<PLK>&Zapisz<ENU>&Save"));
  SaveAllButton->setText(QText("<PLK>&Wszystkie<ENU>Save a&ll"));
  CloseButton->setText(QText("<PLK>Za&mknij<ENU>&Close"));
  CloseAllButton->setText(QText("<PLK>Wszys&tkie<ENU>Clos&e all"));
}

void TQOVChildMDIListForm::showEvent(QShowEvent* event) {
  TQOVDialogForm::showEvent(event);
  // A modal dialog shows before the first idle moment; the list is there at once.
  if (Rows_.isEmpty()) Refresh(0);
  WindowsListView->setFocus();
}

void TQOVChildMDIListForm::FirstIdle() {
  TQOVDialogForm::FirstIdle();
  Refresh(0);
}

// The row is what to select afterwards, clamped to the list: with 5 rows a row of 7 selects the
// last and -1 the first, so after the last row closes the one above it is chosen.
void TQOVChildMDIListForm::Refresh(int row) {
  Refreshing_ = true;
  WindowsListView->clear();
  Rows_.clear();
  if (TQOVAppMDIForm* frame = MDIFrame())
    for (TQOVChildMDIForm* child : frame->ChildForms()) {
      if (Mode == 1 && !dynamic_cast<TQOVChildFileForm*>(child)) continue;
      if (Mode == 2 && !IsModifiedFileWindow(child)) continue;
      auto* item = new QTreeWidgetItem(WindowsListView);
      item->setText(0, child->windowTitle());
      item->setText(1, IsModifiedFileWindow(child) ? QText("<PLK>(zmieniony)<ENU>(modified)") : QString());
      Rows_ << child;
    }
  if (!Rows_.isEmpty()) {
    const int select = row < 0 ? 0 : row >= Rows_.size() ? static_cast<int>(Rows_.size() - 1) : row;
    WindowsListView->setCurrentItem(WindowsListView->topLevelItem(select));
  }
  Refreshing_ = false;
  UpdateButtons();
}

TQOVChildMDIForm* TQOVChildMDIListForm::SelectedWindow() const {
  const int row = WindowsListView->currentItem() ? WindowsListView->indexOfTopLevelItem(WindowsListView->currentItem())
                                                 : -1;
  // The rows hold guarded pointers, so a window closed since the last Refresh gives null.
  return row >= 0 && row < Rows_.size() ? Rows_[row].data() : nullptr;
}

void TQOVChildMDIListForm::UpdateButtons() {
  TQOVChildMDIForm* selected = SelectedWindow();
  // Close all acts on every row but is enabled only while a row is selected.
  for (QPushButton* b : {GotoButton, ActivateButton, CloseButton, CloseAllButton}) b->setEnabled(selected);
  SaveButton->setEnabled(selected && IsModifiedFileWindow(selected));
  // Counts every modified file window of the frame, not only the rows shown.
  SaveAllButton->setEnabled(CountModifiedFileWindows() > 0);
}

void TQOVChildMDIListForm::ActivateSelected(bool closeDialog) {
  if (TQOVChildMDIForm* window = SelectedWindow()) {
    if (TQOVAppMDIForm* frame = MDIFrame()) frame->ActivateChild(window);
    else window->show();
  }
  // Accept runs whether or not a window was found, so the dialog closes even on an empty list.
  if (closeDialog) accept();
}

void TQOVChildMDIListForm::WindowsListViewChange() {
  // Moving through the list activates each window as it is selected, so the user sees the window
  // before choosing.
  ActivateSelected(false);
  UpdateButtons();
}

void TQOVChildMDIListForm::WindowsListViewDblClick() { ActivateSelected(true); }
void TQOVChildMDIListForm::GotoButtonClick() { ActivateSelected(true); }
void TQOVChildMDIListForm::ActivateButtonClick() { ActivateSelected(false); }

namespace {

int CurrentRow(QTreeWidget* list) {
  return list->currentItem() ? list->indexOfTopLevelItem(list->currentItem()) : -1;
}

}  // namespace

void TQOVChildMDIListForm::SaveButtonClick() {
  TQOVChildMDIForm* window = SelectedWindow();
  // IsModifiedFileWindow has already confirmed a file window; the same row is kept, though in mode
  // 2 a saved window drops out of the list.
  if (IsModifiedFileWindow(window)) static_cast<TQOVChildFileForm*>(window)->FileSaveAction->trigger();
  Refresh(CurrentRow(WindowsListView));
}

void TQOVChildMDIListForm::SaveAllButtonClick() {
  const int row = CurrentRow(WindowsListView);
  // Guarded copies, so a window that disappears during a save is skipped rather than touched.
  const QList<QPointer<TQOVChildMDIForm>> rows = Rows_;
  for (const QPointer<TQOVChildMDIForm>& window : rows) {
    if (!window || !IsModifiedFileWindow(window)) continue;
    static_cast<TQOVChildFileForm*>(window.data())->FileSaveAction->trigger();
    // A failed or cancelled save ends the loop.
    if (window && IsModifiedFileWindow(window)) break;
  }
  Refresh(row);
}

void TQOVChildMDIListForm::CloseButtonClick() {
  const int row = CurrentRow(WindowsListView);
  if (TQOVChildMDIForm* window = SelectedWindow()) {
    // Processing events lets the close finish before the list is rebuilt, so the closed window is
    // no longer listed; the dialog then takes the focus back.
    window->CloseWindow();
    QCoreApplication::processEvents();
    activateWindow();
  }
  Refresh(row);
}

void TQOVChildMDIListForm::CloseAllButtonClick() {
  const QList<QPointer<TQOVChildMDIForm>> rows = Rows_;
  for (const QPointer<TQOVChildMDIForm>& window : rows) {
    if (!window) continue;
    // The count before and after tells whether the close took place: a window that refused leaves
    // the count unchanged.
    const int before = CountChildWindows();
    window->CloseWindow();
    QCoreApplication::processEvents();
    // The window refused (its question was cancelled, its save failed).
    if (CountChildWindows() == before) break;
  }
  // Refreshed from the first row, as the rows around the old selection may be gone.
  activateWindow();
  Refresh(0);
}

// ---- TQOVToolbarMDIChildListPane ----

TQOVToolbarMDIChildListPane::TQOVToolbarMDIChildListPane(QWidget* parent) : TQOVToolbar_Frame(parent) {
  setObjectName("ToolbarMDIChildListPane");
  Main_Panel->setFrameShape(QFrame::NoFrame);
  TabControl = new QTabBar(Inner_Panel);
  TabControl->setObjectName("TabControl");
  // Dragging a tab reorders WindowOrder through TabControlTabMoved.
  TabControl->setMovable(true);
  TabControl->setTabsClosable(false);
  TabControl->setExpanding(false);
  TabControl->setDocumentMode(true);
  TabControl->setUsesScrollButtons(true);
  TabControl->setElideMode(Qt::ElideNone);
  TabControl->setFocusPolicy(Qt::NoFocus);
  // Uses the inner panel's layout when it has one, otherwise gives it a plain one with a 1-pixel
  // margin.
  if (QLayout* layout = Inner_Panel->layout()) layout->addWidget(TabControl);
  else {
    auto* l = new QHBoxLayout(Inner_Panel);
    l->setContentsMargins(1, 1, 1, 1);
    l->addWidget(TabControl);
  }
  // Clicking the current tab emits no currentChanged, so tabBarClicked is watched too; while
  // Syncing_ is set, changes made by RefreshTabs neither activate windows nor reorder them.
  connect(TabControl, &QTabBar::currentChanged, this, [this](int index) {
    if (!Syncing_) TabControlTabSelected(index);
  });
  connect(TabControl, &QTabBar::tabBarClicked, this, [this](int index) {
    if (!Syncing_) TabControlTabSelected(index);
  });
  connect(TabControl, &QTabBar::tabMoved, this, [this](int from, int to) {
    if (!Syncing_) TabControlTabMoved(from, to);
  });
}

void TQOVToolbarMDIChildListPane::Retranslate() {
  TQOVToolbar_Frame::Retranslate();
  RefreshTabs(MainForm());
}

TQOVChildMDIForm* TQOVToolbarMDIChildListPane::TabWindow(int index) const {
  // The window pointer is kept in the tab's data as a number; the placeholder tab holds 0 and
  // gives null.
  return reinterpret_cast<TQOVChildMDIForm*>(TabControl->tabData(index).value<quintptr>());
}

void TQOVToolbarMDIChildListPane::RefreshTabs(QWidget* mainForm) {
  auto* frame = dynamic_cast<TQOVAppMDIForm*>(mainForm);
  if (!frame) return;
  // Tab i is kept equal to WindowOrder[i] by changing only what differs, adding missing tabs and
  // dropping extra ones; TDone clears Syncing_ on every return.
  Syncing_ = true;
  struct TDone {
    bool& Flag;
    ~TDone() { Flag = false; }
  } done{Syncing_};
  const QList<TQOVChildMDIForm*>& order = frame->WindowOrder;
  if (order.isEmpty()) {
    const QString placeHolder = QText("<PLK>Brak okien<ENU>No windows");
    // A placeholder already shown is left untouched, so idle refreshes with no windows change
    // nothing.
    if (TabControl->count() == 1 && !TabWindow(0) && TabControl->tabText(0) == placeHolder) return;
    while (TabControl->count() > 0) TabControl->removeTab(TabControl->count() - 1);
    const int index = TabControl->addTab(placeHolder);
    TabControl->setTabData(index, QVariant::fromValue<quintptr>(0));
    TabControl->setTabToolTip(index, QString());
    return;
  }
  for (int i = 0; i < order.size(); ++i) {
    TQOVChildMDIForm* window = order[i];
    QString caption, hint;
    if (auto* file = dynamic_cast<TQOVChildFileForm*>(window)) {
      // A file window's tab shows the file name alone, with the full path as its tip; any other
      // child shows its title with no tip.
      hint = QString::fromStdString(file->FileName());
      caption = QFileInfo(hint).fileName() + " ";
    } else {
      caption = window->windowTitle() + " ";
    }
    // QTabBar takes '&' as a key mark, so it is doubled to show as itself.
    caption.replace('&', "&&");
    if (i < TabControl->count()) {
      if (TabWindow(i) != window) TabControl->setTabData(i, QVariant::fromValue(reinterpret_cast<quintptr>(window)));
      if (TabControl->tabText(i) != caption) TabControl->setTabText(i, caption);
      if (TabControl->tabToolTip(i) != hint) TabControl->setTabToolTip(i, hint);
    } else {
      // The placeholder goes before the first real tab is added.
      if (TabControl->count() == 1 && !TabWindow(0)) TabControl->removeTab(0);
      const int index = TabControl->insertTab(i, caption);
      TabControl->setTabData(index, QVariant::fromValue(reinterpret_cast<quintptr>(window)));
      TabControl->setTabToolTip(index, hint);
    }
    // The current tab follows the active child; Syncing_ keeps this from activating it once more.
    if (window == frame->ActiveChildForm() && TabControl->currentIndex() != i) TabControl->setCurrentIndex(i);
  }
  while (TabControl->count() > order.size()) TabControl->removeTab(TabControl->count() - 1);
}

void TQOVToolbarMDIChildListPane::TabControlTabSelected(int index) {
  // Stale indexes and the placeholder are ignored, and a tab whose window is no longer in
  // WindowOrder activates nothing.
  if (index < 0 || index >= TabControl->count()) return;
  TQOVChildMDIForm* window = TabWindow(index);
  if (!window) return;
  if (TQOVAppMDIForm* frame = MDIFrame()) {
    if (!frame->WindowOrder.contains(window)) return;
    frame->ActivateChild(window);
  } else {
    window->show();
  }
}

void TQOVToolbarMDIChildListPane::TabControlTabMoved(int from, int to) {
  // Tab positions are WindowOrder positions, as RefreshTabs keeps them, so the move applies
  // directly.
  if (TQOVAppMDIForm* frame = MDIFrame()) frame->MoveInWindowOrder(from, to);
}
