// The frequencies window: the table, the statistics and the chart of a
// labelled variable and of a scale one, weighting on and off, Cancel, copying
// and saving the chart, both languages, and the way in from the data window.

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QHeaderView>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <fstream>

#include "dataview/DataViewTestSupport.h"
#include "dataview/PLIXFreqWindow.h"
#include "foundation/QOVLang.h"
#include "shell/ShellTestSupport.h"

namespace {

// SEX (1 Male, 2 Female, 9 user-missing "No answer"), AGE 20 to 59 (a scale
// variable of many values), W a weight (2 for men, else 1).
SavBuilder LabelledAndScale(bool weighted) {
  SavBuilder b;
  // The fields after each name are passed as the builder takes them: SEX carries 9 as its missing
  // value, and AGE's print format is F8.1, as the statistics below show it.
  b.vars = {{"SEX", 0, 0, 8, "Sex of respondent", {9}}, {"AGE", 0, 1, 8, "Age"}, {"W", 0, 0, 8}};
  // The label set is tied to variable 1, SEX; the indexes count variables from 1, as weightIndex
  // does below.
  b.labels.push_back({{{1, "Male"}, {2, "Female"}, {9, "No answer"}}, {1}});
  for (int i = 0; i < 40; ++i) {
    // Cases 0 to 9 are men, 10 to 34 women and 35 to 39 no answer. That is 10, 25 and 5 cases, and
    // the percentages below follow from them: 10 of 40 is 25.0 and 10 of 35 valid is 28.6.
    const double sex = i < 10 ? 1 : i < 35 ? 2 : 9;
    // The last case's AGE is system-missing, so AGE holds 39 valid values, 20 to 58, one case
    // each. Men weigh 2, so weighted SEX counts are 20, 25 and 5.
    b.cases.push_back({Num(sex), i == 39 ? Sys() : Num(20 + i), Num(sex == 1 ? 2 : 1)});
  }
  // Variable 3 is W; without this the file has no weight and the window hides its weight box.
  if (weighted) b.weightIndex = 3;
  return b;
}

// An empty cell has no item, so this returns an empty string there rather than reading through a
// null pointer.
QString Cell(const QTableWidget* t, int row, int column) {
  return t->item(row, column) ? t->item(row, column)->text() : QString();
}

// The chart's first series only; null when the chart has none or when it is not a bar series.
QBarSeries* Bars(const TPLIXFreqPanel* panel) {
  const QList<QAbstractSeries*> all = panel->Chart->chart()->series();
  return all.isEmpty() ? nullptr : qobject_cast<QBarSeries*>(all.first());
}

// The first horizontal axis that is a category axis gives the bar names; an empty list when there
// is none.
QStringList Categories(const TPLIXFreqPanel* panel) {
  for (QAbstractAxis* axis : panel->Chart->chart()->axes(Qt::Horizontal))
    if (auto* bars = qobject_cast<QBarCategoryAxis*>(axis)) return bars->categories();
  return {};
}

// Adds every bar of a set, so a histogram can be checked to hold all valid cases.
double SumOf(const QBarSet* set) {
  double sum = 0;
  for (int i = 0; i < set->count(); ++i) sum += set->at(i);
  return sum;
}

}  // namespace

