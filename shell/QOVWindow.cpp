/*
 * Passes the parent and the window flags on to the form base built on QMainWindow.
 */
#include "shell/QOVWindow.h"

TQOVWindowForm::TQOVWindowForm(QWidget* parent, Qt::WindowFlags flags) : TQOVFormT<QMainWindow>(parent, flags) {}
