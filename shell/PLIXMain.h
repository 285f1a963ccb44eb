#pragma once
// The product's main window: File and Edit menus, opening SPSS files, the recent
// files in the File menu and under the open button, the preferences command.

#include <QAction>
#include <QMenu>

#include <string>

#include "shell/QOVAppMDI.h"

class TPLIXMainForm : public TQOVAppMDIForm {
public:
  explicit TPLIXMainForm(QWidget* parent = nullptr);

  void SetTexts() override;
  // Checks that the file exists and is an SPSS data file, then opens its window.
  void OpenDocument(const std::string& fileName) override;
  TQOVToolbar_Frame* CreateToolbarPane() override;
  void PlaceToolbarPane() override;

  virtual void FileOpenActionExecute();
  virtual void FileMenuClick();
  virtual void FileRecentsPopupMenuPopup(QMenu* sender);
  virtual void EditPrefsActionExecute();

  QMenu* FileMenu = nullptr;
  QAction* FileOpenMenu = nullptr;
  QMenu* FileRecentsMenu = nullptr;
  QAction* FileRecentsOrganizeMenu = nullptr;
  QAction* FileRecentsBar = nullptr;
  QAction* FileRecentsNoFilesMenu = nullptr;
  QAction* FileExportMenu = nullptr;
  QAction* FileOpenBar = nullptr;
  QAction* FileCloseMenu = nullptr;
  QAction* FileCloseAllMenu = nullptr;
  QAction* ProgramExitMenu = nullptr;
  QMenu* EditMenu = nullptr;
  QAction* EditPrefsMenu = nullptr;
  QAction* EditPrefsAction = nullptr;
  QMenu* FileRecentsPopupMenu = nullptr;
};
