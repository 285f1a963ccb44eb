#include "shell/QOVChildMDI.h"

#include <QCloseEvent>
#include <QMdiSubWindow>

#include "shell/QOVAppMDI.h"

TQOVAppMDIForm* MDIFrame() { return dynamic_cast<TQOVAppMDIForm*>(MainForm()); }

TQOVChildMDIForm::TQOVChildMDIForm(QWidget* parent) : TQOVFormT<QWidget>(parent) {
  setObjectName("ChildMDIForm");
  FileCloseAction = NewChildAction("FileCloseAction", "File");
  FilePageSetupAction = NewChildAction("FilePageSetupAction", "File");
  FilePrinterSetupAction = NewChildAction("FilePrinterSetupAction", "File");
  FilePrintPreviewAction = NewChildAction("FilePrintPreviewAction", "File");
  FilePrintAction = NewChildAction("FilePrintAction", "File");
  // Nothing prints in this system: the commands exist, without handlers.
  for (QAction* a : {FilePageSetupAction, FilePrinterSetupAction, FilePrintPreviewAction, FilePrintAction})
    a->setEnabled(false);
  connect(FileCloseAction, &QAction::triggered, this, [this] { FileCloseActionExecute(); });

  HelpAction = new QAction(this);
  HelpAction->setObjectName("HelpAction");
  HelpAction->setShortcut(QKeySequence(Qt::Key_F1));
  HelpAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  addAction(HelpAction);
  connect(HelpAction, &QAction::triggered, this, [this] { ShowHelp(); });
}

TQOVChildMDIForm::~TQOVChildMDIForm() {
  ReleaseForm();
  // Destroyed without its destruction step (the frame going down): the frame
  // must not keep a pointer to it all the same.
  if (Registered_)
    if (TQOVAppMDIForm* frame = MDIFrame()) frame->ForgetChild(this);
}

QAction* TQOVChildMDIForm::NewChildAction(const char* name, const char* category) {
  auto* action = new QAction(this);
  action->setObjectName(name);
  action->setProperty("category", category);
  ChildActionList.append(action);
  return action;
}

void TQOVChildMDIForm::FormCreate() {
  TQOVFormT<QWidget>::FormCreate();
  InitWindowState();
  RegisterWithFrame();
}

void TQOVChildMDIForm::FormDestroy() {
  DisconnectActions();
  UnregisterFromFrame();
  TQOVFormT<QWidget>::FormDestroy();
}

void TQOVChildMDIForm::UnregisterFromFrame() {
  if (!Registered_) return;
  if (TQOVAppMDIForm* frame = MDIFrame()) frame->ChildDestroyed(this);
  Registered_ = false;
}

void TQOVChildMDIForm::RegisterWithFrame() {
  if (TQOVAppMDIForm* frame = MDIFrame()) {
    Registered_ = true;
    frame->ChildCreated(this);
  }
}

void TQOVChildMDIForm::ConnectActions() {
  if (TQOVAppMDIForm* frame = MDIFrame()) frame->ChildActivated(ChildActionList);
}

void TQOVChildMDIForm::DisconnectActions() {
  if (TQOVAppMDIForm* frame = MDIFrame(); frame && frame->ActiveChildForm() == this) frame->ChildDeactivated();
}

void TQOVChildMDIForm::InitWindowState() {
  TQOVAppMDIForm* frame = MDIFrame();
  if (!frame) return;
  TQOVChildMDIForm* active = frame->ActiveChildForm();
  if (!active || active == this) {
    InitialState = Qt::WindowMaximized;
    return;
  }
  // A minimized active window gives the normal state.
  const QMdiSubWindow* sub = active->SubWindow();
  InitialState = sub && sub->isMaximized() ? Qt::WindowMaximized : Qt::WindowNoState;
}

void TQOVChildMDIForm::FormActivate() { ConnectActions(); }
void TQOVChildMDIForm::FormDeactivate() { DisconnectActions(); }
bool TQOVChildMDIForm::FormCloseQuery() { return true; }
void TQOVChildMDIForm::FileCloseActionExecute() { CloseWindow(); }

void TQOVChildMDIForm::ShowHelp() {
  if (!HelpKeyword.empty()) HelpJump(HelpKeyword);
  else if (TQOVAppMDIForm* frame = MDIFrame()) frame->ShowHelpContents();
  else HelpContents();
}

QMdiSubWindow* TQOVChildMDIForm::SubWindow() const { return qobject_cast<QMdiSubWindow*>(parentWidget()); }

bool TQOVChildMDIForm::CloseWindow() {
  if (QMdiSubWindow* sub = SubWindow()) return sub->close();
  return close();
}

void TQOVChildMDIForm::closeEvent(QCloseEvent* event) {
  if (!FormCloseQuery()) {
    event->ignore();
    return;
  }
  event->accept();
  // A closed child is destroyed, never merely hidden: its destruction step runs
  // now, while every override is in place; the widgets follow at the next turn of
  // the loop (the frame's sub-window deletes itself on close, and this form with it).
  ReleaseForm();
}

void TQOVChildMDIForm::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  TQOVFormT<QWidget>::mousePressEvent(event);
}
