/*
 * Builds the preferences dialog from a tabbed master pane, where each tab sheet wraps one detail
 * pane, and adds the language page. The chosen language and the last page shown live in file-level
 * variables, so they outlast each dialog for the rest of the run. On accept the dialog asks every
 * preference page to apply its choices before the base accept handling runs. On destroy it stores
 * the active tab, and on its first show it brings that tab back.
 */
#include "shell/QOVPrefsDialog.h"

#include <QVBoxLayout>

#include "foundation/QOVLang.h"
#include "foundation/QOVStrings.h"

namespace {

// Empty until the preferences are first accepted.
std::string gChosenLanguage;
int gLastPrefsPage = 0;

}  // namespace

const std::string& ChosenLanguage() { return gChosenLanguage; }
void SetChosenLanguage(std::string code) { gChosenLanguage = std::move(code); }
int LastPrefsPage() { return gLastPrefsPage; }
void SetLastPrefsPage(int index) { gLastPrefsPage = index; }

// ---- Detail panes ----

TQOVDetailPane::TQOVDetailPane(QWidget* parent) : TQOVPaneForm(parent) {}
std::string TQOVDetailPane::Title() const { return {}; }
// The master calls this on every tab change; subclasses react through DetailActivated.
void TQOVDetailPane::Activate() { DetailActivated(); }

// ---- Master panes ----

void TQOVMasterPane::Retranslate() {
  // Retranslates the pane itself, then each detail it holds.
  TQOVPaneForm::Retranslate();
  for (int i = 0; i < DetailCount(); ++i)
    if (TQOVDetailPane* detail = Detail(i)) detail->Retranslate();
}

TQOVMasterTabSheet::TQOVMasterTabSheet(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  // A 4-pixel margin around the one detail pane the sheet shows.
  layout->setContentsMargins(4, 4, 4, 4);
}

TQOVMasterTabsPane::TQOVMasterTabsPane(QWidget* parent) : TQOVMasterPane(parent) {
  setObjectName("MasterTabsPane");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  DetailPageControl = new QTabWidget(this);
  DetailPageControl->setObjectName("DetailPageControl");
  layout->addWidget(DetailPageControl);
  // Each tab change activates the detail on the new tab.
  connect(DetailPageControl, &QTabWidget::currentChanged, this, [this] { DetailPageControlChange(); });
}

void TQOVMasterTabsPane::Retranslate() {
  TQOVMasterPane::Retranslate();
  // The tabs follow the language with their panes.
  for (int i = 0; i < DetailCount(); ++i)
    if (TQOVDetailPane* detail = Detail(i)) DetailPageControl->setTabText(i, QString::fromStdString(detail->Title()));
}

TQOVDetailPane* TQOVMasterTabsPane::ActiveDetail() const {
  // Only sheets carry a detail; any other current widget, or none, gives null.
  auto* sheet = dynamic_cast<TQOVMasterTabSheet*>(DetailPageControl->currentWidget());
  return sheet ? sheet->Detail : nullptr;
}

int TQOVMasterTabsPane::ActiveIndex() const { return DetailPageControl->currentIndex(); }
void TQOVMasterTabsPane::SetActiveIndex(int index) { DetailPageControl->setCurrentIndex(index); }
int TQOVMasterTabsPane::DetailCount() const { return DetailPageControl->count(); }

TQOVDetailPane* TQOVMasterTabsPane::Detail(int index) const {
  auto* sheet = dynamic_cast<TQOVMasterTabSheet*>(DetailPageControl->widget(index));
  return sheet ? sheet->Detail : nullptr;
}

void TQOVMasterTabsPane::AddDetail(TQOVDetailPane* pane) {
  const int active = ActiveIndex();
  // Restores the active tab when AddDetail returns, because adding a tab to an empty tab widget
  // makes it current and emits currentChanged. When there was no tab before (index -1), nothing is
  // restored, so the first page added becomes current.
  struct TRestore {
    TQOVMasterTabsPane* Self;
    int Index;
    ~TRestore() {
      if (Index >= 0) Self->SetActiveIndex(Index);
    }
  } restore{this, active};
  auto* sheet = new TQOVMasterTabSheet(DetailPageControl);
  sheet->Detail = pane;
  // The pane becomes a child of the sheet and fills it through the sheet's layout.
  pane->setParent(sheet);
  sheet->layout()->addWidget(pane);
  pane->setVisible(true);
  // The tab text comes from Title at this point; Retranslate renews it later.
  DetailPageControl->addTab(sheet, QString::fromStdString(pane->Title()));
}

void TQOVMasterTabsPane::DetailPageControlChange() {
  if (TQOVDetailPane* detail = ActiveDetail()) detail->Activate();
}

// ---- Language page ----

TQOVPrefsLangPane::TQOVPrefsLangPane(QWidget* parent) : TQOVPrefsDetailPane(parent) {
  setObjectName("PrefsLangPane");
  HelpKeyword = "PrefsLang";
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  AppLangsGroupBox = new QGroupBox(this);
  AppLangsGroupBox->setObjectName("AppLangsGroupBox");
  layout->addWidget(AppLangsGroupBox);
  layout->addStretch(1);
  auto* group = new QVBoxLayout(AppLangsGroupBox);
  group->setContentsMargins(12, 8, 12, 12);
  AppLangsInfoLabel = new QLabel(AppLangsGroupBox);
  AppLangsInfoLabel->setObjectName("AppLangsInfoLabel");
  AppLangsInfoLabel->setTextFormat(Qt::PlainText);
  AppLangsInfoLabel->setWordWrap(true);
  group->addWidget(AppLangsInfoLabel);
  AppLangsListBox = new QListWidget(AppLangsGroupBox);
  AppLangsListBox->setObjectName("AppLangsListBox");
  // Sorted by display name, so the list order is not the manager's order.
  AppLangsListBox->setSortingEnabled(true);
  AppLangsListBox->setMinimumHeight(61);
  group->addWidget(AppLangsListBox);
  // The page's focus goes to the list: arrows choose a language at once.
  setFocusProxy(AppLangsListBox);
}

