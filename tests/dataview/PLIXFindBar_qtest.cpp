// The find bar of a data window, driven by keys as a user drives it: Enter
// and F3 forward, Shift+F3 back, round the end with a note, value labels as
// the grid shows them, "Not found", Esc; a large file's windowed grid moved
// to a hit; and Go to variable by name or label.

#include <QApplication>
#include <QTest>
#include <QTimer>

#include "dataview/DataViewTestSupport.h"
#include "dataview/PLIXGotoVariable.h"
#include "foundation/QOVLang.h"
#include "shell/ShellTestSupport.h"

namespace {

// SEX labelled (1 Male, 2 Female), CITY a string, every 7th case in Łódź.
SavBuilder Cities(int cases) {
  SavBuilder b;
  b.vars = {{"ID", 0, 0, 8, "Respondent"}, {"SEX", 0, 0, 8, "Sex of respondent"}, {"CITY", 12, 0, 8, "City of residence"}};
  b.labels.push_back({{{1, "Male"}, {2, "Female"}}, {2}});
  for (int i = 0; i < cases; ++i)
    b.cases.push_back({Num(i + 1), Num(1 + i % 2), Str(i % 7 == 3 ? "ŁÓDŹ" : i % 2 ? "Kraków" : "Warszawa")});
  return b;
}

using TCell = std::pair<std::int64_t, int>;

// The cell the grid has current: its case (from 0) and column.
TCell Current(const TPLIXChildDataForm& form) {
  return {form.CurrentCase(), form.DataGrid->currentIndex().column()};
}

// Waits for the bar's search to end.
bool Searched(TPLIXFindBar& bar) { return QTest::qWaitFor([&] { return !bar.Running(); }, 10000); }

}  // namespace

