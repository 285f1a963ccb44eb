// The data window: which cases the cache keeps, the cell texts the grid shows,
// and loading a file at the first idle moment.

#include <QApplication>
#include <QHeaderView>
#include <QMdiSubWindow>
#include <QTest>

#include <filesystem>

#include "dataview/DataViewTestSupport.h"
#include "shell/PLIXMain.h"
#include "shell/ShellTestSupport.h"

namespace {

struct TScannedDoc {
  explicit TScannedDoc(const std::string& path) : Doc(path) { Doc.Scan(nullptr); }
  TPLIXData Doc;
};

bool ReadFails(TPLIXDataCache& cache, std::int64_t row) {
  try {
    cache.GetCell(row, 0);
  } catch (const std::exception&) {
    return true;
  }
  return false;
}

}  // namespace

class TPLIXChildDataTest : public QObject {
  Q_OBJECT

private slots:
  void WithoutDocumentEveryCellIsAQuestionMark() {
    TPLIXDataCache cache;
    for (auto [row, column] : {std::pair{0, 0}, {5, 3}, {1000000, 0}}) QCOMPARE(cache.GetCell(row, column), "?");
  }

  void CellsAreTheFieldsOfTheCaseLine() {
    TTempDir dir;
    TScannedDoc d(Write(dir, "fields.sav", Fixture(5)));
    TPLIXDataCache cache;
    cache.SetDocument(&d.Doc);
    std::string line;
    d.Doc.ReadCases(1, 1, [&](std::string_view l) { line = l; });
    for (int v = 0; v < d.Doc.VariableCount(); ++v) {
      const std::string expected = line.substr(d.Doc.VariablePosition(v) - 1, d.Doc.VariableWidth(v));
      QCOMPARE(cache.GetCell(1, v), expected);
    }
    QCOMPARE(cache.GetCell(4, 0), std::string(7, ' ') + "5");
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

  void ModelShowsTrimmedTextsUnderTheVariableNames() {
    TTempDir dir;
    SavBuilder b;
    b.vars = {{"ID", 0, 0, 8, "Case id"}, {"CITY", 12, 0, 8, "City of birth"}, {"INC", 0, 2, 8}};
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
    QCOMPARE(model.headerData(1, Qt::Horizontal, Qt::ToolTipRole).toString(), "City of birth");
    QCOMPARE(model.headerData(1, Qt::Vertical, Qt::DisplayRole).toString(), "2");
    const auto align = [&](int column) {
      return model.data(model.index(0, column), Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask;
    };
    QCOMPARE(align(0), Qt::AlignRight);
    QCOMPARE(align(1), Qt::AlignLeft);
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
    QCOMPARE(model.data(model.index(0, 0), Qt::DisplayRole).toString(), QString("Łódź"));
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
    QTRY_VERIFY(form->Document != nullptr);

    QCOMPARE(form->DataModel->rowCount(), 25);
    QCOMPARE(form->DataModel->columnCount(), 3);
    QCOMPARE(form->DataGrid->currentIndex(), form->DataModel->index(0, 0));
    QVERIFY(form->DataGrid->selectionModel()->isRowSelected(0, {}));
    QVERIFY(form->FileExportAction->isEnabled());
    QCOMPARE(form->DataModel->data(form->DataModel->index(24, 1), Qt::DisplayRole).toString(), "n24");
    QVERIFY(scope.Seam.Messages.empty());
  }

  void AFileWithoutCasesShowsHeadersOnly() {
    TShellTestScope scope;
    TTempDir dir;
    const std::string path = Write(dir, "empty.sav", Fixture(0));
    TDataWindow form = OpenDataWindow(path);
    QTRY_VERIFY(form->Document != nullptr);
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