void TQOVPrefsLangPane::FormCreate() {
  TQOVPrefsDetailPane::FormCreate();
  // Fills the list once the form is created.
  FillLanguageList();
}

void TQOVPrefsLangPane::SetTexts() {
  TQOVPrefsDetailPane::SetTexts();
  AppLangsGroupBox->setTitle(QText("<PLK>Język &aplikacji<ENU>&Application language"));
  AppLangsInfoLabel->setText(QText("<PLK>Wybierz język, w którym będą wyświetlane teksty programu:<ENU>Select the "
                                   "language in which program texts will be displayed:"));
}

std::string TQOVPrefsLangPane::Title() const { return ResolveText("<PLK>Języki<ENU>Languages"); }

void TQOVPrefsLangPane::FillLanguageList() {
  AppLangsListBox->clear();
  const std::string current = LangManager().Language();
  QListWidgetItem* selected = nullptr;
  for (const std::string& code : LangManager().Languages()) {
    auto* item = new QListWidgetItem(QString::fromStdString(LanguageDisplayName(code)), AppLangsListBox);
    // Each entry keeps its own code, wherever sorting puts it.
    item->setData(Qt::UserRole, QString::fromStdString(code));
    // The current language is matched by code through SameTextAscii.
    if (SameTextAscii(code, current)) selected = item;
  }
  // With no match, the first entry in sorted order is chosen; an empty list leaves nothing chosen.
  if (!selected && AppLangsListBox->count() > 0) selected = AppLangsListBox->item(0);
  if (selected) AppLangsListBox->setCurrentItem(selected);
}

void TQOVPrefsLangPane::ApplyPrefs() {
  TQOVPrefsDetailPane::ApplyPrefs();
  // Keeps the code stored on the selected entry, not its display name. With nothing selected the
  // manager's first language is taken, and with no languages at all nothing changes.
  if (QListWidgetItem* item = AppLangsListBox->currentItem())
    SetChosenLanguage(item->data(Qt::UserRole).toString().toStdString());
  else if (!LangManager().Languages().empty())
    SetChosenLanguage(LangManager().Languages().front());
}

// ---- The dialog ----

TQOVPrefsDialogForm::TQOVPrefsDialogForm(QWidget* owner) : TQOVDialogForm(owner) {
  setObjectName("PrefsDialogForm");
  HelpKeyword = "Prefs";
}

void TQOVPrefsDialogForm::FormCreate() {
  TQOVDialogForm::FormCreate();
  // The master pane is made inside the dialog's main panel and added to its layout.
  MasterPane = CreateForm<TQOVMasterTabsPane>(MainPanel);
  MainPanel->layout()->addWidget(MasterPane);
}

void TQOVPrefsDialogForm::FormDestroy() {
  // Stored before the base destroy runs, while the master pane still exists.
  if (MasterPane) SetLastPrefsPage(MasterPane->ActiveIndex());
  TQOVDialogForm::FormDestroy();
}

void TQOVPrefsDialogForm::SetTexts() {
  TQOVDialogForm::SetTexts();
  setWindowTitle(QText("<PLK>Preferencje<ENU>Preferences"));
}

void TQOVPrefsDialogForm::showEvent(QShowEvent* event) {
  // Only on the first show; later shows of the same dialog keep the tab the user is on.
  if (!Shown_ && MasterPane) {
    Shown_ = true;
    MasterPane->SetActiveIndex(LastPrefsPage());
  }
  TQOVDialogForm::showEvent(event);
  // Focus goes to the page after the base show; the language page passes it on to its list.
  if (TQOVDetailPane* detail = MasterPane ? MasterPane->ActiveDetail() : nullptr) detail->setFocus();
}

void TQOVPrefsDialogForm::ApplyAllPrefs() {
  // Only preference pages apply their choices; other details are skipped.
  for (int i = 0; i < MasterPane->DetailCount(); ++i)
    if (auto* page = dynamic_cast<TQOVPrefsDetailPane*>(MasterPane->Detail(i))) page->ApplyPrefs();
}

void TQOVPrefsDialogForm::AcceptActionExecute() {
  // The choices are taken over before the base accept handling runs.
  ApplyAllPrefs();
  TQOVDialogForm::AcceptActionExecute();
}

void TQOVPrefsDialogForm::UpdateHelpKeyword() {
  TQOVDetailPane* detail = MasterPane ? MasterPane->ActiveDetail() : nullptr;
  // A page's own keyword is used even when it is empty; the dialog's keyword comes back only when
  // no page is shown.
  HelpKeyword = detail ? detail->HelpKeyword : "Prefs";
}

void TQOVPrefsDialogForm::HelpActionExecute() {
  // Chosen at the moment help is asked for, so it follows the tab on show.
  UpdateHelpKeyword();
  TQOVDialogForm::HelpActionExecute();
}
