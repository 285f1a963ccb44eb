// The multiple-document frame and its child windows: the window order, Ctrl+Tab
// in that order (also after dragging tabs), proxies that follow the active child,
// the already-open question, closing all, recent files of closed windows, the
// window list in its three modes, the tab bar and the first window state.

#include <QApplication>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStatusTipEvent>
#include <QTest>
#include <QTimer>

#include "dataview/PLIXChildData.h"
#include "shell/PLIXMain.h"
#include "shell/QOVAppMDI.h"
#include "shell/QOVChildFile.h"
#include "shell/QOVRecents.h"
#include "shell/QOVStatusbar.h"
#include "shell/ShellTestSupport.h"
#include "support/SavBuilder.h"

namespace {

// A file window that writes its text, and can be told to refuse closing.
class TTextChild : public TQOVChildEditGenForm {
public:
  // The bytes WriteFile puts on disk; a test can set other content before a save.
  std::string Text = "text";
  // Counts WriteFile calls, so a test can prove that a save command reached this window rather
  // than only clearing its modified mark.
  int Writes = 0;
  // Every save path of the child ends here, so each save is both counted and turned into a real
  // file under the test's temporary directory.
  void WriteFile(const std::string& fileName) override {
    ++Writes;
    WriteFileBytes(fileName, std::vector<std::uint8_t>(Text.begin(), Text.end()));
  }
};

// unique_ptr deleter that hands forms back through FreeForm instead of plain delete, used for the
// frame and for window-list forms made by CreateForm.
struct TFree {
  void operator()(TQOVFormForm* form) const { FreeForm(form); }
};
using TMain = std::unique_ptr<TPLIXMainForm, TFree>;

// Shows and activates the frame before returning it, because the keyboard tests need it to be the
// active window; the returned owner frees it when the test ends.
TMain NewMain() {
  TMain main(CreateForm<TPLIXMainForm>());
  main->show();
  main->activateWindow();
  return main;
}

// The child is made with no frame argument; the tests then find it in the running frame's
// WindowOrder and tabs, and the returned pointer is not owned here.
TTextChild* NewChild(const std::string& name) {
  auto* child = CreateForm<TTextChild>();
  child->OpenFile(name);
  return child;
}

// Builds a two-variable data file with the given number of cases and returns its full path; with
// the default of 2 the rows are (1, "n0") and (2, "n1").
std::string Sav(const TTempDir& dir, const std::string& name, int cases = 2) {
  SavBuilder b;
  b.vars = {{"NUM", 0, 0, 8}, {"NAME", 10, 0, 8}};
  for (int i = 0; i < cases; ++i) b.cases.push_back({Num(i + 1), Str("n" + std::to_string(i))});
  const std::string path = dir / name;
  WriteFileBytes(path, b.Build());
  return path;
}

// Reduces window captions to bare file names without the modified mark, so "/tmp/x/changed
// (modified)" becomes "changed" and lists compare regardless of directory or state.
QStringList Names(const QList<TQOVChildMDIForm*>& windows) {
  QStringList names;
  for (TQOVChildMDIForm* w : windows) names << QFileInfo(w->windowTitle()).fileName().remove(" (modified)");
  return names;
}

// Tab texts carry trailing padding (a renamed tab reads "renamed "), so each one is trimmed before
// comparing.
QStringList Tabs(TQOVToolbarMDIChildListPane* pane) {
  QStringList tabs;
  for (int i = 0; i < pane->TabControl->count(); ++i) tabs << pane->TabControl->tabText(i).trimmed();
  return tabs;
}

// Gives an empty string when no child is active, so comparisons still work on an empty frame.
QString Active(TQOVAppMDIForm* main) {
  return main->ActiveChildForm() ? QFileInfo(main->ActiveChildForm()->windowTitle()).fileName() : QString();
}

// Sends the key to the focused widget only if it lives in the frame, otherwise to the active
// child, so the shortcut reaches the frame's handling. Shift uses Key_Backtab because Qt reports
// Shift+Tab as Backtab.
void PressCtrlTab(TQOVAppMDIForm* main, bool shift = false) {
  QWidget* target = QApplication::focusWidget();
  if (!target || target->window() != main) target = main->ActiveChildForm();
  QTest::keyClick(target, shift ? Qt::Key_Backtab : Qt::Key_Tab,
                  shift ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier);
}

}  // namespace

