// Sorting and filtering a data window's view: header clicks, several keys,
// the filter dialog and its count, Show all, Go to case under a filter, and
// what the export and the frequencies take from the view.

#include <QApplication>
#include <QHeaderView>
#include <QLocale>
#include <QTest>
#include <QTimer>

#include "dataview/DataViewTestSupport.h"
#include "dataview/PLIXFilterDialog.h"
#include "dataview/PLIXFreqWindow.h"
#include "dataview/PLIXSortDialog.h"
#include "export/PLIXExportDialog.h"
#include "foundation/QOVLang.h"
#include "shell/QOVStatusbar.h"
#include "shell/ShellTestSupport.h"

namespace {

// AGE (99 user-missing), SEX (1 Male, 2 Female), CITY (UTF-8 strings whose
// bytes and whose letters sort differently), INCOME; cases numbered 1 to 8.
SavBuilder People() {
  SavBuilder b;
  b.vars = {{"AGE", 0, 0, 8, "Age", {99}}, {"SEX", 0, 0, 8, "Sex"}, {"CITY", 8}, {"INCOME", 0, 0, 8}};
  b.labels.push_back({{{1, "Male"}, {2, "Female"}}, {2}});
  const std::vector<std::vector<SavCell>> rows = {
      {Num(30), Num(1), Str("b"), Num(100)},  {Num(65), Num(2), Str("Z"), Sys()},
      {Num(99), Num(2), Str("ą"), Num(50)},   {Num(70), Num(1), Str("a"), Num(300)},
      {Sys(), Num(2), Str("b"), Num(200)},    {Num(61), Num(2), Str("a"), Num(100)},
      {Num(45), Num(1), Str("Z"), Num(50)},   {Num(61), Num(1), Str("ą"), Num(10)}};
  for (const auto& r : rows) b.cases.push_back(r);
  return b;
}

// The case numbers the row header shows, top to bottom.
std::vector<int> Shown(const TPLIXChildDataForm& form) {
  std::vector<int> cases;
  for (int r = 0; r < form.DataModel->rowCount(); ++r)
    cases.push_back(form.DataModel->headerData(r, Qt::Vertical, Qt::DisplayRole).toInt());
  return cases;
}

QString Cell(const TPLIXChildDataForm& form, int row, int column) {
  return form.DataModel->data(form.DataModel->index(row, column), Qt::DisplayRole).toString();
}

void ClickHeader(TPLIXChildDataForm& form, int section) {
  QHeaderView* header = form.DataGrid->horizontalHeader();
  QCoreApplication::processEvents();  // the bar above the grid came or went: the header's place follows
  const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2, header->height() / 2);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  form.ViewOrderBar->Wait();
}

// Answers the next modal dialog of class T with `change`, then OK.
template <class T>
void AnswerNext(std::function<void(T*)> change) {
  QTimer::singleShot(0, [change] {
    auto* dialog = dynamic_cast<T*>(QApplication::activeModalWidget());
    QVERIFY(dialog);
    change(dialog);
    dialog->AcceptAction->trigger();
  });
}

using Cases = std::vector<int>;

}  // namespace

class TPLIXViewOrderTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() {
    // The collation of strings follows the user's locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  }

  // Ascending, descending, file order again; the row header keeps the file's
  // numbers and the header's arrow follows.
  void AHeaderClickSortsAndTheThirdRestores() {
    TShellTestScope scope;
    TTempDir dir;
    TDataWindow form = OpenDataWindow(Write(dir, "people.sav", People()));
    form->resize(900, 500);
    form->show();
    QTRY_VERIFY(form->Loaded() && form->ViewSortCasesAction->isEnabled());
    QHeaderView* header = form->DataGrid->horizontalHeader();
    QVERIFY(!header->isSortIndicatorShown());
    QVERIFY(!form->ViewOrder());

    ClickHeader(*form, 0);
    // System-missing lowest, user-missing 99 by its value, ties in file order.
    QCOMPARE(Shown(*form), (Cases{5, 1, 7, 6, 8, 2, 4, 3}));
    QCOMPARE(Cell(*form, 1, 0), "30");
    QVERIFY(header->isSortIndicatorShown());
    QCOMPARE(header->sortIndicatorSection(), 0);
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    QCOMPARE(form->ViewOrder()->size(), std::size_t(8));

    ClickHeader(*form, 0);
    QCOMPARE(Shown(*form), (Cases{3, 4, 2, 6, 8, 7, 1, 5}));
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);

