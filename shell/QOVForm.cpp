/*
 * Shared form machinery and helpers. TQOVFormForm runs a form's life in steps: InitForm calls
 * FormCreate once and schedules FirstIdle; ReleaseForm calls FormDestroy once, and only after
 * creation; FreeForm releases and then deletes the widget. The module also keeps the main form and
 * the help file in globals and resolves bilingual texts through the language manager. It widens
 * menu captions, clears designer placeholder texts, mirrors actions onto buttons, and shows
 * message boxes and help topics.
 */
#include "shell/QOVForm.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QTimer>

#include "foundation/QOVDialogs.h"
#include "foundation/QOVLang.h"
#include "shell/QOVHelp.h"

namespace {

// QPointer makes MainForm return null once the main form is destroyed.
QPointer<QWidget> gMainForm;
std::string gHelpFile;

}  // namespace

// ---- TQOVFormForm ----

TQOVFormForm::TQOVFormForm() = default;
TQOVFormForm::~TQOVFormForm() = default;

void TQOVFormForm::Retranslate() {
  // New captions lose their padding, so widening follows every text update.
  SetTexts();
  WidenFormMenus();
}

void TQOVFormForm::FormCreate() {
  // Placeholders are cleared before SetTexts, so texts set there are not wiped.
  ClearPlaceholderTexts(AsWidget());
  SetTexts();
  WidenFormMenus();
}

void TQOVFormForm::InitForm() {
  if (Created_) return;
  FormCreate();
  Created_ = true;
  // A zero timer fires once the event queue is empty: the first idle moment.
  QTimer::singleShot(0, AsWidget(), [this] {
    if (!FirstIdlePending_) return;
    // Clearing the flag before the call makes FirstIdle run at most once.
    FirstIdlePending_ = false;
    FirstIdle();
  });
}

void TQOVFormForm::ReleaseForm() {
  // A form that was never created, or was already released, is skipped, so a second call does
  // nothing.
  if (!Created_ || Released_) return;
  Released_ = true;
  FormDestroy();
}

void TQOVFormForm::WidenFormMenus() {
  QWidget* self = AsWidget();
  // Every drop-down of a menu bar and every pop-up is a QMenu below the form;
  // widening is idempotent, so a submenu reached twice does no harm.
  for (QMenu* menu : self->findChildren<QMenu*>()) WidenMenuCaptions(menu);
}

void FreeForm(TQOVFormForm* form) {
  if (!form) return;
  form->ReleaseForm();
  delete form->AsWidget();
}

QWidget* MainForm() { return gMainForm.data(); }
void SetMainForm(QWidget* form) { gMainForm = form; }

QColor WindowTextColor() { return QApplication::palette().color(QPalette::WindowText); }

// ---- Texts ----

std::string ResolveText(std::string_view text) { return LangManager().Translate(text, "\n"); }
QString QText(std::string_view text) { return QString::fromStdString(ResolveText(text)); }
std::string FromQString(const QString& s) { return s.toStdString(); }

std::string ReplaceLineBreaks(std::string_view text) {
  std::string result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A "\r" directly before "\n" is dropped and the "\n" becomes a space, so "a\r\nb" gives "a
    // b"; a lone "\r" is kept.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    result += text[i] == '\n' ? ' ' : text[i];
  }
  return result;
}

void SetActionTexts(QAction* action, std::string_view caption, std::string_view hint) {
  if (!action) return;
  action->setText(QText(caption));
  const QString h = QText(hint);
  // The hint splits at its first bar: "Open|Opens a file" gives the tooltip "Open" and the status
  // tip "Opens a file". Without a bar, both get the whole text.
  const qsizetype bar = h.indexOf('|');
  const QString shortHint = bar < 0 ? h : h.left(bar);
  const QString longHint = bar < 0 ? h : h.mid(bar + 1);
  action->setToolTip(shortHint);
  action->setStatusTip(longHint);
}

void WidenMenuCaptions(QMenu* menu) {
  if (!menu) return;
  const QString blanks(kMenuCaptionBlanks, ' ');
  for (QAction* item : menu->actions()) {
    // Separators and captions of a single "-" are left alone.
    if (item->isSeparator() || item->text() == "-") continue;
    // A menu bar's own entries keep their captions: the bar's overflow menu holds
    // them too, and widening them there left gaps in the bar after a language switch.
    bool onMenuBar = false;
    for (QObject* holder : item->associatedObjects()) onMenuBar = onMenuBar || qobject_cast<QMenuBar*>(holder);
    if (onMenuBar) continue;
    QString text = item->text();
    qsizetype end = text.size();
    while (end > 0 && text[end - 1] == ' ') --end;
    const QString widened = text.left(end) + blanks;
    if (widened != text) item->setText(widened);
    // Recurses into submenus, but not into a menu that points back at itself.
    if (item->menu() && item->menu() != menu) WidenMenuCaptions(item->menu());
  }
}

namespace {

// The text a control shows, and how to change it.
bool ControlText(QWidget* w, QString& text) {
  if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
  else if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
  else if (auto* g = qobject_cast<QGroupBox*>(w)) text = g->title();
  else if (auto* e = qobject_cast<QLineEdit*>(w)) text = e->text();
  else return false;
  return true;
}

void SetControlText(QWidget* w, const QString& text) {
  if (auto* l = qobject_cast<QLabel*>(w)) l->setText(text);
  else if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(text);
  else if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(text);
  else if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(text);
}

bool IsPlaceholder(const QString& text, const QString& className, const QString& name) {
  // An empty text never counts as a placeholder.
  if (text.isEmpty()) return false;
  // For example, class "Label" matches "Label1" through startsWith; a match on the object name
  // must be exact or followed only by CRLF.
  if (!className.isEmpty() &&
      (text.startsWith(className) || text.endsWith(className) || text.endsWith(className + "\r\n")))
    return true;
  return !name.isEmpty() && (text == name || text == name + "\r\n");
}

}  // namespace

