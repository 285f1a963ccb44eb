/*
 * Builds the main window's menus, tool bar extras and commands, and passes most Edit, View and
 * Analyze commands on to the active data window. The constructor makes every menu and action with
 * an empty caption, and SetTexts gives each its text in the current language. The File menu's
 * Recent submenu and the open button's drop-down are filled from Recents each time they open. The
 * value labels choice, the remembered export choices and the chosen file encodings are read and
 * written under SettingsKey. LoadSettings hands the labels choice to every data window already
 * open.
 */
#include "shell/PLIXMain.h"

#include <QFileInfo>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

#include "dataview/PLIXAskText.h"
#include "dataview/PLIXChildData.h"
#include "export/PLIXExportDialog.h"

#include "foundation/QOVDialogs.h"
#include "foundation/QOVFiles.h"
#include "foundation/QOVLang.h"
#include "foundation/QOVRegistry.h"
#include "shell/PLIXApp.h"
#include "shell/PLIXPrefs.h"
#include "shell/PLIXToolbar.h"
#include "shell/QOVRecents.h"
#include "spss/KUVPortable.h"
#include "spss/QOVSPSS.h"

// FileOpenAction, FileExportAction, FileCloseAction, FileCloseAllAction and ProgramExitAction are
// used here but not made here, so the base form must have made them before this body runs. Every
// caption stays empty until SetTexts runs, and SetTexts expects all the objects made below to
// exist.
TPLIXMainForm::TPLIXMainForm(QWidget* parent) : TQOVAppMDIForm(parent) {
  setObjectName("PLIXMainForm");
  resize(862, 612);

  // The lambda calls the virtual method, so a subclass's override of FileOpenActionExecute is the
  // one that runs.
  connect(FileOpenAction, &QAction::triggered, this, [this] { FileOpenActionExecute(); });

  EditPrefsAction = new QAction(this);
  EditPrefsAction->setObjectName("EditPrefsAction");
  EditPrefsAction->setProperty("category", "Edit");
  // Added to the window as well as to a menu, so the action belongs to the window itself and not
  // only to its menu item.
  addAction(EditPrefsAction);
  connect(EditPrefsAction, &QAction::triggered, this, [this] { EditPrefsActionExecute(); });

  FileMenu = menuBar()->addMenu(QString());
  FileMenu->setObjectName("FileMenu");
  // Each opening of the File menu rebuilds the Recent submenu from Recents through FileMenuClick.
  connect(FileMenu, &QMenu::aboutToShow, this, [this] { FileMenuClick(); });
  FileOpenMenu = AddActionItem(FileMenu, FileOpenAction);
  FileRecentsMenu = FileMenu->addMenu(QString());
  FileRecentsMenu->setObjectName("FileRecentsMenu");
  // Design-time contents, replaced the first time the File menu opens.
  FileRecentsOrganizeMenu = FileRecentsMenu->addAction(QString());
  // These placeholders remain only until Recents first fills the submenu; FileMenuClick then
  // clears their pointers.
  FileRecentsOrganizeMenu->setVisible(false);
  FileRecentsBar = FileRecentsMenu->addSeparator();
  FileRecentsBar->setVisible(false);
  FileRecentsNoFilesMenu = FileRecentsMenu->addAction(QString());
  // Disabled because it only reports an empty list. SetTexts tests this pointer for null, because
  // FileMenuClick clears it.
  FileRecentsNoFilesMenu->setEnabled(false);
  FileExportMenu = AddActionItem(FileMenu, FileExportAction);
  FileOpenBar = AddSeparatorItem(FileMenu);
  FileCloseMenu = AddActionItem(FileMenu, FileCloseAction);
  FileCloseAllMenu = AddActionItem(FileMenu, FileCloseAllAction);
  ProgramExitMenu = AddActionItem(FileMenu, ProgramExitAction);

  // Copy and Go to case are the active data window's: enabled while it has
  // cells to act on, disabled without one.
  EditCopyAction = NewProxy("EditCopyAction");
  EditCopyAction->setProperty("category", "Edit");
  // QKeySequence::Copy is the platform's standard copy key, Ctrl+C on Linux desktops.
  EditCopyAction->setShortcut(QKeySequence::Copy);
  EditGotoCaseAction = NewProxy("EditGotoCaseAction");
  EditGotoCaseAction->setProperty("category", "Edit");
  EditGotoCaseAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
  // The active data window's find bar and Go to variable.
  EditFindAction = NewProxy("EditFindAction");
  EditFindAction->setProperty("category", "Edit");
  EditFindAction->setShortcut(QKeySequence::Find);
  EditFindNextAction = NewProxy("EditFindNextAction");
  EditFindNextAction->setProperty("category", "Edit");
  // F3 and Shift+F3 step forward and back through the cells that hold the text typed into the find
  // bar.
  EditFindNextAction->setShortcut(QKeySequence(Qt::Key_F3));
  EditFindPreviousAction = NewProxy("EditFindPreviousAction");
  EditFindPreviousAction->setProperty("category", "Edit");
  EditFindPreviousAction->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));
  EditGotoVariableAction = NewProxy("EditGotoVariableAction");
  EditGotoVariableAction->setProperty("category", "Edit");
  EditGotoVariableAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G));
  // The whole text of the active window's current cell.
  ViewCellContentsAction = NewProxy("ViewCellContentsAction");
  ViewCellContentsAction->setProperty("category", "Views");
  // A plain checkable action rather than a proxy: the choice belongs to the main window and
  // applies to every data window. It starts from the shared DataWindowsShowLabels value, which
  // LoadSettings overwrites later.
  ViewLabelsAction = new QAction(this);
  ViewLabelsAction->setObjectName("ViewLabelsAction");
  ViewLabelsAction->setProperty("category", "Views");
  ViewLabelsAction->setCheckable(true);
  ViewLabelsAction->setChecked(DataWindowsShowLabels());
  addAction(ViewLabelsAction);
  connect(ViewLabelsAction, &QAction::triggered, this, [this] { ViewLabelsActionExecute(); });

  EditMenu = menuBar()->addMenu(QString());
  EditMenu->setObjectName("EditMenu");
  EditCopyMenu = AddActionItem(EditMenu, EditCopyAction);
  EditGotoCaseMenu = AddActionItem(EditMenu, EditGotoCaseAction);
  AddActionItem(EditMenu, EditGotoVariableAction);
  AddSeparatorItem(EditMenu);
  AddActionItem(EditMenu, EditFindAction);
  AddActionItem(EditMenu, EditFindNextAction);
  AddActionItem(EditMenu, EditFindPreviousAction);
  AddSeparatorItem(EditMenu);
  EditPrefsMenu = AddActionItem(EditMenu, EditPrefsAction);

  ViewMenu = menuBar()->addMenu(QString());
  ViewMenu->setObjectName("ViewMenu");
  ViewLabelsMenu = AddActionItem(ViewMenu, ViewLabelsAction);
  ViewCellContentsMenu = AddActionItem(ViewMenu, ViewCellContentsAction);
  AddSeparatorItem(ViewMenu);
  // Each pair holds the address of a member pointer and an object name. The loop stores a new
  // proxy into that member and adds it to the View menu in the listed order, so the order here is
  // the menu's order.
  for (auto [action, name] : {std::pair{&ViewSortAscendingAction, "ViewSortAscendingAction"},
                              {&ViewSortDescendingAction, "ViewSortDescendingAction"},
                              {&ViewSortCasesAction, "ViewSortCasesAction"},
                              {&ViewFilterAction, "ViewFilterAction"},
                              {&ViewShowAllAction, "ViewShowAllAction"}}) {
    *action = NewProxy(name);
    (*action)->setProperty("category", "Views");
    AddActionItem(ViewMenu, *action);
  }
  AddSeparatorItem(ViewMenu);
  ViewEncodingMenu = ViewMenu->addMenu(QString());
  ViewEncodingMenu->setObjectName("ViewEncodingMenu");
  // Each opening refreshes the first entry's caption and moves the check mark to the encoding the
  // active window uses.
  connect(ViewEncodingMenu, &QMenu::aboutToShow, this, [this] { ViewEncodingMenuPopup(); });
  ViewEncodingDeclaredAction = ViewEncodingMenu->addAction(QString());
  ViewEncodingDeclaredAction->setObjectName("ViewEncodingDeclaredAction");
  ViewEncodingDeclaredAction->setCheckable(true);
  // An empty name is passed through to the window's ChooseEncoding for the file's own declared
  // encoding.
  connect(ViewEncodingDeclaredAction, &QAction::triggered, this, [this] { ChooseEncoding(std::string()); });
  ViewEncodingMenu->addSeparator();
  // Each item keeps its encoding name in its data, which ViewEncodingMenuPopup compares with the
  // encoding in use. The lambda captures the name by copy, so it stays valid after the loop ends.
  for (const std::string& name : CommonEncodings()) {
    QAction* item = ViewEncodingMenu->addAction(QString::fromStdString(name));
    item->setCheckable(true);
    item->setData(QString::fromStdString(name));
    connect(item, &QAction::triggered, this, [this, name] { ChooseEncoding(name); });
  }
  ViewEncodingMenu->addSeparator();
  // Not checkable: a name typed through it never gets a check mark, even while it is in use.
  ViewEncodingOtherAction = ViewEncodingMenu->addAction(QString());
  ViewEncodingOtherAction->setObjectName("ViewEncodingOtherAction");
  connect(ViewEncodingOtherAction, &QAction::triggered, this, [this] { ViewEncodingOtherActionExecute(); });

  // Frequencies of the active data window's selected columns.
  AnalyzeFrequenciesAction = NewProxy("AnalyzeFrequenciesAction");
  AnalyzeFrequenciesAction->setProperty("category", "Analyze");
  AnalyzeMenu = menuBar()->addMenu(QString());
  AnalyzeMenu->setObjectName("AnalyzeMenu");
  AddActionItem(AnalyzeMenu, AnalyzeFrequenciesAction);

  // Owned by the window and attached as the open button's drop-down in PlaceToolbarPane. It is
  // emptied and refilled each time it opens.
  FileRecentsPopupMenu = new QMenu(this);
  FileRecentsPopupMenu->setObjectName("FileRecentsPopupMenu");
  connect(FileRecentsPopupMenu, &QMenu::aboutToShow, this,
          [this] { FileRecentsPopupMenuPopup(FileRecentsPopupMenu); });
}

