#pragma once
// Edit > Go to variable: a variable found by its name or its label, with
// completion from both as the user types ("NAME — label", any letter case,
// matching anywhere in the text).

#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>

#include "shell/QOVDialog.h"
#include "spss/QOVSPSS.h"

class TPLIXGotoVariableDialog : public TQOVDialogForm {
public:
  explicit TPLIXGotoVariableDialog(QWidget* owner = nullptr);

  void SetTexts() override;
  // The variables to choose from, in dictionary order.
  void Setup(const TQOVSPSSVarList& dictionary);
  // The variable the text names: a completion chosen, a name in any letter
  // case, else the only variable whose name or label holds the text (the
  // first of several); -1 for none.
  int Chosen() const;
  void AcceptActionExecute() override;

  QLabel* PromptLabel = nullptr;
  QLineEdit* NameEdit = nullptr;
  QLabel* NoteLabel = nullptr;
  QCompleter* Completer = nullptr;
  // One entry per variable: "NAME — label", or the name alone.
  QStringList Entries;
  QStringList Names;
};

// Asks for a variable; its dictionary index, or -1 when cancelled.
int AskVariable(QWidget* owner, const TQOVSPSSVarList& dictionary);
