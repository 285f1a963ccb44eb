// Recent files: order and limit, the menu with its letters, open files left out,
// the removal commands and the stored list.

#include <QDir>
#include <QMenu>
#include <QTest>

#include "foundation/QOVRegistry.h"
#include "shell/QOVForm.h"
#include "shell/QOVRecents.h"
#include "shell/ShellTestSupport.h"

namespace {

// Every menu caption, the removal commands and the placeholder included, ends with this run of
// kMenuCaptionBlanks blanks, so each expected caption below appends it.
const QString kBlanks(kMenuCaptionBlanks, ' ');

// Gives the stored names from index 0 upward, so a comparison checks the order of the list as well
// as its contents.
std::vector<std::string> Names(const TQOVRecents_List& list) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < list.Count(); ++i) names.push_back(list.Entry(i)->FileName);
  return names;
}

// The items of a built menu: caption and enabled state, separators as "-".
QStringList Items(QMenu& menu) {
  QStringList items;
  for (QAction* a : menu.actions())
    items << (a->isSeparator() ? QString("-") : a->text() + (a->isEnabled() ? "" : " [disabled]"));
  return items;
}

}  // namespace

// QtTest runs each private slot as a test, and a slot named X_data supplies the rows that X reads
// with QFETCH.
class TQOVRecentsTest : public QObject {
  Q_OBJECT

private slots:
  void MostRecentFirstAndAtMost26();
  void NamesOfDistinctFilesStayDistinct();
  void MenuLettersSkipOpenFiles();
  void EmptyOrAllOpenShowsNoFiles();
  void ClosedFileComesBackFirst();
  void RemovalCommandsAskFirst_data();
  void RemovalCommandsAskFirst();
  void LoadCutsCountAndKeepsMissingNames();
  void SaveWritesAtMost26();
};

void TQOVRecentsTest::MostRecentFirstAndAtMost26() {
  TShellTestScope scope;
  TQOVRecents_Handler recents;
  // Twenty-seven distinct names is one over the limit, so the oldest, f1.sav, must drop out: f27
  // ends at index 0 and f2 at index 25.
  for (int i = 1; i <= 27; ++i) recents.FileOpened(0, "/data/f" + std::to_string(i) + ".sav");
  QCOMPARE(recents.Files.Count(), std::size_t(26));
  QCOMPARE(recents.Files.Entry(0)->FileName, std::string("/data/f27.sav"));
  QCOMPARE(recents.Files.Entry(25)->FileName, std::string("/data/f2.sav"));
  // Opening or closing a listed file brings it to the front without a second entry.
  recents.FileClosed(0, "/data/f10.sav");
  // The count stays 26 because f10 was moved rather than added, so no other entry had to drop.
  QCOMPARE(recents.Files.Count(), std::size_t(26));
  QCOMPARE(recents.Files.Entry(0)->FileName, std::string("/data/f10.sav"));
  QCOMPARE(recents.Files.Entry(1)->FileName, std::string("/data/f27.sav"));
}

void TQOVRecentsTest::NamesOfDistinctFilesStayDistinct() {
  TShellTestScope scope;
  TTempDir dir;
  WriteTextFile(dir / "data.sav", "a");
  WriteTextFile(dir / "Data.sav", "b");
  TQOVRecents_Handler recents;
  recents.FileOpened(0, dir / "data.sav");
  recents.FileOpened(0, dir / "Data.sav");
  // The third call names the first file by another path. The expected list shows that entry moved
  // back to the front under its plain spelling, with no "./" and no third entry.
  recents.FileOpened(0, dir / "./data.sav");
  // Two files on a case-sensitive file system; the same file by another spelling is one entry.
  QCOMPARE(Names(recents.Files), (std::vector<std::string>{dir / "data.sav", dir / "Data.sav"}));
}