// The base texts come first. Each caption carries its Polish and English forms between language
// markers, and QText and SetActionTexts resolve them to the language in force.
void TPLIXMainForm::SetTexts() {
  TQOVAppMDIForm::SetTexts();
  FileMenu->setTitle(QText("<PLK>&Plik<ENU>&File"));
  FileMenu->menuAction()->setStatusTip(QText("<PLK>Funkcje obsługi plików<ENU>File handling functions"));
  SetActionTexts(FileRecentsMenu->menuAction(), "<PLK>Ostatni&e<ENU>&Recent",
                 "<PLK>Lista ostatnio otwieranych plików<ENU>A list of recently opened files");
  // This pointer is null once FileMenuClick has let Recents build the submenu.
  if (FileRecentsNoFilesMenu) FileRecentsNoFilesMenu->setText(QText("<PLK>[brak plików]<ENU>[no files]"));
  EditMenu->setTitle(QText("<PLK>&Edycja<ENU>&Edit"));
  EditMenu->menuAction()->setStatusTip(QText("<PLK>Funkcje edycyjne<ENU>Editing functions"));
  SetActionTexts(EditCopyAction, "<PLK>&Kopiuj<ENU>&Copy",
                 "<PLK>Kopiuje zaznaczone komórki do schowka<ENU>Copies the selected cells to the clipboard");
  SetActionTexts(EditGotoCaseAction, "<PLK>&Przejdź do przypadku...<ENU>&Go to case...",
                 "<PLK>Przechodzi do przypadku o podanym numerze<ENU>Moves to the case of the given number");
  SetActionTexts(EditGotoVariableAction, "<PLK>Przejdź do z&miennej...<ENU>Go to v&ariable...",
                 "<PLK>Przechodzi do kolumny zmiennej o podanej nazwie lub etykiecie<ENU>Moves to the column of the "
                 "variable of the given name or label");
  SetActionTexts(EditFindAction, "<PLK>&Znajdź...<ENU>F&ind...",
                 "<PLK>Szuka tekstu w wartościach (pasek nad siatką)<ENU>Finds a text among the values (a bar "
                 "above the grid)");
  SetActionTexts(EditFindNextAction, "<PLK>Znajdź &następny<ENU>Find &next",
                 "<PLK>Przechodzi do następnej komórki z szukanym tekstem<ENU>Moves to the next cell holding the text");
  SetActionTexts(EditFindPreviousAction, "<PLK>Znajdź p&oprzedni<ENU>Find pre&vious",
                 "<PLK>Przechodzi do poprzedniej komórki z szukanym tekstem<ENU>Moves to the previous cell holding "
                 "the text");
  ViewMenu->setTitle(QText("<PLK>&Widok<ENU>&View"));
  ViewMenu->menuAction()->setStatusTip(QText("<PLK>Sposób pokazywania danych<ENU>How the data is shown"));
  SetActionTexts(ViewLabelsAction, "<PLK>&Etykiety wartości<ENU>Value &labels",
                 "<PLK>Etykiety wartości|Pokazuje etykiety wartości zamiast wartości<ENU>Value labels|Shows value "
                 "labels in place of the values");
  SetActionTexts(ViewCellContentsAction, "<PLK>&Zawartość komórki<ENU>Cell &contents",
                 "<PLK>Pokazuje cały tekst bieżącej komórki, do przeczytania i skopiowania<ENU>Shows the whole text of "
                 "the current cell, to read and to copy");
  SetActionTexts(ViewSortAscendingAction, "<PLK>Sortuj &rosnąco<ENU>Sort &ascending",
                 "<PLK>Sortuje przypadki rosnąco według zmiennej bieżącej komórki<ENU>Sorts the cases ascending by "
                 "the current cell's variable");
  SetActionTexts(ViewSortDescendingAction, "<PLK>Sortuj &malejąco<ENU>Sort &descending",
                 "<PLK>Sortuje przypadki malejąco według zmiennej bieżącej komórki<ENU>Sorts the cases descending by "
                 "the current cell's variable");
  SetActionTexts(ViewSortCasesAction, "<PLK>&Sortuj przypadki...<ENU>&Sort cases...",
                 "<PLK>Sortuje przypadki według kilku zmiennych<ENU>Sorts the cases by several variables");
  SetActionTexts(ViewFilterAction, "<PLK>&Filtruj przypadki...<ENU>&Filter cases...",
                 "<PLK>Pokazuje tylko przypadki spełniające warunek<ENU>Shows only the cases that meet a condition");
  SetActionTexts(ViewShowAllAction, "<PLK>Pokaż &wszystkie przypadki<ENU>Sh&ow all cases",
                 "<PLK>Usuwa filtr i sortowanie: wszystkie przypadki w kolejności pliku<ENU>Clears the filter and the "
                 "sort: every case in file order");
  // A submenu has no action of its own to name, so its caption and hint are set through its
  // menuAction.
  SetActionTexts(ViewEncodingMenu->menuAction(), "<PLK>&Kodowanie<ENU>&Encoding",
                 "<PLK>Czyta teksty pliku w innym kodowaniu<ENU>Reads the file's texts in another encoding");
  // This is the caption shown when no file is loaded; ViewEncodingMenuPopup replaces it, with the
  // file's encoding name, each time the menu opens.
  SetActionTexts(ViewEncodingDeclaredAction, "<PLK>&Zadeklarowane w pliku<ENU>&Declared by the file",
                 "<PLK>Kodowanie zapisane w pliku<ENU>The encoding the file declares");
  SetActionTexts(ViewEncodingOtherAction, "<PLK>&Inne...<ENU>&Other...",
                 "<PLK>Dowolne kodowanie znane systemowi (iconv)<ENU>Any encoding the system knows (iconv)");
  AnalyzeMenu->setTitle(QText("<PLK>&Analiza<ENU>&Analyze"));
  AnalyzeMenu->menuAction()->setStatusTip(QText("<PLK>Zestawienia zmiennych<ENU>Summaries of variables"));
  SetActionTexts(AnalyzeFrequenciesAction, "<PLK>&Częstości...<ENU>&Frequencies...",
                 "<PLK>Tabela częstości, statystyki i wykres zaznaczonych zmiennych<ENU>The frequency table, "
                 "statistics and a chart of the selected variables");
  SetActionTexts(EditPrefsAction, "<PLK>Pre&ferencje...<ENU>Pre&ferences...",
                 "<PLK>Ustawienia preferencji użytkownika<ENU>Set user preferences");
  // SetTexts also runs again after the form widened its menus (the Window menu is built late).
  for (QMenu* menu : {EditMenu, ViewMenu, ViewEncodingMenu}) WidenMenuCaptions(menu);
}

