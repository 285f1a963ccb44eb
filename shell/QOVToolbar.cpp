#include "shell/QOVToolbar.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

TQOVToolbar_Frame::TQOVToolbar_Frame(QWidget* parent) : TQOVPaneForm(parent) {
  setObjectName("Toolbar_Frame");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  Main_Panel = new QFrame(this);
  Main_Panel->setObjectName("Main_Panel");
  Main_Panel->setFrameShape(QFrame::Panel);
  Main_Panel->setFrameShadow(QFrame::Sunken);
  layout->addWidget(Main_Panel);
  auto* mainLayout = new QHBoxLayout(Main_Panel);
  mainLayout->setContentsMargins(0, 0, 0, 0);
  Inner_Panel = new QWidget(Main_Panel);
  Inner_Panel->setObjectName("Inner_Panel");
  mainLayout->addWidget(Inner_Panel);
  setFixedHeight(36);
}

void BindToolButton(QToolButton* button, QAction* action) {
  const QIcon icon = button->icon();
  button->setDefaultAction(action);
  button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  button->setIcon(icon);
  // The button takes the action's look again at each change of the action; the
  // picture is put back after it (the button hears of the change first).
  QObject::connect(action, &QAction::changed, button, [button, icon] { button->setIcon(icon); });
}
