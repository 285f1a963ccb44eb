#include "shell/PLIXToolbar.h"

#include <QHBoxLayout>
#include <QStyle>

TPLIXToolbarPane::TPLIXToolbarPane(QWidget* parent) : TQOVToolbar_Frame(parent) {
  setObjectName("PLIXToolbarPane");
  Main_Panel->setFrameShape(QFrame::NoFrame);
  auto* layout = new QHBoxLayout(Inner_Panel);
  layout->setContentsMargins(1, 1, 1, 1);
  ToolBar = new QToolBar(Inner_Panel);
  ToolBar->setObjectName("ToolBar");
  ToolBar->setMovable(false);
  ToolBar->setFloatable(false);
  ToolBar->setIconSize(QSize(20, 20));
  layout->addWidget(ToolBar);
  layout->addStretch(1);
  FileOpenToolButton = new QToolButton(ToolBar);
  FileOpenToolButton->setObjectName("FileOpenToolButton");
  FileOpenToolButton->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
  FileOpenToolButton->setPopupMode(QToolButton::MenuButtonPopup);
  FileOpenToolButton->setAutoRaise(true);
  ToolBar->addWidget(FileOpenToolButton);
  setFixedHeight(34);
}
