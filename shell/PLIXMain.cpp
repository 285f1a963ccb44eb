#include "shell/PLIXMain.h"

#include <QFileInfo>
#include <QMenuBar>

#include "dataview/PLIXChildData.h"

#include "foundation/QOVDialogs.h"
#include "foundation/QOVFiles.h"
#include "foundation/QOVLang.h"
#include "shell/PLIXPrefs.h"
#include "shell/PLIXToolbar.h"
#include "shell/QOVRecents.h"
#include "spss/QOVSPSS.h"

TPLIXMainForm::TPLIXMainForm(QWidget* parent) : TQOVAppMDIForm(parent) {
  setObjectName("PLIXMainForm");
  resize(862, 612);

  connect(FileOpenAction, &QAction::triggered, this, [this] { FileOpenActionExecute(); });

  EditPrefsAction = new QAction(this);
  EditPrefsAction->setObjectName("EditPrefsAction");
  EditPrefsAction->setProperty("category", "Edit");
  addAction(EditPrefsAction);
  connect(EditPrefsAction, &QAction::triggered, this, [this] { EditPrefsActionExecute(); });

  FileMenu = menuBar()->addMenu(QString());
  FileMenu->setObjectName("FileMenu");
  connect(FileMenu, &QMenu::aboutToShow, this, [this] { FileMenuClick(); });
  FileOpenMenu = AddActionItem(FileMenu, FileOpenAction);
  FileRecentsMenu = FileMenu->addMenu(QString());
  FileRecentsMenu->setObjectName("FileRecentsMenu");
  // Design-time contents, replaced the first time the File menu opens.
  FileRecentsOrganizeMenu = FileRecentsMenu->addAction(QString());
  FileRecentsOrganizeMenu->setVisible(false);
  FileRecentsBar = FileRecentsMenu->addSeparator();
  FileRecentsBar->setVisible(false);
  FileRecentsNoFilesMenu = FileRecentsMenu->addAction(QString());
  FileRecentsNoFilesMenu->setEnabled(false);
  FileExportMenu = AddActionItem(FileMenu, FileExportAction);
  FileOpenBar = AddSeparatorItem(FileMenu);
  FileCloseMenu = AddActionItem(FileMenu, FileCloseAction);
  FileCloseAllMenu = AddActionItem(FileMenu, FileCloseAllAction);
  ProgramExitMenu = AddActionItem(FileMenu, ProgramExitAction);

  EditMenu = menuBar()->addMenu(QString());
  EditMenu->setObjectName("EditMenu");
  EditPrefsMenu = AddActionItem(EditMenu, EditPrefsAction);

  FileRecentsPopupMenu = new QMenu(this);
  FileRecentsPopupMenu->setObjectName("FileRecentsPopupMenu");
  connect(FileRecentsPopupMenu, &QMenu::aboutToShow, this,
          [this] { FileRecentsPopupMenuPopup(FileRecentsPopupMenu); });
}

void TPLIXMainForm::SetTexts() {
  TQOVAppMDIForm::SetTexts();
  FileMenu->setTitle(QText("<PLK>&Plik<ENU>&File"));
  FileMenu->menuAction()->setStatusTip(QText("<PLK>Funkcje obsługi plików<ENU>File handling functions"));
  SetActionTexts(FileRecentsMenu->menuAction(), "<PLK>Ostatni&e<ENU>&Recent",
                 "<PLK>Lista ostatnio otwieranych plików<ENU>A list of recently opened files");
  if (FileRecentsNoFilesMenu) FileRecentsNoFilesMenu->setText(QText("<PLK>[brak plików]<ENU>[no files]"));
  EditMenu->setTitle(QText("<PLK>&Edycja<ENU>&Edit"));
  EditMenu->menuAction()->setStatusTip(QText("<PLK>Funkcje edycyjne<ENU>Editing functions"));
  SetActionTexts(EditPrefsAction, "<PLK>Pre&ferencje...<ENU>Pre&ferences...",
                 "<PLK>Ustawienia preferencji użytkownika<ENU>Set user preferences");
}

void TPLIXMainForm::OpenDocument(const std::string& fileName) {
  if (!FileExists(fileName)) {
    ErrorBox("<PLK>Plik\\n\"%s\"\\nnie istnieje.<ENU>File\\n\"%s\"\\ndoesn't exist.", {fileName});
    return;
  }
  RememberFolder(fileName);
  if (!IsSpssFile(fileName)) {
    ErrorBox("<PLK>Plik\\n\"%s\"\\nnie jest plikiem danych SPSSa.<ENU>File\\n\"%s\"\\nis not an SPSS data file.",
             {fileName});
    return;
  }
  // The window registers itself with this one while it is made.
  TPLIXChildDataForm* form = CreateForm<TPLIXChildDataForm>();
  form->OpenFile(QFileInfo(QString::fromStdString(fileName)).absoluteFilePath().toStdString());
  RecentFileOpened(form->FileName());
}

TQOVToolbar_Frame* TPLIXMainForm::CreateToolbarPane() { return CreateForm<TPLIXToolbarPane>(this); }

void TPLIXMainForm::PlaceToolbarPane() {
  TQOVAppMDIForm::PlaceToolbarPane();
  if (auto* pane = dynamic_cast<TPLIXToolbarPane*>(ToolbarPane)) {
    BindToolButton(pane->FileOpenToolButton, FileOpenAction);
    pane->FileOpenToolButton->setMenu(FileRecentsPopupMenu);
  }
}

void TPLIXMainForm::FileOpenActionExecute() {
  std::string filter;
  BuildFilter({ResolveText("<PLK>Pliki danych SPSS<ENU>SPSS data files")}, {ExtToMask(".sav")}, filter, true);
  std::vector<std::string> files;
  if (!OpenFileDialog(ResolveText("<PLK>Otwórz plik<ENU>Open file"), filter, "", "", nullptr, &files, nullptr,
                      ofAllowMultiSelect | ofPathMustExist | ofFileMustExist))
    return;
  for (const std::string& file : files) {
    bool stop = false;
    RequestOpenDocument(file, stop);
    if (stop) break;
  }
}

void TPLIXMainForm::FileMenuClick() {
  UpdateWindowActions();
  if (!Recents) return;
  Recents->BuildMenu(FileRecentsMenu, 0, [this](QAction* item) { RecentItemClick(item); });
  FileRecentsOrganizeMenu = FileRecentsBar = FileRecentsNoFilesMenu = nullptr;
}

void TPLIXMainForm::FileRecentsPopupMenuPopup(QMenu* sender) {
  if (sender) sender->clear();
  if (Recents && sender) Recents->BuildMenu(sender, 0, [this](QAction* item) { RecentItemClick(item); });
}

void TPLIXMainForm::EditPrefsActionExecute() {
  if (ShowModalDialog<TPLIXPrefsDialogForm>(this) != QDialog::Accepted) return;
  const std::string& chosen = ChosenLanguage();
  if (chosen != LangManager().Language() && IsLanguageAvailable(chosen)) LangManager().SetLanguage(chosen);
  Retranslate();
}
