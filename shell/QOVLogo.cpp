/*
 * Builds the logo window and the about box made from it. The base form closes on any click or key.
 * As a splash it also closes on a 200-millisecond timer once two seconds have passed. The blue
 * form lays out three coloured bands with fixed pixel geometry and fills their labels in SetTexts.
 * Labels have no layout, so SetTexts sizes each one to its text and then places the web and mail
 * links on either side of the drawn logo. An event filter on the two link labels turns a button
 * release into opening the address and closing the form.
 */
#include "shell/QOVLogo.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>

#include <chrono>

#include "foundation/QOVShell.h"
#include "shell/QOVApp.h"

// Drawn on a transparent pixmap, so only the rounded dark red plate and its centred bold white
// text show.
QPixmap MakerLogoPixmap() {
  QPixmap pixmap(42, 14);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x80, 0x00, 0x00));
  // The plate is inset by half a pixel so its antialiased edge stays inside the 42 by 14 pixmap.
  p.drawRoundedRect(QRectF(0.5, 0.5, 41, 13), 3, 3);
  QFont font;
  font.setPixelSize(10);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRect(0, 0, 42, 14), Qt::AlignCenter, "TBX");
  return pixmap;
}

// ---- TQOVLogoForm ----

TQOVLogoForm::TQOVLogoForm(QWidget* owner, bool splash) : TQOVFormT<QDialog>(owner), IsSplash(splash) {
  setObjectName("LogoForm");
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  // Closing deletes the form, so every close() here and in the subclass ends in the destructor.
  setAttribute(Qt::WA_DeleteOnClose);
  resize(480, 360);
  // TimerTimer measures the time from this tick.
  StartTick = TickCount();
  Timer = new QTimer(this);
  Timer->setInterval(200);
  connect(Timer, &QTimer::timeout, this, [this] { TimerTimer(); });
  // Only a splash closes by itself; the about box waits for a click, a key or its button.
  if (IsSplash) Timer->start();
}

TQOVLogoForm::~TQOVLogoForm() {
  // Clears the creator's pointer only while it still names this form, so a creator that already
  // holds another form keeps it.
  if (OwnerRef && *OwnerRef == this) *OwnerRef = nullptr;
}

std::uint32_t TQOVLogoForm::TickCount() {
  using namespace std::chrono;
  // Milliseconds of the steady clock cut to 32 bits; the count wraps, but TimerTimer uses only
  // differences.
  return static_cast<std::uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void TQOVLogoForm::TimerTimer() {
  // The unsigned difference stays right across a wrap: a start of 4294967000 and a tick of 1704
  // give 296 + 1704 = 2000, which is not yet over the limit, so the next tick 200 ms later closes
  // the form.
  if (static_cast<std::uint32_t>(TickCount() - StartTick) > kSplashMilliseconds) close();
}

void TQOVLogoForm::mousePressEvent(QMouseEvent* event) {
  event->accept();
  close();
}

void TQOVLogoForm::keyPressEvent(QKeyEvent* event) {
  event->accept();
  close();
}

// ---- TQOVLogoBlueForm ----

namespace {

// Places a label by position only; plain text keeps product strings from being read as rich text,
// and the caller sizes the label after setting its text.
QLabel* PlaceLabel(QWidget* parent, const char* name, int left, int top) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);
  label->move(left, top);
  return label;
}

// A frame that paints its own background in the given colour through the Window role of its
// palette.
QFrame* MakePanel(QWidget* parent, const char* name, const QColor& color) {
  auto* panel = new QFrame(parent);
  panel->setObjectName(name);
  panel->setAutoFillBackground(true);
  QPalette palette = panel->palette();
  palette.setColor(QPalette::Window, color);
  panel->setPalette(palette);
  return panel;
}

void SetTextColor(QLabel* label, const QColor& color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
}

// Gives the label the palette's link colour and an underline; the click itself is handled in
// eventFilter.
void MakeLink(QLabel* label) {
  label->setCursor(Qt::PointingHandCursor);
  SetTextColor(label, label->palette().color(QPalette::Link));
  QFont font = label->font();
  font.setUnderline(true);
  label->setFont(font);
}

}  // namespace