// The existence check comes before RememberFolder, so the folder of a missing file is not
// remembered. A file that exists but fails both type checks still has its folder remembered.
void TPLIXMainForm::OpenDocument(const std::string& fileName) {
  if (!FileExists(fileName)) {
    ErrorBox("<PLK>Plik\\n\"%s\"\\nnie istnieje.<ENU>File\\n\"%s\"\\ndoesn't exist.", {fileName});
    return;
  }
  RememberFolder(fileName);
  if (!IsSpssFile(fileName) && !IsPortableFile(fileName)) {
    ErrorBox("<PLK>Plik\\n\"%s\"\\nnie jest plikiem danych SPSSa.<ENU>File\\n\"%s\"\\nis not an SPSS data file.",
             {fileName});
    return;
  }
  // The window registers itself with this one while it is made.
  TPLIXChildDataForm* form = CreateForm<TPLIXChildDataForm>();
  // The path is made absolute, so the window and the recent list hold the same full name whatever
  // the working folder. The recent list takes the name from the window after OpenFile, not the
  // name as given.
  form->OpenFile(QFileInfo(QString::fromStdString(fileName)).absoluteFilePath().toStdString());
  RecentFileOpened(form->FileName());
}

namespace {

// A tag with a letter: the values give way to their labels.
QIcon ValueLabelsIcon(QSize size) {
  QPixmap picture(size);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  // The tag spans the full width less 1.5 px on each side, and the middle 60% of the height. At
  // 16×16 the tag runs from (1.5, 3.2) to (14.5, 12.8), which is 9.6 px high.
  const QRectF tag = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(1.5, size.height() * 0.2, -1.5, -size.height() * 0.2);
  painter.setPen(QPen(QColor(0x30, 0x50, 0x90), 1.2));
  painter.setBrush(QColor(0xfc, 0xe8, 0x9a));
  painter.drawRoundedRect(tag, 2.5, 2.5);
  QFont font = painter.font();
  font.setBold(true);
  // The font is 80% of the tag height but at least 7 px. At 16 px the tag height gives 9.6 × 0.8 =
  // 7.68, truncated to 7. At 24 px it gives 14.4 × 0.8 = 11.52, so 11.
  font.setPixelSize(std::max(7, static_cast<int>(tag.height() * 0.8)));
  painter.setFont(font);
  painter.setPen(QColor(0x20, 0x20, 0x20));
  painter.drawText(tag, Qt::AlignCenter, QStringLiteral("Ab"));
  // Painting is finished before the pixmap goes into the icon, so the icon holds the completed
  // picture.
  painter.end();
  return QIcon(picture);
}

}  // namespace

