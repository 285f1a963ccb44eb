/*
 * Makes the pane a plain borderless child widget rather than a window.
 */
#include "shell/QOVPane.h"

TQOVPaneForm::TQOVPaneForm(QWidget* parent) : TQOVFormT<QFrame>(parent) {
  setFrameShape(QFrame::NoFrame);
  setWindowFlags(Qt::Widget);
}