TQOVLogoBlueForm::TQOVLogoBlueForm(QWidget* owner, bool splash) : TQOVLogoForm(owner, splash) {
  setFixedSize(480, 312);
  // The top and bottom bands use the palette's highlight colours, so they follow the system's
  // selection colours.
  const QColor caption = palette().color(QPalette::Highlight);
  const QColor captionText = palette().color(QPalette::HighlightedText);

  TopPanel = MakePanel(this, "TopPanel", caption);
  TopPanel->setGeometry(0, 0, 480, 49);
  CompanyNameLabel = PlaceLabel(TopPanel, "CompanyNameLabel", 8, 7);
  SetTextColor(CompanyNameLabel, captionText);
  SystemNameLabel = PlaceLabel(TopPanel, "SystemNameLabel", 8, 24);
  SetTextColor(SystemNameLabel, captionText);
  QFont bold = font();
  bold.setBold(true);
  // One fifth larger than the form's font; the product name uses the same font.
  bold.setPointSizeF(font().pointSizeF() * 1.2);
  SystemNameLabel->setFont(bold);

  MiddlePanel = MakePanel(this, "MiddlePanel", Qt::white);
  // The middle band fills what is left between the 49-pixel top and the 72-pixel bottom: 312 - 49
  // - 72 = 191 pixels.
  MiddlePanel->setGeometry(0, 49, 480, 312 - 49 - 72);
  ProductNameLabel = PlaceLabel(MiddlePanel, "ProductNameLabel", 68, 10);
  ProductNameLabel->setFont(bold);
  ProductVersionAndDateLabel = PlaceLabel(MiddlePanel, "ProductVersionAndDateLabel", 68, 30);
  ProductSeparatorShape = new QFrame(MiddlePanel);
  ProductSeparatorShape->setObjectName("ProductSeparatorShape");
  ProductSeparatorShape->setGeometry(64, 51, 354, 1);
  ProductSeparatorShape->setAutoFillBackground(true);
  QPalette line = ProductSeparatorShape->palette();
  line.setColor(QPalette::Window, QColor(0x80, 0x00, 0x00));
  ProductSeparatorShape->setPalette(line);
  CopyrightLabel = PlaceLabel(MiddlePanel, "CopyrightLabel", 68, 58);
  AllRightsReservedLabel = PlaceLabel(MiddlePanel, "AllRightsReservedLabel", 68, 76);
  QOVImage = new QLabel(MiddlePanel);
  QOVImage->setObjectName("QOVImage");
  QOVImage->setPixmap(MakerLogoPixmap());
  // Sized to the pixmap, so SetTexts can use its width to place the links.
  QOVImage->adjustSize();
  QOVImage->move(217, 143);
  HTTPLabel = PlaceLabel(MiddlePanel, "HTTPLabel", 0, 142);
  HTTPLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  MailtoLabel = PlaceLabel(MiddlePanel, "MailtoLabel", 268, 142);
  MakeLink(HTTPLabel);
  MakeLink(MailtoLabel);
  HTTPLabel->installEventFilter(this);
  MailtoLabel->installEventFilter(this);

  BottomPanel = MakePanel(this, "BottomPanel", caption);
  BottomPanel->setGeometry(0, 312 - 72, 480, 72);
  CopyWarningLabel = PlaceLabel(BottomPanel, "CopyWarningLabel", 8, 9);
  SetTextColor(CopyWarningLabel, captionText);
  FinishButton = new QPushButton(BottomPanel);
  FinishButton->setObjectName("FinishButton");
  FinishButton->setGeometry(398, 40, 75, 25);
  FinishButton->setDefault(true);
  connect(FinishButton, &QPushButton::clicked, this, [this] { reject(); });
}

void TQOVLogoBlueForm::SetTexts() {
  TQOVLogoForm::SetTexts();
  auto set = [](QLabel* label, const std::string& text) {
    label->setText(QString::fromStdString(text));
    // With no layout a label would keep its old size, so each one is fitted to its new text.
    label->adjustSize();
  };
  FinishButton->setText(QText("<PLK>Wyj&dź<ENU>E&xit"));
  set(CompanyNameLabel, ProductInfo(aiCompanyName));
  set(SystemNameLabel, ProductInfo(aiSystemName));
  set(ProductNameLabel, ReplaceLineBreaks(ProductInfo(aiProductName)));
  set(ProductVersionAndDateLabel, FillMarkers(ResolveText("<PLK>Wersja %s wydana %s<ENU>Version %s released %s"),
                                             {ProductInfo(aiProductVersion), ProductInfo(aiProductDate)}));
  set(CopyrightLabel, ProductInfo(aiRightsNotice));
  set(AllRightsReservedLabel, ResolveText("<PLK>Wszelkie prawa zastrzeżone<ENU>All rights reserved"));
  set(MailtoLabel, ProductInfo(aiSupportMail));
  set(HTTPLabel, ProductInfo(aiCompanyWeb));
  // The web address ends left of the logo, the mail address begins right of it.
  HTTPLabel->move(std::max(0, QOVImage->x() - 8 - HTTPLabel->width()), HTTPLabel->y());
  // The mail address starts 9 pixels right of the logo: for a 42-pixel logo at 217 this gives 268.
  // For the web address, a width of 150 gives 217 - 8 - 150 = 59, and any width over 209 is
  // clamped to 0.
  MailtoLabel->move(QOVImage->x() + QOVImage->width() + 9, MailtoLabel->y());
  // The button shows only in the about box.
  FinishButton->setVisible(!IsSplash);
}

void TQOVLogoBlueForm::MailtoLabelClick() {
  // Opens the label's text as a mail address and then closes the form.
  ShellOpen(this, "mailto:" + MailtoLabel->text().toStdString());
  close();
}

void TQOVLogoBlueForm::HTTPLabelClick() {
  ShellOpen(this, "http://" + HTTPLabel->text().toStdString());
  close();
}

bool TQOVLogoBlueForm::eventFilter(QObject* watched, QEvent* event) {
  // The press is taken here so that it does not reach the form, which would close.
  if (event->type() == QEvent::MouseButtonPress && (watched == MailtoLabel || watched == HTTPLabel)) return true;
  // A release on a link label counts as its click.
  if (event->type() == QEvent::MouseButtonRelease) {
    if (watched == MailtoLabel) {
      MailtoLabelClick();
      return true;
    }
    if (watched == HTTPLabel) {
      HTTPLabelClick();
      return true;
    }
  }
  return TQOVLogoForm::eventFilter(watched, event);
}
