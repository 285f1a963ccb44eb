/*
 * Looks up a variable by what the user types in a dialog. Setup fills two parallel lists from the
 * dictionary, Names and "NAME — label" Entries, where position i is dictionary index i, and gives
 * Entries to a popup completer that matches anywhere in the text, in any letter case. Chosen turns
 * the typed text into an index. Accept refuses to close while that index is -1 and shows a red
 * note, which the next edit clears. AskVariable runs the dialog modally and frees it on every way
 * out.
 */
#include "dataview/PLIXGotoVariable.h"

#include <QAbstractItemView>
#include <QStringListModel>
#include <QVBoxLayout>

#include "dataview/PLIXDisplayText.h"

namespace {

// Joins name and label in an entry; a picked completion reaches Chosen as the whole entry, which
// its first pass compares exactly.
const QString kDash = QStringLiteral(" — ");

}  // namespace

TPLIXGotoVariableDialog::TPLIXGotoVariableDialog(QWidget* owner) : TQOVDialogForm(owner) {
  setObjectName("PLIXGotoVariableDialog");
  resize(420, 130);
  auto* layout = static_cast<QVBoxLayout*>(MainPanel->layout());
  layout->setContentsMargins(8, 8, 8, 4);
  PromptLabel = new QLabel(MainPanel);
  PromptLabel->setObjectName("PromptLabel");
  layout->addWidget(PromptLabel);
  NameEdit = new QLineEdit(MainPanel);
  NameEdit->setObjectName("NameEdit");
  PromptLabel->setBuddy(NameEdit);
  layout->addWidget(NameEdit);
  NoteLabel = new QLabel(MainPanel);
  NoteLabel->setObjectName("NoteLabel");
  NoteLabel->setStyleSheet("QLabel { color: #b00000; }");
  layout->addWidget(NoteLabel);
  layout->addStretch(1);
  Completer = new QCompleter(this);
  Completer->setCaseSensitivity(Qt::CaseInsensitive);
  Completer->setFilterMode(Qt::MatchContains);
  Completer->setCompletionMode(QCompleter::PopupCompletion);
  Completer->setMaxVisibleItems(12);
  NameEdit->setCompleter(Completer);
  // The note from a refused accept stays only until the text is changed.
  connect(NameEdit, &QLineEdit::textChanged, this, [this] { NoteLabel->clear(); });
}

void TPLIXGotoVariableDialog::SetTexts() {
  TQOVDialogForm::SetTexts();
  setWindowTitle(QText("<PLK>Przejdź do zmiennej<ENU>Go to variable"));
  PromptLabel->setText(QText("<PLK>&Nazwa lub etykieta zmiennej:<ENU>Variable &name or label:"));
}

void TPLIXGotoVariableDialog::Setup(const TQOVSPSSVarList& dictionary) {
  // Both lists are cleared so Setup can run again without stale entries shifting the indexes.
  Entries.clear();
  Names.clear();
  for (std::size_t i = 0; i < dictionary.Count(); ++i) {
    const TQOVSPSSVar& var = *dictionary[i];
    const QString name = DisplayText(var.Name, dictionary.Encoding);
    // simplified() turns line breaks and runs of spaces in a label into single spaces, so every
    // entry is one line; a blank label leaves the name alone.
    const QString label = DisplayText(var.Label, dictionary.Encoding).simplified();
    Names << name;
    Entries << (label.isEmpty() ? name : name + kDash + label);
  }
  Completer->setModel(new QStringListModel(Entries, Completer));
  NameEdit->setFocus();
}

int TPLIXGotoVariableDialog::Chosen() const {
  // Empty text stops here: an empty string is contained in every entry, so the last pass would
  // otherwise pick variable 0.
  const QString text = NameEdit->text().trimmed();
  if (text.isEmpty()) return -1;
  for (qsizetype i = 0; i < Entries.size(); ++i)
    if (Entries[i] == text) return static_cast<int>(i);
  // Names are checked before loose matches: with AGEGROUP at index 0 and AGE at index 1, typing
  // "age" gives 1, not 0.
  for (qsizetype i = 0; i < Names.size(); ++i)
    if (Names[i].compare(text, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
  // A fragment of a name or label picks the lowest index that holds it.
  for (qsizetype i = 0; i < Entries.size(); ++i)
    if (Entries[i].contains(text, Qt::CaseInsensitive)) return static_cast<int>(i);
  return -1;
}

void TPLIXGotoVariableDialog::AcceptActionExecute() {
  // The check runs before the base accept so the dialog stays open, and the text is selected so
  // typing replaces it.
  if (Chosen() < 0) {
    NoteLabel->setText(QText("<PLK>Żadna zmienna nie ma takiej nazwy ani etykiety.<ENU>No variable has such a name or label."));
    NameEdit->setFocus();
    NameEdit->selectAll();
    return;
  }
  TQOVDialogForm::AcceptActionExecute();
}

int AskVariable(QWidget* owner, const TQOVSPSSVarList& dictionary) {
  TPLIXGotoVariableDialog* dialog = CreateForm<TPLIXGotoVariableDialog>(owner);
  // Frees the form on every return, and also when Setup or exec throws.
  struct TFree {
    TPLIXGotoVariableDialog* Form;
    ~TFree() { FreeForm(Form); }
  } guard{dialog};
  dialog->Setup(dictionary);
  if (dialog->exec() != QDialog::Accepted) return -1;
  // Read while the form still exists; the guard frees it only after this value is computed.
  return dialog->Chosen();
}
