#pragma once
// Panes: borderless forms that live inside another form (bars, pages).

#include <QFrame>

#include "shell/QOVForm.h"

class TQOVPaneForm : public TQOVFormT<QFrame> {
public:
  // The user sets the parent and docks the pane; the owner frees it.
  explicit TQOVPaneForm(QWidget* parent = nullptr);
};