void TQOVRecentsTest::MenuLettersSkipOpenFiles() {
  TShellTestScope scope;
  TTempDir dir;
  WriteTextFile(dir / "one.sav", "1");
  WriteTextFile(dir / "three.sav", "3");
  TQOVRecents_Handler recents;
  recents.FileClosed(0, dir / "gone.sav");  // listed, file missing
  recents.FileClosed(0, dir / "three.sav");
  // After these calls the list runs one, two, three, gone. two.sav counts as open, so the menu
  // leaves it out and the letters run on without a gap: three.sav gets B, not C.
  recents.FileOpened(0, dir / "two.sav");
  recents.FileClosed(0, dir / "one.sav");
  QMenu menu;
  std::vector<std::string> clicked;
  // The callback gets the clicked action, and EntryFileName maps that action back to the stored
  // file name.
  recents.BuildMenu(&menu, 0, [&](QAction* item) { clicked.push_back(TQOVRecents_Handler::EntryFileName(item)); });
  const QString d = QString::fromStdString(dir.Path);
  QCOMPARE(Items(menu), (QStringList{"&A    " + d + "/one.sav" + kBlanks,
                                     "&B    " + d + "/three.sav" + kBlanks,
                                     "&C    " + d + "/gone.sav" + kBlanks + " [disabled]",
                                     "-",
                                     "Remove obsolete..." + kBlanks,
                                     "Remove all..." + kBlanks}));
  // Action 1 is the &B item. Triggering it must report three.sav, the file shown there, not
  // two.sav, the second list entry.
  menu.actions()[1]->trigger();
  QCOMPARE(clicked, (std::vector<std::string>{dir / "three.sav"}));

  // Inside the current folder the name is shown relative to it; ampersands stay visible.
  const QString old = QDir::currentPath();
  // With the temporary folder current, names inside it are shown relative to it.
  QDir::setCurrent(d);
  recents.FileClosed(0, dir / "R&D.sav");
  recents.BuildMenu(&menu, 0, nullptr);
  // R&D.sav was closed last, so it takes &A. Its ampersand is doubled in the caption so the menu
  // shows it as a plain & instead of a mnemonic.
  QCOMPARE(menu.actions()[0]->text(), "&A    R&&D.sav" + kBlanks);
  QDir::setCurrent(old);
}

void TQOVRecentsTest::EmptyOrAllOpenShowsNoFiles() {
  TShellTestScope scope;
  TQOVRecents_Handler recents;
  QMenu menu;
  // This stray action is not in the expected items, which shows that BuildMenu clears the menu
  // before filling it.
  menu.addAction("left from before");
  recents.BuildMenu(&menu, 0, nullptr);
  // An empty list gives only the disabled placeholder, with no separator and no removal commands.
  QCOMPARE(Items(menu), QStringList{"[no files]" + kBlanks + " [disabled]"});
  recents.FileOpened(0, "/data/a.sav");
  recents.FileOpened(0, "/data/b.sav");
  // Both listed files are open, so nothing can be shown. Switching the language before the rebuild
  // checks that the placeholder is translated on each build.
  LangManager().SetLanguage("plk");
  recents.BuildMenu(&menu, 0, nullptr);
  QCOMPARE(Items(menu), QStringList{"[brak plików]" + kBlanks + " [disabled]"});
  LangManager().SetLanguage("enu");
}

void TQOVRecentsTest::ClosedFileComesBackFirst() {
  TShellTestScope scope;
  TQOVRecents_Handler recents;
  // old.sav is listed first and open.sav is opened after it. open.sav then leads the list but is
  // hidden, so old.sav takes &A.
  recents.FileClosed(0, "/data/old.sav");
  recents.FileOpened(0, "/data/open.sav");
  QMenu menu;
  recents.BuildMenu(&menu, 0, nullptr);
  QCOMPARE(menu.actions()[0]->text(), "&A    /data/old.sav" + kBlanks);
  // Closing open.sav makes it eligible again, so it takes &A and old.sav moves to &B.
  recents.FileClosed(0, "/data/open.sav");
  recents.BuildMenu(&menu, 0, nullptr);
  QCOMPARE(menu.actions()[0]->text(), "&A    /data/open.sav" + kBlanks);
  QCOMPARE(menu.actions()[1]->text(), "&B    /data/old.sav" + kBlanks);
}

void TQOVRecentsTest::RemovalCommandsAskFirst_data() {
  QTest::addColumn<int>("command");  // index among the two commands
  QTest::addColumn<int>("answer");
  QTest::addColumn<QString>("question");
  QTest::addColumn<int>("left");
  // Each row starts from two entries, kept.sav (on disk) and gone.sav (missing). Yes to "obsolete"
  // leaves 1 entry, Yes to "all" leaves 0, and No leaves both.
  QTest::newRow("obsolete, No") << 0 << int(QMessageBox::No) << "Remove obsolete recent file entries?" << 2;
  QTest::newRow("obsolete, Yes") << 0 << int(QMessageBox::Yes) << "Remove obsolete recent file entries?" << 1;
  QTest::newRow("all, No") << 1 << int(QMessageBox::No) << "Remove all recent file entries?" << 2;
  QTest::newRow("all, Yes") << 1 << int(QMessageBox::Yes) << "Remove all recent file entries?" << 0;
}

