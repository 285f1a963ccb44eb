#include "shell/PLIXMain.h"

#include <QFileInfo>
#include <QMdiSubWindow>
#include <QMenuBar>

#include "dataview/PLIXChildData.h"

#include "foundation/QOVDialogs.h"
#include "foundation/QOVFiles.h"
#include "foundation/QOVLang.h"
#include "shell/PLIXPrefs.h"
#include "shell/PLIXToolbar.h"
#include "shell/QOVRecents.h"
#include "spss/QOVSPSS.h"

TPLIXMainForm::TPLIXMainForm(QWidget* parent) : TQOVAppGUIForm(parent) {
  setObjectName("PLIXMainForm");
  resize(862, 612);

  FileOpenAction = new QAction(this);
  FileOpenAction->setObjectName("FileOpenAction");
  FileOpenAction->setProperty("category", "File");
  FileOpenAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  addAction(FileOpenAction);
  connect(FileOpenAction, &QAction::triggered, this, [this] { FileOpenActionExecute(); });

  EditPrefsAction = new QAction(this);
  EditPrefsAction->setObjectName("EditPrefsAction");
  EditPrefsAction->setProperty("category", "Edit");
  addAction(EditPrefsAction);
  connect(EditPrefsAction, &QAction::triggered, this, [this] { EditPrefsActionExecute(); });

  FileExportAction = new QAction(this);
  FileExportAction->setObjectName("FileExportAction");
  FileExportAction->setProperty("category", "File");
  FileExportAction->setEnabled(false);
  addAction(FileExportAction);
  connect(FileExportAction, &QAction::triggered, this, [this] { FileExportActionExecute(); });

  WindowCascadeAction = new QAction(this);
  WindowCascadeAction->setObjectName("WindowCascadeAction");
  WindowCascadeAction->setProperty("category", "Windows");
  WindowTileHorizAction = new QAction(this);
  WindowTileHorizAction->setObjectName("WindowTileHorizAction");
  WindowTileHorizAction->setProperty("category", "Windows");
  WindowTileVertAction = new QAction(this);
  WindowTileVertAction->setObjectName("WindowTileVertAction");
  WindowTileVertAction->setProperty("category", "Windows");

  MdiArea = new QMdiArea;
  MdiArea->setObjectName("MdiArea");
  SetClientArea(MdiArea);
  connect(MdiArea, &QMdiArea::subWindowActivated, this, [this] { UpdateChildActions(); });
  connect(WindowCascadeAction, &QAction::triggered, MdiArea, &QMdiArea::cascadeSubWindows);
  connect(WindowTileHorizAction, &QAction::triggered, this, [this] { TileWindows(Qt::Horizontal); });
  connect(WindowTileVertAction, &QAction::triggered, this, [this] { TileWindows(Qt::Vertical); });

  FileMenu = menuBar()->addMenu(QString());
  FileMenu->setObjectName("FileMenu");
  connect(FileMenu, &QMenu::aboutToShow, this, [this] { FileMenuClick(); });
  FileMenu->addAction(FileOpenAction);
  FileRecentsMenu = FileMenu->addMenu(QString());
  FileRecentsMenu->setObjectName("FileRecentsMenu");
  // Design-time contents, replaced the first time the File menu opens.
  FileRecentsOrganizeMenu = FileRecentsMenu->addAction(QString());
  FileRecentsOrganizeMenu->setVisible(false);
  FileRecentsBar = FileRecentsMenu->addSeparator();
  FileRecentsBar->setVisible(false);
  FileRecentsNoFilesMenu = FileRecentsMenu->addAction(QString());
  FileRecentsNoFilesMenu->setEnabled(false);
  FileOpenBar = FileMenu->addSeparator();
  FileMenu->addAction(FileExportAction);
  FileMenu->addSeparator();
  FileMenu->addAction(ProgramExitAction);

  EditMenu = menuBar()->addMenu(QString());
  EditMenu->setObjectName("EditMenu");
  EditMenu->addAction(EditPrefsAction);

  WindowMenu = menuBar()->addMenu(QString());
  WindowMenu->setObjectName("WindowMenu");
  WindowMenu->addAction(WindowCascadeAction);
  WindowMenu->addAction(WindowTileHorizAction);
  WindowMenu->addAction(WindowTileVertAction);
  connect(WindowMenu, &QMenu::aboutToShow, this, [this] { WindowMenuClick(); });

  FileRecentsPopupMenu = new QMenu(this);
  FileRecentsPopupMenu->setObjectName("FileRecentsPopupMenu");
  connect(FileRecentsPopupMenu, &QMenu::aboutToShow, this,
          [this] { FileRecentsPopupMenuPopup(FileRecentsPopupMenu); });
}

