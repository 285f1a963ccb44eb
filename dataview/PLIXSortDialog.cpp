/*
 * Edits an ordered list of sort keys, each a dictionary index and a direction, held in Keys_. The
 * left list shows every variable of the dictionary, and the right list mirrors Keys_. Every edit
 * changes Keys_ first and then calls FillKeys. FillKeys rebuilds the right list and signals its
 * current row, so the buttons and the direction box follow the selection. Load must come before
 * any edit, and the dictionary it is given must stay alive while the dialog is used.
 */
#include "dataview/PLIXSortDialog.h"

#include <QGridLayout>
#include <QVBoxLayout>

#include <algorithm>

#include "foundation/QOVCodePage.h"
#include "foundation/QOVLang.h"
#include "shell/QOVForm.h"

namespace {

QString NameText(const TQOVSPSSVarList& dictionary, int index) {
  const TQOVSPSSVar& v = *dictionary[static_cast<std::size_t>(index)];
  // Name and label are decoded from the dictionary's own encoding; the label part appears only
  // when the stored label is non-empty.
  QString text = QString::fromStdString(ToUtf8(v.Name, dictionary.Encoding));
  if (!v.Label.empty()) text += QStringLiteral("  —  ") + QString::fromStdString(ToUtf8(v.Label, dictionary.Encoding));
  return text;
}

}  // namespace

TPLIXSortDialog::TPLIXSortDialog(QWidget* owner) : TQOVDialogForm(owner) {
  setObjectName("PLIXSortDialog");
  resize(560, 380);
  auto* layout = static_cast<QVBoxLayout*>(MainPanel->layout());
  layout->setContentsMargins(8, 8, 8, 4);
  auto* grid = new QGridLayout;
  layout->addLayout(grid, 1);
  auto button = [this](QPushButton*& b, const char* name) {
    b = new QPushButton(MainPanel);
    b->setObjectName(name);
    // Keeps these buttons from becoming the dialog's default when focused, so Enter does not press
    // them.
    b->setAutoDefault(false);
  };
  VariablesLabel = new QLabel(MainPanel);
  VariablesListWidget = new QListWidget(MainPanel);
  VariablesListWidget->setObjectName("VariablesListWidget");
  VariablesListWidget->setSelectionMode(QAbstractItemView::ExtendedSelection);
  VariablesListWidget->setUniformItemSizes(true);
  VariablesLabel->setBuddy(VariablesListWidget);
  KeysLabel = new QLabel(MainPanel);
  KeysListWidget = new QListWidget(MainPanel);
  KeysListWidget->setObjectName("KeysListWidget");
  KeysLabel->setBuddy(KeysListWidget);
  button(AddButton, "AddButton");
  button(RemoveButton, "RemoveButton");
  button(UpButton, "UpButton");
  button(DownButton, "DownButton");
  DirectionComboBox = new QComboBox(MainPanel);
  DirectionComboBox->setObjectName("DirectionComboBox");
  // Two placeholder items whose texts come from SetTexts: index 0 is ascending and index 1 is
  // descending, as the lambdas below assume.
  DirectionComboBox->addItems({QString(), QString()});
  auto* middle = new QVBoxLayout;
  middle->addStretch(1);
  middle->addWidget(AddButton);
  middle->addWidget(RemoveButton);
  middle->addStretch(1);
  auto* right = new QVBoxLayout;
  right->addWidget(KeysListWidget, 1);
  auto* keyButtons = new QGridLayout;
  keyButtons->addWidget(UpButton, 0, 0);
  keyButtons->addWidget(DownButton, 0, 1);
  keyButtons->addWidget(DirectionComboBox, 1, 0, 1, 2);
  right->addLayout(keyButtons);
  grid->addWidget(VariablesLabel, 0, 0);
  grid->addWidget(KeysLabel, 0, 2);
  grid->addWidget(VariablesListWidget, 1, 0);
  grid->addLayout(middle, 1, 1);
  grid->addLayout(right, 1, 2);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(2, 1);
  connect(AddButton, &QPushButton::clicked, this, [this] { AddSelected(); });
  connect(VariablesListWidget, &QListWidget::itemDoubleClicked, this, [this] { AddSelected(); });
  connect(RemoveButton, &QPushButton::clicked, this, [this] { RemoveKey(); });
  connect(UpButton, &QPushButton::clicked, this, [this] { MoveKey(-1); });
  connect(DownButton, &QPushButton::clicked, this, [this] { MoveKey(1); });
  // activated fires only on a user's choice, not on the setCurrentIndex in the lambda below, so
  // showing a key's direction never writes it back.
  connect(DirectionComboBox, &QComboBox::activated, this, [this](int index) { SetDescending(index == 1); });
  connect(KeysListWidget, &QListWidget::currentRowChanged, this, [this](int row) {
    // Row is -1 when no key is current; the key buttons are disabled then.
    const bool any = row >= 0 && static_cast<std::size_t>(row) < Keys_.size();
    for (QWidget* w : std::initializer_list<QWidget*>{RemoveButton, UpButton, DownButton, DirectionComboBox}) w->setEnabled(any);
    if (any) DirectionComboBox->setCurrentIndex(Keys_[static_cast<std::size_t>(row)].Descending ? 1 : 0);
  });
}

