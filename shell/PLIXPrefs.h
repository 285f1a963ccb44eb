#pragma once
// The product's preferences: the language page.

#include "shell/QOVPrefsDialog.h"

class TPLIXPrefsDialogForm : public TQOVPrefsDialogForm {
public:
  explicit TPLIXPrefsDialogForm(QWidget* owner = nullptr);
  void FormCreate() override;
};