TPLIXMainForm::~TPLIXMainForm() {
  // The data windows go after this part of the window; their activation changes
  // must not reach it any more.
  MdiArea->disconnect(this);
  for (QMdiSubWindow* window : MdiArea->subWindowList())
    if (auto* form = dynamic_cast<TPLIXChildDataForm*>(window->widget())) form->FileExportAction->disconnect(this);
}

void TPLIXMainForm::SetTexts() {
  TQOVAppGUIForm::SetTexts();
  SetActionTexts(FileOpenAction, "<PLK>&Otwórz...<ENU>&Open...",
                 "<PLK>Otwórz plik|Otwórz istniejący plik<ENU>Open file|Open an existing file");
  FileMenu->setTitle(QText("<PLK>&Plik<ENU>&File"));
  FileMenu->menuAction()->setStatusTip(QText("<PLK>Funkcje obsługi plików<ENU>File handling functions"));
  SetActionTexts(FileRecentsMenu->menuAction(), "<PLK>Ostatni&e<ENU>&Recent",
                 "<PLK>Lista ostatnio otwieranych plików<ENU>A list of recently opened files");
  if (FileRecentsNoFilesMenu) FileRecentsNoFilesMenu->setText(QText("<PLK>[brak plików]<ENU>[no files]"));
  EditMenu->setTitle(QText("<PLK>&Edycja<ENU>&Edit"));
  EditMenu->menuAction()->setStatusTip(QText("<PLK>Funkcje edycyjne<ENU>Editing functions"));
  SetActionTexts(FileExportAction, "<PLK>E&ksportuj...<ENU>Expor&t...",
                 "<PLK>Eksportuj plik do innych formatów<ENU>Export file to other formats");
  WindowMenu->setTitle(QText("<PLK>O&kno<ENU>&Window"));
  WindowMenu->menuAction()->setStatusTip(QText("<PLK>Funkcje obsługujące okna<ENU>Window handling functions"));
  SetActionTexts(WindowCascadeAction, "<PLK>&Kaskada<ENU>&Cascade",
                 "<PLK>Kaskada otwartych okien<ENU>Cascades all open windows");
  SetActionTexts(WindowTileHorizAction, "<PLK>Ułóż p&oziomo<ENU>Tile &horizontally",
                 "<PLK>Rozmieszcza otwarte okna poziomo<ENU>Tiles all open windows horizontally");
  SetActionTexts(WindowTileVertAction, "<PLK>Ułóż p&ionowo<ENU>Tile &vertically",
                 "<PLK>Rozmieszcza otwarte okna pionowo<ENU>Tiles all open windows vertically");
  SetActionTexts(EditPrefsAction, "<PLK>Pre&ferencje...<ENU>Pre&ferences...",
                 "<PLK>Ustawienia preferencji użytkownika<ENU>Set user preferences");
}

bool TPLIXMainForm::AcceptsDroppedFiles() const { return true; }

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
  CreateDataWindow(fileName);
  RecentFileOpened(fileName);
}

void TPLIXMainForm::RequestOpenDocument(const std::string& fileName, bool& stop) {
  stop = false;
  QMdiSubWindow* window = FindChildByFileName(fileName);
  if (!window) {
    OpenDocument(fileName);
    return;
  }
  const QMessageBox::StandardButton answer = ConfirmYesNoCancel(
      "<PLK>Wybrany plik jest już otwarty.\\nPrzejść do jego okna?<ENU>Selected file is already opened.\\nSwitch to "
      "its window?");
  if (answer == QMessageBox::Yes) {
    if (window->isMinimized()) window->showNormal();
    MdiArea->setActiveSubWindow(window);
  } else if (answer == QMessageBox::Cancel) {
    stop = true;
  }
}

