// The Variables page of a data window: the dictionary as it describes every
// variable, and the way from a variable to its column.

#include <limits>

#include <QApplication>
#include <QClipboard>
#include <QTableWidget>
#include <QTest>

#include "dataview/DataViewTestSupport.h"
#include "dataview/PLIXVariablesPage.h"
#include "foundation/QOVLang.h"
#include "shell/ShellTestSupport.h"

class TPLIXVariablesPageTest : public QObject {
  Q_OBJECT

private slots:
  void TheVariablePageDescribesEveryVariable() {
    TShellTestScope scope;
    TTempDir dir;
    SavBuilder b = SurveyFixture();
    b.vars.push_back({"LONGTEXT", 300, 0, 8, "A very long string"});
    b.longNames = {{"SEX", "RespondentSexAtInterview"}};
    // A tip shows the first 40 of many labels.
    SavBuilder::Labels ages;
    for (int age = 1; age <= 45; ++age) ages.values.push_back({age, "age " + std::to_string(age)});
    ages.recordIndexes = {2};
    b.labels.push_back(ages);
    for (SavCase& c : b.cases) c.push_back(Str(std::string(300, 'x')));
    TDataWindow form = OpenDataWindow(Write(dir, "vars.sav", b));
    form->show();
    QTRY_COMPARE(form->DataModel->rowCount(), 3);
    QCOMPARE(form->Pages->tabPosition(), QTabWidget::South);
    QCOMPARE(form->Pages->tabText(0), "Data");
    QCOMPARE(form->Pages->tabText(1), "Variables");
    QTableWidget* g = form->VariableGrid;
    QCOMPARE(g->rowCount(), 5);
    const auto cell = [&](int row, int column) { return g->item(row, column) ? g->item(row, column)->text() : QString(); };
    using P = TPLIXVariablesPage;
    QCOMPARE(cell(0, P::kColumnPosition), "1");
    // The name as the file spells it, as the grid's column shows it.
    QCOMPARE(cell(0, P::kColumnName), "RespondentSexAtInterview");
    QCOMPARE(form->DataModel->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "RespondentSexAtInterview");
    QCOMPARE(cell(0, P::kColumnType), "Numeric");
    QCOMPARE(cell(0, P::kColumnLabel), "Sex of respondent");
    QCOMPARE(cell(0, P::kColumnValueLabels), "2");
    QCOMPARE(g->item(0, P::kColumnValueLabels)->toolTip(), "1 = Male\n2 = Female");
    QCOMPARE(cell(1, P::kColumnValueLabels), "45");
    const QStringList ageTip = g->item(1, P::kColumnValueLabels)->toolTip().split('\n');
    QCOMPARE(ageTip.size(), 41);
    QCOMPARE(ageTip[39], "40 = age 40");
    QCOMPARE(ageTip[40], "… and 5 more");
    QCOMPARE(cell(1, P::kColumnMissing), "99");
    QCOMPARE(cell(3, P::kColumnType), "String (12)");
    QCOMPARE(cell(4, P::kColumnType), "String (300)");
    QCOMPARE(cell(4, P::kColumnLabel), "A very long string");
    QCOMPARE(cell(4, P::kColumnValueLabels), "");
    // Formats as SPSS writes them, a very long string's whole width among them.
    const struct {
      int Row;
      const char *Print, *Write;
    } formats[] = {{0, "F8.0", "F8.0"}, {2, "ADATE10", "ADATE10"}, {3, "A12", "A12"}, {4, "A300", "A300"}};
    for (const auto& f : formats) {
      QCOMPARE(cell(f.Row, P::kColumnPrintFormat), f.Print);
      QCOMPARE(cell(f.Row, P::kColumnWriteFormat), f.Write);
    }
    // The display record's levels: numbers scale, strings nominal; no role given is Input.
    QCOMPARE(cell(0, P::kColumnMeasure), "Scale");
    QCOMPARE(cell(3, P::kColumnMeasure), "Nominal");
    QCOMPARE(cell(0, P::kColumnRole), "Input");
    QCOMPARE(cell(0, P::kColumnAlignment), "Right");
    QCOMPARE(cell(3, P::kColumnAlignment), "Left");
    QVERIFY(form->EncodingLabel->text().contains("UTF-8"));

    // Double-click: the variable's column in the data page.
    form->Pages->setCurrentWidget(form->VariablesPage);
    emit g->cellDoubleClicked(3, 1);
    QCOMPARE(form->Pages->currentWidget(), form->DataPage);
    QCOMPARE(form->DataGrid->currentIndex().column(), 3);
    // Enter does the same.
    form->Pages->setCurrentWidget(form->VariablesPage);
    g->setCurrentCell(2, 0);
    QTest::keyClick(g, Qt::Key_Return);
    QCOMPARE(form->Pages->currentWidget(), form->DataPage);
    QCOMPARE(form->DataGrid->currentIndex().column(), 2);

    // Ctrl+C copies the selected rows under the column titles, not the data grid's cells.
    form->Pages->setCurrentWidget(form->VariablesPage);
    g->setFocus();
    g->clearSelection();
    g->selectionModel()->select(g->model()->index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    g->selectionModel()->select(g->model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::keyClick(g, Qt::Key_C, Qt::ControlModifier);
    const QStringList copied = QApplication::clipboard()->text().split('\n');
    QCOMPARE(copied.size(), 4);  // titles, two rows, the last line's end
    QVERIFY(copied[0].startsWith("Pos.\tName\tType\tPrint format\tWrite format\t"));
    QVERIFY(copied[1].startsWith("2\tAGE\tNumeric\tF8.0\tF8.0\tAge\t45\t99\tScale\tInput\t"));
    QVERIFY(copied[2].startsWith("4\tNAME\tString (12)\tA12\t"));

    LangManager().SetLanguage("plk");
    form->Retranslate();
    QCOMPARE(form->Pages->tabText(1), "Zmienne");
    QCOMPARE(cell(0, P::kColumnType), "Liczba");
    QCOMPARE(cell(0, P::kColumnMeasure), "Ilościowa");
    LangManager().SetLanguage("enu");
  }

  // A file without a display record gives no level: Unknown, and numbers
  // stand right as SPSS shows them.
  void NoDisplayRecordMeansAnUnknownLevel() {
    TShellTestScope scope;
    TTempDir dir;
    SavBuilder b = SurveyFixture();
    b.displayParams = false;
    TDataWindow form = OpenDataWindow(Write(dir, "plain.sav", b));
    QTRY_COMPARE(form->DataModel->rowCount(), 3);
    QTableWidget* g = form->VariableGrid;
    QCOMPARE(g->item(0, TPLIXVariablesPage::kColumnMeasure)->text(), "Unknown");
    QCOMPARE(g->item(0, TPLIXVariablesPage::kColumnAlignment)->text(), "Right");
    QCOMPARE(g->item(3, TPLIXVariablesPage::kColumnAlignment)->text(), "Left");
  }

  // Missing values and the values of labels read as the grid shows them, in
  // their print formats; the exported syntax keeps plain numbers.
  void MissingValuesInTheirPrintFormats() {
    TShellTestScope scope;
    TTempDir dir;
    SavBuilder b;
    b.vars = {SavVar("SALARY", 0, 2, 12, "Salary", {-1, 99999})};
    b.vars[0].formatType = 4;  // DOLLAR12.2
    SavVar range("INCOME", 0, 0, 10, "Income", {1000000, 0});
    range.missingRange = true;
    range.formatType = 3;  // COMMA10.0
    range.missing = {1000000, std::numeric_limits<double>::max(), 7};
    b.vars.push_back(range);
    b.labels.push_back({{{-1, "refused"}, {1234.5, "typical"}}, {1}});
    b.cases = {{Num(1234.5), Num(2500000)}, {Num(-1), Num(12)}};
    const std::string sav = Write(dir, "dollars.sav", b);
    TDataWindow form = OpenDataWindow(sav);
    QTRY_COMPARE(form->DataModel->rowCount(), 2);
    QTableWidget* g = form->VariableGrid;
    using P = TPLIXVariablesPage;
    QCOMPARE(g->item(0, P::kColumnPrintFormat)->text(), "DOLLAR12.2");
    QCOMPARE(g->item(0, P::kColumnMissing)->text(), "-$1.00, $99,999.00");
    QCOMPARE(g->item(1, P::kColumnMissing)->text(), "1,000,000 thru HIGHEST, 7");
    QCOMPARE(g->item(0, P::kColumnValueLabels)->toolTip(), "-$1.00 = refused\n$1,234.50 = typical");
    // What scripts and the syntax read stays plain.
    const TQOVSPSSVar& salary = *form->Document->Dictionary()[0];
    QCOMPARE(QString::fromStdString(salary.MissingText()), "-1.00, 99999.00");
  }
};

QTEST_MAIN(TPLIXVariablesPageTest)
#include "PLIXVariablesPage_qtest.moc"
