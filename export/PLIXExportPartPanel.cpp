/*
 * Provides a checklist dialog of the dictionary's variables with all and none buttons, and the
 * panel that picks which cases and variables an export covers. The owning window calls SetChoices
 * with its dictionary, its selected variables and its shown case order; LoadPart restores a part
 * accepted before; Part reads the radio buttons back into a TPLIXExportPart, and Valid rejects an
 * empty chosen list. The Choose button opens the checklist and stores its ticks in Chosen. Each
 * change ends in Changed, which calls OnChange so the owner can recheck its state.
 */
#include "export/PLIXExportPartPanel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QVBoxLayout>

#include <algorithm>

#include "foundation/QOVCodePage.h"
#include "foundation/QOVLang.h"
#include "shell/QOVForm.h"

// ---------------------------------------------------------------- chooser

TPLIXVariableChooser::TPLIXVariableChooser(QWidget* owner) : TQOVDialogForm(owner) {
  setObjectName("PLIXVariableChooser");
  resize(340, 420);
  auto* layout = static_cast<QVBoxLayout*>(MainPanel->layout());
  layout->setContentsMargins(8, 8, 8, 4);
  VariablesListWidget = new QListWidget(MainPanel);
  VariablesListWidget->setObjectName("VariablesListWidget");
  VariablesListWidget->setUniformItemSizes(true);  // thousands of variables stay quick
  layout->addWidget(VariablesListWidget, 1);
  auto* row = new QHBoxLayout;
  AllButton = new QPushButton(MainPanel);
  AllButton->setObjectName("AllButton");
  AllButton->setAutoDefault(false);
  NoneButton = new QPushButton(MainPanel);
  NoneButton->setObjectName("NoneButton");
  NoneButton->setAutoDefault(false);
  row->addWidget(AllButton);
  row->addWidget(NoneButton);
  row->addStretch(1);
  layout->addLayout(row);
  // Shared by both buttons; it sets every item, whatever its current state.
  auto tickAll = [this](Qt::CheckState state) {
    for (int i = 0; i < VariablesListWidget->count(); ++i) VariablesListWidget->item(i)->setCheckState(state);
  };
  connect(AllButton, &QPushButton::clicked, this, [tickAll] { tickAll(Qt::Checked); });
  connect(NoneButton, &QPushButton::clicked, this, [tickAll] { tickAll(Qt::Unchecked); });
}

void TPLIXVariableChooser::SetTexts() {
  TQOVDialogForm::SetTexts();
  setWindowTitle(QText("<PLK>Zmienne do eksportu<ENU>Variables to export"));
  AllButton->setText(QText("<PLK>&Wszystkie<ENU>&All"));
  NoneButton->setText(QText("<PLK>Ż&adne<ENU>&None"));
}

void TPLIXVariableChooser::LoadVariables(const TQOVSPSSVarList& dictionary, const std::vector<int>& checked) {
  VariablesListWidget->clear();
  for (std::size_t i = 0; i < dictionary.Count(); ++i) {
    const TQOVSPSSVar& v = *dictionary.Items(i);
    std::string text = ToUtf8(v.Name, dictionary.Encoding);
    if (!v.Label.empty()) text += "  \xE2\x80\x94  " + ToUtf8(v.Label, dictionary.Encoding);  // an em dash
    auto* item = new QListWidgetItem(QString::fromStdString(text), VariablesListWidget);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    // checked holds dictionary indexes and its order does not matter; the linear search per item
    // makes loading quadratic in the number of variables.
    const bool on = std::find(checked.begin(), checked.end(), static_cast<int>(i)) != checked.end();
    item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  }
}

// One item per dictionary variable was added in order, so a row number is the variable's
// dictionary index and the result comes out in dictionary order.
std::vector<int> TPLIXVariableChooser::Checked() const {
  std::vector<int> checked;
  for (int i = 0; i < VariablesListWidget->count(); ++i)
    if (VariablesListWidget->item(i)->checkState() == Qt::Checked) checked.push_back(i);
  return checked;
}

// ---------------------------------------------------------------- panel