// Replaces the base pane with the product's own, the pane that carries the open button.
TQOVToolbar_Frame* TPLIXMainForm::CreateToolbarPane() { return CreateForm<TPLIXToolbarPane>(this); }

// The base places the pane first and sets ToolbarPane. The extras are added only when that pane is
// a TPLIXToolbarPane, so any other pane gets no open-button drop-down and no labels button.
void TPLIXMainForm::PlaceToolbarPane() {
  TQOVAppMDIForm::PlaceToolbarPane();
  if (auto* pane = dynamic_cast<TPLIXToolbarPane*>(ToolbarPane)) {
    BindToolButton(pane->FileOpenToolButton, FileOpenAction);
    // The pane set this button to MenuButtonPopup: a click runs FileOpenAction, and the arrow
    // opens the recent files.
    pane->FileOpenToolButton->setMenu(FileRecentsPopupMenu);
    ViewLabelsToolButton = new QToolButton(pane->ToolBar);
    ViewLabelsToolButton->setObjectName("ViewLabelsToolButton");
    ViewLabelsToolButton->setAutoRaise(true);
    // The button is made here rather than in the pane because it needs ViewLabelsAction. Its icon
    // is drawn at the tool bar's icon size, so it matches the image list's icons.
    ViewLabelsToolButton->setIcon(ValueLabelsIcon(pane->ToolBar->iconSize()));
    BindToolButton(ViewLabelsToolButton, ViewLabelsAction);
    pane->ToolBar->addWidget(ViewLabelsToolButton);
  }
}