class TPLIXFreqWindowTest : public QObject {
  Q_OBJECT

private slots:
  // Columns 0 and 1 give two panels, one page each. The weight box stays hidden and unchecked
  // because the file has no weight variable.
  void TheLabelledVariablesTableStatisticsAndBars() {
    TShellTestScope scope;
    TTempDir dir;
    TScannedDoc doc(Write(dir, "survey.sav", LabelledAndScale(false)));
    TPLIXFreqWindow window(nullptr, doc.Doc, {0, 1});
    QVERIFY(!window.WeightBox->isVisible() && !window.WeightBox->isChecked());
    window.Start();
    QTRY_VERIFY(!window.Running());
    QCOMPARE(window.PanelCount(), 2);
    QCOMPARE(window.Pages->tabText(0), "SEX");
    const TPLIXFreqPanel* sex = window.Panel(0);
    QCOMPARE(sex->TitleLabel->text(), "SEX: Sex of respondent");
    const QTableWidget* t = sex->Table;
    QCOMPARE(t->horizontalHeaderItem(3)->text(), "Frequency");
    // Valid: Male, Female, Total; Missing: No answer, Total; Total.
    QCOMPARE(t->rowCount(), 6);
    // Value 1, Male: 10 cases, 25.0 of all 40, 28.6 of the 35 valid, and 28.6 cumulative since it
    // is the first valid row.
    const QStringList first = {"Valid", "1", "Male", "10", "25.0", "28.6", "28.6"};
    for (int c = 0; c < 7; ++c) QCOMPARE(Cell(t, 0, c), first[c]);
    QCOMPARE(Cell(t, 1, 2), "Female");
    QCOMPARE(Cell(t, 1, 6), "100.0");
    QCOMPARE(Cell(t, 2, 1), "Total");
    QCOMPARE(Cell(t, 2, 3), "35");
    QCOMPARE(Cell(t, 3, 0), "Missing");
    QCOMPARE(Cell(t, 3, 2), "No answer");
    // No answer is 5 of 40 cases, 12.5 percent.
    QCOMPARE(Cell(t, 3, 4), "12.5");
    QCOMPARE(Cell(t, 5, 0), "Total");
    QCOMPARE(Cell(t, 5, 3), "40");
    // Statistics with the print decimals plus two.
    const QTableWidget* s = sex->Stats;
    QCOMPARE(Cell(s, 0, 0), "N valid");
    QCOMPARE(Cell(s, 0, 1), "35");
    QCOMPARE(Cell(s, 2, 0), "Mean");
    // The mean of the valid codes is (10·1 + 25·2) / 35 = 1.714, shown as 1.71 with two decimals
    // more than F8.0.
    QCOMPARE(Cell(s, 2, 1), "1.71");
    QCOMPARE(Cell(s, 6, 0), "Median");
    QCOMPARE(Cell(s, 6, 1), "2.00");
    // Bars of the categories, labelled.
    QVERIFY(sex->ShowsBars());
    // Only valid values get bars; the missing code 9 has none.
    QCOMPARE(Categories(sex), QStringList({"Male", "Female"}));
    QBarSeries* bars = Bars(sex);
    QVERIFY(bars);
    QCOMPARE(bars->barSets().first()->at(0), 10.0);
    QCOMPARE(bars->barSets().first()->at(1), 25.0);
  }

  void TheScaleVariablesStatisticsAndHistogram() {
    TShellTestScope scope;
    TTempDir dir;
    TScannedDoc doc(Write(dir, "survey.sav", LabelledAndScale(false)));
    TPLIXFreqWindow window(nullptr, doc.Doc, {1});
    window.Start();
    QTRY_VERIFY(!window.Running());
    const TPLIXFreqPanel* age = window.Panel(0);
    QVERIFY(!age->ShowsBars());
    QCOMPARE(age->Table->rowCount(), 39 + 4);  // values, valid total, System, missing total, total
    QCOMPARE(Cell(age->Table, 39 + 1, 1), "System");
    const QTableWidget* s = age->Stats;
    // 39 ages, 20 to 58, sum to 1521, and 1521 / 39 = 39.
    QCOMPARE(Cell(s, 2, 1), "39.000");  // mean of 20..58 in F8.1, with two decimals more
    QCOMPARE(Cell(s, 4, 1), "20.0");    // minimum in the print format
    QCOMPARE(Cell(s, 5, 1), "58.0");
    QCOMPARE(Cell(s, 7, 0), "Percentile 25");
    QCOMPARE(Cell(s, 7, 1), "29.0");    // HAVERAGE: position 10 of 39
    const QStringList categories = Categories(age);
    QCOMPARE(categories.size(), HistogramBins(39));
    QCOMPARE(categories.first(), "20.0");
    // Each of the 39 valid ages falls in exactly one bin, so the bins sum to the valid count.
    QCOMPARE(SumOf(Bars(age)->barSets().first()), 39.0);
  }

