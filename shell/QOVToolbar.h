#pragma once
// The framed tool bar pane that tool bars are built on.

#include <QAction>
#include <QFrame>
#include <QToolButton>

#include "shell/QOVPane.h"

class TQOVToolbar_Frame : public TQOVPaneForm {
public:
  explicit TQOVToolbar_Frame(QWidget* parent = nullptr);

  QFrame* Main_Panel = nullptr;
  // Tool bars put their controls here.
  QWidget* Inner_Panel = nullptr;
};

// The button runs the action and follows its hint, enabled and visible state,
// while it keeps its own picture and shows no text.
void BindToolButton(QToolButton* button, QAction* action);
