// The status bar pane: the hold rule against a clock the test sets, the
// normalising of status texts, text fitting with "..." and the progress bar.

#include <QHelpEvent>
#include <QTest>
#include <QToolTip>

#include "shell/QOVStatusbar.h"
#include "shell/ShellTestSupport.h"

namespace {

// Pane time comes from CurrentTick, which this subclass answers with Now, so each test sets the
// clock directly.
class TClockPane : public TQOVStatusbarPane {
public:
  std::uint32_t Now = 1000;

protected:
  std::uint32_t CurrentTick() const override { return Now; }
};

// A shown pane of the width: a hidden one hears of no resize.
TClockPane* MakePane(int width) {
  auto* pane = CreateForm<TClockPane>();
  pane->show();
  // Only the width matters here: it decides how much room the status and progress texts get.
  pane->resize(width, pane->height());
  return pane;
}

// Frees the pane on every exit from a test, including the early return after a failed QCOMPARE.
struct TPaneGuard {
  TQOVStatusbarPane* Pane;
  ~TPaneGuard() { FreeForm(Pane); }
};

const QColor kBlack(Qt::black);

}  // namespace

class TQOVStatusbarTest : public QObject {
  Q_OBJECT

private slots:
  void HoldRule_data();
  void HoldRule();
  void TextsAreNormalised_data();
  void TextsAreNormalised();
  void LongTextIsCutAndComesBackWhenWidened();
  void OneCharacterIsNeverCut();
  void ShowingVisibleProgressKeepsPosition();
  void TheBadgeSaysWhatItIs_data();
  void TheBadgeSaysWhatItIs();
};

void TQOVStatusbarTest::HoldRule_data() {
  QTest::addColumn<uint>("heldAt");
  QTest::addColumn<uint>("nextAt");
  QTest::addColumn<bool>("nextWeak");
  QTest::addColumn<bool>("nextShown");
  // The hold lasts 5000 ticks, and a weak text is refused up to its end: 6000 - 1000 = 5000 is
  // held, 6001 is shown. A normal text shows after just 1 tick.
  QTest::newRow("weak at the hold's end") << 1000u << 6000u << true << false;
  QTest::newRow("weak just after it") << 1000u << 6001u << true << true;
  QTest::newRow("normal right away") << 1000u << 1001u << false << true;
  // Ticks are unsigned and wrap, so the elapsed time is 0x100 - 0xFFFFF000 = 0x1100 (4352), which
  // is under 5000 and still held. In the next row it is 0x3000 (12288), so the text is shown.
  QTest::newRow("weak across the tick wrap") << 0xFFFFF000u << 0x00000100u << true << false;
  QTest::newRow("weak long after the wrap") << 0xFFFFF000u << 0x00002000u << true << true;
}

void TQOVStatusbarTest::HoldRule() {
  QFETCH(uint, heldAt);
  QFETCH(uint, nextAt);
  QFETCH(bool, nextWeak);
  QFETCH(bool, nextShown);
  auto* pane = MakePane(1200);
  TPaneGuard guard{pane};
  pane->Now = heldAt;
  // Per the rows, a true third argument starts a hold and the fourth marks a text as weak.
  pane->ShowStatus("Reading data...", kBlack, true, false);
  pane->Now = nextAt;
  pane->ShowStatus("Ready", kBlack, false, nextWeak);
  QCOMPARE(pane->StatusText(), std::string(nextShown ? "Ready" : "Reading data..."));
  if (nextShown) {
    // The hold has ended: the next weak text shows at once.
    pane->ShowStatus("Hint", kBlack, false, true);
    QCOMPARE(pane->StatusText(), std::string("Hint"));
  }
}

void TQOVStatusbarTest::TextsAreNormalised_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("shown");
  // CR LF becomes one blank, runs of blanks collapse to one, and an ampersand passes through
  // unchanged.
  QTest::newRow("line break") << "a\r\nb" << "a b";
  QTest::newRow("run of blanks") << "a   b" << "a b";
  QTest::newRow("break next to blanks") << "a \r\n b" << "a b";
  QTest::newRow("ampersand kept") << "Save & exit" << "Save & exit";
}

void TQOVStatusbarTest::TextsAreNormalised() {
  QFETCH(QString, text);
  QFETCH(QString, shown);
  auto* pane = MakePane(1200);
  TPaneGuard guard{pane};
  pane->SetStatusText(text.toStdString());
  QCOMPARE(QString::fromStdString(pane->StatusText()), shown);
  // The label shows the same normalised text that StatusText returns.
  QCOMPARE(pane->StatusLabel->text(), shown);
}