// Each slot builds its own TShellTestScope, temporary directory and frame, so no window or answer
// leaks into the next test; the scope's Seam supplies message-box Answers and records Messages and
// FileDialogs.
class TQOVAppMDITest : public QObject {
  Q_OBJECT

private slots:
  // With b active among a, b, c, the new d is placed right after b, giving a, b, d, c, and d's tab
  // sits at index 2.
  void ANewWindowGoesAfterTheActiveOneInTheOrderAndTheTabs() {
    TShellTestScope scope;
    TTempDir dir;
    TMain main = NewMain();
    // An empty frame shows one place-holder tab instead of no tabs.
    QCOMPARE(Tabs(main->WindowTabsPane), QStringList{"No windows"});
    NewChild(dir / "a");
    NewChild(dir / "b");
    NewChild(dir / "c");
    QCOMPARE(Names(main->WindowOrder), (QStringList{"a", "b", "c"}));
    main->ActivateChild(main->WindowOrder[1]);
    QCOMPARE(Active(main.get()), "b");
    NewChild(dir / "d");  // while the second of three is active
    QCOMPARE(Names(main->WindowOrder), (QStringList{"a", "b", "d", "c"}));
    QCOMPARE(Active(main.get()), "d");
    // Tabs are rebuilt directly here rather than waiting for the idle update.
    main->WindowTabsPane->RefreshTabs(main.get());
    QCOMPARE(Tabs(main->WindowTabsPane), (QStringList{"a", "b", "d", "c"}));
    QCOMPARE(main->WindowTabsPane->TabControl->currentIndex(), 2);
    // The tab's tool tip holds the full path, while its text holds only the name.
    QCOMPARE(main->WindowTabsPane->TabControl->tabToolTip(2), QString::fromStdString(dir / "d"));
    // Creation order stays the platform's order.
    QCOMPARE(Names(main->ChildForms()), (QStringList{"a", "b", "c", "d"}));

    // A window's new name reaches its tab without waiting for an idle moment.
    auto* renamed = dynamic_cast<TTextChild*>(main->WindowOrder[0]);
    // Renaming the first window must change tab 0 at once, with its padding kept.
    renamed->SetFileName(dir / "renamed");
    QCOMPARE(main->WindowTabsPane->TabControl->tabText(0), "renamed ");

    // Closing every window brings the place-holder back.
    QVERIFY(main->CloseAllChildren());
    QTRY_VERIFY(main->MdiArea->subWindowList().isEmpty());
    QVERIFY(main->WindowOrder.isEmpty());
    QCOMPARE(Tabs(main->WindowTabsPane), QStringList{"No windows"});
  }

  // a opens maximized; b follows maximized a; after b is made normal, c opens normal; a minimized
  // active c makes d open normal, never minimized.
  void TheFirstWindowOpensMaximizedAndLaterOnesFollowTheActiveOne() {
    TShellTestScope scope;
    TTempDir dir;
    TMain main = NewMain();
    TTextChild* a = NewChild(dir / "a");
    QVERIFY(a->SubWindow()->isMaximized());
    TTextChild* b = NewChild(dir / "b");
    QVERIFY(b->SubWindow()->isMaximized());
    b->SubWindow()->showNormal();
    main->ActivateChild(b);
    TTextChild* c = NewChild(dir / "c");
    QVERIFY(!c->SubWindow()->isMaximized());
    c->SubWindow()->showMinimized();
    main->MdiArea->setActiveSubWindow(c->SubWindow());
    TTextChild* d = NewChild(dir / "d");  // a minimized active window gives the normal state
    QVERIFY(!d->SubWindow()->isMaximized());
    QVERIFY(!d->SubWindow()->isMinimized());
  }

