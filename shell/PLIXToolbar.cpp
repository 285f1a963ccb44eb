/*
 * Builds the product's tool bar pane: a frameless strip of fixed height that holds one fixed tool
 * bar with its icon size taken from the toolbar image list, and the open button as its first
 * widget. The main window later binds the button and adds the labels button.
 */
#include "shell/PLIXToolbar.h"

#include <QHBoxLayout>

#include "shell/QOVImages.h"

TPLIXToolbarPane::TPLIXToolbarPane(QWidget* parent) : TQOVToolbar_Frame(parent) {
  setObjectName("PLIXToolbarPane");
  Main_Panel->setFrameShape(QFrame::NoFrame);
  auto* layout = new QHBoxLayout(Inner_Panel);
  layout->setContentsMargins(1, 1, 1, 1);
  ToolBar = new QToolBar(Inner_Panel);
  ToolBar->setObjectName("ToolBar");
  ToolBar->setMovable(false);
  ToolBar->setFloatable(false);
  const TQOVImageList& images = QOVImages_DataModule().XAVToolbarImageList;
  ToolBar->setIconSize(images.Size());
  layout->addWidget(ToolBar);
  // The stretch keeps the tool bar at the left edge.
  layout->addStretch(1);
  FileOpenToolButton = new QToolButton(ToolBar);
  FileOpenToolButton->setObjectName("FileOpenToolButton");
  FileOpenToolButton->setIcon(images.Icon(iiFileOpen));
  FileOpenToolButton->setPopupMode(QToolButton::MenuButtonPopup);
  FileOpenToolButton->setAutoRaise(true);
  ToolBar->addWidget(FileOpenToolButton);
  setFixedHeight(34);
}
