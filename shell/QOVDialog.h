#pragma once
// Modal dialogs with OK, Cancel and Help along the bottom.

#include <QAction>
#include <QDialog>
#include <QFrame>
#include <QPushButton>

#include "shell/QOVForm.h"

class TQOVDialogForm : public TQOVFormT<QDialog> {
public:
  explicit TQOVDialogForm(QWidget* owner = nullptr);

  void SetTexts() override;
  void FormCreate() override;

  // Help at the dialog's context number, else at its keyword, else nothing.
  virtual void ShowHelp();
  virtual void AcceptActionExecute();
  virtual void CancelActionExecute();
  virtual void HelpActionExecute();
  // The Help button shows only when there is help to show.
  virtual void HelpActionUpdate();

  // Esc and the window's close box answer Cancel.
  void reject() override;

  QWidget* ButtonPanel = nullptr;
  QFrame* ButtonBevel = nullptr;
  QPushButton* AcceptButton = nullptr;
  QPushButton* CancelButton = nullptr;
  QPushButton* HelpButton = nullptr;
  QWidget* MainPanel = nullptr;
  QAction* HelpAction = nullptr;
  QAction* AcceptAction = nullptr;
  QAction* CancelAction = nullptr;

protected:
  void showEvent(QShowEvent* event) override;
};

// Creates a form of the class with the owner, shows it modally and frees it, also
// when showing fails; gives its result (QDialog::Accepted or Rejected).
template <class T>
int ShowModalDialog(QWidget* owner) {
  T* form = CreateForm<T>(owner);
  struct TFree {
    T* Form;
    ~TFree() { FreeForm(Form); }
  } guard{form};
  return form->exec();
}