TPLIXExportPartPanel::TPLIXExportPartPanel(QWidget* owner) : QWidget(owner) {
  setObjectName("ExportPartPanel");
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 2, 0, 2);
  grid->setVerticalSpacing(3);
  auto make = [this](QRadioButton*& b, const char* name) {
    b = new QRadioButton(this);
    b->setObjectName(name);
  };
  CasesLabel = new QLabel(this);
  CasesLabel->setObjectName("CasesLabel");
  make(CasesAllRadioButton, "CasesAllRadioButton");
  make(CasesShownRadioButton, "CasesShownRadioButton");
  VarsLabel = new QLabel(this);
  VarsLabel->setObjectName("PartVarsLabel");
  make(VarsAllRadioButton, "VarsAllRadioButton");
  make(VarsSelectedRadioButton, "VarsSelectedRadioButton");
  make(VarsChosenRadioButton, "VarsChosenRadioButton");
  ChooseButton = new QPushButton(this);
  ChooseButton->setObjectName("ChooseButton");
  ChooseButton->setAutoDefault(false);
  // Two groups of radio buttons in one panel: each its own.
  auto* cases = new QWidget(this);
  // Radio buttons are exclusive only among siblings, so each group gets its own parent widget and
  // a case choice never unchecks a variable choice.
  auto* casesRow = new QHBoxLayout(cases);
  casesRow->setContentsMargins(0, 0, 0, 0);
  CasesAllRadioButton->setParent(cases);
  CasesShownRadioButton->setParent(cases);
  casesRow->addWidget(CasesAllRadioButton);
  casesRow->addWidget(CasesShownRadioButton);
  casesRow->addStretch(1);
  auto* vars = new QWidget(this);
  auto* varsRow = new QHBoxLayout(vars);
  varsRow->setContentsMargins(0, 0, 0, 0);
  for (QWidget* w : std::initializer_list<QWidget*>{VarsAllRadioButton, VarsSelectedRadioButton, VarsChosenRadioButton,
                                                    ChooseButton}) {
    w->setParent(vars);
    varsRow->addWidget(w);
  }
  varsRow->addStretch(1);
  grid->addWidget(CasesLabel, 0, 0);
  grid->addWidget(cases, 0, 1);
  grid->addWidget(VarsLabel, 1, 0);
  grid->addWidget(vars, 1, 1);
  grid->setColumnStretch(1, 1);
  CasesAllRadioButton->setChecked(true);
  VarsAllRadioButton->setChecked(true);
  // toggled fires for the button turned off as well as the one turned on; reacting only to on
  // gives one Changed per switch.
  for (QRadioButton* b : {CasesAllRadioButton, CasesShownRadioButton, VarsAllRadioButton, VarsSelectedRadioButton,
                          VarsChosenRadioButton})
    connect(b, &QRadioButton::toggled, this, [this](bool on) {
      if (on) Changed();
    });
  connect(ChooseButton, &QPushButton::clicked, this, [this] { ChooseButtonClick(); });
  // Starts with no dictionary and no shown order, which disables the shown, selected and chosen
  // options and sets the texts.
  SetChoices(nullptr, {}, nullptr, 0);
}

// Mnemonics keep clear of the export dialog's own letters.
void TPLIXExportPartPanel::SetTexts() {
  CasesLabel->setText(QText("<PLK>Przypadki:<ENU>Cases:"));
  CasesAllRadioButton->setText(QText("<PLK>wszystkie<ENU>all"));
  // With a shown order the label carries its size against the file's case count, formatted with
  // the default locale's digit grouping.
  if (Shown_) {
    const QLocale locale;
    CasesShownRadioButton->setText(
        QString::fromStdString(Translate("<PLK>&jak na ekranie (filtr i sortowanie): %s z %s<ENU>as sho&wn (filter "
                                         "and sort): %s of %s",
                                         {locale.toString(static_cast<qlonglong>(Shown_->size())).toStdString(),
                                          locale.toString(static_cast<qlonglong>(CaseCount_)).toStdString()})));
  } else {
    CasesShownRadioButton->setText(QText("<PLK>&jak na ekranie (filtr i sortowanie)<ENU>as sho&wn (filter and sort)"));
  }
  VarsLabel->setText(QText("<PLK>Zmienne:<ENU>Variables:"));
  VarsAllRadioButton->setText(QText("<PLK>wszystkie<ENU>all"));
  VarsSelectedRadioButton->setText(QString::fromStdString(
      Translate("<PLK>zaznaczone (%s)<ENU>selected (%s)", {std::to_string(Selected_.size())})));
  VarsChosenRadioButton->setText(QString::fromStdString(
      Translate("<PLK>wybrane (%s)<ENU>chosen (%s)", {std::to_string(Chosen.size())})));
  ChooseButton->setText(QText("<PLK>Wy&bierz...<ENU>Ch&oose..."));
}

