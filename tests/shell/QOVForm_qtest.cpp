// Form bases: menu widening, placeholder texts, the message boxes' buttons and
// escape answers, the first-idle hook and the dialog's Help button.

#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "shell/QOVDialog.h"
#include "shell/QOVWindow.h"
#include "shell/ShellTestSupport.h"

namespace {

// Counts how often SetTexts and FirstIdle run. It calls the base SetTexts, so the real text setup
// still happens.
class TCountingWindow : public TQOVWindowForm {
public:
  int Texts = 0;
  int Idles = 0;
  void SetTexts() override {
    TQOVWindowForm::SetTexts();
    ++Texts;
  }
  void FirstIdle() override { ++Idles; }
};

}  // namespace

class TQOVFormTest : public QObject {
  Q_OBJECT

private slots:
  void WideningIsIdempotentAndLeavesTheBar();
  void PlaceholderTextsAreCleared();
  void MessageBoxesAskAsDesigned_data();
  void MessageBoxesAskAsDesigned();
  void FirstIdleRunsOnce();
  void DialogHelpButtonFollowsHelp();
};

// Widening runs twice to show that a second pass adds no more blanks. "&Open...  " starts with two
// trailing spaces and still ends with exactly kMenuCaptionBlanks, so trailing blanks are trimmed
// before they are added.
void TQOVFormTest::WideningIsIdempotentAndLeavesTheBar() {
  QMenuBar bar;
  QMenu* file = bar.addMenu("&File");
  file->addAction("&Open...  ");
  file->addSeparator();
  QMenu* sub = file->addMenu("&Recent");
  sub->addAction("&A    x.sav");
  for (int pass = 0; pass < 2; ++pass) {
    WidenMenuCaptions(file);
    const QString blanks(kMenuCaptionBlanks, ' ');
    QCOMPARE(file->actions()[0]->text(), "&Open..." + blanks);
    QVERIFY(file->actions()[1]->isSeparator());
    QCOMPARE(file->actions()[2]->text(), "&Recent" + blanks);
    // Items of the submenu are widened too, while the menu bar's own title stays as it was.
    QCOMPARE(sub->actions()[0]->text(), "&A    x.sav" + blanks);
  }
  QCOMPARE(bar.actions()[0]->text(), QString("&File"));
}

// Texts that equal the object name or a default caption such as Label1 or PushButton are cleared,
// and real wording is kept. For the memo, a first line equal to the name clears it.
void TQOVFormTest::PlaceholderTextsAreCleared() {
  const struct {
    const char* Kind;
    const char* Name;
    const char* Text;
    bool Cleared;
  } cases[] = {
      {"group", "MainPanel", "MainPanel", true},
      {"label", "InfoLabel", "Label1", true},
      {"label", "InfoLabel", "Select a language:", false},
      {"button", "OkButton", "PushButton", true},
      {"memo", "NotesMemo", "NotesMemo\nsecond line", true},
  };
  for (const auto& c : cases) {
    QWidget container;
    // The control sits one level below the container passed in, so the test shows that the
    // clearing walks nested widgets.
    QWidget* inner = new QWidget(&container);  // nested containers are cleaned too
    QWidget* control = nullptr;
    const QString kind = c.Kind;
    if (kind == "group") control = new QGroupBox(c.Text, inner);
    else if (kind == "label") control = new QLabel(c.Text, inner);
    else if (kind == "button") control = new QPushButton(c.Text, inner);
    else control = new QPlainTextEdit(c.Text, inner);
    control->setObjectName(c.Name);
    ClearPlaceholderTexts(&container);
    QString text;
    if (auto* g = qobject_cast<QGroupBox*>(control)) text = g->title();
    else if (auto* l = qobject_cast<QLabel*>(control)) text = l->text();
    else if (auto* b = qobject_cast<QPushButton*>(control)) text = b->text();
    else text = qobject_cast<QPlainTextEdit*>(control)->toPlainText().section('\n', 0, 0);
    QCOMPARE(text.isEmpty(), c.Cleared);
  }
}

