// The File page of a data window: what a file says about itself, read from
// real files, and the cases the data really holds beside the header's count.

#include <QTableWidget>
#include <QTest>

#include "dataview/DataViewTestSupport.h"
#include "foundation/QOVLang.h"
#include "shell/ShellTestSupport.h"

namespace {

// The value of the fact named `name` on the page, or "<none>".
QString Fact(const TPLIXChildDataForm& form, const QString& name) {
  const QTableWidget* g = form.FilePage->FactGrid;
  for (int row = 0; row < g->rowCount(); ++row)
    if (g->item(row, 0) && g->item(row, 0)->text() == name) return g->item(row, 1)->text();
  return "<none>";
}

std::string Corpus(const std::string& file) { return std::string(TABULIX_CORPUS_DIR) + "/public/" + file; }

}  // namespace

class TPLIXFilePageTest : public QObject {
  Q_OBJECT

private slots:
  void AFileSaysWhatItIsAndHoldsItsDocuments() {
    TShellTestScope scope;
    TDataWindow form = OpenDataWindow(Corpus("lemenkov__pspp/physiology.sav"));
    QTRY_VERIFY(form->Loaded());
    QCOMPARE(form->Pages->tabText(2), "File");
    QCOMPARE(Fact(*form, "File label"), "none");
    QCOMPARE(Fact(*form, "Written by"), "SPSS DATA FILE GNU pspp 0.13.1 - x86_64-unknown-linux-g");
    QCOMPARE(Fact(*form, "Created"), "03 Sep 17 09:57:13");
    QCOMPARE(Fact(*form, "Cases"), "40");
    QCOMPARE(Fact(*form, "Variables"), "4");
    QCOMPARE(Fact(*form, "Weight variable"), "none (cases unweighted)");
    QCOMPARE(Fact(*form, "Compression"), "bytecode (.sav)");
    QCOMPARE(Fact(*form, "Byte order"), "little-endian");
    QCOMPARE(Fact(*form, "Documents"), "4 lines (below)");
    // The documents whole, without the blanks that pad each line.
    QCOMPARE(form->FilePage->DocumentsText->toPlainText(),
             "This data set contains two data entry errors.\nvariable \"height\", case 30; and\n"
             "variable \"weight\", case 38.\n(Entered 29 Dec 2015)");

    LangManager().SetLanguage("plk");
    form->Retranslate();
    QCOMPARE(form->Pages->tabText(2), "Plik");
    QCOMPARE(Fact(*form, "Liczba przypadków"), "40");
    LangManager().SetLanguage("enu");
  }

  // The header counts the weight by 8-byte segments: a 300-byte string
  // before it takes 38 of them.
  void TheWeightIsNamedPastALongString() {
    TShellTestScope scope;
    TDataWindow form = OpenDataWindow(Corpus("almus-the-dan__spss_sav/weighted.sav"));
    QTRY_VERIFY(form->Loaded());
    QCOMPARE(Fact(*form, "Weight variable").toUpper(), "WGT");
  }

  // Attributes of the file and of its variables, and multiple-response sets,
  // a row each after what they belong to.
  void AttributesAndResponseSetsAreListed() {
    TShellTestScope scope;
    TDataWindow form = OpenDataWindow(Corpus("almus-the-dan__spss_sav/comprehensive.sav"));
    QTRY_VERIFY(form->Loaded());
    const QTableWidget* g = form->FilePage->AttributeGrid;
    QStringList rows;
    for (int row = 0; row < g->rowCount(); ++row)
      rows << g->item(row, 0)->text() + " | " + g->item(row, 1)->text() + " | " + g->item(row, 2)->text();
    const QStringList expected = {
        "file | Owner | Alice",
        "file | Project | Census",
        "id | MyAttr | hello world",
        "multiple-response set | $dich | dichotomies, counted value 1 \u201CDichotomy set\u201D: q1 q2 q3",
        "multiple-response set | $cat | categories \u201CCategory set\u201D: q1 q2",
        "multiple-response set | $counted | dichotomies, counted value 1: q2 q3",
    };
    QCOMPARE(rows, expected);
    QVERIFY(!g->isHidden());
    // A file without any: no grid.
    TDataWindow plain = OpenDataWindow(Corpus("lemenkov__pspp/physiology.sav"));
    QTRY_VERIFY(plain->Loaded());
    QCOMPARE(plain->FilePage->AttributeGrid->rowCount(), 0);
    QVERIFY(plain->FilePage->AttributeGrid->isHidden());
  }

  void CasesFoundAreSaidBesideAHeaderThatDoesNotGiveThem() {
    TShellTestScope scope;
    TTempDir dir;
    SavBuilder b = Fixture(3);
    b.headerCaseCount = -1;
    b.compression = 2;
    TDataWindow form = OpenDataWindow(Write(dir, "unknown.zsav", b));
    QTRY_VERIFY(form->Loaded());
    QCOMPARE(Fact(*form, "Cases"), "3 (the header does not give it)");
    QCOMPARE(Fact(*form, "Compression"), "zlib (.zsav)");
  }

  // A portable file opens in a data window like a system file; it is text,
  // so the page names its kind instead of a compression and a byte order.
  void APortableFileSaysItIsOne() {
    TShellTestScope scope;
    TDataWindow form = OpenDataWindow(std::string(TABULIX_SOURCE_DIR) + "/tests/spss/portable/public/pspp__test2.por");
    QTRY_VERIFY(form->Loaded());
    QCOMPARE(Fact(*form, "Kind of file"), "SPSS portable file (.por, text)");
    QCOMPARE(Fact(*form, "Compression"), "<none>");
    QCOMPARE(Fact(*form, "Written by"), "STAT/TRANSFER");
    QCOMPARE(Fact(*form, "Cases"), "40 (the header does not give it)");
    QCOMPARE(Fact(*form, "Variables"), "4");
    LangManager().SetLanguage("plk");
    form->Retranslate();
    QCOMPARE(Fact(*form, "Rodzaj pliku"), "plik przenośny SPSS (.por, tekst)");
    LangManager().SetLanguage("enu");
  }
};

QTEST_MAIN(TPLIXFilePageTest)
#include "PLIXFilePage_qtest.moc"
