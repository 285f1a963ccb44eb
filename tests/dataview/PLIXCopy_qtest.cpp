// Copying the grid's selection: tab-separated text as the grid shows it, and a
// large copy that shows its progress, can be cancelled and asks before taking
// much memory.

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QTimer>

#include "dataview/DataViewTestSupport.h"
#include "shell/ShellTestSupport.h"

namespace {

QString Clipboard() { return QApplication::clipboard()->text(); }

}  // namespace

class TPLIXCopyTest : public QObject {
  Q_OBJECT

private slots:
  void CopyingASelectionGivesTabSeparatedTextAsShown() {
    TShellTestScope scope;
    TTempDir dir;
    SavBuilder b = SurveyFixture();
    b.cases[0][3] = Str("a\tb");  // a tab inside a value must not move the cells after it
    b.cases.push_back({Num(1), Num(40), Sys(), Str("dee")});
    TDataWindow form = OpenDataWindow(Write(dir, "copy.sav", b));
    form->show();
    QTRY_COMPARE(form->DataModel->rowCount(), 4);
    QItemSelectionModel* sel = form->DataGrid->selectionModel();
    TPLIXDataModel& m = *form->DataModel;
    sel->select(QItemSelection(m.index(0, 1), m.index(2, 3)), QItemSelectionModel::ClearAndSelect);
    QTest::keyClick(form->DataGrid, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(Clipboard(), "30\t10/14/2012\ta b\n99\t\tbob\n\t10/15/2012\tcy\n");

    // Whole columns: the names first, labels when they are shown.
    form->ShowLabels(true);
    sel->clearSelection();
    form->DataGrid->selectColumn(0);
    QCOMPARE(form->SelectionText(), "SEX\nMale\nFemale\n3\nMale\n");
    // A whole row.
    sel->clearSelection();
    form->DataGrid->selectRow(1);
    QCOMPARE(form->SelectionText(), "Female\t99\t\tbob\n");
  }

  // 3,000 cases with two whole columns selected, more than a quiet copy takes.
  static TDataWindow OpenLargeSelection(const TTempDir& dir) {
    TDataWindow form = OpenDataWindow(Write(dir, "large.sav", Fixture(3000)));
    form->show();
    if (!QTest::qWaitFor([&] { return form->DataModel->rowCount() == 3000; })) return form;  // the test checks the count
    // Chosen through the model: the view's own selection follows the keys held down.
    form->DataGrid->selectionModel()->select(QItemSelection(form->DataModel->index(0, 0), form->DataModel->index(0, 1)),
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Columns);
    form->QuietCopyCells = 100;
    return form;
  }

  // A large selection shows its progress, keeps the window answering and can be
  // cancelled; finished, it is what the quiet copy of the same cells gives.
  void CopyingALargeSelectionShowsProgressAndCanBeCancelled() {
    TShellTestScope scope;
    TTempDir dir;
    TDataWindow form = OpenLargeSelection(dir);
    QCOMPARE(form->DataModel->rowCount(), 3000);
    const QString whole = form->SelectionText();
    QCOMPARE(whole.count('\n'), 3001);

    QApplication::clipboard()->setText("before");
    bool shown = false;
    QTimer::singleShot(0, [&] {
      shown = form->CopyProgress && form->CopyProgress->isVisible();
      if (form->CopyProgress) form->CopyProgress->cancel();
    });
    QVERIFY(!form->CopySelection());
    QVERIFY(shown);
    QCOMPARE(Clipboard(), "before");
    QVERIFY(!form->CopyProgress);

    // Left to finish: while it runs, a timer still fires (the window is not frozen).
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(0);
    QVERIFY(form->CopySelection());
    ticker.stop();
    QVERIFY(ticks > 0);
    QCOMPARE(Clipboard(), whole);
    QVERIFY(scope.Seam.Messages.empty());  // far below the memory worth asking about
  }

  // A copy whose text would take more memory than AskCopyBytes asks first,
  // from the first rows' size; No (the default) leaves the clipboard alone.
  void CopyingMoreThanMemoryAllowsAsksFirst() {
    TShellTestScope scope;
    TTempDir dir;
    TDataWindow form = OpenLargeSelection(dir);
    QCOMPARE(form->DataModel->rowCount(), 3000);
    const QString whole = form->SelectionText();
    // Three bytes a character; the estimate from the first rows is near
    // enough for half and twice that to fall either side.
    const std::int64_t bytes = static_cast<std::int64_t>(whole.size()) * 3;
    form->AskCopyBytes = bytes / 2;

    QApplication::clipboard()->setText("before");
    QVERIFY(!form->CopySelection());
    QCOMPARE(scope.Seam.Messages.size(), std::size_t(1));
    const TQOVMessageRequest& asked = scope.Seam.Messages.front();
    QCOMPARE(asked.Buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(asked.DefaultButton, QMessageBox::No);
    QVERIFY2(asked.Text.contains("6000"), qPrintable(asked.Text));  // the cells
    QCOMPARE(Clipboard(), "before");

    scope.Seam.Answers.push_back(QMessageBox::Yes);
    QVERIFY(form->CopySelection());
    QCOMPARE(Clipboard(), whole);

    form->AskCopyBytes = bytes * 2;
    scope.Seam.Messages.clear();
    QVERIFY(form->CopySelection());
    QVERIFY(scope.Seam.Messages.empty());
  }
};

QTEST_MAIN(TPLIXCopyTest)
#include "PLIXCopy_qtest.moc"
