// The grid's model: cell texts under the variable names, alignment, and texts
// of a legacy code page.

#include <QTest>

#include "dataview/DataViewTestSupport.h"
#include "dataview/PLIXDataModel.h"

// Checks what the grid's model shows by writing a small file, scanning it, pointing a cache at the
// scanned document and then handing both document and cache to the model before asking it for
// data. The document, cache and model all live on each test's stack, so the model's pointers stay
// valid only while that test runs.
class TPLIXDataModelTest : public QObject {
  Q_OBJECT

private slots:
  void ModelShowsTrimmedTextsUnderTheVariableNames() {
    TTempDir dir;
    SavBuilder b;
    b.vars = {{"ID", 0, 0, 8, "Case id"}, {"CITY", 12, 0, 8, "City of birth"}, {"INC", 0, 2, 8}};
    // Leading blanks in a stored text must not reach the display, two decimals pad 12.5 to
    // "12.50", and a system-missing value shows as an empty string.
    b.cases = {{Num(5), Str("  Łódź"), Num(12.5)}, {Num(-3), Str("Kraków"), Sys()}};
    TScannedDoc d(Write(dir, "texts.sav", b));
    TPLIXDataCache cache;
    cache.SetDocument(&d.Doc);
    TPLIXDataModel model;
    model.SetDocument(&d.Doc, &cache);

    QCOMPARE(model.columnCount(), 3);
    QCOMPARE(model.rowCount(), 2);
    const struct {
      int Row, Column;
      QString Text;
    } cells[] = {{0, 0, "5"}, {0, 1, "Łódź"}, {0, 2, "12.50"}, {1, 0, "-3"}, {1, 1, "Kraków"}, {1, 2, ""}};
    for (const auto& c : cells) QCOMPARE(model.data(model.index(c.Row, c.Column), Qt::DisplayRole).toString(), c.Text);

    QCOMPARE(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "ID");
    QCOMPARE(model.headerData(1, Qt::Horizontal, Qt::ToolTipRole).toString(), "CITY\nCity of birth");
    // Vertical headers count from one, so row index 1 shows "2".
    QCOMPARE(model.headerData(1, Qt::Vertical, Qt::DisplayRole).toString(), "2");
    const auto align = [&](int column) {
      return model.data(model.index(0, column), Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask;
    };
    QCOMPARE(align(0), Qt::AlignRight);
    QCOMPARE(align(1), Qt::AlignLeft);
    // Headers stay left-aligned even above a right-aligned numeric column.
    QCOMPARE(model.headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>() &
                 Qt::AlignHorizontal_Mask,
             Qt::AlignLeft);
  }

  void TextsOfALegacyCodePageAreShownInUnicode() {
    TTempDir dir;
    SavBuilder b;
    b.encoding = "WINDOWS-1250";
    b.vars = {{"MIASTO", 8}};
    b.cases = {{Str("\xA3\xF3\x64\x9F")}};  // "Łódź" in Windows-1250
    TScannedDoc d(Write(dir, "cp1250.sav", b));
    TPLIXDataCache cache;
    cache.SetDocument(&d.Doc);
    TPLIXDataModel model;
    model.SetDocument(&d.Doc, &cache);
    // Comparing with a QString checks the decoded characters rather than the file's bytes.
    QCOMPARE(model.data(model.index(0, 0), Qt::DisplayRole).toString(), QString("Łódź"));
  }
};

QTEST_MAIN(TPLIXDataModelTest)
#include "PLIXDataModel_qtest.moc"