// Opens every chosen file in the order the dialog returned them. A cancelled dialog opens nothing.
void TPLIXMainForm::FileOpenActionExecute() {
  std::vector<std::string> files;
  if (!OpenFileDialog(ResolveText("<PLK>Otwórz plik<ENU>Open file"), DataFilesFilter(), "", "", nullptr, &files, nullptr,
                      ofAllowMultiSelect | ofPathMustExist | ofFileMustExist))
    return;
  for (const std::string& file : files) {
    bool stop = false;
    RequestOpenDocument(file, stop);
    // RequestOpenDocument can set stop, and then the files after this one are not opened.
    if (stop) break;
  }
}

// Window actions are brought up to date before the menu shows. Without Recents, the placeholders
// stay and show the disabled "no files" entry.
void TPLIXMainForm::FileMenuClick() {
  UpdateWindowActions();
  if (!Recents) return;
  Recents->BuildMenu(FileRecentsMenu, 0, [this](QAction* item) { RecentItemClick(item); });
  // The placeholders have been replaced by BuildMenu, so their pointers are cleared, and SetTexts
  // and later code no longer touch them.
  FileRecentsOrganizeMenu = FileRecentsBar = FileRecentsNoFilesMenu = nullptr;
}

void TPLIXMainForm::FileRecentsPopupMenuPopup(QMenu* sender) {
  // The menu is cleared on every opening, so the entries from one opening never pile up on the
  // next. Without Recents it stays empty.
  if (sender) sender->clear();
  if (Recents && sender) Recents->BuildMenu(sender, 0, [this](QAction* item) { RecentItemClick(item); });
}

