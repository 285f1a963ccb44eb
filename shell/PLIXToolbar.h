#pragma once
// The product's tool bar: the open button with the recent files as its drop-down.

#include <QToolBar>
#include <QToolButton>

#include "shell/QOVToolbar.h"

class TPLIXToolbarPane : public TQOVToolbar_Frame {
public:
  explicit TPLIXToolbarPane(QWidget* parent = nullptr);

  QToolBar* ToolBar = nullptr;
  QToolButton* FileOpenToolButton = nullptr;
};
