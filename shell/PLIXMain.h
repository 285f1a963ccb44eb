#pragma once
// The product's main window: File and Edit menus, opening SPSS files, the recent
// files in the File menu and under the open button, the preferences command.

#include <QAction>
#include <QMdiArea>
#include <QMenu>

#include <string>

#include "shell/QOVAppGUI.h"

class TPLIXMainForm : public TQOVAppGUIForm {
public:
  explicit TPLIXMainForm(QWidget* parent = nullptr);
  ~TPLIXMainForm() override;

  void SetTexts() override;
  bool AcceptsDroppedFiles() const override;
  // A file already shown in a window is not opened twice; the user may switch to it.
  void RequestOpenDocument(const std::string& fileName, bool& stop) override;
  // Checks that the file exists and is an SPSS data file, then opens its window.
  void OpenDocument(const std::string& fileName) override;
  TQOVToolbar_Frame* CreateToolbarPane() override;
  void PlaceToolbarPane() override;

  // Makes the data window of an SPSS file that has passed the checks.
  virtual void CreateDataWindow(const std::string& fileName);

  virtual void FileOpenActionExecute();
  virtual void FileMenuClick();
  virtual void FileRecentsPopupMenuPopup(QMenu* sender);
  virtual void EditPrefsActionExecute();
  // The export command of the active data window.
  virtual void FileExportActionExecute();
  virtual void UpdateChildActions();
  // The Window menu lists the open windows each time it opens.
  virtual void WindowMenuClick();
  // The windows that are not minimized, in strips across (horizontal) or side by side.
  virtual void TileWindows(Qt::Orientation orientation);
  // The window showing the file; null when none does.
  QMdiSubWindow* FindChildByFileName(const std::string& fileName) const;

  QMenu* FileMenu = nullptr;
  QAction* FileOpenAction = nullptr;
  QMenu* FileRecentsMenu = nullptr;
  QAction* FileRecentsOrganizeMenu = nullptr;
  QAction* FileRecentsBar = nullptr;
  QAction* FileRecentsNoFilesMenu = nullptr;
  QAction* FileOpenBar = nullptr;
  QMenu* EditMenu = nullptr;
  QAction* EditPrefsAction = nullptr;
  QMenu* FileRecentsPopupMenu = nullptr;
  QAction* FileExportAction = nullptr;
  QMenu* WindowMenu = nullptr;
  QAction* WindowCascadeAction = nullptr;
  QAction* WindowTileHorizAction = nullptr;
  QAction* WindowTileVertAction = nullptr;
  QMdiArea* MdiArea = nullptr;
};
