/*
 * Shows one cell's whole text, read-only, under a label that names the cell. The constructor puts
 * a Copy button before the accept button, which SetTexts names Close, and hides the cancel
 * action's button, so Copy and Close are the buttons shown. Setup fills the label and the text.
 * ShowCellText creates the dialog, runs it modally and frees it on any way out.
 */
#include "dataview/PLIXCellText.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QVBoxLayout>

TPLIXCellTextDialog::TPLIXCellTextDialog(QWidget* owner) : TQOVDialogForm(owner) {
  setObjectName("PLIXCellTextDialog");
  resize(520, 360);
  HelpKeyword = "CellContents";
  auto* layout = static_cast<QVBoxLayout*>(MainPanel->layout());
  layout->setContentsMargins(8, 8, 8, 4);
  AboutLabel = new QLabel(MainPanel);
  AboutLabel->setObjectName("AboutLabel");
  AboutLabel->setWordWrap(true);
  // Plain text: a variable name holding markup characters is shown as it is, not as rich text.
  AboutLabel->setTextFormat(Qt::PlainText);
  layout->addWidget(AboutLabel);
  TextEdit = new QPlainTextEdit(MainPanel);
  TextEdit->setObjectName("TextEdit");
  TextEdit->setReadOnly(true);
  TextEdit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // Read-only, yet selectable by keys too: a part of the text can be copied.
  TextEdit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  AboutLabel->setBuddy(TextEdit);
  layout->addWidget(TextEdit, 1);

  // Copy beside the button that closes; nothing here is accepted or cancelled.
  CopyAction = new QAction(this);
  connect(CopyAction, &QAction::triggered, this, [this] { CopyActionExecute(); });
  CopyButton = new QPushButton(ButtonPanel);
  CopyButton->setObjectName("CopyButton");
  CopyButton->setMinimumSize(75, 25);
  // Not an auto-default button, so Enter still goes to Close while Copy has focus.
  CopyButton->setAutoDefault(false);
  // The second item of the button panel's layout is taken as the horizontal row that holds
  // AcceptButton; Copy goes just before it.
  auto* buttons = static_cast<QHBoxLayout*>(ButtonPanel->layout()->itemAt(1)->layout());
  buttons->insertWidget(buttons->indexOf(AcceptButton), CopyButton);
  BindButton(CopyButton, CopyAction);
  // Esc and the close box still cancel, through the action.
  CancelAction->setVisible(false);
}

void TPLIXCellTextDialog::SetTexts() {
  TQOVDialogForm::SetTexts();
  setWindowTitle(QText("<PLK>Zawartość komórki<ENU>Cell contents"));
  CopyAction->setText(QText("<PLK>&Kopiuj<ENU>&Copy"));
  AcceptAction->setText(QText("<PLK>Zamknij<ENU>Close"));
}

void TPLIXCellTextDialog::Setup(const QString& about, const QString& text) {
  AboutLabel->setText(about);
  TextEdit->setPlainText(text);
  // Focus on the text, so the keys select in it at once.
  TextEdit->setFocus();
}

// The whole text, whatever part of it is selected; Ctrl+C in the editor copies only the selection.
void TPLIXCellTextDialog::CopyActionExecute() { QApplication::clipboard()->setText(TextEdit->toPlainText()); }

void ShowCellText(QWidget* owner, const QString& about, const QString& text) {
  TPLIXCellTextDialog* dialog = CreateForm<TPLIXCellTextDialog>(owner);
  struct TFree {
    TPLIXCellTextDialog* Form;
    ~TFree() { FreeForm(Form); }
  } guard{dialog};
  dialog->Setup(about, text);
  dialog->exec();
}
