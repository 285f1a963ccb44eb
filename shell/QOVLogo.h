#pragma once
// The about box (and a splash window that this program never shows), and the
// maker's small logo picture.

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

#include <cstdint>

#include "shell/QOVForm.h"

// The maker's logo, about 42 by 14 pixels.
QPixmap MakerLogoPixmap();

// A borderless centred window that closes on a click, a key or (as a splash) its timer.
class TQOVLogoForm : public TQOVFormT<QDialog> {
public:
  TQOVLogoForm(QWidget* owner, bool splash);
  ~TQOVLogoForm() override;

  static constexpr std::uint32_t kSplashMilliseconds = 2000;

  const bool IsSplash;
  // Where the creator keeps this form; cleared when the form goes.
  TQOVLogoForm** OwnerRef = nullptr;
  std::uint32_t StartTick = 0;
  QTimer* Timer = nullptr;

  virtual void TimerTimer();

protected:
  static std::uint32_t TickCount();
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

class TQOVLogoBlueForm : public TQOVLogoForm {
public:
  TQOVLogoBlueForm(QWidget* owner, bool splash);

  void SetTexts() override;
  void MailtoLabelClick();
  void HTTPLabelClick();

  QFrame* TopPanel = nullptr;
  QLabel* CompanyNameLabel = nullptr;
  QLabel* SystemNameLabel = nullptr;
  QFrame* MiddlePanel = nullptr;
  QLabel* ProductNameLabel = nullptr;
  QLabel* ProductVersionAndDateLabel = nullptr;
  QFrame* ProductSeparatorShape = nullptr;
  QLabel* CopyrightLabel = nullptr;
  QLabel* AllRightsReservedLabel = nullptr;
  QLabel* QOVImage = nullptr;
  QLabel* HTTPLabel = nullptr;
  QLabel* MailtoLabel = nullptr;
  QFrame* BottomPanel = nullptr;
  QLabel* CopyWarningLabel = nullptr;
  QPushButton* FinishButton = nullptr;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};
