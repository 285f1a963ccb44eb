#pragma once
// The multiple-document main window: documents live in child windows inside its
// client area. It adds the Window menu and its commands, file commands over all
// windows, proxies of the active child's commands, the user's order of the
// windows (next, previous, the tab bar), the question when an open file is opened
// again, the window list dialog and the tab bar of open windows.

#include <QAction>
#include <QHash>
#include <QList>
#include <QMdiArea>
#include <QMenu>
#include <QPointer>
#include <QTabBar>
#include <QTreeWidget>

#include <string>

#include "shell/QOVAppGUI.h"
#include "shell/QOVDialog.h"
#include "shell/QOVToolbar.h"

class TQOVChildMDIForm;
class TQOVChildFileForm;
class TQOVToolbarMDIChildListPane;

class TQOVAppMDIForm : public TQOVAppGUIForm {
public:
  explicit TQOVAppMDIForm(QWidget* parent = nullptr);
  ~TQOVAppMDIForm() override;

  void FormCreate() override;
  void FormDestroy() override;
  void SetTexts() override;
  void FirstIdle() override;
  void Retranslate() override;
  bool AcceptsDroppedFiles() const override;
  void RequestOpenDocument(const std::string& fileName, bool& stop) override;
  void LoadSettings(IQOVRegistry& registry) override;
  void SaveSettings(IQOVRegistry& registry) override;
  void CreatePanes() override;

  virtual void DisconnectProxy(QAction* proxy);
  virtual void ConnectProxy(QAction* proxy, QAction* childAction);
  virtual void ExecuteProxy(QAction* sender);
  virtual TQOVToolbarMDIChildListPane* CreateWindowTabsPane();
  virtual void PlaceWindowTabsPane();
  virtual bool WindowTabsVisibleByDefault() const;
  virtual void UpdateWindowActions();
  virtual void ShowWindowList();
  virtual void BuildWindowMenu();
  virtual void FirstIdleHook();
  virtual void WindowMenuClick();
  virtual bool UseViewMenu() const;
  virtual void ActivateNextChild();
  virtual void ActivatePreviousChild();
  virtual void ChildDestroyed(TQOVChildMDIForm* child);
  virtual void ChildCreated(TQOVChildMDIForm* child);
  virtual int NextNewFileNumber();
  virtual void ChildActivated(const QList<QAction*>& childActions);
  virtual void ChildDeactivated();
  virtual TQOVChildFileForm* FindChildByFileName(const std::string& fileName) const;

  void ActivateChild(TQOVChildMDIForm* window);
  // The active child, or null.
  TQOVChildMDIForm* ActiveChildForm() const;
  // The children in the platform's order (creation order).
  QList<TQOVChildMDIForm*> ChildForms() const;
  // Moves a window inside the window order (a tab dragged to a new place).
  void MoveInWindowOrder(int from, int to);
  // Closes every child window, in the window order; false when one refused.
  bool CloseAllChildren();
  // A child destroyed without its destruction step leaves the order all the same.
  void ForgetChild(TQOVChildMDIForm* child);
  // Cascade, tiling and arranging the minimized windows.
  void CascadeChildren();
  void TileChildren(Qt::Orientation orientation);
  void ArrangeIcons();

  QMdiArea* MdiArea = nullptr;
  QList<TQOVChildMDIForm*> WindowOrder;
  int NewFileCounter = 0;
  TQOVToolbarMDIChildListPane* WindowTabsPane = nullptr;
  QMenu* WindowMenu = nullptr;

  QAction* WindowArrangeAction = nullptr;
  QAction* WindowCascadeAction = nullptr;
  QAction* WindowListAction = nullptr;
  QAction* WindowNextAction = nullptr;
  QAction* WindowPrevAction = nullptr;
  QAction* WindowTileHorizAction = nullptr;
  QAction* WindowTileVertAction = nullptr;
  QAction* FileNewAction = nullptr;
  QAction* FileOpenAction = nullptr;
  QAction* FileImportAction = nullptr;
  QAction* FileSaveAllAction = nullptr;
  QAction* FileCloseAllAction = nullptr;
  QAction* ToolbarMDIChildListToggleAction = nullptr;

  // The proxies of the active child's commands.
  QList<QAction*> ChildActionList;
  QAction* FileSaveAction = nullptr;
  QAction* FileSaveAsAction = nullptr;
  QAction* FileExportAction = nullptr;
  QAction* FilePageSetupAction = nullptr;
  QAction* FilePrinterSetupAction = nullptr;
  QAction* FilePrintPreviewAction = nullptr;
  QAction* FilePrintAction = nullptr;
  QAction* FileCloseAction = nullptr;

  // The child action a proxy is linked to; null when none.
  QAction* ProxyLink(QAction* proxy) const;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // A command of the active child window (the child's action of the same
  // name): disabled without one, else enabled as the child's is.
  QAction* NewProxy(const char* name);

private:
  QAction* NewFrameAction(const char* name, const char* category);
  void SubWindowActivated(QMdiSubWindow* window);
  void CopyProxyState(QAction* proxy);
  void BuildWindowEntries();
  QHash<QAction*, QPointer<QAction>> ProxyLinks_;
  QPointer<TQOVChildMDIForm> ActiveChild_;
  QList<QAction*> WindowEntries_;
  bool Closing_ = false;
};

// The number of the main form's child windows of the class (all without one).
int CountChildWindows(bool fileWindowsOnly = false);
bool IsModifiedFileWindow(const TQOVChildMDIForm* window);
int CountModifiedFileWindows();

// The window list dialog: 0 all child windows, 1 file windows, 2 modified file windows.
class TQOVChildMDIListForm : public TQOVDialogForm {
public:
  explicit TQOVChildMDIListForm(QWidget* owner = nullptr, int mode = 0);

  void SetTexts() override;
  void FirstIdle() override;

  void Refresh(int row);
  void UpdateButtons();
  void ActivateSelected(bool closeDialog);
  // The window of the selected row; null when none.
  TQOVChildMDIForm* SelectedWindow() const;

  virtual void WindowsListViewChange();
  virtual void WindowsListViewDblClick();
  virtual void GotoButtonClick();
  virtual void ActivateButtonClick();
  virtual void SaveButtonClick();
  virtual void SaveAllButtonClick();
  virtual void CloseButtonClick();
  virtual void CloseAllButtonClick();

  const int Mode;
  QLabel* ListLabel = nullptr;
  QTreeWidget* WindowsListView = nullptr;
  QPushButton* GotoButton = nullptr;
  QPushButton* ActivateButton = nullptr;
  QPushButton* SaveButton = nullptr;
  QPushButton* SaveAllButton = nullptr;
  QPushButton* CloseButton = nullptr;
  QPushButton* CloseAllButton = nullptr;

protected:
  void showEvent(QShowEvent* event) override;

private:
  QList<QPointer<TQOVChildMDIForm>> Rows_;
  bool Refreshing_ = false;
};

// The tab bar of open windows under the tool bar; tabs follow the window order
// and dragging a tab reorders it.
class TQOVToolbarMDIChildListPane : public TQOVToolbar_Frame {
public:
  explicit TQOVToolbarMDIChildListPane(QWidget* parent = nullptr);

  void Retranslate() override;
  void RefreshTabs(QWidget* mainForm);
  // The window of a tab; null for the place-holder.
  TQOVChildMDIForm* TabWindow(int index) const;

  virtual void TabControlTabSelected(int index);
  virtual void TabControlTabMoved(int from, int to);

  QTabBar* TabControl = nullptr;

private:
  bool Syncing_ = false;
};