void TQOVRecentsTest::RemovalCommandsAskFirst() {
  QFETCH(int, command);
  QFETCH(int, answer);
  QFETCH(QString, question);
  QFETCH(int, left);
  TShellTestScope scope;
  TTempDir dir;
  WriteTextFile(dir / "kept.sav", "k");
  TQOVRecents_Handler recents;
  recents.FileClosed(0, dir / "kept.sav");
  recents.FileClosed(0, dir / "gone.sav");
  QMenu menu;
  recents.BuildMenu(&menu, 0, nullptr);
  // The scripted seam pops this answer for the first message box, which is the confirmation the
  // command raises.
  scope.Seam.Answers.push_back(static_cast<QMessageBox::StandardButton>(answer));
  const QList<QAction*> items = menu.actions();
  // The two removal commands are the last two actions, so size - 2 + command picks "Remove
  // obsolete..." for 0 and "Remove all..." for 1.
  items[items.size() - 2 + command]->trigger();
  QCOMPARE(scope.Seam.Messages.size(), std::size_t(1));
  QCOMPARE(scope.Seam.Messages[0].Text, question);
  QCOMPARE(scope.Seam.Messages[0].Buttons, QMessageBox::Yes | QMessageBox::No);
  QCOMPARE(static_cast<int>(recents.Files.Count()), left);
  // Only an existing file survives the obsolete removal.
  if (left == 1) QCOMPARE(recents.Files.Entry(0)->FileName, dir / "kept.sav");
}

void TQOVRecentsTest::LoadCutsCountAndKeepsMissingNames() {
  TShellTestScope scope;
  const struct {
    int Count;
    int Written;
    std::size_t Loaded;
  } cases[] = {{40, 40, 26}, {3, 2, 3}};
  for (const auto& c : cases) {
    {
      TQOVRegistry registry;
      // Clearing the key first keeps File2 from the 40-name case from lingering into the second
      // case.
      registry.DeleteKeyTree(kSettingsKey + "Recents");
      QVERIFY(registry.OpenKey(kSettingsKey, "Recents", true));
      registry.WriteInteger("Count", c.Count);
      for (int i = 0; i < c.Written; ++i) registry.WriteString("File" + std::to_string(i), "/data/" + std::to_string(i));
      // The inner block ends this registry object before the handler opens its own to load.
      registry.CloseKey();
    }
    TQOVRecents_Handler recents;
    TQOVRegistry registry;
    recents.Load(registry, kSettingsKey);
    QCOMPARE(recents.Files.Count(), c.Loaded);
    if (c.Written < c.Count) {
      QCOMPARE(recents.Files.Entry(2)->FileName, std::string());
      QMenu menu;
      recents.BuildMenu(&menu, 0, nullptr);
      // The entry with no name appears as the third menu item, disabled like a missing file.
      QVERIFY(!menu.actions()[2]->isEnabled());
    }
  }
}

void TQOVRecentsTest::SaveWritesAtMost26() {
  TShellTestScope scope;
  TQOVRecents_Handler recents;
  // Raising the limit lets the list hold 30 entries. Lowering it again before Save makes Save face
  // a list longer than the limit.
  recents.Maxima[0] = 30;  // a list longer than what is stored
  for (int i = 0; i < 30; ++i) recents.FileClosed(0, "/data/" + std::to_string(i));
  recents.Maxima[0] = 26;
  TQOVRegistry registry;
  recents.Save(registry, kSettingsKey);
  QVERIFY(registry.OpenKey(kSettingsKey, "Recents", false));
  QCOMPARE(registry.ReadInteger("Count", -1), 26);
  QCOMPARE(registry.ReadString("File0", ""), std::string("/data/29"));
  // Only File0 to File25 are written, so File26 is absent and the default "none" comes back.
  QCOMPARE(registry.ReadString("File26", "none"), std::string("none"));
  registry.CloseKey();

  TQOVRecents_Handler loaded;
  loaded.Load(registry, kSettingsKey);
  std::vector<std::string> expected = Names(recents.Files);
  // Reloading yields exactly the first 26 names of the saved list, newest first.
  expected.resize(26);
  QCOMPARE(Names(loaded.Files), expected);
}

QTEST_MAIN(TQOVRecentsTest)
#include "QOVRecents_qtest.moc"