  void CtrlTabCyclesInTheWindowOrderAlsoAfterDraggingTabs() {
    TShellTestScope scope;
    TTempDir dir;
    TMain main = NewMain();
    // Key clicks only reach the frame's shortcut handling once the frame is really active.
    QVERIFY(QTest::qWaitForWindowActive(main.get()));
    NewChild(dir / "one");
    // With a single window the cycle has nowhere to go, so the same window stays active.
    PressCtrlTab(main.get());  // one window: nothing happens
    QCOMPARE(Active(main.get()), "one");
    NewChild(dir / "two");
    NewChild(dir / "three");
    QCOMPARE(Active(main.get()), "three");
    QStringList seen;
    // Forward from "three" wraps to the start: one, two, three, then one again.
    for (int i = 0; i < 4; ++i) {
      PressCtrlTab(main.get());
      seen << Active(main.get());
    }
    QCOMPARE(seen, (QStringList{"one", "two", "three", "one"}));
    seen.clear();
    // Backward from "one" wraps to the end: three, two, one, then three.
    for (int i = 0; i < 4; ++i) {
      PressCtrlTab(main.get(), true);
      seen << Active(main.get());
    }
    QCOMPARE(seen, (QStringList{"three", "two", "one", "three"}));

    // The last tab dragged to the first place: Ctrl+Tab from it goes to the old first.
    main->WindowTabsPane->RefreshTabs(main.get());
    // Moving tab 2 to place 0 reorders WindowOrder too, to three, one, two; from "three" one press
    // gives "one" and two more come back to "three".
    main->WindowTabsPane->TabControl->moveTab(2, 0);
    QCOMPARE(Names(main->WindowOrder), (QStringList{"three", "one", "two"}));
    QCOMPARE(Tabs(main->WindowTabsPane), (QStringList{"three", "one", "two"}));
    QCOMPARE(Active(main.get()), "three");
    PressCtrlTab(main.get());
    QCOMPARE(Active(main.get()), "one");
    PressCtrlTab(main.get());
    PressCtrlTab(main.get());
    QCOMPARE(Active(main.get()), "three");
    // A click on a tab activates its window.
    main->WindowTabsPane->TabControl->setCurrentIndex(2);
    // Changing the current tab activates the window behind it, here "two" at the last place.
    QCOMPARE(Active(main.get()), "two");
  }

  // The frame's actions are proxies linked to the active child's actions; their enabled state and
  // the F1 shortcut move with the link.
  void ProxiesFollowTheActiveChild() {
    TShellTestScope scope;
    TTempDir dir;
    TMain main = NewMain();
    // A zero wait runs the event loop once, so the idle handler has run before the proxies are
    // checked.
    QTest::qWait(0);  // the first idle moment disconnects every proxy
    for (QAction* proxy : main->ChildActionList) QVERIFY2(!proxy->isEnabled(), qPrintable(proxy->objectName()));
    // Without a child, F1 is on the frame's help contents command.
    QCOMPARE(main->HelpContentsAction->shortcut(), QKeySequence(Qt::Key_F1));

    TTextChild* text = NewChild(dir / "text");
    // ProxyLink names the child action the frame action now forwards to.
    QCOMPARE(main->ProxyLink(main->FileSaveAction), text->FileSaveAction);
    QVERIFY(main->FileSaveAction->isEnabled());
    QVERIFY(main->FileCloseAction->isEnabled());
    QVERIFY(!main->FileExportAction->isEnabled());  // the text window exports nothing
    QVERIFY(main->HelpContentsAction->shortcut().isEmpty());  // F1 belongs to the child now
    text->SetModified(true);
    // Triggering the frame's save runs the child's save: one write, and the modified mark is
    // cleared.
    main->FileSaveAction->trigger();
    QCOMPARE(text->Writes, 1);
    QVERIFY(!text->Modified());

    const std::string sav = Sav(dir, "data.sav");
    bool stop = false;
    // stop is an out flag set by the request; the newly opened data window becomes active.
    main->RequestOpenDocument(sav, stop);
    auto* data = dynamic_cast<TPLIXChildDataForm*>(main->ActiveChildForm());
    QVERIFY(data);
    QCOMPARE(main->ProxyLink(main->FileSaveAction), data->FileSaveAction);
    QVERIFY(!main->FileSaveAction->isEnabled());
    QVERIFY(!main->FileSaveAsAction->isEnabled());
    QTRY_VERIFY(main->FileExportAction->isEnabled());  // after the file is read
    QCOMPARE(main->ProxyLink(main->FileExportAction), data->FileExportAction);

    // Switching back relinks every proxy to the text window: export off again, save on.
    main->ActivateChild(text);
    QCOMPARE(main->ProxyLink(main->FileExportAction), text->FileExportAction);
    QVERIFY(!main->FileExportAction->isEnabled());
    QVERIFY(main->FileSaveAction->isEnabled());

    // Ctrl+F4 closes the active window through its proxy.
    QTest::keyClick(main->ActiveChildForm(), Qt::Key_F4, Qt::ControlModifier);
    // Closing the text window leaves the data window, which becomes active.
    QTRY_COMPARE(main->WindowOrder.size(), 1);
    QCOMPARE(main->ActiveChildForm(), data);
    main->FileCloseAction->trigger();
    QTRY_VERIFY(main->WindowOrder.isEmpty());
    // With no window left every proxy is disabled and F1 returns to the frame.
    for (QAction* proxy : main->ChildActionList) QVERIFY(!proxy->isEnabled());
    QCOMPARE(main->HelpContentsAction->shortcut(), QKeySequence(Qt::Key_F1));
  }