void TPLIXExportPartPanel::SetChoices(const TQOVSPSSVarList* dictionary, std::vector<int> selected,
                                      std::shared_ptr<const TPLIXCaseOrder> shown, std::int64_t caseCount) {
  Dictionary_ = dictionary;
  Selected_ = std::move(selected);
  // Sorted so the export follows the dictionary's order whatever order the selection was made in.
  std::sort(Selected_.begin(), Selected_.end());  // the dictionary's order
  Shown_ = std::move(shown);
  CaseCount_ = caseCount;
  CasesShownRadioButton->setEnabled(Shown_ != nullptr);
  // The checked option falls back to all when the option it was on is disabled here.
  if (!Shown_) CasesAllRadioButton->setChecked(true);
  VarsSelectedRadioButton->setEnabled(!Selected_.empty());
  if (Selected_.empty() && VarsSelectedRadioButton->isChecked()) VarsAllRadioButton->setChecked(true);
  VarsChosenRadioButton->setEnabled(Dictionary_ != nullptr);
  ChooseButton->setEnabled(Dictionary_ != nullptr);
  SetTexts();
  Changed();
}

void TPLIXExportPartPanel::LoadPart(const TPLIXExportPart& part) {
  // A part with cases maps only to the shown option, so the window's current shown order is used,
  // not the order the part held.
  if (part.Cases && Shown_) CasesShownRadioButton->setChecked(true);
  else CasesAllRadioButton->setChecked(true);
  if (!part.Variables.empty() && Dictionary_) {
    Chosen = part.Variables;
    // Sorted to the dictionary's order, as with the selection in SetChoices.
    std::sort(Chosen.begin(), Chosen.end());
    VarsChosenRadioButton->setChecked(true);
  } else {
    VarsAllRadioButton->setChecked(true);
  }
  SetTexts();
  Changed();
}

TPLIXExportPart TPLIXExportPartPanel::Part() const {
  TPLIXExportPart part;
  // The Shown_ test keeps a stale check from producing a part with a null order that claims to be
  // filtered.
  if (CasesShownRadioButton->isChecked() && Shown_) part.Cases = Shown_;
  if (VarsSelectedRadioButton->isChecked()) part.Variables = Selected_;
  if (VarsChosenRadioButton->isChecked()) part.Variables = Chosen;
  return part;
}

// Only the chosen option can be empty: selected is disabled when there is no selection.
bool TPLIXExportPartPanel::Valid() const { return !VarsChosenRadioButton->isChecked() || !Chosen.empty(); }

void TPLIXExportPartPanel::ChooseButtonClick() {
  if (!Dictionary_) return;
  TPLIXVariableChooser* chooser = CreateForm<TPLIXVariableChooser>(this);
  // The guard frees the chooser on every way out, the cancel return included.
  struct TFree {
    TPLIXVariableChooser* Form;
    ~TFree() { FreeForm(Form); }
  } guard{chooser};
  // The first time, the checklist starts from the window's selection; after that, from the
  // previous choice.
  chooser->LoadVariables(*Dictionary_, Chosen.empty() && !Selected_.empty() ? Selected_ : Chosen);
  if (chooser->exec() != QDialog::Accepted) return;
  // Accepting with nothing ticked leaves Chosen empty, which Valid then rejects.
  Chosen = chooser->Checked();
  VarsChosenRadioButton->setChecked(true);
  SetTexts();
  Changed();
}

void TPLIXExportPartPanel::Changed() {
  // Re-enabled here as well, so the button follows the dictionary after every change.
  ChooseButton->setEnabled(Dictionary_ != nullptr);
  if (OnChange) OnChange();
}
