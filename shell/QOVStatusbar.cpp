/*
 * Builds the status bar pane from frames placed by hand: a raised main panel holding a sunken
 * progress panel (label plus a hidden bar), a sunken status panel and a frameless logo panel at
 * the right. Relayout places them in a fixed order and refits both texts, on every resize and
 * again on show. The setters store the full texts in StatusText_ and ProgressText_, and Fit
 * derives the shown caption from those. ShowStatus weighs each text against a hold kept in
 * HoldTick_.
 */
#include "shell/QOVStatusbar.h"

#include <QFontInfo>
#include <QResizeEvent>

#include <chrono>
#include <cmath>
#include <cstdlib>

#include "foundation/QOVLang.h"
#include "shell/QOVApp.h"
#include "shell/QOVLogo.h"

namespace {

constexpr int kProgressBorder = 1;
constexpr int kStatusBorder = 2;
// Gap between the logo picture and its panel, on the left and top, and on both sides of the
// panel's width.
constexpr int kLogoOffset = 4;

QFrame* MakePanel(QWidget* parent, const char* name, QFrame::Shape shape, QFrame::Shadow shadow) {
  auto* panel = new QFrame(parent);
  panel->setObjectName(name);
  panel->setFrameShape(shape);
  panel->setFrameShadow(shadow);
  return panel;
}

QLabel* MakeLabel(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);  // an ampersand or a tag shows as it is
  return label;
}

}  // namespace

TQOVStatusbarPane::TQOVStatusbarPane(QWidget* parent) : TQOVPaneForm(parent) {
  setObjectName("StatusbarPane");
  setMinimumWidth(200);
  MainPanel = MakePanel(this, "MainPanel", QFrame::Panel, QFrame::Raised);
  ProgressPanel = MakePanel(MainPanel, "ProgressPanel", QFrame::Panel, QFrame::Sunken);
  ProgressLabel = MakeLabel(ProgressPanel, "ProgressLabel");
  ProgressBar = new QProgressBar(ProgressPanel);
  ProgressBar->setObjectName("ProgressBar");
  ProgressBar->setTextVisible(false);
  ProgressBar->hide();
  StatusPanel = MakePanel(MainPanel, "StatusPanel", QFrame::Panel, QFrame::Sunken);
  StatusLabel = MakeLabel(StatusPanel, "StatusLabel");
  LogoPanel = MakePanel(MainPanel, "LogoPanel", QFrame::NoFrame, QFrame::Plain);
  LogoImage = new QLabel(LogoPanel);
  LogoImage->setObjectName("LogoImage");
  LogoImage->setPixmap(MakerLogoPixmap());
  LogoImage->adjustSize();
  LogoImage->move(kLogoOffset, kLogoOffset);
  InitLayout();
}

void TQOVStatusbarPane::SetTexts() {
  TQOVPaneForm::SetTexts();
  // A badge nobody can read says whose it is and which version runs.
  const std::string product = ReplaceLineBreaks(ProductInfo(aiProductName));
  // An empty product name leaves the logo with no tool tip.
  LogoImage->setToolTip(product.empty() ? QString()
                                        : QString::fromStdString(Translate(
                                              "<PLK>Logo: %s — %s %s<ENU>Logo of %s — %s %s",
                                              {ProductInfo(aiCompanyName), product, ProductInfo(aiProductVersion)})));
}

std::uint32_t TQOVStatusbarPane::CurrentTick() const {
  using namespace std::chrono;
  // Truncating to 32 bits wraps the count about every 49.7 days; ShowStatus compares ticks by
  // unsigned difference, so the wrap does no harm there.
  return static_cast<std::uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void TQOVStatusbarPane::AdjustHeight() {
  const int fontHeight = std::abs(QFontInfo(font()).pixelSize());
  // Example: a 13-pixel font with a 16-pixel line gives max(24, 24) = 24 pixels.
  setFixedHeight(std::max(fontHeight + 11, fontMetrics().height() + 8));
}

void TQOVStatusbarPane::InitLayout() {
  // The height comes first, since the logo panel takes the pane's height.
  AdjustHeight();
  LogoPanel->resize(LogoImage->width() + 2 * kLogoOffset, height());
  Relayout();
  LayoutDone_ = true;
}

std::string TQOVStatusbarPane::ProgressText() const { return ProgressLabel->text().toStdString(); }

void TQOVStatusbarPane::SetProgressText(const std::string& text) {
  // Unchanged text skips the refit and repaint; the full text is stored before Fit, which reads
  // ProgressText_.
  if (text == ProgressText_) return;
  ProgressText_ = text;
  ProgressLabel->setText(QString::fromStdString(text));
  FitProgressText();
  repaint();
}

int TQOVStatusbarPane::ProgressMax() const { return ProgressBar->maximum(); }
void TQOVStatusbarPane::SetProgressMax(int value) { ProgressBar->setMaximum(value); }
int TQOVStatusbarPane::ProgressMin() const { return ProgressBar->minimum(); }
void TQOVStatusbarPane::SetProgressMin(int value) { ProgressBar->setMinimum(value); }
int TQOVStatusbarPane::ProgressPosition() const { return ProgressBar->value(); }

void TQOVStatusbarPane::SetProgressPosition(int value) {
  ProgressBar->setValue(value);
  repaint();
}

bool TQOVStatusbarPane::ProgressVisible() const { return !ProgressBar->isHidden(); }

void TQOVStatusbarPane::SetProgressVisible(bool visible) {
  if (visible == ProgressVisible()) return;
  if (visible) SetProgressPosition(ProgressMin());
  ProgressBar->setVisible(visible);
}

std::string TQOVStatusbarPane::StatusText() const { return StatusLabel->text().toStdString(); }

void TQOVStatusbarPane::SetStatusText(const std::string& text) {
  if (text == StatusText_) return;
  std::string normal;
  normal.reserve(text.size());
  // Each CR LF pair becomes one blank and runs of blanks shrink to one, so a, CR LF, two blanks, b
  // becomes "a b"; a lone CR or LF stays.
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      c = ' ';
      ++i;
    }
    if (c == ' ' && !normal.empty() && normal.back() == ' ') continue;
    normal += c;
  }
  StatusText_ = normal;
  StatusLabel->setText(QString::fromStdString(normal));
  FitStatusText();
  repaint();
}

