#pragma once
// A small modal question answered by one line of text (a case number, an
// encoding name); OK is offered only for an answer the caller accepts.

#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>

#include <functional>
#include <string>

#include "shell/QOVDialog.h"

class TPLIXAskTextDialog : public TQOVDialogForm {
public:
  explicit TPLIXAskTextDialog(QWidget* owner = nullptr);

  // Caption and prompt are program texts ("<PLK>...<ENU>..."); the answer starts as `initial`.
  void Setup(std::string_view caption, std::string_view prompt, const std::string& initial);
  // Tells whether an answer may be taken; none: any text that is not blank.
  std::function<bool(const QString&)> IsValid;

  void AcceptActionExecute() override;
  void UpdateAccept();
  QString Answer() const;

  QLabel* PromptLabel = nullptr;
  QLineEdit* AnswerEdit = nullptr;
};

// Asks with the dialog; false when the user cancels.
bool AskText(QWidget* owner, std::string_view caption, std::string_view prompt, QString& answer,
             std::function<bool(const QString&)> isValid = {});

// A progress window of 0 to 1000 with Cancel, in front of every window while
// the work goes on under it; title and text are program texts.
void ShowProgressWindow(QProgressDialog& dialog, const char* name, const char* title, const char* text);
