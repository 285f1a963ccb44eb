// The data window: loading a file at the first idle moment, indexing, the
// window of a large file, encodings, and what it remembers.

#include <QApplication>
#include <QClipboard>
#include <QTableWidget>
#include <QFile>
#include <QHeaderView>
#include <QMdiSubWindow>
#include <QProxyStyle>
#include <QScrollBar>
#include <QTest>

#include <QElapsedTimer>
#include <QHelpEvent>
#include <QTimer>
#include <QToolTip>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "dataview/DataViewTestSupport.h"
#include "dataview/PLIXVariablesPage.h"
#include "dataview/PLIXAskText.h"
#include "dataview/PLIXCellText.h"
#include "export/PLIXExportDialog.h"
#include "foundation/QOVClasses.h"
#include "foundation/QOVRegistry.h"
#include "shell/PLIXMain.h"
#include "spss/QOVSPSS.h"
#include "spss/QOVSPSSNumbers.h"
#include "shell/ShellTestSupport.h"

namespace {

QString Clipboard() { return QApplication::clipboard()->text(); }

// The tool tip a help event at the point of the widget brings up; empty when none.
QString TipAt(QWidget* widget, QPoint at) {
  QToolTip::hideText();
  [[maybe_unused]] const bool hidden = QTest::qWaitFor([] { return !QToolTip::isVisible(); });
  QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
  QApplication::sendEvent(widget, &help);
  return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// Words of five letters and a blank, `length` characters in all.
std::string Words(int length) {
  std::string text;
  for (int i = 0; static_cast<int>(text.size()) < length; ++i) text += std::string(5, char('a' + i % 26)) + ' ';
  text.resize(static_cast<std::size_t>(length - 1));
  return text + "z";
}

// Records the texts a style draws: what a widget really shows.
class TDrawnTexts : public QProxyStyle {
public:
  void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette, bool enabled,
                    const QString& text, QPalette::ColorRole role) const override {
    Texts << text;
    QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, role);
  }
  mutable QStringList Texts;
};

// Two columns of long names that begin alike, the first with a label, and a
// string column of 2,000 characters.
SavBuilder LongTextsFixture() {
  SavBuilder b;
  b.vars = {{"VERYLO01", 4, 0, 8, "Answer of the first wave"}, {"VERYLO02", 4, 0, 8}, {"TEXT", 2000, 0, 8}};
  b.longNames = {{"VERYLO01", "VERYLONGVARIABLENAME_WAVE1"}, {"VERYLO02", "VERYLONGVARIABLENAME_WAVE2"}};
  b.cases.push_back({Str("a"), Str("b"), Str(Words(2000))});
  b.cases.push_back({Str("c"), Str("d"), Str(std::string(300, 'x'))});
  return b;
}

// A data window of LongTextsFixture on show, once its rows are there.
TDataWindow ShowLongTexts(const TTempDir& dir) {
  TDataWindow form = OpenDataWindow(Write(dir, "long.sav", LongTextsFixture()));
  form->resize(600, 300);
  form->show();
  [[maybe_unused]] const bool loaded = QTest::qWaitFor([&] { return form->DataModel->rowCount() == 2; });
  return form;
}

}  // namespace

class TPLIXChildDataTest : public QObject {
  Q_OBJECT

private slots:
  // Names longer than their columns end in "…": cut, two names that begin
  // alike read the same. The tip has the whole name and the label.
  void ALongNameIsElidedAndItsTipHasTheNameAndLabel() {
    TShellTestScope scope;
    TTempDir dir;
    TDataWindow form = ShowLongTexts(dir);
    QCOMPARE(form->DataModel->rowCount(), 2);
    QHeaderView* header = form->DataGrid->horizontalHeader();
    header->resizeSection(0, 90);
    header->resizeSection(1, 90);
    header->resizeSection(2, 300);
    TDrawnTexts drawn;
    header->setStyle(&drawn);
    header->grab();
    header->setStyle(nullptr);
    for (const QString name : {"VERYLONGVARIABLENAME_WAVE1", "VERYLONGVARIABLENAME_WAVE2"}) {
      const auto shown = std::find_if(drawn.Texts.begin(), drawn.Texts.end(), [&](const QString& text) {
        return text.endsWith(QStringLiteral("…")) && name.startsWith(text.chopped(1));
      });
      QVERIFY2(shown != drawn.Texts.end() && shown->size() > 3, qPrintable(drawn.Texts.join('|')));
    }
    QVERIFY2(drawn.Texts.contains("TEXT"), qPrintable(drawn.Texts.join('|')));  // room enough: whole
    const auto tipOf = [&](int section) {
      return TipAt(header->viewport(), QPoint(header->sectionViewportPosition(section) + 20, header->height() / 2));
    };
    QCOMPARE(tipOf(0), "VERYLONGVARIABLENAME_WAVE1\nAnswer of the first wave");
    QCOMPARE(tipOf(1), "VERYLONGVARIABLENAME_WAVE2");
  }