// kind picks ErrorBox, ConfirmYesNo or ConfirmYesNoCancel. The other columns give the expected
// caption, icon, button set and the button that Esc yields.
void TQOVFormTest::MessageBoxesAskAsDesigned_data() {
  QTest::addColumn<int>("kind");
  QTest::addColumn<QString>("caption");
  QTest::addColumn<int>("icon");
  QTest::addColumn<int>("buttons");
  QTest::addColumn<int>("escape");
  QTest::newRow("error") << 0 << "Error" << int(QMessageBox::Warning) << int(QMessageBox::Ok) << int(QMessageBox::Ok);
  QTest::newRow("yes/no") << 1 << "Confirm" << int(QMessageBox::Question) << int(QMessageBox::Yes | QMessageBox::No)
                          << int(QMessageBox::No);
  QTest::newRow("yes/no/cancel") << 2 << "Confirm" << int(QMessageBox::Question)
                                 << int(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)
                                 << int(QMessageBox::Cancel);
}

void TQOVFormTest::MessageBoxesAskAsDesigned() {
  QFETCH(int, kind);
  QFETCH(QString, caption);
  QFETCH(int, icon);
  QFETCH(int, buttons);
  QFETCH(int, escape);
  TShellTestScope scope;
  // The message carries language tags and a backslash-n escape that must turn into a line break in
  // the English part. The argument holds a tag and a backslash too, and the expected text shows
  // they pass through as they are.
  const char* message = "<PLK>Plik\\n\"%s\"<ENU>File\\n\"%s\"";
  const std::vector<std::string> args = {"/data/<ENU>odd\\name.sav"};
  if (kind == 0) ErrorBox(message, args);
  else if (kind == 1) ConfirmYesNo(message, args);
  else ConfirmYesNoCancel(message, args);
  QCOMPARE(scope.Seam.Messages.size(), std::size_t(1));
  const TQOVMessageRequest& asked = scope.Seam.Messages[0];
  QCOMPARE(asked.Caption, caption);
  // The file name is shown as it is, untouched by the language tags or escapes in it.
  QCOMPARE(asked.Text, QString("File\n\"/data/<ENU>odd\\name.sav\""));
  QCOMPARE(int(asked.Icon), icon);
  QCOMPARE(int(asked.Buttons), buttons);

  // The real box answers Esc with Cancel, else No, else its only button.
  QMessageBox box;
  ApplyMessageRequest(box, asked);
  box.open();
  QTest::keyClick(&box, Qt::Key_Escape);
  QCOMPARE(int(box.standardButton(box.clickedButton())), escape);
}

void TQOVFormTest::FirstIdleRunsOnce() {
  // No TShellTestScope is used here. SetTexts has already run once during CreateForm, but
  // FirstIdle has not run yet.
  auto* form = CreateForm<TCountingWindow>();
  QCOMPARE(form->Texts, 1);
  QCOMPARE(form->Idles, 0);
  // FirstIdle needs the event loop, so QTRY_COMPARE spins until it has run. More event processing
  // afterwards must not call it again.
  QTRY_COMPARE(form->Idles, 1);
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  QTest::qWait(1);
  QCOMPARE(form->Idles, 1);
  // Retranslate runs SetTexts once more and leaves the idle count alone.
  form->Retranslate();
  QCOMPARE(form->Texts, 2);
  FreeForm(form);
}

void TQOVFormTest::DialogHelpButtonFollowsHelp() {
  TShellTestScope scope;
  auto* dialog = CreateForm<TQOVDialogForm>();
  QCOMPARE(dialog->AcceptButton->text(), QString("O&K"));
  QCOMPARE(dialog->CancelButton->text(), QString("Cancel"));
  // The Help action stays hidden until a HelpKeyword is set and HelpActionUpdate runs. isVisibleTo
  // is used because the dialog itself is not shown yet.
  QVERIFY(!dialog->HelpAction->isVisible());
  dialog->HelpKeyword = "Prefs";
  dialog->HelpActionUpdate();
  QVERIFY(dialog->HelpAction->isVisible());
  QVERIFY(dialog->HelpButton->isVisibleTo(dialog));
  // Esc answers Cancel.
  dialog->open();
  QTest::keyClick(dialog, Qt::Key_Escape);
  QCOMPARE(dialog->result(), int(QDialog::Rejected));
  QVERIFY(!dialog->isVisible());
  FreeForm(dialog);
}

QTEST_MAIN(TQOVFormTest)
#include "QOVForm_qtest.moc"