QMdiSubWindow* TPLIXMainForm::FindChildByFileName(const std::string& fileName) const {
  const QString wanted = QFileInfo(QString::fromStdString(fileName)).absoluteFilePath();
  for (QMdiSubWindow* window : MdiArea->subWindowList())
    if (auto* form = dynamic_cast<TPLIXChildDataForm*>(window->widget()))
      if (QFileInfo(QString::fromStdString(form->FileName())).absoluteFilePath() == wanted) return window;
  return nullptr;
}

void TPLIXMainForm::CreateDataWindow(const std::string& fileName) {
  TPLIXChildDataForm* form = CreateForm<TPLIXChildDataForm>();
  form->OpenFile(QFileInfo(QString::fromStdString(fileName)).absoluteFilePath().toStdString());
  QMdiSubWindow* window = MdiArea->addSubWindow(form);
  window->setAttribute(Qt::WA_DeleteOnClose);
  connect(form->FileExportAction, &QAction::changed, this, [this] { UpdateChildActions(); });
  // Each new window a step down and right of the one before, as a cascade would put it.
  const QSize size = MdiArea->size() * 3 / 4;
  const int step = 24, steps = qMax(1, qMin(MdiArea->width() - size.width(), MdiArea->height() - size.height()) / step);
  const int n = static_cast<int>((MdiArea->subWindowList().size() - 1) % steps);
  window->setGeometry(QRect(QPoint(n * step, n * step), size));
  window->show();
  MdiArea->setActiveSubWindow(window);
}

void TPLIXMainForm::UpdateChildActions() {
  QMdiSubWindow* active = MdiArea->activeSubWindow();
  auto* form = active ? dynamic_cast<TPLIXChildDataForm*>(active->widget()) : nullptr;
  FileExportAction->setEnabled(form && form->FileExportAction->isEnabled());
  const bool any = !MdiArea->subWindowList().isEmpty();
  WindowCascadeAction->setEnabled(any);
  WindowTileHorizAction->setEnabled(any);
  WindowTileVertAction->setEnabled(any);
}

void TPLIXMainForm::WindowMenuClick() {
  UpdateChildActions();
  // One entry per open window after the commands, the active one checked.
  const QList<QAction*> items = WindowMenu->actions();
  for (QAction* item : items)
    if (item != WindowCascadeAction && item != WindowTileHorizAction && item != WindowTileVertAction) {
      WindowMenu->removeAction(item);
      delete item;
    }
  const QList<QMdiSubWindow*> windows = MdiArea->subWindowList();
  if (windows.isEmpty()) return;
  WindowMenu->addSeparator();
  for (int i = 0; i < windows.size(); ++i) {
    QMdiSubWindow* window = windows[i];
    const QString prefix = i < 9 ? QString("&%1 ").arg(i + 1) : QString("%1 ").arg(i + 1);
    QAction* item = WindowMenu->addAction(prefix + QString(window->windowTitle()).replace('&', "&&"));
    item->setCheckable(true);
    item->setChecked(window == MdiArea->activeSubWindow());
    connect(item, &QAction::triggered, window, [this, window] {
      if (window->isMinimized()) window->showNormal();
      MdiArea->setActiveSubWindow(window);
    });
  }
}

void TPLIXMainForm::TileWindows(Qt::Orientation orientation) {
  QList<QMdiSubWindow*> windows;
  for (QMdiSubWindow* window : MdiArea->subWindowList())
    if (!window->isMinimized()) windows << window;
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

void TPLIXMainForm::FileExportActionExecute() {
  QMdiSubWindow* active = MdiArea->activeSubWindow();
  if (auto* form = active ? dynamic_cast<TPLIXChildDataForm*>(active->widget()) : nullptr)
    form->FileExportAction->trigger();
}

TQOVToolbar_Frame* TPLIXMainForm::CreateToolbarPane() { return CreateForm<TPLIXToolbarPane>(this); }

void TPLIXMainForm::PlaceToolbarPane() {
  TQOVAppGUIForm::PlaceToolbarPane();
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
  UpdateChildActions();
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
