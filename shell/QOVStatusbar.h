#pragma once
// The status bar pane: one line of status text with the hold rule, a progress
// bar with its label, and the maker's logo. Texts too wide for their panel are
// cut to a prefix with "..." and the whole text as tool tip.

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>

#include <cstdint>
#include <string>

#include "shell/QOVPane.h"

class TQOVStatusbarPane : public TQOVPaneForm {
public:
  explicit TQOVStatusbarPane(QWidget* parent = nullptr);

  // How long a held text stands against weak texts.
  static constexpr std::uint32_t kHoldMilliseconds = 5000;

  // The logo's tool tip: the maker, the product and its version.
  void SetTexts() override;

  virtual void AdjustHeight();
  virtual void InitLayout();
  virtual std::string ProgressText() const;
  virtual void SetProgressText(const std::string& text);
  virtual int ProgressMax() const;
  virtual void SetProgressMax(int value);
  virtual int ProgressMin() const;
  virtual void SetProgressMin(int value);
  virtual int ProgressPosition() const;
  virtual void SetProgressPosition(int value);
  virtual bool ProgressVisible() const;
  virtual void SetProgressVisible(bool visible);
  virtual std::string StatusText() const;
  virtual void SetStatusText(const std::string& text);
  virtual void Relayout();
  virtual void FitProgressText();
  virtual void SplitPanels();
  virtual void FitStatusText();

  // The one way the program sets the status line. A held text stays against weak
  // texts for kHoldMilliseconds; a normal text always shows and ends the hold.
  void ShowStatus(const std::string& text, const QColor& color, bool hold, bool weak);

  // The full texts, before any shortening.
  const std::string& FullStatusText() const { return StatusText_; }
  const std::string& FullProgressText() const { return ProgressText_; }

  QFrame* MainPanel = nullptr;
  QFrame* ProgressPanel = nullptr;
  QLabel* ProgressLabel = nullptr;
  QProgressBar* ProgressBar = nullptr;
  QFrame* StatusPanel = nullptr;
  QLabel* StatusLabel = nullptr;
  QFrame* LogoPanel = nullptr;
  QLabel* LogoImage = nullptr;

protected:
  // Milliseconds of a monotonic clock, wrapping like a 32-bit tick count.
  virtual std::uint32_t CurrentTick() const;

  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  void Fit(QLabel* label, QFrame* panel, int border, const std::string& full);
  void PlaceLabel(QLabel* label, QFrame* panel, int border);

  std::string StatusText_;
  std::string ProgressText_;
  std::uint32_t HoldTick_ = 0;
  bool LayoutDone_ = false;
};
