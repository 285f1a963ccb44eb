// The Variables page of a data window: the dictionary as it describes every
// variable, and the way from a variable to its column.

#include <QTableWidget>
#include <QTest>

#include "dataview/DataViewTestSupport.h"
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
    // Position, name, type, format, label, value labels, missing values, measure, alignment, display width.
    QCOMPARE(cell(0, 0), "1");
    // The name as the grid's column shows it.
    QCOMPARE(cell(0, 1), form->DataModel->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString());
    QCOMPARE(cell(0, 1).toUpper(), "RESPONDENTSEXATINTERVIEW");
    QCOMPARE(cell(0, 2), "Numeric");
    QCOMPARE(cell(0, 3), "F8");
    QCOMPARE(cell(0, 4), "Sex of respondent");
    QCOMPARE(cell(0, 5), "2");
    QCOMPARE(g->item(0, 5)->toolTip(), "1 = Male\n2 = Female");
    QCOMPARE(cell(1, 5), "45");
    const QStringList ageTip = g->item(1, 5)->toolTip().split('\n');
    QCOMPARE(ageTip.size(), 41);
    QCOMPARE(ageTip[39], "40 = age 40");
    QCOMPARE(ageTip[40], "… and 5 more");
    QCOMPARE(cell(1, 6), "99");
    QCOMPARE(cell(2, 3), "ADATE10");
    QCOMPARE(cell(3, 2), "String (12)");
    QCOMPARE(cell(3, 3), "A12");
    QCOMPARE(cell(4, 2), "String (300)");
    QCOMPARE(cell(4, 4), "A very long string");
    QCOMPARE(cell(4, 5), "");
    QVERIFY(form->EncodingLabel->text().contains("UTF-8"));

    // Double-click: the variable's column in the data page.
    form->Pages->setCurrentWidget(form->VariablesPage);
    emit g->cellDoubleClicked(3, 1);
    QCOMPARE(form->Pages->currentWidget(), form->DataPage);
    QCOMPARE(form->DataGrid->currentIndex().column(), 3);

    LangManager().SetLanguage("plk");
    form->Retranslate();
    QCOMPARE(form->Pages->tabText(1), "Zmienne");
    QCOMPARE(cell(0, 2), "Liczba");
    LangManager().SetLanguage("enu");
  }
};

QTEST_MAIN(TPLIXVariablesPageTest)
#include "PLIXVariablesPage_qtest.moc"
