#pragma once
// Top-level windows: the main window and the document windows.

#include <QMainWindow>

#include "shell/QOVForm.h"

class TQOVWindowForm : public TQOVFormT<QMainWindow> {
public:
  explicit TQOVWindowForm(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
};