  void WeightingIsSaidAndCanBeTurnedOff() {
    TShellTestScope scope;
    TTempDir dir;
    TScannedDoc doc(Write(dir, "weighted.sav", LabelledAndScale(true)));
    TPLIXFreqWindow window(nullptr, doc.Doc, {0});
    window.show();
    // When the file names a weight, the box is shown and checked before any count runs.
    QVERIFY(window.WeightBox->isVisible() && window.WeightBox->isChecked());
    QCOMPARE(window.WeightBox->text(), "Weight by W");
    window.Start();
    QTRY_VERIFY(!window.Running());
    const TPLIXFreqPanel* sex = window.Panel(0);
    QCOMPARE(sex->NoteLabel->text(), "Weighted by W.");
    // Men weighted by 2 give 20.00, and 20 of 45 weighted valid cases is 44.4 percent.
    QCOMPARE(Cell(sex->Table, 0, 3), "20.00");
    QCOMPARE(Cell(sex->Table, 0, 5), "44.4");
    window.WeightBox->setChecked(false);
    // Unchecking the box starts a new count; the loop waits until it ends and the men's count is
    // back to 10.
    QTRY_VERIFY(!window.Running() && Cell(sex->Table, 0, 3) == "10");
    QVERIFY(sex->NoteLabel->text().isEmpty());
  }

  void CancelStopsTheCount() {
    TShellTestScope scope;
    TTempDir dir;
    SavBuilder b;
    b.vars = {{"X", 0, 2, 8}};
    // 300000 cases keep the count running just after Start, so Cancel reaches it before it ends.
    for (int i = 0; i < 300000; ++i) b.cases.push_back({Num(i * 0.5)});
    TScannedDoc doc(Write(dir, "big.sav", b));
    TPLIXFreqWindow window(nullptr, doc.Doc, {0});
    bool finished = false;
    window.OnFinished = [&] { finished = true; };
    window.Start();
    QVERIFY(window.Running());
    window.Cancel();
    QTRY_VERIFY(finished);
    QCOMPARE(window.StatusLabel->text(), "Cancelled.");
    // A cancelled count leaves the panel's table without rows.
    QCOMPARE(window.Panel(0)->Table->rowCount(), 0);
  }

  void CopyAndSaveTheTableAndTheChart() {
    TShellTestScope scope;
    TTempDir dir;
    TScannedDoc doc(Write(dir, "survey.sav", LabelledAndScale(false)));
    TPLIXFreqWindow window(nullptr, doc.Doc, {0});
    window.show();
    window.Start();
    QTRY_VERIFY(!window.Running());
    TPLIXFreqPanel* sex = window.Panel(0);
    QTest::keyClick(sex->Table, Qt::Key_C, Qt::ControlModifier);
    const QStringList lines = QApplication::clipboard()->text().split('\n');
    // The first column of the header is empty; it holds Valid, Missing and Total in the rows.
    QCOMPARE(lines[0], "\tValue\tLabel\tFrequency\tPercent\tValid Percent\tCumulative Percent");
    QCOMPARE(lines[1], "Valid\t1\tMale\t10\t25.0\t28.6\t28.6");
    QTest::keyClick(sex->Chart, Qt::Key_C, Qt::ControlModifier);
    QVERIFY(!QApplication::clipboard()->image().isNull());
    QVERIFY(QApplication::clipboard()->image().width() >= 640);

    // Save chart... asks through the seam; the type follows the chosen filter.
    scope.Seam.FileAnswer = {true, {QString::fromStdString(dir / "chart")}, 1};
    sex->SaveChartButton->click();
    QCOMPARE(scope.Seam.FileDialogs.size(), std::size_t(1));
    std::ifstream svg(dir / "chart.svg");
    const std::string text((std::istreambuf_iterator<char>(svg)), std::istreambuf_iterator<char>());
    QVERIFY(text.find("<svg") != std::string::npos);
    QVERIFY(text.find("Female") != std::string::npos);
    // A direct save takes its type from the ".png" in the path, which the PNG signature bytes
    // confirm.
    sex->SaveChart(dir / "chart.png");
    std::ifstream png(dir / "chart.png", std::ios::binary);
    char magic[4] = {};
    png.read(magic, 4);
    QCOMPARE(QByteArray(magic, 4), QByteArray("\x89PNG", 4));
    QVERIFY(!std::filesystem::exists(dir / "missing/x.png"));
    // The directory does not exist, so the save throws rather than failing silently.
    QVERIFY_THROWS_EXCEPTION(EQOVException, sex->SaveChart(dir / "missing/x.png"));
  }

