#pragma once
// The base of every window, pane and dialog: texts set in the current language at
// creation and after a language change, a first-idle hook, menu widening, the
// message boxes and the help system all forms share.
//
// Qt runs no virtual function of a derived class while the base is being
// constructed, so a form is made in two steps: the constructor builds the widgets
// (the "design"), then CreateForm runs FormCreate with every override in place.
// FreeForm runs FormDestroy before the widget goes.

#include <QAction>
#include <QColor>
#include <QMenu>
#include <QMessageBox>
#include <QWidget>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/QOVStrings.h"

class QAbstractButton;

class TQOVFormForm {
public:
  TQOVFormForm();
  virtual ~TQOVFormForm();
  TQOVFormForm(const TQOVFormForm&) = delete;
  TQOVFormForm& operator=(const TQOVFormForm&) = delete;

  virtual QWidget* AsWidget() = 0;

  // Sets every user-visible text from multi-language texts; overrides call the
  // inherited one first.
  virtual void SetTexts() {}
  // Runs once, the first time the event loop has nothing left to do after creation.
  virtual void FirstIdle() {}
  // After a language change: SetTexts, then the menus widened again.
  virtual void Retranslate();

  // Creation and destruction steps (see CreateForm and FreeForm).
  virtual void FormCreate();
  virtual void FormDestroy() {}
  // The program ends abruptly (signal, lost display): keep what must survive.
  virtual void SaveStateNow() {}

  // Widens the drop-down and pop-up menu captions of every menu the form holds.
  void WidenFormMenus();

  // Help of the form: a context number or a keyword of the help file.
  int HelpContext = 0;
  std::string HelpKeyword;

  bool FirstIdlePending() const { return FirstIdlePending_; }
  bool IsCreated() const { return Created_; }

  // FormCreate once, then FirstIdle is queued. Called by CreateForm.
  void InitForm();
  // FormDestroy once, when the form was created. Called by FreeForm.
  void ReleaseForm();

private:
  bool FirstIdlePending_ = true;
  bool Created_ = false;
  bool Released_ = false;
};

// A form base on a Qt widget class.
template <class TWidget>
class TQOVFormT : public TWidget, public TQOVFormForm {
public:
  using TWidget::TWidget;
  QWidget* AsWidget() override { return this; }
};

// Constructs a form and runs its creation step; a failing creation frees it again.
template <class T, class... TArgs>
T* CreateForm(TArgs&&... args) {
  std::unique_ptr<T> form(new T(std::forward<TArgs>(args)...));
  form->InitForm();
  return form.release();
}

// Runs the form's destruction step and deletes it.
void FreeForm(TQOVFormForm* form);

// The program's main window, once one is made; null otherwise.
QWidget* MainForm();
void SetMainForm(QWidget* form);

// The colour texts of windows are drawn in.
QColor WindowTextColor();

// ---- Texts ----

std::string ResolveText(std::string_view text);  // Translate with line breaks as "\n"
QString QText(std::string_view text);            // ResolveText as a QString
std::string FromQString(const QString& s);
// Each line break (CR LF or LF) becomes one blank: names shown on one line.
std::string ReplaceLineBreaks(std::string_view text);

// Caption and hint of an action; "short|long" hints give the tool tip and status text.
void SetActionTexts(QAction* action, std::string_view caption, std::string_view hint);
// The caption widening of menu items: trailing blanks removed, ten blanks added.
inline constexpr int kMenuCaptionBlanks = 10;
void WidenMenuCaptions(QMenu* menu);
// Empties the texts that merely repeat a control's name or class.
void ClearPlaceholderTexts(QWidget* container);

// ---- Menus and buttons ----

QAction* AddActionItem(QMenu* parent, QAction* action);
QAction* AddSeparatorItem(QMenu* parent);
// A push button that runs the action and follows its text, enabled and visible state.
void BindButton(QAbstractButton* button, QAction* action);

// ---- Message boxes, all through the dialog seam ----

QMessageBox::StandardButton MsgBox(const std::string& text, const std::string& caption, QMessageBox::Icon icon,
                                   QMessageBox::StandardButtons buttons);
// The message is resolved first; then each "%s" takes the next argument unresolved,
// so a file name is shown exactly as it is.
QMessageBox::StandardButton ErrorBox(std::string_view message, const std::vector<std::string>& args = {});
QMessageBox::StandardButton ConfirmYesNo(std::string_view message, const std::vector<std::string>& args = {});
QMessageBox::StandardButton ConfirmYesNoCancel(std::string_view message,
                                               const std::vector<std::string>& args = {});

// ---- Help ----

// The help file of the application; every help command works on it.
const std::string& ApplicationHelpFile();
void SetApplicationHelpFile(std::string fileName);
// Show the help file in the program's help window: at the top, at a keyword's
// topic or at a context number's topic. A missing or unreadable file is reported.
bool HelpContents();
bool HelpJump(std::string_view keyword);
bool HelpShowContext(int context);