void TQOVStatusbarPane::ShowStatus(const std::string& text, const QColor& color, bool hold, bool weak) {
  // A held or normal text always shows; only a weak text can be turned away.
  if (hold || !weak) {
    HoldTick_ = hold ? CurrentTick() : 0;
    // A tick count of 0 means "nothing held"; a hold started exactly then is 1 ms later.
    if (hold && HoldTick_ == 0) HoldTick_ = 1;
  } else {
    // Unsigned subtraction survives the wrap: a hold taken at tick 4294963200 and checked at tick
    // 1024 gives 5120 ms, past the 5000 ms hold, so the weak text shows and ends the hold.
    if (HoldTick_ != 0 && static_cast<std::uint32_t>(CurrentTick() - HoldTick_) <= kHoldMilliseconds) return;
    HoldTick_ = 0;
  }
  // The color changes even when the text matches the stored one, in which case SetStatusText
  // returns at once.
  QPalette palette = StatusLabel->palette();
  palette.setColor(QPalette::WindowText, color);
  StatusLabel->setPalette(palette);
  SetStatusText(text);
}

void TQOVStatusbarPane::SplitPanels() {
  const QRect inner = MainPanel->contentsRect();
  // Progress takes a quarter of the pane's width, so 800 pixels give 200; status takes the rest up
  // to the logo panel's left edge, never less than 0.
  const int progressWidth = static_cast<int>(std::lrint(width() / 4.0));
  ProgressPanel->setGeometry(inner.left(), inner.top(), progressWidth, inner.height());
  const int logoLeft = LogoPanel->x();
  const int statusLeft = ProgressPanel->geometry().right() + 1;
  StatusPanel->setGeometry(statusLeft, inner.top(), std::max(0, logoLeft - statusLeft), inner.height());
  ProgressBar->setGeometry(ProgressPanel->contentsRect().adjusted(kProgressBorder, kProgressBorder,
                                                                   -kProgressBorder, -kProgressBorder));
}

void TQOVStatusbarPane::Relayout() {
  MainPanel->setGeometry(rect());
  const QRect inner = MainPanel->contentsRect();
  // The logo panel is placed first because SplitPanels reads its x to size the status panel.
  LogoPanel->setGeometry(inner.right() + 1 - LogoPanel->width(), inner.top(), LogoPanel->width(), inner.height());
  LogoImage->move(kLogoOffset, std::max(0, (LogoPanel->height() - LogoImage->height()) / 2));
  SplitPanels();
  FitProgressText();
  FitStatusText();
}

void TQOVStatusbarPane::PlaceLabel(QLabel* label, QFrame* panel, int border) {
  label->adjustSize();
  const int inset = panel->frameWidth() + border;
  label->move(inset, std::max(0, (panel->height() - label->height()) / 2));
}

void TQOVStatusbarPane::Fit(QLabel* label, QFrame* panel, int border, const std::string& full) {
  const QString text = QString::fromStdString(full);
  // Room is the panel width less frame and border on each side, and 2 more: a panel 100 wide with
  // frame 1 and border 2 leaves 92, and the text must measure under that.
  const int room = panel->width() - 2 * (panel->frameWidth() + border) - 2;
  auto fits = [&](const QString& caption) { return label->fontMetrics().horizontalAdvance(caption) < room; };
  if (fits(text)) {
    label->setText(text);
    label->setToolTip(QString());
  } else {
    label->setToolTip(text);
    QString caption = text;
    // Letters come off one at a time, with "..." added, until the caption fits or one letter is
    // left; only a cut text gets the tool tip.
    for (qsizetype n = text.size(); n >= 2 && !fits(caption);) {
      --n;
      caption = text.left(n) + "...";
    }
    label->setText(caption);
  }
  // This comes after the text is set, so adjustSize sizes the label to the new caption before it
  // is centered vertically.
  PlaceLabel(label, panel, border);
}

void TQOVStatusbarPane::FitProgressText() { Fit(ProgressLabel, ProgressPanel, kProgressBorder, ProgressText_); }
void TQOVStatusbarPane::FitStatusText() { Fit(StatusLabel, StatusPanel, kStatusBorder, StatusText_); }

void TQOVStatusbarPane::resizeEvent(QResizeEvent* event) {
  TQOVPaneForm::resizeEvent(event);
  Relayout();
}

void TQOVStatusbarPane::showEvent(QShowEvent* event) {
  TQOVPaneForm::showEvent(event);
  // Laying out again on show picks up the height for the font in effect at that point.
  InitLayout();
}