void TPLIXMainForm::EditPrefsActionExecute() {
  // A cancelled dialog changes nothing.
  if (ShowModalDialog<TPLIXPrefsDialogForm>(this) != QDialog::Accepted) return;
  const std::string& chosen = ChosenLanguage();
  // The language is switched only when it differs from the current one and is available.
  // Retranslate runs in either case after the dialog is accepted.
  if (chosen != LangManager().Language() && IsLanguageAvailable(chosen)) LangManager().SetLanguage(chosen);
  Retranslate();
}

// The base settings are loaded first. Keys are opened without being created: a missing Views key
// leaves labels off. A missing Export key leaves the export choices as they were.
void TPLIXMainForm::LoadSettings(IQOVRegistry& registry) {
  TQOVAppMDIForm::LoadSettings(registry);
  bool labels = false;
  if (registry.OpenKey(SettingsKey(), "Views", false)) {
    TQOVKeyCloser closer(registry);
    labels = registry.ReadBool("ValueLabels", false);
  }
  if (registry.OpenKey(SettingsKey(), "Export", false)) {
    TQOVKeyCloser closer(registry);
    RememberedExportChoices().DatesAsText = registry.ReadBool("DatesAsText", false);
    RememberedExportChoices().TextAsUtf8 = registry.ReadBool("TextAsUtf8", false);
    RememberedExportChoices().Folder = registry.ReadString("Folder", "");
    RememberedExportChoices().ValuesAsShown = registry.ReadBool("ValuesAsShown", false);
    RememberedExportChoices().NumbersInFull = registry.ReadBool("NumbersInFull", false);
    // The stored names XlsxLabelsRow and XlsxValueLabels differ from the field names, and
    // SaveSettings writes the same names. Renaming either side loses the values saved before.
    RememberedExportChoices().LabelsRow = registry.ReadBool("XlsxLabelsRow", false);
    RememberedExportChoices().ValueLabels = registry.ReadBool("XlsxValueLabels", false);
  }
  ChosenFileEncodings().Load(registry, SettingsKey());
  // The shared value, the check mark and every data window already open are all set, so windows
  // opened before the settings were read show the same as those opened after.
  DataWindowsShowLabels() = labels;
  ViewLabelsAction->setChecked(labels);
  for (TQOVChildMDIForm* child : ChildForms())
    if (auto* form = dynamic_cast<TPLIXChildDataForm*>(child)) form->ShowLabels(labels);
}

