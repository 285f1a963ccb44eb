#pragma once
// Any child window of the multiple-document main window: it registers with the
// frame when made and leaves it when destroyed, lends its commands to the frame's
// menus while it is the active child, chooses its first window state and is
// destroyed when closed.

#include <QAction>
#include <QList>
#include <QWidget>

#include "shell/QOVForm.h"

class QMdiSubWindow;
class TQOVAppMDIForm;

class TQOVChildMDIForm : public TQOVFormT<QWidget> {
public:
  explicit TQOVChildMDIForm(QWidget* parent = nullptr);
  ~TQOVChildMDIForm() override;

  void FormCreate() override;
  void FormDestroy() override;

  virtual void UnregisterFromFrame();
  virtual void RegisterWithFrame();
  virtual void ConnectActions();
  virtual void DisconnectActions();
  virtual void InitWindowState();

  // The frame reports activation changes of its children.
  virtual void FormActivate();
  virtual void FormDeactivate();
  // Whether the window may close now; file windows ask about unsaved changes.
  virtual bool FormCloseQuery();
  virtual void FileCloseActionExecute();
  // F1 while the window is active: its help keyword, else the help contents.
  virtual void ShowHelp();

  // Closes the window as its close box would; false when it refused.
  bool CloseWindow();
  // The frame's sub-window around the form; null outside a frame.
  QMdiSubWindow* SubWindow() const;
  // The state InitWindowState chose, applied when the frame first shows the window.
  Qt::WindowStates InitialState = Qt::WindowNoState;
  bool IsRegistered() const { return Registered_; }

  // Matched by name with the frame's proxy actions.
  QList<QAction*> ChildActionList;
  QAction* FileCloseAction = nullptr;
  QAction* FilePageSetupAction = nullptr;
  QAction* FilePrinterSetupAction = nullptr;
  QAction* FilePrintPreviewAction = nullptr;
  QAction* FilePrintAction = nullptr;
  QAction* HelpAction = nullptr;

protected:
  QAction* NewChildAction(const char* name, const char* category);
  void closeEvent(QCloseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

private:
  friend class TQOVAppMDIForm;
  bool Registered_ = false;
};

// The main form when it is a multiple-document frame; null otherwise.
TQOVAppMDIForm* MDIFrame();
