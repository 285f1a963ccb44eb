// The grid's cache: which cases it keeps, what a miss reads, and the fields it
// gives back exactly as the case line holds them.

#include <QTest>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "dataview/DataViewTestSupport.h"
#include "dataview/PLIXDataCache.h"

namespace {

// Memory the process holds now, in megabytes.
long ResidentMegabytes() {
  long pages = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return resident * ::sysconf(_SC_PAGESIZE) / (1024 * 1024);
}

bool ReadFails(TPLIXDataCache& cache, std::int64_t row) {
  try {
    cache.GetCell(row, 0);
  } catch (const std::exception&) {
    return true;
  }
  return false;
}

}  // namespace

class TPLIXDataCacheTest : public QObject {
  Q_OBJECT

private slots:
  void ACacheMissReadsOneBlockAroundTheRow() {
    TTempDir dir;
    TScannedDoc d(Write(dir, "block.sav", Fixture(300)));
    TPLIXDataCache cache;
    cache.SetDocument(&d.Doc);
    QCOMPARE(cache.GetCell(70, 0), "      71");
    QCOMPARE(cache.ReadCount(), 1);
    for (int row = 64; row < 128; ++row) QCOMPARE(cache.GetCell(row, 1), "n" + std::to_string(row) + std::string(9 - std::to_string(row).size(), ' '));
    QCOMPARE(cache.ReadCount(), 1);
    cache.GetCell(299, 0);  // the last, short block
    cache.GetCell(256, 0);
    QCOMPARE(cache.ReadCount(), 2);
    cache.GetCell(0, 0);
    QCOMPARE(cache.ReadCount(), 3);
  }

  // A sorted view's rows lie scattered over the file: their cases are read
  // alone or in runs of near neighbours, never whole blocks around each.
  void FetchReadsTheCasesAskedForInRuns_data() {
    QTest::addColumn<QList<qint64>>("cases");
    QTest::addColumn<int>("reads");
    QTest::newRow("scattered") << QList<qint64>{250, 3, 120, 77} << 4;
    QTest::newRow("near neighbours, one run") << QList<qint64>{10, 12, 16, 11} << 1;
    QTest::newRow("a gap too wide splits") << QList<qint64>{10, 15, 299} << 3;
    QTest::newRow("repeated") << QList<qint64>{5, 5, 5} << 1;
    QTest::newRow("the first and the last case") << QList<qint64>{0, 299} << 2;
  }
  void FetchReadsTheCasesAskedForInRuns() {
    QFETCH(QList<qint64>, cases);
    QFETCH(int, reads);
    TTempDir dir;
    TScannedDoc d(Write(dir, "scattered.sav", Fixture(300)));
    TPLIXDataCache cache;
    cache.SetDocument(&d.Doc);
    const std::vector<std::int64_t> wanted(cases.begin(), cases.end());
    cache.Fetch(wanted);
    QCOMPARE(cache.ReadCount(), reads);
    for (std::int64_t k : wanted) QCOMPARE(cache.GetCell(k, 0), std::string(8 - std::to_string(k + 1).size(), ' ') + std::to_string(k + 1));
    QCOMPARE(cache.ReadCount(), reads);
    // The cases between those of a run take no entries.
    if (cases.contains(16)) QCOMPARE(cache.FindEntry(13), -1);
    // What is held already is not read again.
    cache.Fetch(wanted);
    QCOMPARE(cache.ReadCount(), reads);
  }

  void WithoutDocumentEveryCellIsAQuestionMark() {
    TPLIXDataCache cache;
    for (auto [row, column] : {std::pair{0, 0}, {5, 3}, {1000000, 0}}) QCOMPARE(cache.GetCell(row, column), "?");
  }

  void CellsAreTheFieldsOfTheCaseLine() {
    TTempDir dir;
    // Blanks before, inside and after a text, and fields of blanks only, come back as they were.
    SavBuilder blanks;
    blanks.vars = {{"S", 9}, {"WIDE", 0, 2, 255}, {"T", 3}};
    blanks.cases = {{Str("  a b"), Num(1.5), Str("xyz")}, {Str(""), Sys(), Str(" y")}};
    int file = 0;
    for (const SavBuilder& b : {Fixture(5), blanks}) {
      TScannedDoc d(Write(dir, "fields" + std::to_string(++file) + ".sav", b));
      TPLIXDataCache cache;
      cache.SetDocument(&d.Doc);
      for (std::int64_t row = 0; row < 2; ++row) {
        std::string line;
        d.Doc.ReadCases(row, row, [&](std::string_view l) { line = l; });
        for (int v = 0; v < d.Doc.VariableCount(); ++v) {
          const std::string expected = line.substr(d.Doc.VariablePosition(v) - 1, d.Doc.VariableWidth(v));
          QCOMPARE(cache.GetCell(row, v), expected);
        }
      }
      if (file == 1) QCOMPARE(cache.GetCell(4, 0), std::string(7, ' ') + "5");
    }
  }

  // 10,000 variables F255.2 make a case line of 2.5 MB, nearly all blanks:
  // the 64 cases of a read are kept in far less than their 160 MB of lines.
  void WideFieldsAreKeptWithoutTheirBlanks() {
    TTempDir dir;
    SavBuilder b;
    for (int i = 0; i < 10000; ++i) b.vars.emplace_back("V" + std::to_string(i + 1), 0, 2, 255);
    for (int c = 0; c < 64; ++c) b.cases.emplace_back(b.vars.size(), Num(c));
    TScannedDoc d(Write(dir, "wide.sav", b));
    b.cases.clear();
    TPLIXDataCache cache;
    cache.SetDocument(&d.Doc);
    const long before = ResidentMegabytes();
    QCOMPARE(cache.GetCell(0, 0), std::string(252, ' ') + ".00");
    QCOMPARE(cache.GetCell(63, 9999), std::string(250, ' ') + "63.00");
    QCOMPARE(cache.ReadCount(), 1);
    const long grown = ResidentMegabytes() - before;
    QVERIFY2(grown < 64, qPrintable(QString::number(grown) + " MB"));
  }

  // The file is moved away after the reads: what still answers came from the cache.
  void KeepsTheLast128CasesAndForgetsAFailedRead() {
    TTempDir dir;
    const std::string path = Write(dir, "cache.sav", Fixture(300));
    TScannedDoc d(path);
    TPLIXDataCache cache;
    cache.SetDocument(&d.Doc);
    for (int row = 0; row <= 128; ++row) cache.GetCell(row, 0);
    std::filesystem::rename(path, dir / "gone.sav");

    QVERIFY(ReadFails(cache, 0));
    // A failed read leaves nothing that could answer for the row afterwards.
    QVERIFY(ReadFails(cache, 0));
    for (int row = 64; row <= 128; ++row)
      for (int column = 0; column < 3; ++column) QVERIFY(!cache.GetCell(row, column).empty());
    QCOMPARE(cache.GetCell(128, 1), "n128      ");
  }
};

QTEST_MAIN(TPLIXDataCacheTest)
#include "PLIXDataCache_qtest.moc"