  // The answer is stored as int and cast back to QMessageBox::StandardButton when fed to the seam.
  void TheAlreadyOpenQuestion_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("windows");
    QTest::addColumn<QString>("active");
    // Three files are requested in turn, the first already open.
    QTest::newRow("Yes") << int(QMessageBox::Yes) << QStringList{"first.sav", "second.sav", "third.sav"} << "third.sav";
    // No neither switches nor opens a second copy: the first file is skipped and the rest still
    // open, so there are three windows, not four.
    QTest::newRow("No") << int(QMessageBox::No) << QStringList{"first.sav", "second.sav", "third.sav"} << "third.sav";
    // Cancel sets stop, the loop breaks on the first file, and nothing more opens.
    QTest::newRow("Cancel") << int(QMessageBox::Cancel) << QStringList{"first.sav"} << "first.sav";
  }

  // first.sav is opened before any answer is queued; the loop then requests it again first, so
  // exactly one question is asked whatever the answer.
  void TheAlreadyOpenQuestion() {
    QFETCH(int, answer);
    QFETCH(QStringList, windows);
    QFETCH(QString, active);
    TShellTestScope scope;
    TTempDir dir;
    TMain main = NewMain();
    const std::vector<std::string> files = {Sav(dir, "first.sav"), Sav(dir, "second.sav"), Sav(dir, "third.sav")};
    bool stop = false;
    main->RequestOpenDocument(files[0], stop);
    scope.Seam.Answers = {QMessageBox::StandardButton(answer)};
    for (const std::string& file : files) {
      main->RequestOpenDocument(file, stop);
      if (stop) break;
    }
    QCOMPARE(scope.Seam.Messages.size(), std::size_t(1));
    QCOMPARE(scope.Seam.Messages[0].Text, "Selected file is already opened.\nSwitch to its window?");
    QCOMPARE(Names(main->ChildForms()), windows);
    QCOMPARE(Active(main.get()), active);
  }

  // Yes activates the existing window instead of opening a duplicate, so two windows remain and
  // the first is active.
  void YesBringsTheOpenWindowForward() {
    TShellTestScope scope;
    TTempDir dir;
    TMain main = NewMain();
    bool stop = false;
    const std::string first = Sav(dir, "first.sav");
    main->RequestOpenDocument(first, stop);
    main->RequestOpenDocument(Sav(dir, "second.sav"), stop);
    scope.Seam.Answers = {QMessageBox::Yes};
    main->RequestOpenDocument(first, stop);
    QCOMPARE(Active(main.get()), "first.sav");
    QCOMPARE(main->ChildForms().size(), 2);
  }

  // Recent entries are read after aboutToShow rebuilds the submenu, keeping only items that
  // EntryFileName resolves to a file.
  void AClosedWindowsFileIsFirstInTheRecentMenuWithLetterA() {
    TShellTestScope scope;
    TTempDir dir;
    TMain main = NewMain();
    bool stop = false;
    const std::string a = Sav(dir, "a.sav"), b = Sav(dir, "b.sav");
    main->RequestOpenDocument(a, stop);
    main->RequestOpenDocument(b, stop);
    const auto recentEntries = [&] {
      main->FileMenu->aboutToShow();
      QStringList entries;
      for (QAction* item : main->FileRecentsMenu->actions())
        if (!TQOVRecents_Handler::EntryFileName(item).empty()) entries << item->text().trimmed();
      return entries;
    };
    // Files of open windows are left out of the recent list.
    QVERIFY(recentEntries().isEmpty());  // both are open
    main->ActivateChild(main->FindChildByFileName(a));
    main->FileCloseAction->trigger();
    QTRY_COMPARE(main->WindowOrder.size(), 1);
    QStringList entries = recentEntries();
    QCOMPARE(entries.size(), 1);
    // The most recently closed file takes the first place with accelerator &A.
    QVERIFY2(entries[0].startsWith("&A") && entries[0].contains("a.sav"), qPrintable(entries[0]));
    main->FileCloseAction->trigger();
    QTRY_VERIFY(main->WindowOrder.isEmpty());
    entries = recentEntries();
    QCOMPARE(entries.size(), 2);
    // After b closes it moves to the top with &A and a drops to the second place.
    QVERIFY2(entries[0].startsWith("&A") && entries[0].contains("b.sav"), qPrintable(entries[0]));
  }

  // Closing walks the windows in order: "one" closes, modified "two" asks and is cancelled, and
  // "three" is never reached.
  void CloseAllStopsAtAWindowThatRefuses() {
    TShellTestScope scope;
    TTempDir dir;
    TMain main = NewMain();
    NewChild(dir / "one");
    TTextChild* two = NewChild(dir / "two");
    NewChild(dir / "three");
    two->SetModified(true);
    // Mode 1 lists file windows; Refresh fills the rows, and row 1 is "two" with "(modified)" in
    // its status column.
    std::unique_ptr<TQOVChildMDIListForm, TFree> list(CreateForm<TQOVChildMDIListForm>(main.get(), 1));
    list->Refresh(0);
    QCOMPARE(list->WindowsListView->topLevelItemCount(), 3);
    QCOMPARE(list->WindowsListView->topLevelItem(1)->text(1), "(modified)");
    scope.Seam.Answers = {QMessageBox::Cancel};
    list->CloseAllButtonClick();
    QCOMPARE(scope.Seam.Messages.size(), std::size_t(1));
    QVERIFY(scope.Seam.Messages[0].Text.startsWith("Changes in file not saved:"));
    QCOMPARE(Names(main->ChildForms()), (QStringList{"two", "three"}));
    // The list refreshes itself after the partial close, showing the two windows left.
    QCOMPARE(list->WindowsListView->topLevelItemCount(), 2);
    // The frame's own closing asks too, and stops the program's end the same way.
    scope.Seam.Answers = {QMessageBox::Cancel};
    // close() returns false because a child refused, so the frame stays with both windows.
    QVERIFY(!main->close());
    QCOMPARE(main->ChildForms().size(), 2);
    scope.Seam.Answers = {QMessageBox::No};
    // No closes without saving, so this time every window goes.
    QVERIFY(main->CloseAllChildren());
    QTRY_VERIFY(main->MdiArea->subWindowList().isEmpty());
  }

  // Mode 0 lists all windows including non-file ones, 1 only file windows, 2 only modified file
  // windows; each row is "name | status", trimmed, so an empty status gives "plain |".
  void TheWindowListShowsItsMode_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("rows");
    // The caption carries the modified mark, and so does the status column.
    const QString changed = "changed (modified) | (modified)";
    QTest::newRow("all windows") << 0 << QStringList{"plain |", "clean |", changed};
    QTest::newRow("file windows") << 1 << QStringList{"clean |", changed};
    QTest::newRow("modified file windows") << 2 << QStringList{changed};
  }

  void TheWindowListShowsItsMode() {
    QFETCH(int, mode);
    QFETCH(QStringList, rows);
    TShellTestScope scope;
    TTempDir dir;
    TMain main = NewMain();
    // A generic child with a caption but no file shows only in mode 0.
    auto* plain = CreateForm<TQOVChildMDIForm>();
    plain->setWindowTitle("plain");
    NewChild(dir / "clean");
    TTextChild* changed = NewChild(dir / "changed");
    changed->SetModified(true);
    std::unique_ptr<TQOVChildMDIListForm, TFree> list(CreateForm<TQOVChildMDIListForm>(main.get(), mode));
    list->Refresh(0);
    QStringList shown;
    for (int i = 0; i < list->WindowsListView->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = list->WindowsListView->topLevelItem(i);
      shown << (QFileInfo(item->text(0)).fileName() + " | " + item->text(1)).trimmed();
    }
    QCOMPARE(shown, rows);
    QCOMPARE(list->SaveAllButton->isEnabled(), true);
    // Save is enabled only when the selected row is modified, and only in mode 2 is the first row
    // the changed window.
    QCOMPARE(list->SaveButton->isEnabled(), mode == 2);  // the first row is selected
    // Moving through the list brings each window forward.
    list->WindowsListView->setCurrentItem(list->WindowsListView->topLevelItem(list->WindowsListView->topLevelItemCount() - 1));
    QCOMPARE(main->ActiveChildForm(), changed);
    QVERIFY(list->SaveButton->isEnabled());
    list->SaveButtonClick();
    QCOMPARE(changed->Writes, 1);
    QVERIFY(!changed->Modified());
    // Once nothing is modified, Save all turns off, in every mode.
    QVERIFY(!list->SaveAllButton->isEnabled());
  }

  // With no windows the list has nothing to act on, so every button is disabled.
  void AnEmptyWindowListDisablesEveryButton() {
    TShellTestScope scope;
    TMain main = NewMain();
    std::unique_ptr<TQOVChildMDIListForm, TFree> list(CreateForm<TQOVChildMDIListForm>(main.get(), 0));
    list->Refresh(0);
    for (QPushButton* b : {list->GotoButton, list->ActivateButton, list->SaveButton, list->SaveAllButton,
                           list->CloseButton, list->CloseAllButton})
      QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
  }

  // The menu holds 7 window commands, 3 bar toggles, the first 9 windows numbered &1 to &9 and one
  // "More windows..." entry: 20 entries, separators left out.
  void TheWindowMenuListsNineWindowsThenTheList() {
    TShellTestScope scope;
    TTempDir dir;
    TMain main = NewMain();
    for (int i = 1; i <= 10; ++i) NewChild(dir / ("w" + std::to_string(i)));
    main->WindowMenu->aboutToShow();
    QStringList entries;
    for (QAction* a : main->WindowMenu->actions())
      if (!a->isSeparator()) entries << a->text().trimmed();
    QCOMPARE(entries.mid(0, 7), (QStringList{"&Cascade", "Tile &horizontally", "Tile &vertically", "&Arrange icons",
                                             "&Previous", "&Next", "&List..."}));
    QCOMPARE(entries.mid(7, 3), (QStringList{"Main &toolbar", "Win&dow list toolbar", "&Status bar"}));
    QCOMPARE(entries.size(), 10 + 9 + 1);
    QVERIFY(entries[10].startsWith("&1 ") && entries[10].endsWith("w1"));
    QVERIFY(entries[18].startsWith("&9 ") && entries[18].endsWith("w9"));
    QCOMPARE(entries[19], "&More windows...");
    // The toggles show and hide the bars, and their marks follow.
    main->StatusbarToggleAction->trigger();
    QVERIFY(main->StatusbarPane->isHidden());
    main->ToolbarMDIChildListToggleAction->trigger();
    QVERIFY(main->WindowTabsPane->isHidden());
    main->WindowMenu->aboutToShow();
    QVERIFY(!main->StatusbarToggleAction->isChecked());
    QVERIFY(!main->ToolbarMDIChildListToggleAction->isChecked());
  }

  // A child made before a language switch must follow later switches just like one made after it.
  void TheChildWindowsSystemMenuFollowsTheLanguage() {
    TShellTestScope scope;
    TTempDir dir;
    TMain main = NewMain();
    TTextChild* early = NewChild(dir / "early");  // made in English
    main->ChangeLanguage("plk");
    TTextChild* late = NewChild(dir / "late");  // made in Polish
    const auto items = [](TTextChild* child) {
      QStringList texts;
      for (QAction* a : child->SubWindow()->systemMenu()->actions())
        if (!a->isSeparator()) texts << a->text();
      return texts;
    };
    const QStringList polish = {"&Przywróć", "Prze&nieś", "&Rozmiar", "Zmi&nimalizuj", "Zma&ksymalizuj",
                                "Pozostaw na &wierzchu", "&Zamknij"};
    const QStringList english = {"&Restore", "&Move", "&Size", "Mi&nimize", "Ma&ximize", "Stay on &Top", "&Close"};
    QCOMPARE(items(early), polish);
    QCOMPARE(items(late), polish);
    main->ChangeLanguage("enu");
    QCOMPARE(items(early), english);
    QCOMPARE(items(late), english);
  }

  // F1 is taken by the active child, and the frame's help contents lose it.
  void TheHelpPagesShortcutsWork() {
    TShellTestScope scope;
    TTempDir dir;
    TMain main = NewMain();
    QVERIFY(QTest::qWaitForWindowActive(main.get()));
    NewChild(dir / "a");
    TTextChild* b = NewChild(dir / "b");
    // F1 belongs to the active child: its keyword, not the frame's contents.
    QCOMPARE(b->HelpAction->shortcut(), QKeySequence(Qt::Key_F1));
    QVERIFY(main->HelpContentsAction->shortcut().isEmpty());
    // Alt+0 opens the window list.
    bool listShown = false;
    // Alt+0 opens the window list modally, which blocks keyClick; this timer checks that the list
    // shows both windows and closes it so the test can go on.
    QTimer::singleShot(300, [&] {
      auto* list = dynamic_cast<TQOVChildMDIListForm*>(QApplication::activeModalWidget());
      listShown = list && list->WindowsListView->topLevelItemCount() == 2;
      if (QApplication::activeModalWidget()) QApplication::activeModalWidget()->close();
    });
    QTest::keyClick(b, Qt::Key_0, Qt::AltModifier);
    QVERIFY(listShown);
    // Focus is given back to the frame after the modal list so the next shortcuts reach it.
    main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(main.get()));
    // Ctrl+O is the open command.
    scope.Seam.FileAnswer.Accepted = false;
    QTest::keyClick(b, Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(scope.Seam.FileDialogs.size(), std::size_t(1));
    // Ctrl+F4 closes the active window; Alt+F4 ends the program.
    QTest::keyClick(b, Qt::Key_F4, Qt::ControlModifier);
    QTRY_COMPARE(main->WindowOrder.size(), 1);
    // Alt+F4 closes the frame itself, which also closes the last child.
    QTest::keyClick(main->ActiveChildForm(), Qt::Key_F4, Qt::AltModifier);
    QTRY_VERIFY(!main->isVisible());
    QVERIFY(main->WindowOrder.isEmpty());
  }

  // A narrow frame pushes menu-bar entries into the overflow menu; across repeated switches no bar
  // caption may gain trailing spaces, while drop-down captions keep ten spaces of padding.
  void ALanguageSwitchLeavesTheMenuBarCaptionsAlone() {
    TShellTestScope scope;
    TMain main = NewMain();
    main->resize(200, 400);  // narrow: the bar's overflow menu holds entries too
    QTest::qWait(50);
    for (const char* code : {"plk", "enu", "plk"}) {
      main->ChangeLanguage(code);
      for (QAction* a : main->menuBar()->actions())
        QVERIFY2(!a->text().endsWith(' '), qPrintable(a->text()));
      // Drop-down captions are widened as before.
      QVERIFY(main->FileMenu->actions()[0]->text().endsWith(QString(10, ' ')));
    }
  }

  // A status-tip event puts the hint in the bar; hiding the File menu resets the text to "Ready".
  void AClosedMenuLeavesNoHintBehind() {
    TShellTestScope scope;
    TMain main = NewMain();
    QStatusTipEvent tip("Open an existing file");
    QApplication::sendEvent(main.get(), &tip);
    main->ShowHintInStatus();
    QCOMPARE(main->StatusbarPane->StatusText(), std::string("Open an existing file"));
    main->FileMenu->popup(main->mapToGlobal(QPoint(10, 10)));
    main->FileMenu->hide();
    QCOMPARE(main->StatusbarPane->StatusText(), std::string("Ready"));
  }

  // Each cascaded window keeps at least two thirds of the viewport in each direction, e.g. 533 by
  // 400 of an 800 by 600 viewport, and each top-left lies strictly right of and below the one
  // before.
  void CascadeKeepsUsableSizes() {
    TShellTestScope scope;
    TTempDir dir;
    TMain main = NewMain();
    main->resize(900, 700);
    for (const char* name : {"a", "b", "c"}) NewChild(dir / name);
    main->WindowCascadeAction->trigger();
    const QRect area = main->MdiArea->viewport()->rect();
    QPoint last(-1, -1);
    for (TQOVChildMDIForm* child : main->WindowOrder) {
      const QRect r = child->SubWindow()->geometry();
      QVERIFY(r.width() >= area.width() * 2 / 3 && r.height() >= area.height() * 2 / 3);
      QVERIFY(r.topLeft().x() > last.x() && r.topLeft().y() > last.y());
      last = r.topLeft();
    }
  }
};

// QTEST_MAIN creates the QApplication and runs every slot; the moc include is needed because the
// Q_OBJECT class is declared in this file.
QTEST_MAIN(TQOVAppMDITest)
#include "QOVAppMDI_qtest.moc"
