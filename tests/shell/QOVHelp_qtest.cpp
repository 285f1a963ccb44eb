// The help window: F1 in a dialog shows its topic in view, in the user's
// language; the window follows a language switch, serves a modal dialog and
// outlives it; contents, back and forward, links and find in the page.

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QWindow>

#include "shell/PLIXMain.h"
#include "shell/QOVDialog.h"
#include "shell/QOVHelp.h"
#include "shell/ShellTestSupport.h"

namespace {

// The product window with its program file in a folder of the test's.
class THelpMainForm : public TPLIXMainForm {
public:
  std::string Program;
  std::string ProgramPath() const override { return Program.empty() ? TPLIXMainForm::ProgramPath() : Program; }
};

struct TFree {
  void operator()(TQOVFormForm* form) const { FreeForm(form); }
};

// The help pages of the source tree beside a program file, as a build lays them out.
struct THelpBin {
  THelpBin() {
    for (const char* name : {"tabulix_enu.html", "tabulix_plk.html", "tabulix.css"})
      QFile::copy(QString(TABULIX_SOURCE_DIR "/help/") + name, QString::fromStdString(Dir / name));
  }
  std::string Program() const { return Dir / "tabulix"; }
  TTempDir Dir;
};

std::unique_ptr<THelpMainForm, TFree> NewMain(const THelpBin& bin, const std::string& language) {
  std::unique_ptr<THelpMainForm, TFree> main(CreateForm<THelpMainForm>());
  main->Program = bin.Program();
  main->ChangeLanguage(language);
  main->SelectHelpFile();
  main->show();
  return main;
}

QTextBlock HeadingOf(const QTextDocument* document, const QString& topic) {
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it)
      if (it.fragment().charFormat().anchorNames().contains(topic)) return block;
  return {};
}

// Empty when the topic's heading is in view, at the top of the view unless the
// page ends too soon for that; else what is wrong.
QString TopicPlace(const TQOVHelpForm* help, const QString& topic) {
  const QTextBlock heading = HeadingOf(help->Browser->document(), topic);
  if (!heading.isValid()) return "no heading for " + topic;
  const QRect at = help->Browser->cursorRect(QTextCursor(heading));
  const int height = help->Browser->viewport()->height();
  if (at.top() < 0 || at.bottom() > height) return QString("heading at %1, view %2 high").arg(at.top()).arg(height);
  const QScrollBar* bar = help->Browser->verticalScrollBar();
  if (bar->value() < bar->maximum() && at.top() > 30) return QString("heading at %1, not at the top").arg(at.top());
  return {};
}

// The topic chosen in the contents list.
QString CurrentTopic(const TQOVHelpForm* help) {
  const QListWidgetItem* item = help->ContentsList->currentItem();
  return item && item->isSelected() ? item->data(Qt::UserRole).toString() : QString("<none>");
}

QString PageName(const TQOVHelpForm* help) { return QFileInfo(help->Source().toLocalFile()).fileName(); }

// The anchors of a page's headings, in order, read from the file itself.
QStringList HeadingIds(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QStringList ids;
  const QRegularExpression heading("<h([1-6])(?: id=\"([^\"]*)\")?>");
  for (auto it = heading.globalMatch(QString::fromUtf8(file.readAll())); it.hasNext();) ids << it.next().captured(2);
  return ids;
}

}  // namespace