    ClickHeader(*form, 0);
    QCOMPARE(Shown(*form), (Cases{1, 2, 3, 4, 5, 6, 7, 8}));
    QVERIFY(!header->isSortIndicatorShown());
    QVERIFY(!form->ViewOrder());
    QVERIFY(!form->ViewOrderBar->isVisible());

    // Strings by the locale's letters, not by their bytes (Z before a, ą after z).
    ClickHeader(*form, 2);
    QCOMPARE(Shown(*form), (Cases{4, 6, 3, 8, 1, 5, 2, 7}));
    // A click on another column starts that column ascending.
    ClickHeader(*form, 3);
    QCOMPARE(Shown(*form), (Cases{2, 8, 3, 7, 1, 6, 5, 4}));
  }

  // Clicks while a sort is still running follow what was asked last.
  void ClicksDuringASortReplaceIt() {
    TShellTestScope scope;
    TTempDir dir;
    TDataWindow form = OpenDataWindow(Write(dir, "people.sav", People()));
    QTRY_VERIFY(form->Loaded() && form->ViewSortCasesAction->isEnabled());
    form->SortColumn(0);
    form->SortColumn(0);  // before the first has ended, or after: descending either way
    form->ViewOrderBar->Wait();
    QTRY_VERIFY(!form->ViewOrderBar->Running());
    QCOMPARE(Shown(*form), (Cases{3, 4, 2, 6, 8, 7, 1, 5}));
    form->SortColumn(1);
    form->ViewOrderBar->Cancel();
    // Cancelled: the order in force stays, and so does its arrow.
    QCOMPARE(Shown(*form), (Cases{3, 4, 2, 6, 8, 7, 1, 5}));
    QCOMPARE(form->DataGrid->horizontalHeader()->sortIndicatorSection(), 0);
  }

  void SeveralKeysFromTheSortDialog() {
    TShellTestScope scope;
    TTempDir dir;
    TDataWindow form = OpenDataWindow(Write(dir, "people.sav", People()));
    QTRY_VERIFY(form->Loaded() && form->ViewSortCasesAction->isEnabled());
    AnswerNext<TPLIXSortDialog>([](TPLIXSortDialog* d) {
      // INCOME then SEX chosen, SEX moved first and turned descending.
      d->VariablesListWidget->item(3)->setSelected(true);
      d->AddSelected();
      d->VariablesListWidget->clearSelection();
      d->VariablesListWidget->item(1)->setSelected(true);
      d->AddSelected();
      d->MoveKey(-1);
      d->SetDescending(true);
      QCOMPARE(d->KeysListWidget->count(), 2);
      QVERIFY(d->KeysListWidget->item(0)->text().startsWith("SEX"));
    });
    form->ViewSortCasesAction->trigger();
    form->ViewOrderBar->Wait();
    QCOMPARE(Shown(*form), (Cases{2, 3, 6, 5, 8, 7, 1, 4}));
    QVERIFY(form->ViewOrderBar->InfoLabel->text().contains("Sorted by: SEX (descending), INCOME (ascending)"));
  }

  // Rows of the dialog write the condition, a value label picked stands for
  // its value; the count shows on the bar and the status bar; a sort combines.
  void AFilterFromTheDialogCountsItsCases() {
    TShellTestScope scope;
    TTempDir dir;
    std::unique_ptr<TPLIXMainForm, TFreeForm> main(CreateForm<TPLIXMainForm>());
    main->show();
    TPLIXChildDataForm* form = OpenIn(*main, Write(dir, "people.sav", People()));
    QVERIFY(form);
    QTRY_VERIFY(form->ViewFilterAction->isEnabled());
    AnswerNext<TPLIXFilterDialog>([](TPLIXFilterDialog* d) {
      d->SetRow(0, {0, TPLIXFilterOp::Ge, "60"});
      d->AddRow();
      QComboBox* value = d->RowBoxes(1).Value;
      d->RowBoxes(1).Variable->setCurrentIndex(1);
      QCOMPARE(value->count(), 2);
      QCOMPARE(value->itemText(1), "2 = Female");
      value->setCurrentIndex(1);
      QCOMPARE(d->ConditionEdit->text(), "AGE >= 60 and SEX = 2");
    });
    form->ViewFilterAction->trigger();
    form->ViewOrderBar->Wait();
    // 99 is AGE's missing value: the comparison is unknown and the case left out.
    QCOMPARE(Shown(*form), (Cases{2, 6}));
    QCOMPARE(form->ViewOrderBar->CountText(), "2 of 8 cases");
    QCOMPARE(main->StatusbarPane->FullStatusText(), std::string("2 of 8 cases"));
    QVERIFY(form->ViewOrderBar->InfoLabel->text().contains("Filter: AGE >= 60 and SEX = 2"));
    form->SortColumn(0);
    form->ViewOrderBar->Wait();
    QCOMPARE(Shown(*form), (Cases{6, 2}));
    QCOMPARE(form->ViewOrderBar->Request().Where, "AGE >= 60 and SEX = 2");

    // Show all clears both.
    QVERIFY(form->ViewShowAllAction->isEnabled());
    form->ViewShowAllAction->trigger();
    QCOMPARE(Shown(*form), (Cases{1, 2, 3, 4, 5, 6, 7, 8}));
    QVERIFY(!form->DataGrid->horizontalHeader()->isSortIndicatorShown());
    QVERIFY(!form->ViewShowAllAction->isEnabled());
  }

  void ATypedConditionThatCannotBeReadSaysWhereAndWhy_data() {
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QString>("error");
    QTest::newRow("unknown name") << "AGE > 1 and SALARY > 2" << "At character 13:";
    QTest::newRow("no value") << "AGE >=" << "At character 7:";
    QTest::newRow("unclosed string") << "CITY = \"a" << "At character 8:";
  }
  void ATypedConditionThatCannotBeReadSaysWhereAndWhy() {
    QFETCH(QString, condition);
    QFETCH(QString, error);
    TShellTestScope scope;
    TTempDir dir;
    TScannedDoc doc(Write(dir, "people.sav", People()));
    std::unique_ptr<TPLIXFilterDialog, TFreeForm> d(CreateForm<TPLIXFilterDialog>());
    d->Load(doc.Doc.Dictionary(), condition.toStdString());
    QVERIFY(!d->CheckCondition());
    QVERIFY2(d->ErrorLabel->text().startsWith(error), qPrintable(d->ErrorLabel->text()));
    // In Polish too.
    LangManager().SetLanguage("PLK");
    QVERIFY(!d->CheckCondition());
    QVERIFY2(d->ErrorLabel->text().startsWith("Znak "), qPrintable(d->ErrorLabel->text()));
    LangManager().SetLanguage("ENU");
  }

  // Go to case takes the file's number; a case the filter leaves out is not
  // gone to, and the status bar says why.
  void GoToCaseUnderAFilter() {
    TShellTestScope scope;
    TTempDir dir;
    std::unique_ptr<TPLIXMainForm, TFreeForm> main(CreateForm<TPLIXMainForm>());
    main->show();
    TPLIXChildDataForm* form = OpenIn(*main, Write(dir, "people.sav", People()));
    QVERIFY(form);
    QVERIFY(form->ViewOrderBar->Start({"SEX = 1", {}}));
    form->ViewOrderBar->Wait();
    QCOMPARE(Shown(*form), (Cases{1, 4, 7, 8}));
    QVERIFY(form->GotoCase(8));
    QCOMPARE(form->DataGrid->currentIndex().row(), 3);
    QVERIFY(!form->GotoCase(2));
    QCOMPARE(main->StatusbarPane->FullStatusText(), std::string("Case 2 is left out by the filter."));
    QCOMPARE(form->DataGrid->currentIndex().row(), 3);
  }

  // The export's "as shown" writes the view's cases in the view's order.
  void TheExportWritesTheCasesAsShown() {
    TShellTestScope scope;
    TTempDir dir;
    const std::string sav = Write(dir, "people.sav", People());
    TDataWindow form = OpenDataWindow(sav);
    QTRY_VERIFY(form->Loaded() && form->FileExportAction->isEnabled());
    AnswerNext<TPLIXExportDialog>([](TPLIXExportDialog* d) {
      QVERIFY(!d->PartPanel->CasesShownRadioButton->isEnabled());
      d->CancelAction->trigger();
    });
    form->FileExportAction->trigger();
    QVERIFY(form->ViewOrderBar->Start({"SEX = 1", {{3, true}}}));
    form->ViewOrderBar->Wait();
    AnswerNext<TPLIXExportDialog>([](TPLIXExportDialog* d) {
      QVERIFY(d->PartPanel->CasesShownRadioButton->isEnabled());
      QVERIFY(d->PartPanel->CasesShownRadioButton->text().contains("4 of 8"));
      d->PartPanel->CasesShownRadioButton->click();
      d->DataFormatCSVRadioButton->click();
    });
    form->FileExportAction->trigger();
    const std::vector<std::uint8_t> bytes = ReadFileBytes(dir / "people.csv");
    QCOMPARE(std::string(bytes.begin(), bytes.end()),
             "AGE,SEX,CITY,INCOME\r\n70,1,a,300\r\n30,1,b,100\r\n45,1,Z,50\r\n61,1,ą,10\r\n");
  }

  // Frequencies count the filtered cases and say which.
  void FrequenciesCountUnderTheFilter() {
    TShellTestScope scope;
    TTempDir dir;
    TDataWindow form = OpenDataWindow(Write(dir, "people.sav", People()));
    QTRY_VERIFY(form->Loaded() && form->ViewFilterAction->isEnabled());
    QVERIFY(form->ViewOrderBar->Start({"AGE >= 60", {{0, false}}}));
    form->ViewOrderBar->Wait();
    form->DataGrid->setCurrentIndex(form->DataModel->index(0, 1));
    form->AnalyzeFrequenciesAction->trigger();
    auto windows = form->findChildren<TPLIXFreqWindow*>(Qt::FindDirectChildrenOnly);
    QCOMPARE(windows.size(), 1);
    TPLIXFreqWindow* window = windows.front();
    QTRY_VERIFY(!window->Running());
    QCOMPARE(window->FilterLabel->text(), "Filter: AGE >= 60 (4 of 8 cases)");
    // Cases 2, 4, 6, 8: two of each sex.
    const QTableWidget* t = window->Panel(0)->Table;
    QCOMPARE(t->item(0, 3)->text(), "2");
    QCOMPARE(t->item(1, 3)->text(), "2");
    QCOMPARE(t->item(2, 3)->text(), "4");
    LangManager().SetLanguage("PLK");
    window->SetTexts();
    QCOMPARE(window->FilterLabel->text(), "Filtr: AGE >= 60 (4 z 8 przypadków)");
    LangManager().SetLanguage("ENU");
    CloseFrequencyWindows(form.get());
  }

  // A sort beyond the memory limit is refused before it reads anything.
  void ASortBeyondTheMemoryLimitIsRefused() {
    TShellTestScope scope;
    TTempDir dir;
    TDataWindow form = OpenDataWindow(Write(dir, "people.sav", People()));
    QTRY_VERIFY(form->Loaded() && form->ViewSortCasesAction->isEnabled());
    form->ViewOrderBar->MemoryLimit = 100;
    QVERIFY(!form->ViewOrderBar->Start({"", {{2, false}}}));
    QVERIFY(!form->ViewOrderBar->Running());
    QCOMPARE(scope.Seam.Messages.size(), std::size_t(1));
    QVERIFY(scope.Seam.Messages.front().Text.contains("not started"));
    QVERIFY(!form->ViewOrder());
  }
};

QTEST_MAIN(TPLIXViewOrderTest)
#include "PLIXViewOrder_qtest.moc"