void TPLIXSortDialog::SetTexts() {
  TQOVDialogForm::SetTexts();
  setWindowTitle(QText("<PLK>Sortowanie przypadków<ENU>Sort cases"));
  VariablesLabel->setText(QText("<PLK>&Zmienne:<ENU>&Variables:"));
  KeysLabel->setText(QText("<PLK>Sortuj &według (najpierw pierwszej):<ENU>Sort &by (the first decides first):"));
  AddButton->setText(QText("<PLK>&Dodaj >><ENU>&Add >>"));
  RemoveButton->setText(QText("<PLK><< &Usuń<ENU><< &Remove"));
  UpButton->setText(QText("<PLK>W &górę<ENU>&Up"));
  DownButton->setText(QText("<PLK>W &dół<ENU>&Down"));
  DirectionComboBox->setItemText(0, QText("<PLK>rosnąco<ENU>ascending"));
  DirectionComboBox->setItemText(1, QText("<PLK>malejąco<ENU>descending"));
  // Rebuilt only after Load, because the key rows contain translated direction words; the current
  // row is kept.
  if (Dictionary_) FillKeys(KeysListWidget->currentRow());
}

void TPLIXSortDialog::Load(const TQOVSPSSVarList& dictionary, const std::vector<TPLIXSortKey>& keys) {
  Dictionary_ = &dictionary;
  VariablesListWidget->clear();
  for (std::size_t i = 0; i < dictionary.Count(); ++i)
    VariablesListWidget->addItem(NameText(dictionary, static_cast<int>(i)));
  // The keys are copied, so edits change only the dialog's own list.
  Keys_ = keys;
  FillKeys(Keys_.empty() ? -1 : 0);
}

void TPLIXSortDialog::FillKeys(int current) {
  KeysListWidget->clear();
  for (const TPLIXSortKey& k : Keys_)
    KeysListWidget->addItem(NameText(*Dictionary_, k.Variable) + QStringLiteral("   ") +
                            (k.Descending ? QText("<PLK>▼ malejąco<ENU>▼ descending") : QText("<PLK>▲ rosnąco<ENU>▲ ascending")));
  // Clamps to the last row: with 3 keys, removing row 2 leaves 2 and asks for row 2, and min(2, 1)
  // selects row 1. With no keys the result is -1.
  KeysListWidget->setCurrentRow(std::min(current, static_cast<int>(Keys_.size()) - 1));
  // Emitted by hand because setCurrentRow stays silent when the row does not change, as with -1
  // after clear(); without it, the buttons could stay enabled with no keys.
  emit KeysListWidget->currentRowChanged(KeysListWidget->currentRow());
}

void TPLIXSortDialog::AddSelected() {
  std::vector<int> rows;
  for (const QModelIndex& index : VariablesListWidget->selectionModel()->selectedRows()) rows.push_back(index.row());
  // Sorted so that keys are added in dictionary order, not in the order they were clicked; a
  // variable that is already a key is skipped, so each variable appears at most once.
  std::sort(rows.begin(), rows.end());
  for (int v : rows)
    if (std::none_of(Keys_.begin(), Keys_.end(), [v](const TPLIXSortKey& k) { return k.Variable == v; }))
      Keys_.push_back({v, false});
  // Selects the last key, which is the newest unless every chosen variable was already a key.
  FillKeys(static_cast<int>(Keys_.size()) - 1);
}

void TPLIXSortDialog::RemoveKey() {
  const int row = KeysListWidget->currentRow();
  if (row < 0 || static_cast<std::size_t>(row) >= Keys_.size()) return;
  Keys_.erase(Keys_.begin() + row);
  FillKeys(row);
}

void TPLIXSortDialog::MoveKey(int by) {
  const int row = KeysListWidget->currentRow();
  const int to = row + by;
  if (row < 0 || to < 0 || static_cast<std::size_t>(to) >= Keys_.size()) return;
  // The selection follows the moved key: moving row 2 up swaps it with row 1 and selects row 1.
  // Moves past either end are ignored.
  std::swap(Keys_[static_cast<std::size_t>(row)], Keys_[static_cast<std::size_t>(to)]);
  FillKeys(to);
}

void TPLIXSortDialog::SetDescending(bool descending) {
  const int row = KeysListWidget->currentRow();
  if (row < 0 || static_cast<std::size_t>(row) >= Keys_.size()) return;
  // Only the current key changes; the refill updates its arrow and direction text.
  Keys_[static_cast<std::size_t>(row)].Descending = descending;
  FillKeys(row);
}
