#pragma once
// The whole text of one cell, read-only, for texts longer than a column or a
// tool tip shows: the user reads, selects and copies it.

#include <QAction>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "shell/QOVDialog.h"

class TPLIXCellTextDialog : public TQOVDialogForm {
public:
  explicit TPLIXCellTextDialog(QWidget* owner = nullptr);

  void SetTexts() override;
  // `about` says which cell it is; the text is shown as it is, whole.
  void Setup(const QString& about, const QString& text);
  // The whole text to the clipboard; the dialog stays open.
  virtual void CopyActionExecute();

  QLabel* AboutLabel = nullptr;
  QPlainTextEdit* TextEdit = nullptr;
  QAction* CopyAction = nullptr;
  QPushButton* CopyButton = nullptr;
};

// Shows the dialog until the user closes it.
void ShowCellText(QWidget* owner, const QString& about, const QString& text);
