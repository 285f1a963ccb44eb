/*
 * Asks for one line of text in a modal dialog. Setup fills the caption, the prompt and the
 * starting answer, and every edit runs UpdateAccept. UpdateAccept enables OK only when IsValid
 * accepts the trimmed answer, or, with no IsValid, when the answer is not blank. AskText sets the
 * test before Setup, runs the dialog and frees it on every way out. ShowProgressWindow prepares a
 * progress dialog that the caller owns.
 */
#include "dataview/PLIXAskText.h"

#include <QVBoxLayout>

TPLIXAskTextDialog::TPLIXAskTextDialog(QWidget* owner) : TQOVDialogForm(owner) {
  setObjectName("PLIXAskTextDialog");
  resize(340, 120);
  auto* layout = static_cast<QVBoxLayout*>(MainPanel->layout());
  layout->setContentsMargins(8, 8, 8, 4);
  PromptLabel = new QLabel(MainPanel);
  PromptLabel->setObjectName("PromptLabel");
  layout->addWidget(PromptLabel);
  AnswerEdit = new QLineEdit(MainPanel);
  AnswerEdit->setObjectName("AnswerEdit");
  PromptLabel->setBuddy(AnswerEdit);
  layout->addWidget(AnswerEdit);
  layout->addStretch(1);
  connect(AnswerEdit, &QLineEdit::textChanged, this, [this] { UpdateAccept(); });
}

void TPLIXAskTextDialog::Setup(std::string_view caption, std::string_view prompt, const std::string& initial) {
  setWindowTitle(QText(caption));
  PromptLabel->setText(QText(prompt));
  AnswerEdit->setText(QString::fromStdString(initial));
  AnswerEdit->selectAll();
  AnswerEdit->setFocus();
  UpdateAccept();
}

// Trimmed, so an answer of spaces alone counts as blank, and the caller gets the text without its
// outer spaces.
QString TPLIXAskTextDialog::Answer() const { return AnswerEdit->text().trimmed(); }

void TPLIXAskTextDialog::UpdateAccept() {
  const QString answer = Answer();
  const bool ok = IsValid ? IsValid(answer) : !answer.isEmpty();
  AcceptAction->setEnabled(ok);
  if (AcceptButton) AcceptButton->setEnabled(ok);
}

void TPLIXAskTextDialog::AcceptActionExecute() {
  UpdateAccept();
  // OK reached some other way, such as Enter, is refused while the answer fails the test.
  if (!AcceptAction->isEnabled()) return;
  TQOVDialogForm::AcceptActionExecute();
}

bool AskText(QWidget* owner, std::string_view caption, std::string_view prompt, QString& answer,
             std::function<bool(const QString&)> isValid) {
  TPLIXAskTextDialog* dialog = CreateForm<TPLIXAskTextDialog>(owner);
  struct TFree {
    TPLIXAskTextDialog* Form;
    ~TFree() { FreeForm(Form); }
  } guard{dialog};
  // Set before Setup: Setup's own UpdateAccept must judge the first answer by the caller's test.
  dialog->IsValid = std::move(isValid);
  dialog->Setup(caption, prompt, answer.toStdString());
  // On cancel, `answer` keeps the text the caller passed in.
  if (dialog->exec() != QDialog::Accepted) return false;
  answer = dialog->Answer();
  return true;
}

void ShowProgressWindow(QProgressDialog& dialog, const char* name, const char* title, const char* text) {
  dialog.setObjectName(name);
  dialog.setWindowTitle(QText(title));
  dialog.setLabelText(QText(text));
  dialog.setCancelButtonText(QText("<PLK>Anuluj<ENU>Cancel"));
  dialog.setRange(0, 1000);
  dialog.setWindowModality(Qt::ApplicationModal);
  // Reaching 1000 does not reset the dialog; the caller decides when it ends.
  dialog.setAutoReset(false);
  dialog.show();
}