class TPLIXFindBarTest : public QObject {
  Q_OBJECT

private slots:
  // Ctrl+F's command shows the bar with the focus in its text; Enter finds
  // the next cell, F3 the one after, Shift+F3 goes back; from the last hit
  // the search goes round to the top and says so; Esc closes the bar.
  void NextPreviousWrapAndEsc_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("wrapped");
    QTest::newRow("English") << "enu" << "Search wrapped to the top";
    QTest::newRow("Polish") << "plk" << "Szukanie wróciło na początek";
  }

  void NextPreviousWrapAndEsc() {
    QFETCH(QString, language);
    QFETCH(QString, wrapped);
    TShellTestScope scope;
    TTempDir dir;
    LangManager().SetLanguage(language.toStdString());
    TDataWindow form = OpenDataWindow(Write(dir, "cities.sav", Cities(30)));
    form->resize(800, 400);
    form->show();
    QTRY_VERIFY(form->Loaded());
    TPLIXFindBar& bar = *form->FindBar;
    QVERIFY(!bar.isVisible());
    form->EditFindAction->trigger();
    QVERIFY(bar.isVisible());
    bar.TextEdit->setText(QString::fromUtf8("łódź"));  // in lower case: the file has ŁÓDŹ
    QTest::keyClick(bar.TextEdit, Qt::Key_Return);
    QVERIFY(Searched(bar));
    QCOMPARE(Current(*form), TCell(3, 2));
    QTest::keyClick(bar.TextEdit, Qt::Key_Return);
    QVERIFY(Searched(bar));
    QCOMPARE(form->CurrentCase(), 10);
    QTest::keyClick(bar.TextEdit, Qt::Key_F3);
    QVERIFY(Searched(bar));
    QCOMPARE(form->CurrentCase(), 17);
    QTest::keyClick(bar.TextEdit, Qt::Key_F3, Qt::ShiftModifier);
    QVERIFY(Searched(bar));
    QCOMPARE(form->CurrentCase(), 10);
    QVERIFY(bar.Note().isEmpty());
    // From the last hit (case 24), round to the first.
    QVERIFY(form->GotoCase(25));
    form->EditFindNextAction->trigger();
    QVERIFY(Searched(bar));
    QCOMPARE(Current(*form), TCell(3, 2));
    QCOMPARE(bar.Note(), wrapped);
    QTest::keyClick(bar.TextEdit, Qt::Key_Escape);
    QVERIFY(!bar.isVisible());
  }

  // Labels shown: the label is the text found, the code behind it is not;
  // labels hidden, the code is. "This variable" keeps to the current column.
  void LabelsAsShownAndThisVariable() {
    TShellTestScope scope;
    TTempDir dir;
    TDataWindow form = OpenDataWindow(Write(dir, "labels.sav", Cities(10)));
    form->show();
    QTRY_VERIFY(form->Loaded());
    TPLIXFindBar& bar = *form->FindBar;
    bar.Open();
    bar.WholeCellBox->setChecked(true);
    form->ShowLabels(true);
    bar.TextEdit->setText("female");
    QVERIFY(bar.FindNext());
    QVERIFY(Searched(bar));
    QCOMPARE(Current(*form), TCell(1, 1));
    // The codes of SEX are all under labels: none is shown as "2".
    bar.InCombo->setCurrentIndex(1);  // this variable: SEX, the current column
    bar.TextEdit->setText("2");
    QVERIFY(bar.FindNext());
    QVERIFY(Searched(bar));
    QCOMPARE(bar.Note(), "Not found");
    form->ShowLabels(false);
    QVERIFY(bar.FindNext());
    QVERIFY(Searched(bar));
    QCOMPARE(Current(*form), TCell(3, 1));
  }

  // A text nowhere: "Not found" in red, the current cell stays.
  void NotFoundLeavesTheCell() {
    TShellTestScope scope;
    TTempDir dir;
    TDataWindow form = OpenDataWindow(Write(dir, "none.sav", Cities(50)));
    form->show();
    QTRY_VERIFY(form->Loaded());
    QVERIFY(form->GotoCase(20));
    const auto before = Current(*form);
    TPLIXFindBar& bar = *form->FindBar;
    bar.Open();
    bar.TextEdit->setText("Poznań");
    QVERIFY(bar.FindPrevious());
    QVERIFY(Searched(bar));
    QCOMPARE(bar.Note(), "Not found");
    QCOMPARE(Current(*form), before);
  }

  // A file larger than the grid's window: a hit far outside it moves the
  // window, and the cell found is current and visible.
  void AHitMovesTheWindowOfALargeFile() {
    TShellTestScope scope;
    TTempDir dir;
    TSmallGridWindow small;
    TDataWindow form = OpenDataWindow(Write(dir, "large.sav", Fixture(3000)));
    form->resize(600, 300);
    form->show();
    QTRY_VERIFY(form->Loaded());
    QVERIFY(form->DataModel->Windowed());
    TPLIXFindBar& bar = *form->FindBar;
    bar.Open();
    bar.WholeCellBox->setChecked(true);
    bar.TextEdit->setText("n2750");
    QVERIFY(bar.FindNext());
    QVERIFY(Searched(bar));
    QCOMPARE(Current(*form), TCell(2750, 1));
    QVERIFY(form->DataModel->FirstCase() <= 2750 && 2750 < form->DataModel->FirstCase() + form->DataModel->rowCount());
    QCOMPARE(form->DataModel->CellText(2750, 1), "n2750");
  }

  // Go to variable: a completion of "NAME — label" matched inside the text,
  // a name in any letter case, a part of a label; the column becomes current
  // and selected whole. A text that names nothing keeps the dialog open.
  void GotoVariableByNameOrLabel_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("column");
    QTest::newRow("name in lower case") << "city" << 2;
    QTest::newRow("part of a label") << "of resid" << 2;
    QTest::newRow("completion entry") << "SEX — Sex of respondent" << 1;
  }

  void GotoVariableByNameOrLabel() {
    QFETCH(QString, typed);
    QFETCH(int, column);
    TShellTestScope scope;
    TTempDir dir;
    TDataWindow form = OpenDataWindow(Write(dir, "vars.sav", Cities(5)));
    form->show();
    QTRY_VERIFY(form->Loaded());
    bool refused = false;
    QStringList completions;
    QTimer::singleShot(100, [&] {
      auto* ask = dynamic_cast<TPLIXGotoVariableDialog*>(QApplication::activeModalWidget());
      if (!ask) return;
      ask->NameEdit->setText("nothing like it");
      ask->AcceptAction->trigger();
      refused = ask->isVisible() && !ask->NoteLabel->text().isEmpty();
      ask->Completer->setCompletionPrefix("RESP");
      for (int i = 0; ask->Completer->setCurrentRow(i); ++i) completions << ask->Completer->currentCompletion();
      ask->NameEdit->setText(typed);
      ask->AcceptAction->trigger();
    });
    form->EditGotoVariableAction->trigger();
    QVERIFY(refused);
    QCOMPARE(completions, QStringList({"ID — Respondent", "SEX — Sex of respondent"}));
    QCOMPARE(form->DataGrid->currentIndex().column(), column);
    QVERIFY(form->DataGrid->selectionModel()->isColumnSelected(column));
  }
};

QTEST_MAIN(TPLIXFindBarTest)
#include "PLIXFindBar_qtest.moc"
