#pragma once
// The product's main window: File and Edit menus, opening SPSS files, the recent
// files in the File menu and under the open button, the preferences command.

#include <QAction>
#include <QMenu>
#include <QToolButton>

#include <string>

#include "shell/QOVAppMDI.h"

class TPLIXChildDataForm;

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
  void LoadSettings(IQOVRegistry& registry) override;
  void SaveSettings(IQOVRegistry& registry) override;
  // The key names the maker in English in every language: the language itself is kept under it.
  std::string SettingsKey() const override;

  // The active data window, or null.
  TPLIXChildDataForm* ActiveDataForm() const;
  // View > Value labels: every data window, and the ones opened later.
  virtual void ViewLabelsActionExecute();
  // The encoding list with the active window's encoding checked.
  virtual void ViewEncodingMenuPopup();
  // Reads the active window's file in the encoding.
  virtual void ChooseEncoding(const std::string& encoding);
  // "Other...": any encoding iconv knows, by name.
  virtual void ViewEncodingOtherActionExecute();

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
  QAction* EditCopyAction = nullptr;
  QAction* EditCopyMenu = nullptr;
  QAction* EditGotoCaseAction = nullptr;
  QAction* EditGotoCaseMenu = nullptr;
  QAction* EditGotoVariableAction = nullptr;
  QAction* EditFindAction = nullptr;
  QAction* EditFindNextAction = nullptr;
  QAction* EditFindPreviousAction = nullptr;
  QMenu* ViewMenu = nullptr;
  QAction* ViewLabelsAction = nullptr;
  QAction* ViewLabelsMenu = nullptr;
  QAction* ViewCellContentsAction = nullptr;
  QAction* ViewCellContentsMenu = nullptr;
  QMenu* ViewEncodingMenu = nullptr;
  // Sorting and filtering the active data window's view.
  QAction* ViewSortAscendingAction = nullptr;
  QAction* ViewSortDescendingAction = nullptr;
  QAction* ViewSortCasesAction = nullptr;
  QAction* ViewFilterAction = nullptr;
  QAction* ViewShowAllAction = nullptr;
  QAction* ViewEncodingDeclaredAction = nullptr;
  QAction* ViewEncodingOtherAction = nullptr;
  QMenu* AnalyzeMenu = nullptr;
  QAction* AnalyzeFrequenciesAction = nullptr;
  QToolButton* ViewLabelsToolButton = nullptr;
};
