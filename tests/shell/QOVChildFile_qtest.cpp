// File child windows: caption states, the backup before saving, Save As refused
// over a file open elsewhere, the question before closing, the generated names in
// both languages and the check for changes made on disk by other programs.

#include <QMdiSubWindow>
#include <QTest>

#include <filesystem>
#include <fstream>

#include "shell/PLIXMain.h"
#include "shell/QOVChildFile.h"
#include "shell/QOVRecents.h"
#include "shell/ShellTestSupport.h"
#include "support/SavBuilder.h"

namespace {

// Test double for the file child form: LoadFile only counts calls, and WriteFile writes Text byte
// for byte so a save can be checked on disk. FailWrite makes writes fail, and CheckTime turns on
// the check for changes on disk.
class TTextChild : public TQOVChildFileForm {
public:
  std::string Text = "new";
  bool FailWrite = false;
  bool CheckTime = false;
  int Loads = 0;
  void LoadFile(const std::string&) override { ++Loads; }
  void WriteFile(const std::string& fileName) override {
    // The throw comes before the stream is opened, so a failing write leaves the target path as
    // the save left it before the write.
    if (FailWrite) throw std::runtime_error("disk full");
    std::ofstream(fileName, std::ios::binary) << Text;
  }
  // CheckTime starts false, so only the test that sets it checks the file's time.
  bool CheckFileTimeEnabled() const override { return CheckTime; }
};

// Deleter for std::unique_ptr, so that forms the tests create are released through FreeForm and
// not through plain delete.
struct TFree {
  void operator()(TQOVFormForm* form) const { FreeForm(form); }
};

// Reads the whole file as raw bytes. A path that cannot be opened gives an empty string, because
// the failed stream yields no characters.
std::string Content(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

class TQOVChildFileTest : public QObject {
  Q_OBJECT

private slots:
  void TheCaptionShowsNameAndModifiedMark() {
    TShellTestScope scope;
    std::unique_ptr<TTextChild, TFree> child(CreateForm<TTextChild>());
    child->OpenFile("/d/data.txt");
    QCOMPARE(child->windowTitle(), "/d/data.txt");
    child->SetModified(true);
    QCOMPARE(child->windowTitle(), "/d/data.txt (modified)");
    // NewFile(2) gives the generated name with the number 2, and the expected title shows that the
    // modified mark is still there after it.
    child->NewFile(2);
    QCOMPARE(child->windowTitle(), "NoName 2 (modified)");
    // Switching the language alone is not enough: the caption changes only after Retranslate, in
    // both directions.
    LangManager().SetLanguage("plk");
    child->Retranslate();
    QCOMPARE(child->windowTitle(), "BezNazwy 2 (zmieniony)");
    LangManager().SetLanguage("enu");
    child->Retranslate();
    QCOMPARE(child->windowTitle(), "NoName 2 (modified)");
  }

  // The backup name puts a tilde before the extension, so data.sav is kept as data.~sav before the
  // new text is written under the old name.
  void SaveMovesTheOldFileToItsBackupFirst() {
    TShellTestScope scope;
    TTempDir dir;
    std::ofstream(dir / "data.sav") << "old";
    std::unique_ptr<TTextChild, TFree> child(CreateForm<TTextChild>());
    child->OpenFile(dir / "data.sav");
    child->SetModified(true);
    child->Save();
    QCOMPARE(Content(dir / "data.sav"), "new");
    QCOMPARE(Content(dir / "data.~sav"), "old");
    QVERIFY(!child->Modified());
    // A failing write is reported and leaves the window modified.
    child->FailWrite = true;
    // This second save runs after the first one succeeded, so exactly one message is expected, and
    // it must name the file's full path after the error heading.
    child->Save();
    QCOMPARE(scope.Seam.Messages.size(), std::size_t(1));
    QVERIFY(scope.Seam.Messages[0].Text.startsWith("Error saving file:\n\"" + QString::fromStdString(dir / "data.sav")));
    QVERIFY(child->Modified());
  }

  void SaveAsOntoAFileOpenElsewhereIsRefused() {
    TShellTestScope scope;
    TTempDir dir;
    std::unique_ptr<TPLIXMainForm, TFree> main(CreateForm<TPLIXMainForm>());
    main->show();
    auto* a = CreateForm<TTextChild>();
    a->OpenFile(dir / "a.txt");
    auto* b = CreateForm<TTextChild>();
    b->OpenFile(dir / "b.txt");
    // The seam answers the next file dialog as accepted, with Files as the chosen path.
    scope.Seam.FileAnswer.Accepted = true;
    scope.Seam.FileAnswer.Files = {QString::fromStdString(dir / "a.txt")};
    b->SaveAs();
    QCOMPARE(scope.Seam.Messages.size(), std::size_t(1));
    QCOMPARE(scope.Seam.Messages[0].Text, "Cannot save to an opened file.");
    // A refused Save As leaves the window under its old name, with no write.
    QCOMPARE(b->FileName(), dir / "b.txt");
    // Onto its own name is allowed.
    scope.Seam.FileAnswer.Files = {QString::fromStdString(dir / "b.txt")};
    b->SaveAs();
    QCOMPARE(Content(dir / "b.txt"), "new");
    // Under a new name: the old name goes to the recent files as closed.
    scope.Seam.FileAnswer.Files = {QString::fromStdString(dir / "c.txt")};
    b->SaveAs();
    QCOMPARE(b->FileName(), dir / "c.txt");
    // The test expects two entries in the recent files once b has moved to c.txt.
    QCOMPARE(main->Recents->Files.Count(), std::size_t(2));
  }

  // Each row gives the answer to the close question, whether the write throws, whether the window
  // closes, and the expected text of q.txt afterwards.
  void TheQuestionBeforeClosing_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("failWrite");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QString>("content");
    QTest::newRow("Yes, saved") << int(QMessageBox::Yes) << false << true << "new";
    // The old content stays under the backup name, as a failed save leaves it.
    QTest::newRow("Yes, save fails") << int(QMessageBox::Yes) << true << false << "";
    QTest::newRow("No") << int(QMessageBox::No) << false << true << "old";
    QTest::newRow("Cancel") << int(QMessageBox::Cancel) << false << false << "old";
  }

  void TheQuestionBeforeClosing() {
    QFETCH(int, answer);
    QFETCH(bool, failWrite);
    QFETCH(bool, closes);
    QFETCH(QString, content);
    TShellTestScope scope;
    TTempDir dir;
    std::ofstream(dir / "q.txt") << "old";
    std::unique_ptr<TPLIXMainForm, TFree> main(CreateForm<TPLIXMainForm>());
    main->show();
    auto* child = CreateForm<TTextChild>();
    child->OpenFile(dir / "q.txt");
    child->SetModified(true);
    child->FailWrite = failWrite;
    // Answers queues the reply that the next message box returns.
    scope.Seam.Answers = {QMessageBox::StandardButton(answer)};
    QCOMPARE(child->CloseWindow(), closes);
    QVERIFY(scope.Seam.Messages[0].Text.startsWith("Changes in file not saved:"));
    QCOMPARE(QString::fromStdString(Content(dir / "q.txt")), content);
    if (failWrite) QCOMPARE(Content(dir / "q.~txt"), "old");
    // QTRY_COMPARE waits, because the window may leave WindowOrder only once pending events have
    // been processed.
    QTRY_COMPARE(main->WindowOrder.size(), closes ? 0 : 1);
  }

  void AChangeOnDiskIsReportedOncePerChange() {
    TShellTestScope scope;
    TTempDir dir;
    const std::string path = dir / "t.txt";
    std::ofstream(path) << "one";
    std::unique_ptr<TTextChild, TFree> child(CreateForm<TTextChild>());
    child->CheckTime = true;
    child->OpenFile(path);
    child->CheckFileTime();
    QVERIFY(scope.Seam.Messages.empty());
    // Moves the modification time forward by five seconds, so the recorded time surely differs
    // even on file systems with coarse timestamps.
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
    scope.Seam.Answers = {QMessageBox::No};
    child->CheckFileTime();
    QCOMPARE(scope.Seam.Messages.size(), std::size_t(1));
    QVERIFY(scope.Seam.Messages[0].Text.startsWith("File's time/date has changed:"));
    // The change was answered No, yet the new time counts as known and raises no second message.
    child->CheckFileTime();  // the same change is not reported twice
    QCOMPARE(scope.Seam.Messages.size(), std::size_t(1));
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
    scope.Seam.Answers = {QMessageBox::Yes};
    const int loads = child->Loads;
    // A further change answered Yes raises a second message and calls LoadFile once more.
    child->CheckFileTime();
    QCOMPARE(scope.Seam.Messages.size(), std::size_t(2));
    QCOMPARE(child->Loads, loads + 1);  // reopened
  }
};

QTEST_MAIN(TQOVChildFileTest)
#include "QOVChildFile_qtest.moc"