void ClearPlaceholderTexts(QWidget* container) {
  if (!container) return;
  for (QObject* child : container->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    // Child top-level windows are separate forms and are skipped.
    if (!w || w->isWindow()) continue;
    // Class names carry the toolkit's prefix ("QLabel"); the placeholder a
    // designer leaves is the bare kind ("Label1").
    QString className = QString::fromLatin1(w->metaObject()->className());
    // One leading letter is removed, so "QLabel" becomes "Label".
    if (className.startsWith('T') || className.startsWith('Q')) className.remove(0, 1);
    const QString name = w->objectName();
    QString text;
    if (ControlText(w, text)) {
      if (IsPlaceholder(text, className, name)) SetControlText(w, QString());
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) {
      // For text editors, only the first line is tested and blanked; the other lines are kept.
      QStringList lines = memo->toPlainText().split('\n');
      if (!lines.isEmpty() && IsPlaceholder(lines.first(), className, name)) {
        lines.first().clear();
        memo->setPlainText(lines.join('\n'));
      }
    } else if (auto* rich = qobject_cast<QTextEdit*>(w)) {
      QStringList lines = rich->toPlainText().split('\n');
      if (!lines.isEmpty() && IsPlaceholder(lines.first(), className, name)) {
        lines.first().clear();
        rich->setPlainText(lines.join('\n'));
      }
    }
    // Descends into every child that has children of its own.
    if (!w->children().isEmpty()) ClearPlaceholderTexts(w);
  }
}

// ---- Menus and buttons ----

QAction* AddActionItem(QMenu* parent, QAction* action) {
  parent->addAction(action);
  return action;
}

QAction* AddSeparatorItem(QMenu* parent) { return parent->addSeparator(); }

void BindButton(QAbstractButton* button, QAction* action) {
  // Copies the action's text, enabled and visible state and tips onto the button; it runs now and
  // again on every change signal.
  auto follow = [button, action] {
    button->setText(action->text());
    button->setEnabled(action->isEnabled());
    button->setVisible(action->isVisible());
    button->setToolTip(action->toolTip());
    button->setStatusTip(action->statusTip());
  };
  follow();
  QObject::connect(action, &QAction::changed, button, follow);
  // A click triggers the action, so the action's handlers do the work.
  QObject::connect(button, &QAbstractButton::clicked, action, [action] { action->trigger(); });
}

// ---- Message boxes ----

namespace {

QWidget* BoxParent() {
  // The active window owns the box when there is one; otherwise the main form does.
  if (QWidget* active = QApplication::activeWindow()) return active;
  return MainForm();
}

}  // namespace

QMessageBox::StandardButton MsgBox(const std::string& text, const std::string& caption, QMessageBox::Icon icon,
                                   QMessageBox::StandardButtons buttons) {
  return ShowMessageBox(BoxParent(), QString::fromStdString(caption), QString::fromStdString(text), icon,
                        buttons);
}

QMessageBox::StandardButton ErrorBox(std::string_view message, const std::vector<std::string>& args) {
  return MsgBox(FillMarkers(ResolveText(message), args), ResolveText("<PLK>Błąd<ENU>Error"), QMessageBox::Warning,
                QMessageBox::Ok);
}

QMessageBox::StandardButton ConfirmYesNo(std::string_view message, const std::vector<std::string>& args) {
  return MsgBox(FillMarkers(ResolveText(message), args), ResolveText("<PLK>Potwierdź<ENU>Confirm"),
                QMessageBox::Question, QMessageBox::Yes | QMessageBox::No);
}

QMessageBox::StandardButton ConfirmYesNoCancel(std::string_view message, const std::vector<std::string>& args) {
  return MsgBox(FillMarkers(ResolveText(message), args), ResolveText("<PLK>Potwierdź<ENU>Confirm"),
                QMessageBox::Question, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
}

// ---- Help ----

const std::string& ApplicationHelpFile() { return gHelpFile; }
void SetApplicationHelpFile(std::string fileName) { gHelpFile = std::move(fileName); }

namespace {

bool OpenHelpAt(const std::string& topic) {
  const std::string& file = ApplicationHelpFile();
  // An unset help file, or a path that is not a regular file, is reported before any attempt to
  // open it.
  if (file.empty() || !QFileInfo(QString::fromStdString(file)).isFile()) {
    ErrorBox("<PLK>Nie znaleziono pliku pomocy:\n\"%s\".<ENU>The help file was not found:\n\"%s\".", {file});
    return false;
  }
  if (!ShowHelpWindow(file, topic)) {
    ErrorBox("<PLK>Nie można otworzyć pliku pomocy:\n\"%s\".<ENU>The help file cannot be opened:\n\"%s\".",
             {file});
    return false;
  }
  return true;
}

}  // namespace

bool HelpContents() { return OpenHelpAt({}); }
bool HelpJump(std::string_view keyword) { return OpenHelpAt(std::string(keyword)); }
// A context number becomes a topic name; for example, 12 gives "context-12". HelpContents passes
// an empty topic.
bool HelpShowContext(int context) { return OpenHelpAt("context-" + std::to_string(context)); }