void TQOVStatusbarTest::LongTextIsCutAndComesBackWhenWidened() {
  auto* pane = MakePane(300);
  TPaneGuard guard{pane};
  const std::string full = "Opens file /home/someone/projects/surveys/2024/spring/wave-3/respondents.sav";
  pane->SetStatusText(full);
  const std::string shown = pane->StatusText();
  // At 300 pixels the text must be shortened to a leading part of the original plus "...".
  QVERIFY(shown.size() > 3 && shown.size() < full.size());
  QVERIFY(shown.ends_with("..."));
  QVERIFY(full.starts_with(shown.substr(0, shown.size() - 3)));
  // While the text is cut, the tooltip carries the full text. The label must also end inside its
  // panel.
  QCOMPARE(pane->StatusLabel->toolTip(), QString::fromStdString(full));
  QVERIFY(pane->StatusLabel->x() + pane->StatusLabel->width() <= pane->StatusPanel->width());

  // Widening to 2000 brings the full text back and clears the tooltip.
  pane->resize(2000, pane->height());
  QCOMPARE(pane->StatusText(), full);
  QVERIFY(pane->StatusLabel->toolTip().isEmpty());

  // The progress text follows the same rule in its own quarter of the pane.
  pane->resize(300, pane->height());
  pane->SetProgressText(full);
  QVERIFY(pane->ProgressText().ends_with("..."));
  // The progress text is cut on screen, while FullProgressText keeps the whole string.
  QCOMPARE(pane->FullProgressText(), full);
}

void TQOVStatusbarTest::OneCharacterIsNeverCut() {
  auto* pane = MakePane(300);
  TPaneGuard guard{pane};
  QFont huge = pane->StatusLabel->font();
  huge.setPixelSize(400);
  // At 400 pixels even "W" cannot fit 300 pixels. The single character is kept rather than
  // becoming "...", and the tooltip still shows that it overflowed.
  pane->StatusLabel->setFont(huge);
  pane->SetStatusText("W");
  QCOMPARE(pane->StatusText(), std::string("W"));
  QCOMPARE(pane->StatusLabel->toolTip(), QString("W"));
}

void TQOVStatusbarTest::ShowingVisibleProgressKeepsPosition() {
  auto* pane = MakePane(600);
  TPaneGuard guard{pane};
  pane->SetProgressMin(10);
  pane->SetProgressMax(100);
  pane->SetProgressVisible(true);
  // The first show puts the bar at its minimum, 10.
  QCOMPARE(pane->ProgressPosition(), 10);
  pane->SetProgressPosition(60);
  // Showing a bar that is already visible keeps 60. Hiding it and showing it again resets the bar
  // to 10.
  pane->SetProgressVisible(true);
  QCOMPARE(pane->ProgressPosition(), 60);
  pane->SetProgressVisible(false);
  pane->SetProgressVisible(true);
  QCOMPARE(pane->ProgressPosition(), 10);
}

// The maker's badge at the right end, pointed at: whose it is and which version runs.
void TQOVStatusbarTest::TheBadgeSaysWhatItIs_data() {
  QTest::addColumn<QString>("language");
  QTest::addColumn<QString>("tip");
  // The part after the dash is TTestApp's aiProductVersion answer, Version plus " TEST".
  QTest::newRow("English") << "enu" << "Logo of Tabulix developers — QOV Tabulix 5.00 TEST";
  QTest::newRow("Polish") << "plk" << "Logo: Twórcy Tabulixa — QOV Tabulix 5.00 TEST";
}

void TQOVStatusbarTest::TheBadgeSaysWhatItIs() {
  QFETCH(QString, language);
  QFETCH(QString, tip);
  TShellTestScope scope;
  TClockPane* pane = MakePane(400);
  TPaneGuard guard{pane};
  LangManager().SetLanguage(language.toStdString());
  // The language switch alone does not refresh the pane; Retranslate rebuilds its texts, the badge
  // tooltip among them.
  pane->Retranslate();
  const QPoint at = pane->LogoImage->rect().center();
  // A synthetic ToolTip help event at the centre of the logo, with its global position, stands in
  // for the pointer resting there.
  QHelpEvent help(QEvent::ToolTip, at, pane->LogoImage->mapToGlobal(at));
  QApplication::sendEvent(pane->LogoImage, &help);
  // The tooltip appears through the event loop, so QTRY_VERIFY waits for it rather than checking
  // at once.
  QTRY_VERIFY(QToolTip::isVisible());
  QCOMPARE(QToolTip::text(), tip);
  // Hiding the tooltip and restoring English lets the next row start from the same state.
  QToolTip::hideText();
  LangManager().SetLanguage("enu");
}

QTEST_MAIN(TQOVStatusbarTest)
#include "QOVStatusbar_qtest.moc"