  void BothLanguages() {
    TShellTestScope scope;
    TTempDir dir;
    // The weighted file is used so that the weight box has a text to translate.
    TScannedDoc doc(Write(dir, "survey.sav", LabelledAndScale(true)));
    TPLIXFreqWindow window(nullptr, doc.Doc, {0});
    window.Start();
    QTRY_VERIFY(!window.Running());
    LangManager().SetLanguage("plk");
    // The count already ran in English; SetTexts relabels the existing panel in Polish without a
    // new count.
    window.SetTexts();
    const TPLIXFreqPanel* sex = window.Panel(0);
    QCOMPARE(sex->Table->horizontalHeaderItem(3)->text(), "Liczebność");
    QCOMPARE(Cell(sex->Table, 0, 0), "Ważne");
    QCOMPARE(Cell(sex->Stats, 2, 0), "Średnia");
    QCOMPARE(window.WeightBox->text(), "Ważenie zmienną W");
    QCOMPARE(window.CancelButton->text(), "Przerwij");
    QVERIFY(sex->Chart->chart()->axes(Qt::Vertical).first()->titleText().startsWith("Liczebność"));
    // English is restored so that later tests in the same process read English texts.
    LangManager().SetLanguage("enu");
  }

  // Analyze > Frequencies opens a window for the selected columns; closing
  // the data window closes it first.
  void TheDataWindowOpensAndClosesIt() {
    TShellTestScope scope;
    TTempDir dir;
    TDataWindow form = OpenDataWindow(Write(dir, "survey.sav", LabelledAndScale(false)));
    form->show();
    // The model's rows come first, then Loaded, before the analyze action is checked.
    QTRY_COMPARE(form->DataModel->rowCount(), 40);
    QTRY_VERIFY(form->Loaded());
    QVERIFY(form->AnalyzeFrequenciesAction->isEnabled());
    form->DataGrid->selectColumn(1);
    // With a whole column selected, the frequencies take that column alone.
    QCOMPARE(form->FrequencyVariables(), std::vector<int>({1}));
    form->AnalyzeFrequenciesAction->trigger();
    // The frequencies window is a child of the data window, which is how it is found and later
    // closed with it.
    auto windows = form->findChildren<TPLIXFreqWindow*>();
    QCOMPARE(windows.size(), 1);
    QCOMPARE(windows.first()->Pages->tabText(0), "AGE");
    QTRY_VERIFY(!windows.first()->Running());
    QCOMPARE(windows.first()->Panel(0)->Table->rowCount(), 39 + 4);
    // Closing the frequency windows removes them from the data window's children.
    CloseFrequencyWindows(form.get());
    QVERIFY(form->findChildren<TPLIXFreqWindow*>().isEmpty());
  }
};

QTEST_MAIN(TPLIXFreqWindowTest)
#include "PLIXFreqWindow_qtest.moc"
