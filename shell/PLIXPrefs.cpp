/*
 * Product preferences dialog: the base dialog's pages plus a language page.
 */
#include "shell/PLIXPrefs.h"

TPLIXPrefsDialogForm::TPLIXPrefsDialogForm(QWidget* owner) : TQOVPrefsDialogForm(owner) {}

void TPLIXPrefsDialogForm::FormCreate() {
  TQOVPrefsDialogForm::FormCreate();
  MasterPane->AddDetail(CreateForm<TQOVPrefsLangPane>(this));
}