// The maker's name is translated to English ("enu") whatever the user's language, so the key does
// not change when the language does. With the product name "QOV Tabulix" this gives
// "Software\Tabulix developers\QOV Tabulix\".
std::string TPLIXMainForm::SettingsKey() const {
  std::string company;
  LangManager().TranslateTo(TPLIXApp::kCompanyName, "enu", false, company);
  return "Software\\" + company + "\\" + ProductInfo(aiProductName) + "\\";
}

// This is the counterpart of LoadSettings under the same key and value names, but here the keys
// are created when missing. The labels choice is read from the action's check mark.
void TPLIXMainForm::SaveSettings(IQOVRegistry& registry) {
  TQOVAppMDIForm::SaveSettings(registry);
  if (registry.OpenKey(SettingsKey(), "Views", true)) {
    TQOVKeyCloser closer(registry);
    registry.WriteBool("ValueLabels", ViewLabelsAction->isChecked());
  }
  if (registry.OpenKey(SettingsKey(), "Export", true)) {
    TQOVKeyCloser closer(registry);
    registry.WriteBool("DatesAsText", RememberedExportChoices().DatesAsText);
    registry.WriteBool("TextAsUtf8", RememberedExportChoices().TextAsUtf8);
    registry.WriteString("Folder", RememberedExportChoices().Folder);
    registry.WriteBool("ValuesAsShown", RememberedExportChoices().ValuesAsShown);
    registry.WriteBool("NumbersInFull", RememberedExportChoices().NumbersInFull);
    registry.WriteBool("XlsxLabelsRow", RememberedExportChoices().LabelsRow);
    registry.WriteBool("XlsxValueLabels", RememberedExportChoices().ValueLabels);
  }
  ChosenFileEncodings().Save(registry, SettingsKey());
}

// Null both when no child is active and when the active child is not a data window.
TPLIXChildDataForm* TPLIXMainForm::ActiveDataForm() const {
  return dynamic_cast<TPLIXChildDataForm*>(ActiveChildForm());
}

// Qt has already toggled the check mark when triggered fires, so it holds the new choice. Storing
// it in the shared value makes data windows opened later start the same way.
void TPLIXMainForm::ViewLabelsActionExecute() {
  const bool show = ViewLabelsAction->isChecked();
  DataWindowsShowLabels() = show;
  for (TQOVChildMDIForm* child : ChildForms())
    if (auto* form = dynamic_cast<TPLIXChildDataForm*>(child)) form->ShowLabels(show);
}