class TQOVHelpTest : public QObject {
  Q_OBJECT

private slots:
  void F1InADialogShowsItsTopicInTheLanguage_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<int>("context");
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QString>("heading");
    QTest::newRow("export, english") << "enu" << "Export" << 0 << "Export" << "Export";
    QTest::newRow("export, polish") << "plk" << "Export" << 0 << "Export" << "Eksport";
    QTest::newRow("languages page, english") << "enu" << "PrefsLang" << 0 << "PrefsLang" << "Language";
    QTest::newRow("window list, polish") << "plk" << "WindowList" << 0 << "WindowList" << "Lista okien";
    QTest::newRow("context number, polish") << "plk" << "" << 3 << "context-3" << "Indeks";
  }

  void F1InADialogShowsItsTopicInTheLanguage() {
    QFETCH(QString, language);
    QFETCH(QString, keyword);
    QFETCH(int, context);
    QFETCH(QString, topic);
    QFETCH(QString, heading);
    TShellTestScope scope;
    THelpBin bin;
    auto main = NewMain(bin, language.toStdString());
    std::unique_ptr<TQOVDialogForm, TFree> dialog(CreateForm<TQOVDialogForm>(main.get()));
    dialog->HelpKeyword = keyword.toStdString();
    dialog->HelpContext = context;
    dialog->show();
    dialog->HelpAction->trigger();
    TQOVHelpForm* help = HelpWindow();
    QVERIFY(help);
    QVERIFY(help->isVisible());
    QCOMPARE(PageName(help), "tabulix_" + language + ".html");
    QCOMPARE(help->Source().fragment(), topic);
    QVERIFY(help->Browser->verticalScrollBar()->maximum() > 0);  // a page longer than the view
    QTRY_COMPARE(TopicPlace(help, topic), QString());
    QCOMPARE(HeadingOf(help->Browser->document(), topic).text(), heading);
    QCOMPARE(CurrentTopic(help), topic);  // chosen in the contents too
    QVERIFY(scope.Seam.Messages.empty());
  }

  void TheHelpFollowsALanguageSwitch() {
    TShellTestScope scope;
    THelpBin bin;
    auto main = NewMain(bin, "enu");
    main->HelpGlossaryAction->trigger();
    QVERIFY(HelpWindow());
    QCOMPARE(PageName(HelpWindow()), QString("tabulix_enu.html"));
    QCOMPARE(HelpWindow()->windowTitle(), QString("QOV Tabulix Help"));
    main->ChangeLanguage("plk");
    QVERIFY(!HelpWindow());  // the English page does not stay on show
    main->HelpGlossaryAction->trigger();
    TQOVHelpForm* help = HelpWindow();
    QVERIFY(help);
    QCOMPARE(PageName(help), QString("tabulix_plk.html"));
    QTRY_COMPARE(TopicPlace(help, "Glossary"), QString());
    QCOMPARE(help->windowTitle(), QString("QOV Tabulix – pomoc"));
    QCOMPARE(help->FindLabel->text(), QString("&Znajdź:"));
    QCOMPARE(help->BackAction->text(), QString("&Wstecz"));
  }

  void AModalDialogLendsItselfToTheHelpWindow() {
    TShellTestScope scope;
    THelpBin bin;
    auto main = NewMain(bin, "enu");
    main->HelpContentsAction->trigger();  // on show before the dialog
    QVERIFY(HelpWindow());
    std::unique_ptr<TQOVDialogForm, TFree> dialog(CreateForm<TQOVDialogForm>(main.get()));
    dialog->HelpKeyword = "Export";
    bool lent = false;
    bool takesInput = false;
    QString topic;
    QTimer::singleShot(0, dialog.get(), [&] {
      dialog->HelpAction->trigger();
      if (TQOVHelpForm* help = HelpWindow()) {
        lent = help->parentWidget() == dialog.get();
        // How Qt decides that a window beside a modal one takes input.
        takesInput = help->windowHandle() &&
                     dialog->windowHandle()->isAncestorOf(help->windowHandle(), QWindow::IncludeTransients);
        topic = help->Source().fragment();
      }
      dialog->reject();
    });
    dialog->exec();
    QVERIFY(lent);
    QVERIFY(takesInput);
    QCOMPARE(topic, QString("Export"));
    // The dialog goes; the help stays, back with the main window, at its topic.
    dialog.reset();
    TQOVHelpForm* help = HelpWindow();
    QVERIFY(help);
    QCOMPARE(help->parentWidget(), main.get());
    QVERIFY(help->isVisible());
    QCOMPARE(help->Source().fragment(), QString("Export"));
  }

  void ContentsBackForwardLinksAndFind() {
    TShellTestScope scope;
    THelpBin bin;
    auto main = NewMain(bin, "enu");
    main->HelpContentsAction->trigger();
    TQOVHelpForm* help = HelpWindow();
    QVERIFY(help);
    QCOMPARE(help->Source().fragment(), QString());
    QCOMPARE(help->Browser->verticalScrollBar()->value(), 0);

    // Contents: every heading of the page, in order; the title leads to the top.
    const QStringList ids = HeadingIds(QString::fromStdString(bin.Dir / "tabulix_enu.html"));
    QVERIFY(ids.size() > 5);
    QCOMPARE(help->ContentsTopics(), ids);
    const int glossary = static_cast<int>(ids.indexOf("Glossary"));
    emit help->ContentsList->itemActivated(help->ContentsList->item(glossary));
    QCOMPARE(help->Source().fragment(), QString("Glossary"));
    QTRY_COMPARE(TopicPlace(help, "Glossary"), QString());

    // A link within the page, then the page of the other language.
    emit help->Browser->anchorClicked(QUrl("#Export"));
    QTRY_COMPARE(TopicPlace(help, "Export"), QString());
    emit help->Browser->anchorClicked(QUrl("tabulix_plk.html"));
    QCOMPARE(PageName(help), QString("tabulix_plk.html"));
    QCOMPARE(help->ContentsList->item(glossary)->text().trimmed(), QString("Glosariusz"));

    // Back and forward through all of it.
    QVERIFY(help->BackAction->isEnabled());
    help->BackAction->trigger();
    QCOMPARE(PageName(help), QString("tabulix_enu.html"));
    QCOMPARE(help->Source().fragment(), QString("Export"));
    help->BackAction->trigger();
    QCOMPARE(help->Source().fragment(), QString("Glossary"));
    QCOMPARE(CurrentTopic(help), QString("Glossary"));
    QVERIFY(help->ForwardAction->isEnabled());
    help->ForwardAction->trigger();
    QCOMPARE(help->Source().fragment(), QString("Export"));

    // Find: Enter finds, again finds the next, and at the end goes round.
    help->FindEdit->setText("case");
    QTest::keyClick(help->FindEdit, Qt::Key_Return);
    const int first = help->Browser->textCursor().selectionStart();
    QCOMPARE(help->Browser->textCursor().selectedText().toLower(), QString("case"));
    QSet<int> found{first};
    for (int i = 0; i < 200 && help->FindText("case"); ++i) {
      const int at = help->Browser->textCursor().selectionStart();
      if (found.contains(at)) break;  // round the page once
      found.insert(at);
    }
    QVERIFY(found.size() > 1);
    QVERIFY(help->FindResultLabel->text().isEmpty());
    const QTextCursor before = help->Browser->textCursor();
    help->FindEdit->setText("no such words here");
    help->FindNextAction->trigger();
    QCOMPARE(help->FindResultLabel->text(), QString("Not found"));
    QCOMPARE(help->Browser->textCursor().selectionStart(), before.selectionStart());
    QTest::keyClicks(help->FindEdit, "!");
    QVERIFY(help->FindResultLabel->text().isEmpty());  // a new text, no verdict yet

    // The contents command again: the top of the page on show.
    QVERIFY(help->Browser->verticalScrollBar()->value() > 0);
    main->HelpContentsAction->trigger();
    QCOMPARE(HelpWindow(), help);
    QCOMPARE(help->Browser->verticalScrollBar()->value(), 0);
  }
};

QTEST_MAIN(TQOVHelpTest)
#include "QOVHelp_qtest.moc"
