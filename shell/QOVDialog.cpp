/*
 * Builds the common dialog layout: a main panel that takes all spare height, above a button panel
 * with a sunken rule and OK, Cancel and Help buttons set to the right. Each button mirrors an
 * action through BindButton, so texts, enabled and visible states are set on the actions and the
 * buttons follow them. Accept and Cancel end the modal loop with Accepted or Rejected. Help is
 * shown only when a context number or a keyword is set.
 */
#include "shell/QOVDialog.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

TQOVDialogForm::TQOVDialogForm(QWidget* owner) : TQOVFormT<QDialog>(owner) {
  setObjectName("DialogForm");
  // Adds a maximize button to the title bar.
  setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
  resize(565, 405);

  HelpAction = new QAction(this);
  HelpAction->setShortcut(QKeySequence(Qt::Key_F1));
  HelpAction->setShortcutContext(Qt::WindowShortcut);
  addAction(HelpAction);
  AcceptAction = new QAction(this);
  CancelAction = new QAction(this);
  connect(HelpAction, &QAction::triggered, this, [this] { HelpActionExecute(); });
  connect(AcceptAction, &QAction::triggered, this, [this] { AcceptActionExecute(); });
  connect(CancelAction, &QAction::triggered, this, [this] { CancelActionExecute(); });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  MainPanel = new QWidget(this);
  MainPanel->setObjectName("MainPanel");
  auto* mainLayout = new QVBoxLayout(MainPanel);
  mainLayout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(MainPanel, 1);

  ButtonPanel = new QWidget(this);
  ButtonPanel->setObjectName("ButtonPanel");
  auto* panelLayout = new QVBoxLayout(ButtonPanel);
  panelLayout->setContentsMargins(0, 0, 0, 6);
  panelLayout->setSpacing(6);
  ButtonBevel = new QFrame(ButtonPanel);
  ButtonBevel->setObjectName("ButtonBevel");
  ButtonBevel->setFrameShape(QFrame::HLine);
  ButtonBevel->setFrameShadow(QFrame::Sunken);
  panelLayout->addWidget(ButtonBevel);
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(8, 0, 8, 0);
  buttons->addStretch(1);
  AcceptButton = new QPushButton(ButtonPanel);
  AcceptButton->setObjectName("AcceptButton");
  CancelButton = new QPushButton(ButtonPanel);
  CancelButton->setObjectName("CancelButton");
  HelpButton = new QPushButton(ButtonPanel);
  HelpButton->setObjectName("HelpButton");
  for (QPushButton* b : {AcceptButton, CancelButton, HelpButton}) {
    b->setMinimumSize(75, 25);
    // Auto-default is turned off on every button and only OK is the default, so Enter answers OK
    // whichever button has focus.
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  // Puts a 40-pixel gap between Cancel and Help.
  buttons->insertSpacing(buttons->indexOf(HelpButton), 40);
  AcceptButton->setDefault(true);
  panelLayout->addLayout(buttons);
  layout->addWidget(ButtonPanel);

  BindButton(AcceptButton, AcceptAction);
  BindButton(CancelButton, CancelAction);
  BindButton(HelpButton, HelpAction);
}

void TQOVDialogForm::SetTexts() {
  TQOVFormT<QDialog>::SetTexts();
  AcceptAction->setText(QText("O&K"));
  CancelAction->setText(QText("<PLK>Anuluj<ENU>Cancel"));
  HelpAction->setText(QText("<PLK>Pomo&c<ENU>&Help"));
}

void TQOVDialogForm::FormCreate() {
  TQOVFormT<QDialog>::FormCreate();
  // Runs again on every show, so a context or keyword set after creation still updates the Help
  // button.
  HelpActionUpdate();
}

void TQOVDialogForm::ShowHelp() {
  // A nonzero context number takes precedence over the keyword.
  if (HelpContext != 0) HelpShowContext(HelpContext);
  else if (!HelpKeyword.empty()) HelpJump(HelpKeyword);
}

void TQOVDialogForm::AcceptActionExecute() { done(QDialog::Accepted); }
void TQOVDialogForm::CancelActionExecute() { done(QDialog::Rejected); }
void TQOVDialogForm::HelpActionExecute() { ShowHelp(); }

void TQOVDialogForm::HelpActionUpdate() { HelpAction->setVisible(HelpContext != 0 || !HelpKeyword.empty()); }

// Routing through CancelAction means an overridden CancelActionExecute also handles Esc and the
// close box.
void TQOVDialogForm::reject() { CancelAction->trigger(); }

void TQOVDialogForm::showEvent(QShowEvent* event) {
  HelpActionUpdate();
  TQOVFormT<QDialog>::showEvent(event);
}