// Examples: if the file declares CP1250 and uses CP1250, the first entry is checked, and the found
// flag keeps CP1250 in the list unchecked. If it declares UTF-8 but uses CP852, the CP852 entry is
// checked if the list has one; otherwise nothing is checked. If the declared name is empty, the
// first entry is checked whatever is in use.
void TPLIXMainForm::ViewEncodingMenuPopup() {
  TPLIXChildDataForm* form = ActiveDataForm();
  // Loaded means that there is an active data window and that window holds a document. Without
  // one, every entry is disabled and unchecked.
  const bool loaded = form && form->Document;
  const std::string used = loaded ? form->UsedEncoding() : std::string();
  const std::string declared = loaded ? form->Document->Dictionary().DeclaredEncoding : std::string();
  // The first entry names what it stands for; a guess is not passed off as the file's word.
  if (!loaded)
    SetActionTexts(ViewEncodingDeclaredAction, "<PLK>&Zadeklarowane w pliku<ENU>&Declared by the file",
                   "<PLK>Kodowanie zapisane w pliku<ENU>The encoding the file declares");
  else if (form->Document->Dictionary().EncodingAssumed)
    SetActionTexts(ViewEncodingDeclaredAction,
                   FillMarkers(ResolveText("<PLK>&Przyjęte: %s (plik nie deklaruje kodowania)<ENU>&Assumed: %s (the "
                                          "file declares none)"),
                              {declared}),
                   FillMarkers(ResolveText("<PLK>Plik nie deklaruje kodowania; przyjęto %s<ENU>The file declares no "
                                          "encoding; %s is assumed"),
                              {declared}));
  else
    SetActionTexts(ViewEncodingDeclaredAction,
                   FillMarkers(ResolveText("<PLK>&Zadeklarowane w pliku: %s<ENU>&Declared by the file: %s"), {declared}),
                   ResolveText("<PLK>Kodowanie zapisane w pliku<ENU>The encoding the file declares"));
  WidenMenuCaptions(ViewEncodingMenu);
  bool found = false;
  // Separators are skipped. The found flag lets at most one entry be checked, and it is the first
  // match in menu order.
  for (QAction* item : ViewEncodingMenu->actions()) {
    if (item->isSeparator()) continue;
    item->setEnabled(loaded);
    // The Other entry is enabled with the rest but never checked.
    if (item == ViewEncodingOtherAction) continue;
    if (item == ViewEncodingDeclaredAction) {
      item->setChecked(loaded && (used == declared || declared.empty()) && !found);
      found = found || item->isChecked();
      continue;
    }
    // The comparison ignores case, so an encoding in use named "cp852" still checks the list's
    // "CP852".
    const bool same = loaded && !found && QString::fromStdString(used).compare(item->data().toString(), Qt::CaseInsensitive) == 0;
    item->setChecked(same);
    found = found || same;
  }
}

// Without an active data window the choice is dropped.
void TPLIXMainForm::ChooseEncoding(const std::string& encoding) {
  TPLIXChildDataForm* form = ActiveDataForm();
  if (!form) return;
  form->ChooseEncoding(encoding);
}

// Nothing is asked without an active window holding a document. The question starts from the
// encoding in use. A cancelled question changes nothing, and the typed name is passed to the
// window unchecked.
void TPLIXMainForm::ViewEncodingOtherActionExecute() {
  TPLIXChildDataForm* form = ActiveDataForm();
  if (!form || !form->Document) return;
  QString answer = QString::fromStdString(form->UsedEncoding());
  if (!AskText(this, "<PLK>Kodowanie<ENU>Encoding",
               "<PLK>&Nazwa kodowania (np. CP852, KOI8-R):<ENU>Encoding &name (e.g. CP852, KOI8-R):", answer))
    return;
  form->ChooseEncoding(answer.toStdString());
}