  // A long cell's tip is lines a screen can hold and a few hundred characters
  // of the text, then "…" and where the whole text is; nothing of it is lost
  // in the lines but the blanks they were broken at.
  void ALongCellsTipIsWrappedAndCut_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("joiner");  // what a line break stands for
    QTest::newRow("words") << 0 << " ";
    QTest::newRow("one word of 300 letters") << 1 << "";
  }

  void ALongCellsTipIsWrappedAndCut() {
    QFETCH(int, row);
    QFETCH(QString, joiner);
    TShellTestScope scope;
    TTempDir dir;
    TDataWindow form = ShowLongTexts(dir);
    QCOMPARE(form->DataModel->rowCount(), 2);
    form->DataGrid->setColumnWidth(2, 200);
    const QString text = form->DataModel->CellText(row, 2);
    const QString tip = TipAt(form->DataGrid->viewport(), form->DataGrid->visualRect(form->DataModel->index(row, 2)).center());
    QStringList lines = tip.split('\n');
    for (const QString& line : lines) QVERIFY2(line.size() <= 80, qPrintable(line));
    if (text.size() <= 500) {
      QCOMPARE(lines.join(joiner), text);
      return;
    }
    QCOMPARE(text.size(), 2000);
    const QString hint = "The whole text: View > Cell contents, or a double-click on the cell.";
    QCOMPARE(lines.takeLast(), hint);
    QCOMPARE(lines.takeLast(), QString());
    QCOMPARE(lines.join(joiner), text.left(500) + QStringLiteral("…"));
  }

  // The whole text of a long cell, read-only, with Copy: from a double-click
  // on the cell and from View > Cell contents, in either language.
  void TheCellViewerShowsTheWholeTextAndCopiesIt_data() {
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("about");
    QTest::newRow("double-click") << "click" << "enu" << "Case 1, variable TEXT";
    QTest::newRow("View > Cell contents") << "menu" << "enu" << "Case 1, variable TEXT";
    QTest::newRow("Widok > Zawartość komórki") << "menu" << "plk" << "Przypadek 1, zmienna TEXT";
  }

  void TheCellViewerShowsTheWholeTextAndCopiesIt() {
    QFETCH(QString, way);
    QFETCH(QString, language);
    QFETCH(QString, about);
    TShellTestScope scope;
    TTempDir dir;
    LangManager().SetLanguage(language.toStdString());
    std::unique_ptr<TPLIXMainForm, TFreeForm> main(CreateForm<TPLIXMainForm>());
    main->show();
    QVERIFY(!main->ViewCellContentsAction->isEnabled());  // no window, no cell
    TPLIXChildDataForm* form = OpenIn(*main, Write(dir, "viewer.sav", LongTextsFixture()));
    QVERIFY(form && form->Loaded());
    const QString whole = QString::fromStdString(Words(2000));
    QString shown, caption, copy, close;
    std::string help;
    bool readOnly = false, buttons = false;
    QTimer poll;
    poll.start(10);
    connect(&poll, &QTimer::timeout, [&] {
      auto* viewer = dynamic_cast<TPLIXCellTextDialog*>(QApplication::activeModalWidget());
      if (!viewer) return;
      poll.stop();
      shown = viewer->AboutLabel->text() + '|' + viewer->TextEdit->toPlainText();
      readOnly = viewer->TextEdit->isReadOnly();
      caption = viewer->windowTitle();
      copy = viewer->CopyButton->text();
      close = viewer->AcceptButton->text();
      help = viewer->HelpButton->isVisible() ? viewer->HelpKeyword : std::string();
      buttons = viewer->CopyButton->isVisible() && viewer->AcceptButton->isVisible() && !viewer->CancelButton->isVisible();
      viewer->CopyButton->click();
      // Close, or Esc as for any dialog.
      if (way == "click") QTest::keyClick(viewer, Qt::Key_Escape);
      else viewer->AcceptButton->click();
    });
    QApplication::clipboard()->clear();
    const QModelIndex cell = form->DataModel->index(0, 2);
    if (way == "click") {
      form->DataGrid->horizontalHeader()->resizeSection(2, 100);
      form->DataGrid->scrollTo(cell);
      // As the system sends it: a click, then the second press as a double-click.
      const QPoint at = form->DataGrid->visualRect(cell).center();
      QTest::mouseClick(form->DataGrid->viewport(), Qt::LeftButton, {}, at);
      QTest::mouseDClick(form->DataGrid->viewport(), Qt::LeftButton, {}, at);
    } else {
      form->DataGrid->selectionModel()->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect);
      QTRY_VERIFY(main->ViewCellContentsAction->isEnabled());
      QCOMPARE(main->ViewCellContentsAction->text().trimmed(),
               language == "plk" ? QString::fromUtf8("&Zawartość komórki") : QString("Cell &contents"));
      main->ViewCellContentsAction->trigger();
    }
    QCOMPARE(shown, about + '|' + whole);
    QVERIFY(readOnly);
    QVERIFY(buttons);  // Copy and Close
    QCOMPARE(Clipboard(), whole);
    const bool polish = language == "plk";
    QCOMPARE(caption, polish ? QString::fromUtf8("Zawartość komórki") : QString("Cell contents"));
    QCOMPARE(copy, polish ? QString("&Kopiuj") : QString("&Copy"));
    QCOMPARE(close, polish ? QString("Zamknij") : QString("Close"));
    QVERIFY(!QApplication::activeModalWidget());
    // Help (F1) lands on the command's own paragraph in the help of the language.
    QFile page(QString(TABULIX_SOURCE_DIR) + (polish ? "/help/tabulix_plk.html" : "/help/tabulix_enu.html"));
    QVERIFY(page.open(QIODevice::ReadOnly));
    QVERIFY2(!help.empty() && page.readAll().contains(("id=\"" + help + "\"").c_str()), help.c_str());
    LangManager().SetLanguage("enu");
  }

  void ATruncatedCellShowsItsWholeTextAsToolTip() {
    TShellTestScope scope;
    TTempDir dir;
    SavBuilder b;
    b.vars = {{"LONG", 40, 0, 8}, {"SHORT", 2, 0, 8}};
    b.cases.push_back({Str("a rather long answer that cannot fit"), Str("ok")});
    TDataWindow form = OpenDataWindow(Write(dir, "tips.sav", b));
    form->resize(600, 300);
    form->show();
    QTRY_COMPARE(form->DataModel->rowCount(), 1);
    form->DataGrid->setColumnWidth(0, 60);
    form->DataGrid->setColumnWidth(1, 200);
    const auto tipAt = [&](int column) {
      QToolTip::hideText();
      [[maybe_unused]] const bool hidden = QTest::qWaitFor([] { return !QToolTip::isVisible(); });
      const QRect cell = form->DataGrid->visualRect(form->DataModel->index(0, column));
      QHelpEvent help(QEvent::ToolTip, cell.center(), form->DataGrid->viewport()->mapToGlobal(cell.center()));
      QApplication::sendEvent(form->DataGrid->viewport(), &help);
      return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    QCOMPARE(tipAt(0), "a rather long answer that cannot fit");
    QCOMPARE(tipAt(1), QString());  // the whole text is on show already
  }

  void AFileChangedOnDiskWhileOpenGivesAMessageNeverOtherRows_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("truncated") << "truncated";
    QTest::newRow("replaced by another file") << "replaced";
    QTest::newRow("deleted") << "deleted";
  }

  void AFileChangedOnDiskWhileOpenGivesAMessageNeverOtherRows() {
    QFETCH(QString, change);
    TShellTestScope scope;
    TTempDir dir;
    const std::string path = Write(dir, "changing.sav", Fixture(300));
    TDataWindow form = OpenDataWindow(path);
    form->show();
    QTRY_COMPARE(form->DataModel->rowCount(), 300);
    QCOMPARE(form->DataModel->CellText(5, 1), "n5");
    QVERIFY(form->MessageLabel->isHidden());
    if (change == "truncated") {
      std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
    } else if (change == "replaced") {
      // Another file of the same layout: its rows must not appear under this name.
      SavBuilder other = Fixture(300);
      for (auto& c : other.cases) c[1] = Str("OTHER");
      Write(dir, "other.sav", other);
      std::filesystem::rename(dir / "other.sav", path);
    } else {
      std::filesystem::remove(path);
    }
    QCOMPARE(form->DataModel->CellText(250, 1), "?");
    QCOMPARE(form->DataModel->CellText(251, 1), "?");
    QTRY_VERIFY(form->MessageLabel->isVisible());
    QVERIFY2(form->MessageLabel->text().contains("has changed on disk"), qPrintable(form->MessageLabel->text()));
    QVERIFY(form->MessageLabel->text().contains(QString::fromStdString(path)));
    // Rows read before the change still show; the window keeps working.
    QCOMPARE(form->DataModel->CellText(5, 1), "n5");
    form->DataGrid->scrollToBottom();
    form->DataGrid->viewport()->repaint();
  }

  void TheMessageBarFollowsALanguageSwitch_data() {
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("polish");
    QTest::newRow("reader's warning") << "warning" << "The header announces 5 cases, but the file holds fewer (3)."
                                      << "Nagłówek zapowiada 5 przypadków, a plik zawiera mniej (3).";
    QTest::newRow("read error") << "changed" << "has changed on disk" << "zmienił się na dysku";
  }

  void TheMessageBarFollowsALanguageSwitch() {
    QFETCH(QString, cause);
    QFETCH(QString, english);
    QFETCH(QString, polish);
    TShellTestScope scope;
    TTempDir dir;
    SavBuilder b = Fixture(cause == "warning" ? 3 : 300);
    if (cause == "warning") b.headerCaseCount = 5;
    const std::string path = Write(dir, "bar.sav", b);
    std::unique_ptr<TPLIXMainForm, TFreeForm> main(CreateForm<TPLIXMainForm>());
    main->show();
    TPLIXChildDataForm* form = OpenIn(*main, path);
    QVERIFY(form);
    if (cause == "changed") {
      std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
      QCOMPARE(form->DataModel->CellText(250, 1), "?");
    }
    QTRY_VERIFY(form->MessageLabel->isVisible());
    QVERIFY2(form->MessageLabel->text().contains(english), qPrintable(form->MessageLabel->text()));
    main->ChangeLanguage("plk");
    QVERIFY2(form->MessageLabel->text().contains(polish), qPrintable(form->MessageLabel->text()));
    QVERIFY(!form->MessageLabel->text().contains(english));
    if (cause == "changed") QVERIFY(form->MessageLabel->text().contains(QString::fromStdString(path)));
    main->ChangeLanguage("enu");
    QVERIFY2(form->MessageLabel->text().contains(english), qPrintable(form->MessageLabel->text()));
    QVERIFY(form->MessageLabel->isVisible());
  }

  void SaveAndSaveAsAreUnavailableAndTheFileStaysByteIdentical() {
    TShellTestScope scope;
    TTempDir dir;
    const std::string path = Write(dir, "keep.sav", Fixture(5));
    const std::vector<std::uint8_t> original = ReadFileBytes(path);
    std::unique_ptr<TPLIXMainForm, TFreeForm> main(CreateForm<TPLIXMainForm>());
    main->show();
    // A save dialog, should one come, would answer with the file's own name.
    scope.Seam.FileAnswer.Accepted = true;
    scope.Seam.FileAnswer.Files = {QString::fromStdString(path)};
    const auto open = [&] {
      bool stop = false;
      if (!main->FindChildByFileName(path)) main->RequestOpenDocument(path, stop);
      auto* form = dynamic_cast<TPLIXChildDataForm*>(main->FindChildByFileName(path));
      [[maybe_unused]] const bool loaded = QTest::qWaitFor([&] { return form && form->Loaded(); });
      return form;
    };
    TPLIXChildDataForm* form = open();
    QVERIFY(form && form->Loaded());
    QVERIFY(!form->FileSaveAction->isEnabled() && !form->FileSaveAction->isVisible());
    QVERIFY(!form->FileSaveAsAction->isEnabled() && !form->FileSaveAsAction->isVisible());
    QVERIFY(!main->FileSaveAction->isEnabled());
    QVERIFY(!main->FileSaveAsAction->isEnabled());

    // Every path to saving: the proxies and their key, the window's own commands.
    main->FileSaveAction->trigger();
    main->FileSaveAsAction->trigger();
    QTest::keyClick(form, Qt::Key_S, Qt::ControlModifier);
    form->FileSaveAction->trigger();
    form->FileSaveAsAction->trigger();
    form->Save();
    form->SaveAs();
    form->SetModified(true);
    form->Save();
    QCOMPARE(ReadFileBytes(path), original);
    form->SetModified(false);

    // Every command of the File menu; a modal dialog it opens is dismissed.
    main->FileMenu->aboutToShow();
    for (QAction* item : main->FileMenu->actions()) {
      if (item->isSeparator() || item->menu() || item == main->ProgramExitAction) continue;
      open();
      QTimer::singleShot(200, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
      });
      if (item == main->FileOpenAction) scope.Seam.FileAnswer.Files = {QString::fromStdString(path)};
      scope.Seam.Answers = {QMessageBox::No};
      item->trigger();
      QTest::qWait(300);
      QVERIFY2(ReadFileBytes(path) == original, qPrintable(item->text()));
    }
    open();
    main->ProgramExitAction->trigger();
    QTRY_VERIFY(main->WindowOrder.isEmpty());
    QCOMPARE(ReadFileBytes(path), original);
    QVERIFY(!std::filesystem::exists(dir / "keep.~sav"));
    QCOMPARE(scope.Seam.FileDialogs.size(), std::size_t(1));  // the open command's only
  }

  void AUtf8ValueCutInsideACharacterLosesOnlyThePartialCharacter() {
    QCOMPARE(DisplayText("ab\xC5", "UTF-8"), QString("ab"));
    QCOMPARE(DisplayText("Łó", "UTF-8"), QString("Łó"));
  }

  void FirstIdleLoadsTheFileAndFocusesTheFirstCell() {
    TShellTestScope scope;
    TTempDir dir;
    const std::string path = Write(dir, "window.sav", Fixture(25));
    TDataWindow form = OpenDataWindow(path);
    QCOMPARE(form->windowTitle(), QString::fromStdString(path));
    QVERIFY(!form->Document);
    QTRY_VERIFY(form->Loaded());

    QCOMPARE(form->DataModel->rowCount(), 25);
    QCOMPARE(form->DataModel->columnCount(), 3);
    QCOMPARE(form->DataGrid->currentIndex(), form->DataModel->index(0, 0));
    QVERIFY(form->DataGrid->selectionModel()->isRowSelected(0, {}));
    QVERIFY(form->FileExportAction->isEnabled());
    QCOMPARE(form->DataModel->data(form->DataModel->index(24, 1), Qt::DisplayRole).toString(), "n24");
    QVERIFY(scope.Seam.Messages.empty());
  }

  // A large file shows its first rows while the rest is indexed: the rows grow
  // with the index, and each shows the values it shows once indexing is over.
  void RowsShownWhileIndexingAreThoseShownAfter() {
    TShellTestScope scope;
    TTempDir dir;
    const int n = 150000;
    for (int compression : {1, 2}) {
      SavBuilder b = Fixture(n);
      b.compression = compression;
      b.zlibBlockSize = 1 << 16;
      const std::string path = Write(dir, "big" + std::to_string(compression) + ".sav", b);
      TDataWindow form = OpenDataWindow(path);
      form->resize(600, 400);
      form->show();
      QTRY_VERIFY(form->Document != nullptr);
      std::map<int, QString> seen;
      QElapsedTimer waited;
      waited.start();
      while (!form->Loaded()) {
        QVERIFY(waited.elapsed() < 120000);
        QVERIFY(!form->FileExportAction->isEnabled());
        const int rows = form->DataModel->rowCount();
        QVERIFY(rows <= form->Document->ReadyCount());
        for (int row : {0, rows / 2, rows - 1}) {
          if (row < 0 || row >= rows) continue;
          QVERIFY(!form->DataModel->Pending(row));
          seen[row] = form->DataModel->data(form->DataModel->index(row, 1), Qt::DisplayRole).toString();
        }
        QTest::qWait(10);
      }
      QCOMPARE(form->DataModel->rowCount(), n);
      QVERIFY(form->FileExportAction->isEnabled());
      // A fast machine may index the file before the window first looks.
      if (seen.empty()) qInfo("indexing ended before rows could be read meanwhile");
      for (const auto& [row, text] : seen) {
        QCOMPARE(text, QString("n%1").arg(row));
        QCOMPARE(form->DataModel->data(form->DataModel->index(row, 1), Qt::DisplayRole).toString(), text);
      }
      QVERIFY(scope.Seam.Messages.empty());
    }
  }

  // Going to a case the index has not reached waits for it; closing the
  // window in the middle of indexing stops it.
  void GoingFurtherWaitsAndClosingStopsIndexing() {
    TShellTestScope scope;
    TTempDir dir;
    const int n = 150000;
    SavBuilder b = Fixture(n);
    b.compression = 2;
    b.zlibBlockSize = 1 << 16;
    const std::string path = Write(dir, "copy-wait.zsav", b);
    {
      TDataWindow form = OpenDataWindow(path);
      form->show();
      QTRY_VERIFY(form->Document != nullptr);
      QVERIFY(!form->GotoCase(n + 1));
      QVERIFY(form->GotoCase(n));
      QCOMPARE(form->DataGrid->currentIndex().row(), n - 1);
      form->DataGrid->selectionModel()->setCurrentIndex(form->DataModel->index(n - 1, 1),
                                                        QItemSelectionModel::ClearAndSelect);
      QVERIFY(form->CopySelection());
      QCOMPARE(Clipboard(), QString("n%1\n").arg(n - 1));
      QTRY_VERIFY(form->Loaded());
    }
    TDataWindow form = OpenDataWindow(path);
    QTRY_VERIFY(form->Document != nullptr);
    form.reset();  // indexing or not, the window goes without waiting for the end
    QVERIFY(scope.Seam.Messages.empty());
  }

  // A file past the grid's limit is shown a window of its cases at a time;
  // the case scroll bar, the grid's own scrolling, the keys, going to a case
  // and copying whole columns reach every case, and a row is always its case.
  void ALargeFileIsShownAWindowOfCasesAtATime() {
    TShellTestScope scope;
    TTempDir dir;
    TSmallGridWindow small;
    const int n = 3000;
    TDataWindow form = OpenDataWindow(Write(dir, "window.sav", Fixture(n)));
    form->resize(500, 300);
    form->show();
    QTRY_VERIFY(form->Loaded());
    TPLIXDataModel& m = *form->DataModel;
    QVERIFY(m.Windowed());
    QCOMPARE(m.rowCount(), 200);
    QCOMPARE(m.CaseCount(), n);
    QVERIFY(form->CaseBar->isVisible());
    QVERIFY(!form->DataGrid->verticalScrollBar()->isVisible());
    // Case k (from 0) is on a row of the window, numbered k + 1, with its values.
    const auto holds = [&m](std::int64_t k) {
      const std::int64_t row = k - m.FirstCase();
      if (row < 0 || row >= m.rowCount()) return false;
      return m.headerData(static_cast<int>(row), Qt::Vertical, Qt::DisplayRole).toString() == QString::number(k + 1) &&
             m.data(m.index(static_cast<int>(row), 1), Qt::DisplayRole).toString() == QString("n%1").arg(k);
    };

    form->CaseBar->setValue(2500);
    QCOMPARE(form->TopCase(), 2500);
    QVERIFY(holds(2500));

    // The grid's own scrolling (the wheel) carries the window along.
    form->CaseBar->setValue(1000);
    QScrollBar* own = form->DataGrid->verticalScrollBar();
    for (int i = 0; i < 400; ++i) own->setValue(own->value() + 1);
    QCOMPARE(form->TopCase(), 1400);
    QVERIFY(holds(1400));
    QCOMPARE(form->CaseBar->value(), 1400);

    // Keys: Page Down past the window's end, Ctrl+End and Ctrl+Home to the file's ends.
    QTest::keyClick(form->DataGrid, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(form->CurrentCase(), 0);
    QCOMPARE(form->TopCase(), 0);
    while (form->CurrentCase() < 450) {
      const std::int64_t before = form->CurrentCase();
      QTest::keyClick(form->DataGrid, Qt::Key_PageDown);
      QVERIFY(form->CurrentCase() > before);
      QVERIFY(holds(form->CurrentCase()));
    }
    QTest::keyClick(form->DataGrid, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(form->CurrentCase(), n - 1);
    QVERIFY(holds(n - 1));
    QCOMPARE(form->CaseBar->value(), form->CaseBar->maximum());
    // A taller window shows more rows: the case scroll bar's screen grows with it.
    form->CaseBar->setValue(1000);
    const int page = form->CaseBar->pageStep();
    form->resize(500, 500);
    QTRY_VERIFY(form->CaseBar->pageStep() > page);
    QCOMPARE(form->CaseBar->pageStep(), m.rowCount() - own->maximum());
    QCOMPARE(form->CaseBar->value(), 1000);

    QVERIFY(form->GotoCase(1222));
    QCOMPARE(form->CurrentCase(), 1221);
    QVERIFY(holds(1221));
    QCOMPARE(form->SelectionText(), "1222\n");
    // Read in another encoding, the grid stays on the same cases.
    const std::int64_t top = form->TopCase();
    QVERIFY(form->ChooseEncoding("windows-1250"));
    QCOMPARE(form->CurrentCase(), 1221);
    QCOMPARE(form->TopCase(), top);
    QVERIFY(holds(1221));

    // A whole column is all its cases.
    form->DataGrid->selectionModel()->clearSelection();
    form->DataGrid->selectColumn(1);
    const QString column = form->SelectionText();
    QCOMPARE(column.count('\n'), n + 1);
    QVERIFY(column.startsWith("NAME\nn0\nn1\n"));
    QVERIFY(column.endsWith(QString("\nn%1\n").arg(n - 1)));

    // A file indexed while shown is windowed from the start when its header
    // gives the count, else on the way; either way it stays on its first case.
    for (int headerCount : {-2, -1}) {
      SavBuilder slow = Fixture(40000);
      slow.compression = 2;
      slow.zlibBlockSize = 1 << 12;
      slow.headerCaseCount = headerCount;
      TDataWindow growing = OpenDataWindow(Write(dir, "growing" + std::to_string(-headerCount) + ".zsav", slow));
      growing->resize(500, 300);
      growing->show();
      QTRY_VERIFY(growing->Document != nullptr);
      while (!growing->Loaded()) {
        TPLIXDataModel& g = *growing->DataModel;
        QVERIFY(g.rowCount() <= (g.Windowed() ? TPLIXDataModel::WindowRows : 500));
        if (headerCount == -2) QVERIFY(g.Windowed());
        QCOMPARE(g.FirstCase(), 0);
        if (g.rowCount() > 0)
          QCOMPARE(g.data(g.index(g.rowCount() - 1, 1), Qt::DisplayRole).toString(), QString("n%1").arg(g.rowCount() - 1));
        QTest::qWait(5);
      }
      QVERIFY(growing->DataModel->Windowed());
      QCOMPARE(growing->DataModel->rowCount(), TPLIXDataModel::WindowRows);
      QCOMPARE(growing->DataModel->CaseCount(), 40000);
      QCOMPARE(growing->CurrentCase(), 0);
      QCOMPARE(growing->TopCase(), 0);
      QVERIFY(growing->CaseBar->isVisible());
      QVERIFY(growing->GotoCase(40000));
      QCOMPARE(growing->DataModel->data(growing->DataGrid->currentIndex(), Qt::DisplayRole).toString(), "40000");
    }
    QVERIFY(scope.Seam.Messages.empty());
  }

  void AFileWithoutCasesShowsHeadersOnly() {
    TShellTestScope scope;
    TTempDir dir;
    const std::string path = Write(dir, "empty.sav", Fixture(0));
    TDataWindow form = OpenDataWindow(path);
    QTRY_VERIFY(form->Loaded());
    QCOMPARE(form->DataModel->rowCount(), 0);
    QCOMPARE(form->DataGrid->horizontalHeader()->count(), 3);
  }

  void AnUnreadableFileIsReportedAndTheWindowStaysOpenWithoutColumns() {
    TShellTestScope scope;
    TTempDir dir;
    SavBuilder b = Fixture(3);
    std::vector<std::uint8_t> bytes = b.Build();
    bytes.resize(100);  // the dictionary ends in the middle of a record
    WriteFileBytes(dir / "broken.sav", bytes);
    TDataWindow form = OpenDataWindow(dir / "broken.sav");
    form->show();
    QTRY_COMPARE(scope.Seam.Messages.size(), std::size_t(1));
    QCOMPARE(scope.Seam.Messages[0].Icon, QMessageBox::Warning);
    QVERIFY(!scope.Seam.Messages[0].Text.isEmpty());
    // The window stays, captioned with the file, and says what is wrong.
    QVERIFY(form->isVisible());
    QCOMPARE(form->windowTitle(), QString::fromStdString(dir / "broken.sav"));
    QCOMPARE(form->DataModel->columnCount(), 0);
    QVERIFY(form->MessageLabel->isVisible());
    QCOMPARE(form->MessageLabel->text(), scope.Seam.Messages[0].Text);
    QVERIFY(!form->FileExportAction->isEnabled());
  }

  void TheMainWindowShowsEachFileOnceAndExportsFromTheActiveOne() {
    TShellTestScope scope;
    TTempDir dir;
    const std::string path = Write(dir, "main.sav", Fixture(4));
    std::unique_ptr<TPLIXMainForm, TFreeForm> main(CreateForm<TPLIXMainForm>());
    main->show();
    QVERIFY(!main->FileExportAction->isEnabled());
    bool stop = false;
    main->RequestOpenDocument(path, stop);
    QCOMPARE(main->MdiArea->subWindowList().size(), 1);
    QTRY_VERIFY(main->FileExportAction->isEnabled());
    QCOMPARE(main->MdiArea->activeSubWindow()->windowTitle(), QString::fromStdString(path));

    const struct {
      QMessageBox::StandardButton Answer;
      bool Stop;
    } answers[] = {{QMessageBox::Yes, false}, {QMessageBox::No, false}, {QMessageBox::Cancel, true}};
    for (const auto& a : answers) {
      scope.Seam.Answers = {a.Answer};
      main->RequestOpenDocument(path, stop);
      QCOMPARE(stop, a.Stop);
      QCOMPARE(main->MdiArea->subWindowList().size(), 1);
    }
    QCOMPARE(scope.Seam.Messages.size(), std::size_t(3));
    QVERIFY(scope.Seam.Messages[0].Text.contains("already opened"));

    main->MdiArea->activeSubWindow()->close();
    QTRY_VERIFY(main->MdiArea->subWindowList().isEmpty());
    QTRY_VERIFY(!main->FileExportAction->isEnabled());

    // The program ends with a window still open.
    main->RequestOpenDocument(Write(dir, "left open.sav", Fixture(2)), stop);
    QTRY_VERIFY(main->FileExportAction->isEnabled());
  }

  void TheWindowMenuListsTheOpenWindows() {
    TShellTestScope scope;
    TTempDir dir;
    std::unique_ptr<TPLIXMainForm, TFreeForm> main(CreateForm<TPLIXMainForm>());
    main->show();
    bool stop = false;
    const std::string first = Write(dir, "a&b.sav", Fixture(1)), second = Write(dir, "second.sav", Fixture(1));
    main->RequestOpenDocument(first, stop);
    main->RequestOpenDocument(second, stop);
    main->WindowMenuClick();
    const auto entries = [&] {
      QStringList texts;
      for (QAction* a : main->WindowMenu->actions())
        if (a->isCheckable() && a->text().size() > 1 && a->text()[1].isDigit())
          texts << (a->isChecked() ? "* " : "  ") + a->text();
      return texts;
    };
    QCOMPARE(entries(), QStringList({"  &1 " + QString::fromStdString(dir / "a&&b.sav"),
                                     "* &2 " + QString::fromStdString(second)}));
    for (QAction* a : main->WindowMenu->actions())
      if (a->isCheckable() && a->text().startsWith("&1")) {
        a->trigger();  // the first window's entry
        break;
      }
    main->WindowMenuClick();
    QCOMPARE(entries()[0].left(2), "* ");
    QCOMPARE(main->MdiArea->subWindowList().size(), 2);
  }


  void LabelsDatesAndUserMissingValuesAsTheGridShowsThem() {
    TShellTestScope scope;
    TTempDir dir;
    TDataWindow form = OpenDataWindow(Write(dir, "survey.sav", SurveyFixture()));
    QTRY_COMPARE(form->DataModel->rowCount(), 3);
    TPLIXDataModel& m = *form->DataModel;
    const auto tip = [&](int row, int column) { return m.data(m.index(row, column), Qt::ToolTipRole).toString(); };
    // Values first; a date variable shows its format's text, system-missing blank.
    QCOMPARE(m.CellText(0, 0), "1");
    QCOMPARE(m.CellText(0, 2), "10/14/2012");
    QCOMPARE(m.CellText(2, 2), "10/15/2012");
    QCOMPARE(m.CellText(1, 2), "");
    QVERIFY(tip(0, 0).isEmpty());

    form->ShowLabels(true);
    const struct {
      int Row, Column;
      const char* Shown;
      const char* Tip;
    } cases[] = {{0, 0, "Male", "1"}, {1, 0, "Female", "2"}, {2, 0, "3", ""},  // no label: the value
                 {0, 1, "30", ""},    {0, 3, "ann", ""},     {0, 2, "10/14/2012", ""}};
    for (const auto& c : cases) {
      QCOMPARE(m.data(m.index(c.Row, c.Column), Qt::DisplayRole).toString(), QString(c.Shown));
      QCOMPARE(tip(c.Row, c.Column), QString(c.Tip));
    }

    // 99 is user-missing: grey italic, and said so in the tool tip; system-missing is not.
    QVERIFY(m.IsUserMissing(1, 1));
    QVERIFY(!m.IsUserMissing(0, 1));
    QVERIFY(!m.IsUserMissing(2, 1));
    QCOMPARE(m.data(m.index(1, 1), Qt::ForegroundRole).value<QColor>(), QColor(Qt::gray));
    QVERIFY(m.data(m.index(1, 1), Qt::FontRole).value<QFont>().italic());
    QVERIFY(!m.data(m.index(0, 1), Qt::FontRole).isValid());
    QCOMPARE(tip(1, 1), "99 (user-missing)");
    LangManager().SetLanguage("plk");
    QCOMPARE(tip(1, 1), QString::fromUtf8("99 (brak danych użytkownika)"));
    LangManager().SetLanguage("enu");

    form->ShowLabels(false);
    QCOMPARE(m.data(m.index(1, 0), Qt::DisplayRole).toString(), "2");
  }


  // A classic survey file of the corpus, against PSPP's rendering of the same cases
  // (pspp-convert, with and without --labels).
  void ACorpusSurveyShowsLabelsAndDatesAsPsppDoes() {
    TShellTestScope scope;
    TDataWindow form = OpenDataWindow(TABULIX_CORPUS_DIR "/public/fomcl__savreaderwriter/Employee data.sav");
    QTRY_COMPARE(form->DataModel->rowCount(), 474);
    const int columns[] = {1, 2, 4, 9};  // gender, bdate, jobcat, minority
    const char* const values[3][4] = {{"m", "02/03/1952", "3", "0"}, {"m", "05/23/1958", "1", "0"},
                                      {"f", "07/26/1929", "1", "0"}};
    const char* const labels[3][4] = {{"Male", "02/03/1952", "Manager", "No"}, {"Male", "05/23/1958", "Clerical", "No"},
                                      {"Female", "07/26/1929", "Clerical", "No"}};
    for (int pass = 0; pass < 2; ++pass) {
      form->ShowLabels(pass == 1);
      for (int row = 0; row < 3; ++row)
        for (int k = 0; k < 4; ++k)
          QCOMPARE(form->DataModel->CellText(row, columns[k]), QString(pass ? labels[row][k] : values[row][k]));
    }
    QCOMPARE(form->VariableGrid->item(4, 1)->text().toLower(), "jobcat");
    QVERIFY(form->VariableGrid->item(4, TPLIXVariablesPage::kColumnValueLabels)->toolTip().contains("3 = Manager"));
  }

  // Every numeric print format, in the grid and as Copy takes it, is the
  // engine's text (which the engine tests hold against PSPP); a value too
  // wide for its format is shown in full.
  void EveryPrintFormatShowsTheEnginesText() {
    TShellTestScope scope;
    TTempDir dir;
    TQOVSPSSVarList dictionary;
    dictionary.LoadFromFile(Write(dir, "formats.sav", FormatsFixture()));
    TDataWindow form = OpenDataWindow(dir / "formats.sav");
    QTRY_COMPARE(form->DataModel->rowCount(), static_cast<int>(FormatsFixture().cases.size()));
    TPLIXDataModel& m = *form->DataModel;
    const SavBuilder b = FormatsFixture();
    for (int row = 0; row < static_cast<int>(b.cases.size()); ++row)
      for (int column = 0; column < static_cast<int>(b.vars.size()); ++column) {
        const SavCell& cell = b.cases[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
        const double x = std::isnan(cell.number) ? SystemMissingValue : cell.number;
        QCOMPARE(m.CellText(row, column),
                 QString::fromStdString(ShownNumber(*dictionary.Items(static_cast<std::size_t>(column)), x)));
      }
    const char* const first[] = {".854", "$57,000", "1,234.50", "1.234,50", "12.3%", "1.0000E-011", "000042",
                                 "004K", "12345.00", "10001", "10/14/2012"};
    for (int column = 0; column < static_cast<int>(std::size(first)); ++column)
      QCOMPARE(m.CellText(0, column), QString(first[column]));
  }

  // A date and time wider than a default column is shown whole, not cut short.
  void ADateColumnFitsItsText() {
    TShellTestScope scope;
    TTempDir dir;
    SavBuilder b;
    b.vars = {{"WHEN", 0, 0, 20}, {"N", 0, 0, 8}};
    b.vars[0].formatType = 22;  // DATETIME20
    b.cases.push_back({Num(13569552000.0 + 45005), Num(1)});
    TDataWindow form = OpenDataWindow(Write(dir, "datetime.sav", b));
    form->show();
    QTRY_COMPARE(form->DataModel->rowCount(), 1);
    QCOMPARE(form->DataModel->CellText(0, 0), "14-OCT-2012 12:30:05");
    QHeaderView* header = form->DataGrid->horizontalHeader();
    QVERIFY(header->sectionSize(0) > form->DataGrid->fontMetrics().horizontalAdvance("14-OCT-2012 12:30:05"));
    QCOMPARE(header->sectionSize(1), header->defaultSectionSize());
  }

  void TheValueLabelsToggleReachesEveryWindowAndIsRemembered() {
    TShellTestScope scope;
    TTempDir dir;
    const std::string one = Write(dir, "one.sav", SurveyFixture());
    const std::string two = Write(dir, "two.sav", SurveyFixture());
    {
      std::unique_ptr<TPLIXMainForm, TFreeForm> main(CreateForm<TPLIXMainForm>());
      main->show();
      QVERIFY(!main->ViewLabelsAction->isChecked());
      QVERIFY(main->ViewLabelsToolButton && main->ViewLabelsToolButton->defaultAction() == main->ViewLabelsAction);
      QVERIFY(main->ViewLabelsMenu->text().endsWith(QString(kMenuCaptionBlanks, ' ')));
      TPLIXChildDataForm* first = OpenIn(*main, one);
      QVERIFY(first);
      QCOMPARE(first->DataModel->CellText(0, 0), "1");
      main->ViewLabelsAction->trigger();
      QCOMPARE(first->DataModel->CellText(0, 0), "Male");
      TPLIXChildDataForm* second = OpenIn(*main, two);
      QVERIFY(second);
      QCOMPARE(second->DataModel->CellText(1, 0), "Female");
    }
    std::unique_ptr<TPLIXMainForm, TFreeForm> main(CreateForm<TPLIXMainForm>());
    QVERIFY(main->ViewLabelsAction->isChecked());
    main->ViewLabelsAction->trigger();
    main.reset();
    std::unique_ptr<TPLIXMainForm, TFreeForm> third(CreateForm<TPLIXMainForm>());
    QVERIFY(!third->ViewLabelsAction->isChecked());
  }

  // The keys carry the selection with the current cell, as in a spreadsheet:
  // a copy afterwards takes the cells the keys went to; Shift extends the
  // selection from the cell where it began.
  void KeysCarryTheSelectionAndACopyTakesIt_data() {
    QTest::addColumn<int>("row");  // the cell clicked first
    QTest::addColumn<int>("column");
    QTest::addColumn<QList<int>>("keys");  // key | modifiers
    QTest::addColumn<QString>("copied");
    const int ctrlEnd = (Qt::CTRL | Qt::Key_End).toCombined(), ctrlHome = (Qt::CTRL | Qt::Key_Home).toCombined();
    const int shiftCtrlEnd = (Qt::SHIFT | Qt::CTRL | Qt::Key_End).toCombined();
    QTest::newRow("Ctrl+End") << 1 << 0 << QList<int>{ctrlEnd} << "n5\n";
    QTest::newRow("Ctrl+Home after Ctrl+End") << 3 << 1 << QList<int>{ctrlEnd, ctrlHome} << "1\n";
    QTest::newRow("Shift+Ctrl+End") << 3 << 0 << QList<int>{shiftCtrlEnd} << "4\tn3\n5\tn4\n6\tn5\n";
    QTest::newRow("Shift+Ctrl+Home") << 2 << 1 << QList<int>{(Qt::SHIFT | Qt::CTRL | Qt::Key_Home).toCombined()}
                                     << "1\tn0\n2\tn1\n3\tn2\n";
    QTest::newRow("Ctrl+Home drops an extended selection") << 3 << 0 << QList<int>{shiftCtrlEnd, ctrlHome} << "1\n";
    QTest::newRow("Ctrl+Down") << 0 << 0 << QList<int>{(Qt::CTRL | Qt::Key_Down).toCombined()} << "2\n";
    QTest::newRow("Shift+Ctrl+End from a cell moved to") << 0 << 1 << QList<int>{int(Qt::Key_Down), shiftCtrlEnd}
                                                         << "n1\nn2\nn3\nn4\nn5\n";
  }

  void KeysCarryTheSelectionAndACopyTakesIt() {
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QList<int>, keys);
    QFETCH(QString, copied);
    TShellTestScope scope;
    TTempDir dir;
    SavBuilder b;
    b.vars = {{"NUM", 0, 0, 8}, {"NAME", 4, 0, 8}};
    for (int i = 0; i < 6; ++i) b.cases.push_back({Num(i + 1), Str("n" + std::to_string(i))});
    TDataWindow form = OpenDataWindow(Write(dir, "keys.sav", b));
    form->resize(400, 300);
    form->show();
    QTRY_COMPARE(form->DataModel->rowCount(), 6);
    QTest::mouseClick(form->DataGrid->viewport(), Qt::LeftButton, {},
                      form->DataGrid->visualRect(form->DataModel->index(row, column)).center());
    QCOMPARE(form->DataGrid->currentIndex(), form->DataModel->index(row, column));
    for (int key : keys)
      QTest::keyClick(form->DataGrid, Qt::Key(key & ~Qt::KeyboardModifierMask),
                      Qt::KeyboardModifiers(key & Qt::KeyboardModifierMask));
    QApplication::clipboard()->clear();
    QTest::keyClick(form->DataGrid, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(Clipboard(), copied);
  }

  void GoToCaseMovesToTheNumberAskedFor() {
    TShellTestScope scope;
    TTempDir dir;
    TDataWindow form = OpenDataWindow(Write(dir, "goto.sav", Fixture(300)));
    form->resize(400, 200);
    form->show();
    QTRY_COMPARE(form->DataModel->rowCount(), 300);
    QVERIFY(form->GotoCase(250));
    QCOMPARE(form->DataGrid->currentIndex().row(), 249);
    QVERIFY(!form->GotoCase(0));
    QVERIFY(!form->GotoCase(301));
    QCOMPARE(form->DataGrid->currentIndex().row(), 249);

    // Through the dialog: a number out of range cannot be taken, one in range can.
    bool outOfRangeRefused = false;
    QTimer::singleShot(100, [&] {
      auto* ask = dynamic_cast<TPLIXAskTextDialog*>(QApplication::activeModalWidget());
      if (!ask) return;
      ask->AnswerEdit->setText("301");
      outOfRangeRefused = !ask->AcceptAction->isEnabled();
      ask->AcceptAction->trigger();
      ask->AnswerEdit->setText("12");
      ask->AcceptAction->trigger();
    });
    form->GotoCaseExecute();
    QVERIFY(outOfRangeRefused);
    QCOMPARE(form->DataGrid->currentIndex().row(), 11);
  }

  void ChoosingTheEncodingRedrawsNamesLabelsAndStrings() {
    TShellTestScope scope;
    TTempDir dir;
    SavBuilder b;
    // Windows-1250 bytes in a file that claims UTF-8: "Łódź" and "żółw".
    b.encoding = "UTF-8";
    b.vars = {{"CITY", 8, 0, 8, "Miasto \xA3\xF3" "d\x9F"}};
    b.cases.push_back({Str("\xBF\xF3\xB3w")});
    std::unique_ptr<TPLIXMainForm, TFreeForm> main(CreateForm<TPLIXMainForm>());
    main->show();
    TPLIXChildDataForm* form = OpenIn(*main, Write(dir, "cp1250.sav", b));
    QVERIFY(form);
    QVERIFY(form->DataModel->CellText(0, 0) != QString::fromUtf8("żółw"));

    main->ViewEncodingMenuPopup();
    QVERIFY(main->ViewEncodingDeclaredAction->isChecked());
    QAction* cp1250 = nullptr;
    for (QAction* item : main->ViewEncodingMenu->actions())
      if (item->data().toString().contains("1250")) cp1250 = item;
    QVERIFY(cp1250);
    cp1250->trigger();
    QCOMPARE(form->DataModel->CellText(0, 0), QString::fromUtf8("żółw"));
    QCOMPARE(form->DataModel->headerData(0, Qt::Horizontal, Qt::ToolTipRole).toString(),
             QString::fromUtf8("CITY\nMiasto Łódź"));
    QCOMPARE(form->VariableGrid->item(0, TPLIXVariablesPage::kColumnLabel)->text(), QString::fromUtf8("Miasto Łódź"));
    QVERIFY(form->EncodingLabel->text().contains("1250"));
    // Ctrl+C in the main window copies from the active data window, in the chosen encoding.
    form->DataGrid->selectionModel()->select(form->DataModel->index(0, 0), QItemSelectionModel::ClearAndSelect);
    QApplication::clipboard()->clear();
    QTest::keyClick(form->DataGrid, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(Clipboard(), QString::fromUtf8("żółw\n"));
    main->ViewEncodingMenuPopup();
    QVERIFY(cp1250->isChecked());
    QVERIFY(!main->ViewEncodingDeclaredAction->isChecked());

    // An encoding the system does not know is refused and changes nothing.
    scope.Seam.Messages.clear();
    QTimer::singleShot(100, [] {
      auto* ask = dynamic_cast<TPLIXAskTextDialog*>(QApplication::activeModalWidget());
      if (!ask) return;
      ask->AnswerEdit->setText("NO-SUCH-CODE");
      ask->AcceptAction->trigger();
    });
    main->ViewEncodingOtherAction->trigger();
    QCOMPARE(scope.Seam.Messages.size(), std::size_t(1));
    QVERIFY(scope.Seam.Messages[0].Text.contains("NO-SUCH-CODE"));
    QCOMPARE(form->DataModel->CellText(0, 0), QString::fromUtf8("żółw"));

    // Back to what the file declares.
    main->ViewEncodingDeclaredAction->trigger();
    QVERIFY(form->DataModel->CellText(0, 0) != QString::fromUtf8("żółw"));
  }

  // A file that names no encoding is read as Windows-1252, and every place that
  // names the encoding says it is assumed; a declared one is named as declared.
  void AnEncodingTheFileDoesNotNameIsShownAsAssumed() {
    TShellTestScope scope;
    TTempDir dir;
    SavBuilder b = SurveyFixture();
    b.encoding = "";
    b.characterCode = 2;
    const std::string none = Write(dir, "none.sav", b);
    const std::string declared = Write(dir, "declared.sav", SurveyFixture());
    std::unique_ptr<TPLIXMainForm, TFreeForm> main(CreateForm<TPLIXMainForm>());
    main->show();
    TPLIXChildDataForm* form = OpenIn(*main, none);
    QVERIFY(form);
    QCOMPARE(form->EncodingLabel->text(),
             "The file declares no encoding: WINDOWS-1252 (assumed); texts read as: WINDOWS-1252");
    main->ViewEncodingMenuPopup();
    QVERIFY(main->ViewEncodingDeclaredAction->text().startsWith("&Assumed: WINDOWS-1252 (the file declares none)"));
    QVERIFY(main->ViewEncodingDeclaredAction->isChecked());
    LangManager().SetLanguage("plk");
    main->Retranslate();
    form->Retranslate();
    QCOMPARE(form->EncodingLabel->text(), QString::fromUtf8("Plik nie deklaruje kodowania: WINDOWS-1252 (przyjęte); "
                                                            "teksty czytane jako: WINDOWS-1252"));
    main->ViewEncodingMenuPopup();
    QVERIFY(main->ViewEncodingDeclaredAction->text().startsWith(QString::fromUtf8("&Przyjęte: WINDOWS-1252")));
    LangManager().SetLanguage("enu");
    main->Retranslate();
    form->Retranslate();

    TPLIXChildDataForm* other = OpenIn(*main, declared);
    QVERIFY(other);
    QCOMPARE(other->EncodingLabel->text(), "Encoding declared by the file: UTF-8; texts read as: UTF-8");
    main->ViewEncodingMenuPopup();
    QVERIFY(main->ViewEncodingDeclaredAction->text().startsWith("&Declared by the file: UTF-8"));
    // The menu's texts stay widened like every other caption.
    QVERIFY(main->ViewEncodingDeclaredAction->text().endsWith(QString(kMenuCaptionBlanks, ' ')));
  }

  // What a user chose outlives the main window: the export's Dates as text,
  // Text as UTF-8 and the workbook's two label choices for every new window, and each file's encoding for that file
  // only, until the declared one is chosen again.
  void ExportChoicesAndFileEncodingsAreRemembered() {
    TShellTestScope scope;
    TTempDir dir;
    SavBuilder b;
    b.encoding = "UTF-8";  // wrong: the bytes are Windows-1250
    b.vars = {{"CITY", 8, 0, 8}};
    b.cases.push_back({Str("\xBF\xF3\xB3w")});
    const std::string path = Write(dir, "cp1250.sav", b), other = Write(dir, "other.sav", b);
    const QString zolw = QString::fromUtf8("żółw");
    {
      std::unique_ptr<TPLIXMainForm, TFreeForm> main(CreateForm<TPLIXMainForm>());
      main->show();
      TPLIXChildDataForm* form = OpenIn(*main, path);
      QVERIFY(form);
      QVERIFY(!form->ExportSettings->DatesAsText && !form->ExportSettings->TextAsUtf8);
      QVERIFY(form->ChooseEncoding("windows-1250"));
      QTimer::singleShot(0, [] {
        auto* d = dynamic_cast<TPLIXExportDialog*>(QApplication::activeModalWidget());
        if (!d) return;
        d->DataDatesAsTextCheckBox->setChecked(true);
        d->DataTextAsUtf8CheckBox->setChecked(true);
        // The workbook's choices are kept while another format is chosen.
        d->DataLabelsRowCheckBox->setChecked(true);
        d->DataValueLabelsCheckBox->setChecked(true);
        // One way of writing numbers at a time: the second unchecks the first.
        d->DataNumbersInFullCheckBox->setChecked(true);
        d->DataValuesAsShownCheckBox->setChecked(true);
        if (d->DataNumbersInFullCheckBox->isChecked()) return;
        d->AcceptAction->trigger();
      });
      form->FileExportActionExecute();
      const std::vector<std::uint8_t> tab = ReadFileBytes(dir / "cp1250.tab");
      QCOMPARE(std::string(tab.begin(), tab.end()), std::string("CITY\r\nżółw\r\n"));
    }
    {
      TQOVRegistry registry;
      QVERIFY(registry.OpenKey(kSettingsKey, "Export", false));
      QCOMPARE(registry.ReadInteger("DatesAsText", -1), 1);
      QCOMPARE(registry.ReadInteger("TextAsUtf8", -1), 1);
      QCOMPARE(registry.ReadInteger("ValuesAsShown", -1), 1);
      QCOMPARE(registry.ReadInteger("NumbersInFull", -1), 0);
      QCOMPARE(registry.ReadInteger("XlsxLabelsRow", -1), 1);
      QCOMPARE(registry.ReadInteger("XlsxValueLabels", -1), 1);
      registry.CloseKey();
      QVERIFY(registry.OpenKey(kSettingsKey, "Encodings", false));
      QCOMPARE(registry.ReadInteger("Count", -1), 1);
      QCOMPARE(registry.ReadString("File0", ""), path);
      QCOMPARE(registry.ReadString("Encoding0", ""), "WINDOWS-1250");
      registry.CloseKey();
    }
    {
      std::unique_ptr<TPLIXMainForm, TFreeForm> main(CreateForm<TPLIXMainForm>());
      main->show();
      TPLIXChildDataForm* form = OpenIn(*main, path);
      QVERIFY(form);
      QCOMPARE(form->DataModel->CellText(0, 0), zolw);
      QCOMPARE(form->UsedEncoding(), "WINDOWS-1250");
      QVERIFY(form->ExportSettings->DatesAsText && form->ExportSettings->TextAsUtf8);
      QVERIFY(form->ExportSettings->ValuesAsShown && !form->ExportSettings->NumbersInFull);
      QVERIFY(form->ExportSettings->LabelsRow && form->ExportSettings->ValueLabels);
      main->ViewEncodingMenuPopup();
      QVERIFY(!main->ViewEncodingDeclaredAction->isChecked());
      // Another file with the same bytes keeps its declared encoding.
      TPLIXChildDataForm* second = OpenIn(*main, other);
      QVERIFY(second);
      QVERIFY(second->DataModel->CellText(0, 0) != zolw);
      // Back to the declared encoding: the choice is forgotten.
      QVERIFY(form->ChooseEncoding(""));
    }
    std::unique_ptr<TPLIXMainForm, TFreeForm> main(CreateForm<TPLIXMainForm>());
    main->show();
    TPLIXChildDataForm* form = OpenIn(*main, path);
    QVERIFY(form);
    QVERIFY(form->DataModel->CellText(0, 0) != zolw);
    main.reset();
    RememberedExportChoices() = {};
  }

  // Another encoding reads the dictionary again: never from a file replaced since it was indexed.
  void AnotherEncodingIsRefusedForAFileReplacedOnDisk() {
    TShellTestScope scope;
    TTempDir dir;
    const std::string path = Write(dir, "replaced.sav", Fixture(300));
    TDataWindow form = OpenDataWindow(path);
    QTRY_COMPARE(form->DataModel->rowCount(), 300);
    SavBuilder other = Fixture(300);
    other.vars[1].label = "Another file";
    for (auto& c : other.cases) c[1] = Str("OTHER");
    Write(dir, "other.sav", other);
    std::filesystem::rename(dir / "other.sav", path);
    QVERIFY(!form->ChooseEncoding("WINDOWS-1252"));
    QCOMPARE(scope.Seam.Messages.size(), std::size_t(1));
    QVERIFY(!form->MessageLabel->isHidden());
    QCOMPARE(form->VariableGrid->item(1, TPLIXVariablesPage::kColumnLabel)->text(), "Who");
    QVERIFY(form->DataModel->CellText(299, 1) != "OTHER");
  }

  // The window says its file changed when it is activated again, before any
  // row is read: three cases are all in the cache, so no read would tell.
  void AFileChangedOnDiskIsSaidWhenItsWindowIsActivatedAgain_data() {
    QTest::addColumn<bool>("program");  // the program activated again, else another window and back
    QTest::newRow("another window, then this one") << false;
    QTest::newRow("the program activated again") << true;
  }

  void AFileChangedOnDiskIsSaidWhenItsWindowIsActivatedAgain() {
    QFETCH(bool, program);
    TShellTestScope scope;
    TTempDir dir;
    std::unique_ptr<TPLIXMainForm, TFreeForm> main(CreateForm<TPLIXMainForm>());
    main->show();
    const std::string changed = Write(dir, "changed.sav", Fixture(3));
    TPLIXChildDataForm* form = OpenIn(*main, changed);
    TPLIXChildDataForm* other = OpenIn(*main, Write(dir, "other.sav", Fixture(3)));
    QVERIFY(form && other);
    if (program) main->ActivateChild(form);
    QTRY_COMPARE(form->DataModel->CellText(2, 1), "n2");
    const int reads = form->Cache->ReadCount();
    // Written over in place by a file of another length, as a copy does.
    WriteFileBytes(changed, Fixture(1).Build());
    QTest::qWait(50);
    QVERIFY(form->MessageLabel->isHidden());
    if (program) emit qApp->applicationStateChanged(Qt::ApplicationActive);
    else main->ActivateChild(form);
    QTRY_VERIFY(form->MessageLabel->isVisible());
    QVERIFY2(form->MessageLabel->text().contains("has changed on disk"), qPrintable(form->MessageLabel->text()));
    QVERIFY(form->MessageLabel->text().contains(QString::fromStdString(changed)));
    QCOMPARE(form->Cache->ReadCount(), reads);
    QVERIFY(other->MessageLabel->isHidden());
    QVERIFY(scope.Seam.Messages.empty());  // said, not asked
  }

  // Edit > Copy and Go to case act on the active window's cells: without a
  // window, or with one without cases, they cannot be chosen.
  void CopyAndGoToCaseAreEnabledOnlyWhereThereAreCells() {
    TShellTestScope scope;
    TTempDir dir;
    std::unique_ptr<TPLIXMainForm, TFreeForm> main(CreateForm<TPLIXMainForm>());
    main->show();
    // Live, not set when the menu opens: the keys reach them without it.
    const auto enabled = [&] {
      return std::pair(main->EditCopyAction->isEnabled(), main->EditGotoCaseAction->isEnabled());
    };
    QCOMPARE(enabled(), std::pair(false, false));
    // The keys reach nothing either: no question is asked.
    QTest::keyClick(main.get(), Qt::Key_G, Qt::ControlModifier);
    QTest::keyClick(main.get(), Qt::Key_C, Qt::ControlModifier);
    QVERIFY(!QApplication::activeModalWidget());
    TPLIXChildDataForm* empty = OpenIn(*main, Write(dir, "empty.sav", Fixture(0)));
    QVERIFY(empty && empty->Loaded());
    QCOMPARE(enabled(), std::pair(false, false));
    TPLIXChildDataForm* full = OpenIn(*main, Write(dir, "full.sav", Fixture(5)));
    QVERIFY(full && full->Loaded());
    QTRY_COMPARE(enabled(), std::pair(true, true));
    full->DataGrid->selectionModel()->setCurrentIndex(full->DataModel->index(3, 1), QItemSelectionModel::ClearAndSelect);
    main->EditCopyAction->trigger();
    QCOMPARE(Clipboard(), "n3\n");
    main->ActivateChild(empty);
    QTRY_COMPARE(enabled(), std::pair(false, false));
    main->ActivateChild(full);
    QTRY_COMPARE(enabled(), std::pair(true, true));
    QVERIFY(main->CloseAllChildren());
    QTRY_COMPARE(enabled(), std::pair(false, false));
  }

  // One entry of the open dialog lists every kind of data file the program reads.
  void TheOpenDialogShowsEveryDataFileKindUnderOneEntry() {
    TShellTestScope scope;
    TTempDir dir;
    std::unique_ptr<TPLIXMainForm, TFreeForm> main(CreateForm<TPLIXMainForm>());
    main->show();
    SavBuilder zlib = Fixture(4);
    zlib.compression = 2;
    const std::string zsav = Write(dir, "packed.zsav", zlib);
    scope.Seam.FileAnswer = {true, {QString::fromStdString(zsav)}, 0};
    main->FileOpenAction->trigger();
    QCOMPARE(scope.Seam.FileDialogs.size(), std::size_t(1));
    QCOMPARE(scope.Seam.FileDialogs[0].NameFilters,
             (QStringList{"SPSS data files (*.sav *.zsav *.por)", "All files (*)"}));
    auto* form = dynamic_cast<TPLIXChildDataForm*>(main->FindChildByFileName(zsav));
    QVERIFY(form);
    QTRY_VERIFY(form->Loaded());
    QCOMPARE(form->DataModel->CellText(3, 1), "n3");
  }

  void TilingSharesTheAreaAmongTheWindows() {
    TShellTestScope scope;
    TTempDir dir;
    std::unique_ptr<TPLIXMainForm, TFreeForm> main(CreateForm<TPLIXMainForm>());
    main->show();
    bool stop = false;
    for (const char* name : {"t1.sav", "t2.sav", "t3.sav"}) main->RequestOpenDocument(Write(dir, name, Fixture(1)), stop);
    main->MdiArea->subWindowList()[2]->showMinimized();  // stays out of the tiles
    const QRect area = main->MdiArea->viewport()->rect();
    const struct {
      QAction* Action;
      QRect First, Second;
    } cases[] = {
        {main->WindowTileHorizAction, {0, 0, area.width(), area.height() / 2},
         {0, area.height() / 2, area.width(), area.height() - area.height() / 2}},
        {main->WindowTileVertAction, {0, 0, area.width() / 2, area.height()},
         {area.width() / 2, 0, area.width() - area.width() / 2, area.height()}},
    };
    for (const auto& c : cases) {
      main->WindowMenuClick();
      QVERIFY(c.Action->isEnabled());
      c.Action->trigger();
      QCOMPARE(main->MdiArea->subWindowList()[0]->geometry(), c.First);
      QCOMPARE(main->MdiArea->subWindowList()[1]->geometry(), c.Second);
      QVERIFY(main->MdiArea->subWindowList()[2]->isMinimized());
    }
  }
};

QTEST_MAIN(TPLIXChildDataTest)
#include "PLIXChildData_qtest.moc"
